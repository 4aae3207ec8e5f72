#include "core/FilterExpression.h"
