#include "core/Allowed.h"
#include "link/Allowed.h"
#include "tools/Climbs.h"
