// vktsim's server on a busy machine: it looks at the line late, so a write's answer goes out late
// and the program sends its fillers meanwhile. Whatever the program sent before our late answer
// was written is taken before it, so those fillers never start the next block.

#include "link/Connect.h"
#include "link/SerialLine.h"
#include "link/WriteFlash.h"
#include "sim/LoaderFiles.h"
#include "sim/PseudoTerminal.h"
#include "sim/PtyServer.h"
#include "sim/Receiver.h"
#include "support/RecordingHost.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace vkt;
using vkt::test::RecordingHost;
using vkt::test::ScriptedCheck;

namespace {

// The receiver served on a pseudo-terminal by a thread of the test; `lateMs` is how long the
// server dozes each time before it looks at the line.
struct ServedReceiver {
    ServedReceiver() : rx(sim::Model::VKR3010, {}, sim::Timing{false, 0, false})
    {
        rx.powerOnAt(0);
        rx.flash().eraseChip();   // so what the write programs is what the flash holds
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        server = std::thread([this, mask] {
            servePty(rx, pty, std::chrono::steady_clock::now(), false, stop, mask, [this] {
                if (const int ms = lateMs.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            });
        });
    }
    ~ServedReceiver()
    {
        stop = true;
        // Wakes the server from its wait on the line.
        const int fd = ::open(pty.slavePath().c_str(), O_WRONLY | O_NOCTTY);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
            ::close(fd);
        }
        server.join();
    }

    sim::PseudoTerminal pty;
    sim::Receiver rx;
    std::atomic<int> lateMs{0};
    std::atomic<bool> stop{false};
    std::thread server;
};

} // namespace

TEST(LateServer, FillersSentWhileTheAnswerWasDueAreNoBlockStart)
{
    QTemporaryDir dir;
    std::string error;
    ASSERT_TRUE(sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
    ServedReceiver served;
    SerialLine line([&](int) { return served.pty.slavePath(); });
    RecordingHost host;
    ScriptedCheck check;
    check.stopWhen = [&] { return line.ticks() > 120'000; };
    const MessageTable msg = englishMessages();
    LinkSession session{line, host, check, msg};
    ConnectOptions o;
    o.baudIndex = 3;
    o.address = "0xA0800000";
    o.folder = dir.path().toStdString();
    ASSERT_EQ(Connect(session, receiverModel(1), o), ConnectResult::Ready) << testing::PrintToString(host.logLines);

    constexpr int Blocks = 32;
    std::string data(Blocks * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + i / 1024) & 0xFF);
    // Blocks that begin as the fillers do: nothing tells them apart but when they came.
    for (int b = 0; b < Blocks; ++b)
        data[static_cast<size_t>(b) * 1024] = '\xFF';
    const std::string path = dir.filePath("image.bin").toStdString();
    std::ofstream(path, std::ios::binary) << data;

    // Late by more than the program waits before its first filler (the bytes' time on the wire
    // and 11 empty polls): every block gets fillers.
    served.lateMs = 120;
    host.logLines.clear();
    const size_t takenBefore = served.rx.traceFromHost().size();
    const WriteResult result = WriteFlash(session, WritePlan{path, int32_t(0xA0800000), int32_t(data.size()), {}},
                                          [] { return int32_t{10000}; });
    served.lateMs = 0;
    line.close();
    EXPECT_EQ(result, WriteResult::Complete) << testing::PrintToString(host.logLines);
    EXPECT_EQ(std::count(host.logLines.begin(), host.logLines.end(), "Transmission error!!!"), 0)
        << testing::PrintToString(host.logLines);
    // Fillers did go out (the bytes beyond the command and the blocks): the test made the server
    // late enough.
    const size_t written = served.rx.traceFromHost().size() - takenBefore;
    EXPECT_GT(written, 9u + Blocks * 1028u);
    EXPECT_TRUE(served.rx.flash().read(0, static_cast<uint32_t>(data.size())) == data) << "the flash is not the file";
}
