#pragma once
#include "core/Allowed.h"
