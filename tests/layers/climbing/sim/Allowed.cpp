#include "link/Line.h"
#include "link/SectorTable.h"
#include "core/Allowed.h"
