#pragma once
// What runs inside the simulated receiver: first the boot monitor, later what it hands over to
// (the loader intake, then the flash loader). Each piece sees the receiver's hardware as a Board.

#include "sim/Faults.h"
#include "sim/Wire.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace vkt::sim {

enum class Model { VKT6010, VKR3010 };

// How far the receiver has come, for tests and the vktsim log.
enum class Stage {
    Off,           // no power
    Boot,          // powered, listening for the space that stops the boot
    Prompt,        // the monitor has shown "READY>" and takes commands
    Service,       // VKT6010: the service dialogue after '0' CR
    AwaitLoader,   // the dialogue is done; the loader upload comes next
    Upload,        // the monitor is taking the loader
    Loader,        // the flash loader runs and takes commands
};

class Firmware;
class NorFlash;

class Board {
public:
    virtual Model model() const = 0;
    virtual const Faults& faults() const = 0;
    // When the byte being handled was taken.
    virtual Nanos now() const = 0;
    virtual int rate() const = 0;
    // Queued behind whatever is still going out, at the rate of the moment.
    virtual void send(std::string_view bytes) = 0;
    // The same, but not before `at`: an answer that comes when some work is done. Returns when
    // the last of the bytes reaches the host.
    virtual Nanos sendAt(Nanos at, std::string_view bytes) = 0;
    virtual NorFlash& flash() = 0;
    // The UART's rate from now on, both ways.
    virtual void switchRate(int rate) = 0;
    // `next` takes the bytes from the next one on.
    virtual void handOver(std::unique_ptr<Firmware> next) = 0;

protected:
    ~Board() = default;
};

class Firmware {
public:
    virtual ~Firmware() = default;
    // `byte` as the UART took it (garbled if the host was at another rate).
    virtual void byteIn(uint8_t byte, Board& board) = 0;
    virtual Stage stage() const = 0;
};

} // namespace vkt::sim
