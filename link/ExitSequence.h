#pragma once
// The last bytes a connection sends before the port closes: Exit's sequence, paced by the
// Delay field, and the window close's fixed one. The loader takes them as the end of the session.

#include "link/Line.h"
#include "link/ReceiverModel.h"

namespace vkt {

// A negative Delay counts as 0.
void ExitSequence(Line& line, int delayMs, const ReceiverModel& model);
void CloseSequence(Line& line);

} // namespace vkt
