#pragma once
#include "main/orders/Run.h"
#include "store/Orders.h"
#include "main/archive/Ansicht.h"
#include "main/window/ui/MainWindow.h"
#include "main/session/Settings.h"
