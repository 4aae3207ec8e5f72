#pragma once
#include "core/Table.h"
#include "main/ui/Page.h"
