// Bytes on the line that answer nothing the write asked: the rest of a read the loader was too
// slow to send before the program gave it up. They arrive while the write waits for a block's
// answer; taken each for an answer that asks for the block again, they would send the block once
// per stray byte, and the loader, still busy with the first copy, would count a later copy as the
// next block.

#include "link/ReadFlash.h"
#include "link/WriteFlash.h"
#include "LoaderSession.h"

#include <gtest/gtest.h>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::faultsNamed;

namespace {

constexpr uint32_t Base = 0xB0000000;

} // namespace

TEST(WriteAfterStrayBytes, TheBlockGoesOnceAndTheFlashIsTheFile)
{
    // The loader stalls 3 s before block 1 and then sends everything it was asked for meanwhile,
    // after the read has moved on (its own outcome does not matter here).
    // Its flash holds no byte that is one of its answers ('A', 'F', 'T'): late bytes that look like
    // answers cannot be told from them, by any rule.
    LoaderSession c(faultsNamed({"read-pause=1"}));
    ASSERT_TRUE(c.ready);
    c.rx.flash().load(std::vector<uint8_t>(c.rx.flash().size(), 0x55));
    ReadOptions o;
    o.address = static_cast<int32_t>(Base);
    o.length = 4 * 1024;
    ReadFlash(c.session, o, c.path("out.bin"));
    // The write starts just before the loader's late bytes come.
    c.rx.flash().eraseChip();
    ASSERT_TRUE(c.rx.nextArrival().has_value());
    c.rx.advanceTo(*c.rx.nextArrival() - 5 * sim::NsPerMs);

    std::string file(2 * 1024, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7 + 1);
    c.writeFile("in.bin", file);
    c.host = test::RecordingHost{};
    const size_t sentBefore = c.rx.receivedBytes().size();
    const int64_t start = c.line.ticks();
    const WriteResult result = WriteFlash(c.session, WritePlan{c.path("in.bin"), static_cast<int32_t>(Base), 2048, {}},
                                          [] { return 10000; });
    const int64_t took = c.line.ticks() - start;

    EXPECT_EQ(result, WriteResult::Complete) << testing::PrintToString(c.host.logLines);
    EXPECT_TRUE(c.rx.flash().read(0, 2048) == file) << "the flash is not the file";
    // Each block went out once (fillers aside), and the write took the late bytes' time on the
    // wire, not a resend for each of them.
    const std::string sent = c.rx.receivedBytes().substr(sentBefore);
    std::string blocks;
    for (char ch : sent.substr(9))
        if (static_cast<uint8_t>(ch) != 0xFF)
            blocks += ch;
    EXPECT_LE(blocks.size(), 2u * (1024 + 4)) << "blocks sent again";
    EXPECT_LT(took, 2000);
}
