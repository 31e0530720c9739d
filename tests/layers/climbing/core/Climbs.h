#pragma once
#include "core/Allowed.h"
#include "ui/flasher.h"
