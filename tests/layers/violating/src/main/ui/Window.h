#pragma once
#include "main/Run.h"
#include "store/Orders.h"
