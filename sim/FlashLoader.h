#pragma once
// The flash loader both models run once the monitor has taken it: a CR is answered with "OK", a
// rate code is echoed and then followed, four identification bytes bring the chip's codes, and
// 'R', 'W', 'E' and 'C' read, write and erase the flash chip. Commands are told apart by their
// first byte; bytes that start none (the disconnect sequences, line noise, a second '+' after a
// read) are passed over. While an erase runs the loader takes no byte at all.
//
// The end of a connection restarts the receiver: the Exit sequence ('0', [CR CR,] "0" CR, '0', LF)
// and the close sequence ('0', "0" CR) both hold a '0' right before a CR, which no command has
// outside its own bytes. The loader takes it as the reset it is on the receiver: the boot monitor
// starts again at the power-on rate, waiting for the space of the next connection. (A port closed
// at any stage does the same: Receiver::hostClosed.)

#include "sim/Firmware.h"
#include "sim/LoaderDialogue.h"
#include "sim/LoaderRead.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vkt::sim {

class FlashLoader : public Firmware {
public:
    // Runs the loader: it announces itself (unless told to be silent) and takes the bytes from the
    // next one on.
    static void start(Board& board);
    // What it prints when it comes up; it holds the "m..." the VKT6010 upload waits for.
    static std::string banner(Model model);

    void byteIn(uint8_t byte, Board& board) override;
    Stage stage() const override { return Stage::Loader; }
    // The next byte would start a command: none is half-way, no write waits for its blocks and
    // no erase runs at `now`.
    bool awaitsCommand(Nanos now) const;

private:
    void greet(Board& board);
    void setRate(uint8_t code, Board& board);
    void identify(Board& board);
    void erase(bool chip, Board& board);
    void restart(Board& board);

    std::unique_ptr<LoaderDialogue> dialogue_;   // read or write under way
    LoaderRead::Struck readFaults_;              // the read faults that strike once per run
    Nanos busyUntil_ = 0;                        // an erase under way
    std::optional<size_t> command_;   // the row of the command whose bytes are being gathered
    std::string bytes_;
    bool greeted_ = false;
    bool afterZero_ = false;   // the last byte outside a command was '0'
};

} // namespace vkt::sim
