#include "core/RecordXml.h"
