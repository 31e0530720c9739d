#pragma once
// The nine windows of the program, created once at start-up in a fixed order, the main window
// first; the others belong to it and live as long as it does.

#include "ui/flasher.h"

#include <memory>

namespace vkt {

struct WindowSet {
    std::unique_ptr<TForm1> main;
    ToolWindows tools;
};

WindowSet createWindows(AppContext& ctx);

} // namespace vkt
