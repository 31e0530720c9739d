#include "ui/Allowed.h"
