#include "main/Run.h"
