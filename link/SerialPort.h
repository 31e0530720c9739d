#pragma once
// One open serial port on the system's own interface: POSIX termios (link/SerialPortPosix.cpp) or
// the Win32 communications functions (link/SerialPortWin32.cpp); each file builds on its own
// system only. Nothing here waits longer than it is told: the line above it (SerialLine) keeps
// the wire clock, the write bound and the pauses.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vkt {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();                       // closes
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `device` for this program alone, raw 8N1 at 19200 baud with CTS pacing, and empties
    // what the driver held from before. Throws LineError with the text the user sees
    // (deviceNotFoundText, openFailureText of SerialLine.h) and the system's own error number and
    // reason; a port another program holds is OpenRefusal::InUse.
    void open(const std::string& device);
    void close();
    bool isOpen() const;
    // The device went away under the open port (an adapter unplugged, the far end of a
    // pseudo-terminal closed): every call after this does nothing.
    bool gone() const { return gone_; }

    void setRate(int baud);
    void setCtsFlow(bool on);

    // Hands bytes to the driver without waiting; how many it took (0 when its queue is full).
    std::size_t write(const char* data, std::size_t size);
    // Waits up to `ms` for room in the driver's output queue; true when there is room.
    bool waitWritable(int ms);
    // What the driver still holds to send; 0 where it does not say.
    int outputQueued() const;
    // Appends what has arrived to `into`, without waiting.
    void readAvailable(std::string& into);
    // Empties the driver's input; its output stays.
    void purgeInput();

private:
    void markGone();

#ifdef _WIN32
    void* handle_ = nullptr;             // INVALID_HANDLE_VALUE or nullptr: closed
#else
    int fd_ = -1;
#endif
    bool gone_ = false;
};

} // namespace vkt
