#pragma once
#include "tools/Climbs.h"
#include "cli/Allowed.h"
