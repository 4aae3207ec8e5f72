#pragma once
#include "main/orders/ui/Window.h"
#include "main/session/Settings.h"
