// The built vktflash program and the outputs it replaces: a merge, unpack, pack, make-template or
// repair that fails leaves the file under the output's name byte for byte as it was, whether it
// fails at the start (sizes that differ, nothing packed, a body past the end of the file) or
// part-way (a file system that fills up); a cut unpack keeps what came through as NAME.partial.

#include "support/RunProgram.h"
#include "tools/small_file_system.h"
#include "tools/test_pack_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt::test;

namespace {

class OutputSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(vktflashPath()).isExecutable()) << "vktflash not built at " << qPrintable(vktflashPath());
        ASSERT_TRUE(writeBytes(path("template.bin"), vkt::pack::makeTemplate()));
        ASSERT_TRUE(writeBytes(path("image.bin"), mixedBytes(300000, 41)));
        ASSERT_TRUE(writeBytes(path("keep.bin"), old));
    }

    ProgramRun run(const QStringList& args) { return runProgram(vktflashPath(), args, 30000); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
    const QByteArray old = mixedBytes(20000, 5);
};

// Failures found before a byte of the output is written.
TEST_F(OutputSafety, AFailedCommandLeavesTheExistingOutputAsItWas)
{
    ASSERT_TRUE(writeBytes(path("a.bin"), QByteArray(4, 'a')));
    ASSERT_TRUE(writeBytes(path("b.bin"), QByteArray(6, 'b')));
    ASSERT_TRUE(writeBytes(path("plain.bin"), QByteArray(0x5000, 0x11)));
    ASSERT_EQ(run({"pack", "--template", path("template.bin"), path("image.bin"), path("packed.bin")}).exitCode, 0);
    QByteArray damaged = readBytes(path("packed.bin"));
    damaged[0x5F00] = 0x11;   // no zlib header at the data offset
    ASSERT_TRUE(writeBytes(path("damaged.bin"), damaged));

    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"merge", "--model", "vkt6010", path("a.bin"), path("b.bin"), path("keep.bin")},
         "Files should have the same size!!!"},
        {{"unpack", path("plain.bin"), path("keep.bin")}, "ERROR: Inflate (data error)"},
        {{"unpack", path("damaged.bin"), path("keep.bin")}, "ERROR: Inflate (data error)"},
        {{"unpack", "--offset", "0x100", path("packed.bin"), path("keep.bin")}, "ERROR: Inflate (data error)"},
        {{"merge", "--model", "vkr3010", path("a.bin"), path("b.bin"), path("none.bin"), path("keep.bin")},
         "Cannot open file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE((r.out + r.err).contains(QString::fromLatin1(c.says))) << (r.out + r.err).toStdString();
        EXPECT_EQ(readBytes(path("keep.bin")), old);
        EXPECT_FALSE(QFileInfo::exists(path("keep.bin.partial")));
    }
    EXPECT_EQ(files(dir.path()), (QStringList{"a.bin", "b.bin", "damaged.bin", "image.bin", "keep.bin",
                                              "packed.bin", "plain.bin", "template.bin"}));
}

// A stream cut short: the old output stays, and what was unpacked before the cut is kept beside
// it, a prefix of the image.
TEST_F(OutputSafety, ACutUnpackKeepsWhatCameThroughAsPartial)
{
    ASSERT_EQ(run({"pack", "--template", path("template.bin"), path("image.bin"), path("packed.bin")}).exitCode, 0);
    const QByteArray packed = readBytes(path("packed.bin"));
    ASSERT_TRUE(writeBytes(path("cut.bin"), packed.left(0x5F00 + recordedStreamLength(packed) / 2)));
    const ProgramRun r = run({"unpack", path("cut.bin"), path("keep.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ERROR: Inflate (buffer error)\nThe output file was left as it was; what was unpacked is in " +
                         path("keep.bin.partial") + ".\n");
    EXPECT_EQ(readBytes(path("keep.bin")), old);
    const QByteArray partial = readBytes(path("keep.bin.partial"));
    EXPECT_GT(partial.size(), 0);
    EXPECT_EQ(partial, readBytes(path("image.bin")).left(partial.size()));
}

// Repair with the body past the end of the file cannot make CRC 1 right: it changes nothing.
TEST_F(OutputSafety, ARepairThatCannotMendTheFileLeavesItAsItWas)
{
    QByteArray past = makeImage({.bodyOffset = 0x8000});
    past[22] = static_cast<char>(past[22] ^ 0x01);
    ASSERT_TRUE(writeBytes(path("past.bin"), past));
    const ProgramRun r = run({"repair", path("past.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("CRC 1: Wrong\nCRC 2: Wrong\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("body runs past the end"))) << r.err.toStdString();
    EXPECT_EQ(readBytes(path("past.bin")), past);
}

// Each command's output on a file system that fills up part-way: exit 1 with the system's reason,
// the old output whole, nothing left beside it.
TEST_F(OutputSafety, AFileSystemThatFillsUpLeavesTheOldOutputWhole)
{
    const QString small = path("small");
    ASSERT_TRUE(QDir().mkpath(small));
    SmallFileSystem fs(small, 32);
    if (!fs.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(run({"pack", "--template", path("template.bin"), path("image.bin"), path("packed.bin")}).exitCode, 0);
    ASSERT_TRUE(writeBytes(path("half1.bin"), mixedBytes(20000, 6)));
    ASSERT_TRUE(writeBytes(path("half2.bin"), mixedBytes(20000, 7)));
    QByteArray damaged = readBytes(path("image.bin"));
    damaged[0x700] = static_cast<char>(damaged[0x700] ^ 0x01);
    const QString keep = small + QStringLiteral("/keep.bin");
    // 32 KiB: the old output (4 pages) and a filler (3 pages) leave one page. Every new output
    // is larger, and so fails part-way, whether written beside the old one or, for the small
    // template, into it.
    const QByteArray oldOutput = mixedBytes(16384, 5);
    ASSERT_TRUE(writeBytes(small + QStringLiteral("/filler"), QByteArray(12288, 'f')));

    const QStringList cases[] = {
        {"merge", "--model", "vkt6010", path("half1.bin"), path("half2.bin"), keep},
        {"merge", "--model", "vkr3010", path("half1.bin"), path("half2.bin"), path("half1.bin"), keep},
        {"unpack", path("packed.bin"), keep},
        {"pack", "--template", path("template.bin"), path("image.bin"), keep},
        {"make-template", keep},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ASSERT_TRUE(writeBytes(keep, oldOutput));
        const ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("No space left on device"))) << (r.out + r.err).toStdString();
        EXPECT_EQ(readBytes(keep), oldOutput);
        EXPECT_EQ(files(small), (QStringList{"filler", "keep.bin"}));
    }
}

} // namespace
