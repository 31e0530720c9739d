#pragma once
#include "link/Allowed.h"
#include "ui/Allowed.h"
