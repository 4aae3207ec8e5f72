#include "main/SecretStore.h"
