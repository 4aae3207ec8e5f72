#pragma once
#include "core/Table.h"
#include "main/orders/ui/Page.h"
