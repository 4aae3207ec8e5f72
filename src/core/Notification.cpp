#include "core/Notification.h"
