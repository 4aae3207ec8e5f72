#include "core/DataPacket.h"
