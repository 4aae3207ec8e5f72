#pragma once
#include "main/session/Settings.h"
