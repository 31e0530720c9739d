#pragma once
#include "tools/Climbs.h"
