#include "main/Settings.h"
