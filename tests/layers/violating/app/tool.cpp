#include "main/orders/Run.h"
#include "main/window/ui/MainWindow.h"
