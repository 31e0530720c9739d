// The real serial line against vktsim taking the program's bytes at line pace, as a UART or a USB
// adapter does: the program must not take a byte handed to the driver for a byte on the wire, and
// must never throw away a byte it decided to send.

#include "DeviceCommandRun.h"
#include "sim/LoaderFiles.h"
#include "TestBytes.h"
#include "VktSimProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

using vkt::test::VktSimProcess;

namespace {

int run(const std::vector<std::string>& words, std::string& out) { return vkt::test::runCapturingOutput(words, out); }

std::string programFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

std::string sentBy(const VktSimProcess& sim)
{
    std::string sent;
    for (const auto& b : sim.fromHost())
        sent += static_cast<char>(b.byte);
    return sent;
}

// The loaders beside the program again as the other tests expect them.
struct DefaultLoadersAfterwards {
    ~DefaultLoadersAfterwards()
    {
        std::string error;
        EXPECT_TRUE(vkt::sim::writeLoaderFiles(programFolder(), error)) << error;
    }
};

} // namespace

// The VKR3010 loader goes out under CTS pacing at 19200 baud: 5120 bytes take 2.7 s on the wire. The
// program waits for them to leave before it sends CR and starts waiting for the loader's "OK".
TEST(RealLine, Vkr3010LoaderUploadAtLinePaceReachesTheReadyState)
{
    DefaultLoadersAfterwards restore;
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(programFolder(), error)) << error;
    for (std::size_t size : {std::size_t{5120}, std::size_t{16 * 1024}}) {
        SCOPED_TRACE(size);
        const std::string loader = vkt::sim::make3010Loader(size);
        std::ofstream(programFolder() + "/flsh3010.ldr", std::ios::binary | std::ios::trunc) << loader;
        VktSimProcess sim({"--model", "vkr3010", "--power-on-after", "200", "--line-rate", "--pace"});
        std::string out;
        EXPECT_EQ(run({"--port", sim.device(), "--model", "vkr3010", "--baud", "115200", "id"}, out), 0) << out;
        EXPECT_NE(out.find("Flash device code: 2249"), std::string::npos) << out;
        const std::string sent = sentBy(sim);
        const std::size_t at = sent.find(loader);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(sent[at + loader.size()], '\r');
        // Every byte reached the receiver as sent, up to the Exit sequence's first '0' CR: that
        // restarts it, and the rest reaches it back at its power-on rate.
        const std::size_t restart = sent.rfind("0\r\r0\r0\n");
        ASSERT_NE(restart, std::string::npos);
        const auto logged = sim.fromHost();
        for (std::size_t i = 0; i < restart + 2 && i < logged.size(); ++i)
            EXPECT_EQ(logged[i].fate, "ok") << i;
    }
}

// After a read the Exit sequence's purge must not discard the read's last '+': it is the loader's
// sign that the read is over. Twenty times, each against a fresh receiver.
TEST(RealLine, TheReadsLastAnswerReachesTheReceiverBeforeTheExitBytes)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(programFolder(), error)) << error;
    QTemporaryDir dir;
    const std::string file = dir.filePath("back.bin").toStdString();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        VktSimProcess sim({"--model", "vkt6010", "--power-on-after", "100", "--line-rate", "--pace"});
        std::string out;
        ASSERT_EQ(run({"--port", sim.device(), "--model", "vkt6010", "--baud", "115200", "read", "0xB0000000", "0x800", file}, out), 0) << out;
        const std::string sent = sentBy(sim);
        ASSERT_GE(sent.size(), 6u);
        EXPECT_EQ(sent.substr(sent.size() - 6), std::string("+0") + "0\r0\n") << testing::PrintToString(sent.substr(sent.size() - 16));
    }
}

// The '+' after a block lost on its way, or the next block lost after it: silence either way, and
// the file must still be the flash, or the read must say it failed.
TEST(RealLine, ReadsWithALostAnswerOrALostBlockGiveTheFlash)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(programFolder(), error)) << error;
    QTemporaryDir dir;
    const std::string chip = dir.filePath("chip.bin").toStdString();
    const std::string back = dir.filePath("back.bin").toStdString();
    const std::string content = vkt::test::randomBytes(0x4000, 99);
    for (const char* fault : {"read-lose-ack=5", "read-lose-block=5"}) {
        SCOPED_TRACE(fault);
        std::ofstream(chip, std::ios::binary | std::ios::trunc) << content;
        VktSimProcess sim({"--model", "vkt6010", "--power-on-after", "100", "--line-rate", "--pace", "--flash",
                           QString::fromStdString(chip), "--fault", fault});
        std::string out;
        EXPECT_EQ(run({"--port", sim.device(), "--model", "vkt6010", "--baud", "115200", "read", "0xB0000000", "0x4000", back}, out), 0) << out;
        std::ifstream in(back, std::ios::binary);
        const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read.size(), content.size());
        EXPECT_TRUE(read == content) << "the file is not the flash";
    }
}
