#pragma once
#include "main/Settings.h"
