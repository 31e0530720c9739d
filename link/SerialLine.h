#pragma once
// The real serial line, over a serial port on the system's own interface (SerialPort.h). Created,
// used and destroyed on the link's worker thread. It keeps the wire clock, the bytes the driver has
// not taken yet, and what has arrived and not been read.

#include "link/Line.h"
#include "link/PortErrors.h"

#include <QElapsedTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>


namespace vkt {

class SerialPort;

class SerialLine : public Line {
public:
    // Maps a port number to the device to open (see PortName.h); asked at each open.
    using DeviceResolver = std::function<std::string(int portNumber)>;

    explicit SerialLine(DeviceResolver resolver);
    ~SerialLine() override;

    void open() override;
    void close() override;
    bool active() const override;
    void setPortNumber(int number) override;
    int portNumber() const override { return portNumber_; }
    void setBaudRate(int rate) override;
    int baudRate() const override { return baudRate_; }
    void setCtsFlow(bool on) override;
    bool ctsFlow() const override { return ctsFlow_; }
    void writeChar(uint8_t byte) override;
    void writeText(std::string_view bytes) override;
    bool readChar(uint8_t& byte) override;
    std::string readText() override;
    int bytesWaiting() override;
    int bytesQueued() override;
    void purgeRead() override;
    void purgeReadWrite() override;
    void pause(int ms) override;
    int64_t ticks() override;

    // The device the last open used (what error texts name).
    const std::string& device() const { return device_; }

private:
    // Hands the driver what it will take of the pending output, then takes what has arrived.
    void pullInput();
    void pushOutput();
    void writeAndWait(const char* data, qint64 size);
    // The wire clock: when the last byte written will have left, 10 bits a byte at the rate.
    qint64 nsPerByte() const;
    void noteWritten(qint64 bytes);
    qint64 wireNsLeft() const;
    // What the driver says it still holds; 0 where it says nothing.
    int driverQueued() const;
    void sleepNs(qint64 ns);

    DeviceResolver resolver_;
    std::unique_ptr<SerialPort> port_;
    std::string out_;          // written, not yet taken by the driver (CTS pacing holds it)
    std::string in_;           // arrived; read from in_[head_] on
    std::size_t head_ = 0;
    QElapsedTimer clock_;
    int portNumber_ = 1;
    int baudRate_ = 19200;
    bool ctsFlow_ = true;
    qint64 wireFreeNs_ = 0;    // on clock_
    std::string device_;
};

} // namespace vkt
