#include "link/Session.h"
#include "Climbs.h"
