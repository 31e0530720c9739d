/*
 * Each write is followed by a pause on the calling thread, so both functions return only when
 * their last pause is over.
 */
#include "link/ExitSequence.h"

#include <algorithm>

namespace vkt {

void ExitSequence(Line& line, int delayMs, const ReceiverModel& model)
{
    // Clamped once, so the model's own steps get no negative pause either.
    const int d = std::max(delayMs, 0);
    line.purgeReadWrite();
    line.writeChar('0');
    line.pause(5 * d);
    model.exitSteps(line, d);
    line.writeText("0\r");
    line.pause(d);
    line.writeChar('0');
    line.pause(d);
    line.writeChar('\n');
    line.pause(d);
}

void CloseSequence(Line& line)
{
    line.writeChar('0');
    line.pause(5);
    line.writeText("0\r");
    line.pause(5);
}

} // namespace vkt
