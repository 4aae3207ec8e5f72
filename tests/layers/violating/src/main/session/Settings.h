#pragma once
#include "main/orders/Run.h"
