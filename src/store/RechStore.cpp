#include "store/RechStore.h"
