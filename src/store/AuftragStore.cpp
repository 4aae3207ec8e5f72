#include "store/AuftragStore.h"
