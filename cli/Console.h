#pragma once
// Where vktflash talks to its user: the three streams, whether standard input and standard error
// are terminals, and a steady clock. The commands take it as a parameter so tests can hand them
// streams of their own and say which of them is a terminal.

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace vkt {

struct Console {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    std::istream* in = nullptr;
    bool inputIsTerminal = false;   // questions can be answered
    bool errorIsTerminal = false;   // a progress line can be redrawn in place
    std::function<int64_t()> millis;

    // The process's own streams and terminals, and the steady clock.
    static Console standard();
};

} // namespace vkt
