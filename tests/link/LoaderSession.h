#pragma once
// A VKT6010 connected through the simulated receiver on virtual time, its loader running at
// 115200 and its flash filled with bytes only the test knows: where the flash routines start.

#include "link/Connect.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/RecordingHost.h"
#include "support/SimBytes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vkt::test {

// Byte i of the flash: no pattern the receiver makes of its own.
inline constexpr BytePattern FlashPattern{13u, 9u, 0xA5u};

inline uint8_t flashByte(uint32_t offset) { return FlashPattern.at(offset); }
inline std::string flashBytes(uint32_t offset, uint32_t count) { return FlashPattern.bytes(offset, count); }

struct LoaderSession {
    explicit LoaderSession(sim::Faults faults = {}, sim::Timing timing = {}, sim::SimLine::Options lineOptions = {})
        : rx(sim::Model::VKT6010, faults, timing), line(rx, 1, std::move(lineOptions))
    {
        rx.powerOnAt(500);
        check.stopWhen = [this] { return line.ticks() > stopAfterMs; };
        std::string error;
        EXPECT_TRUE(sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
        ConnectOptions o;
        o.baudIndex = 3;
        o.address = "0xB0000000";
        o.folder = dir.path().toStdString();
        ready = Connect(session, receiverModel(0), o) == ConnectResult::Ready;
        EXPECT_TRUE(ready) << testing::PrintToString(host.logLines);
        rx.flash().load(FlashPattern.content(rx.flash().size()));
        host = RecordingHost{};
        sentBefore = rx.receivedBytes().size();
    }

    // What the receiver took since the connection was ready.
    std::string sent() const { return rx.receivedBytes().substr(sentBefore); }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string readFile(const char* name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeFile(const char* name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const std::string& e : host.events)
            if (e.rfind("box:", 0) == 0 || e.rfind("question:", 0) == 0 || e.rfind("error:", 0) == 0)
                out.push_back(e);
        return out;
    }

    QTemporaryDir dir;
    sim::Receiver rx;
    sim::SimLine line;
    RecordingHost host;
    ScriptedCheck check;
    int64_t stopAfterMs = 3'600'000;
    MessageTable msg = englishMessages();
    LinkSession session{line, host, check, msg};
    bool ready = false;
    size_t sentBefore = 0;
};

} // namespace vkt::test
