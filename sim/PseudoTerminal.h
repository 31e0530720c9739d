#pragma once
// A pseudo-terminal for vktsim: the program under test opens the slave as its serial port, vktsim
// plays the receiver on the master. On Linux vktsim leaves the slave to the program, so the master
// hangs up whenever nobody has the port open: that is how the end of a connection is seen; the
// speed the program set is read through the master. Elsewhere vktsim keeps the slave open too, so
// the master stays usable while the program closes and reopens the port.

#if defined(__unix__) || defined(__APPLE__)

#include <string>

namespace vkt::sim {

class PseudoTerminal {
public:
    // Raw 8N1 at 19200, master non-blocking. Throws std::system_error.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return path_; }
    int master() const { return master_; }

    // The output speed on the program's end as a rate in baud; 0 when it is none we know.
    int hostRate() const;
    // Whether the master hangs up while nobody has the slave open.
    bool showsHangUp() const { return slave_ < 0; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

} // namespace vkt::sim

#endif
