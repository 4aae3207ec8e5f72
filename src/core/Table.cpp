#include "core/Table.h"
