// The output written whole or not at all: what commit puts under the name (the new bytes, the old
// mode and owner), what a failure, a stop or a forgotten commit leaves (the old file, byte for
// byte, and nothing beside it), the partial file kept of a stopped transfer, and the targets it
// refuses.

#include "core/OutputFile.h"
#include "file_size_limit.h"
#include "small_file_system.h"
#include "special_files.h"
#include "support/TempFolder.h"
#include "support/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vkt;
using namespace vkt::test;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed + (i >> 9)) & 0xFF);
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class OutputFileTest : public ::testing::Test, protected TempFolder {
protected:
    void SetUp() override
    {
        write("out.bin", old);
        ASSERT_EQ(::chmod(QFile::encodeName(filePath("out.bin")).constData(), 0640), 0);
    }

    // Writes `bytes` in pieces of 1000, as a transfer would; false at the first refused write.
    static bool writeInPieces(OutputFile& out, const QByteArray& bytes)
    {
        for (qsizetype at = 0; at < bytes.size(); at += 1000)
            if (!out.write(bytes.mid(at, 1000)))
                return false;
        return true;
    }

    const QByteArray old = pattern(5000, 1);
    const QByteArray fresh = pattern(12345, 2);
};

TEST_F(OutputFileTest, CommitReplacesTheFileKeepingItsModeAndOwner)
{
    const bool givenAway = giveAway(filePath("out.bin"), 0640);
    OutputFile out(filePath("out.bin"));
    ASSERT_TRUE(out.open()) << out.errorString().toStdString();
    ASSERT_TRUE(writeInPieces(out, fresh));
    // Nothing under the name until the commit.
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    EXPECT_EQ(filesIn(dir.path()).size(), 2);
    ASSERT_TRUE(out.commit()) << out.errorString().toStdString();

    EXPECT_EQ(readAll(filePath("out.bin")), fresh);
    EXPECT_EQ(out.bytesWritten(), fresh.size());
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out.bin"});
#ifndef _WIN32   // no owners and modes there
    if (givenAway) {
        EXPECT_EQ(ownerAndMode(filePath("out.bin")), vkt::test::givenAway(0640));
    } else {
        EXPECT_EQ(ownerAndMode(filePath("out.bin")).mode, mode_t(0640));
    }
#else
    EXPECT_FALSE(givenAway);
#endif
}

TEST_F(OutputFileTest, ANewFileIsMadeAndALinkKeptWithItsFileReplaced)
{
    OutputFile made(filePath("new.bin"));
    ASSERT_TRUE(made.open());
    ASSERT_TRUE(made.write(fresh));
    ASSERT_TRUE(made.commit());
    EXPECT_EQ(readAll(filePath("new.bin")), fresh);

    if (!vkt::test::hasSymlinks)
        GTEST_SKIP() << "not on Windows: symbolic links need a right there";
    ASSERT_TRUE(QFile::link(filePath("out.bin"), filePath("link.bin")));
    OutputFile through(filePath("link.bin"));
    ASSERT_TRUE(through.open());
    ASSERT_TRUE(through.write(fresh));
    ASSERT_TRUE(through.commit()) << through.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(filePath("link.bin")).isSymLink());
    EXPECT_EQ(readAll(filePath("out.bin")), fresh);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"link.bin", "new.bin", "out.bin"}));
}

// Without a commit, by the destructor or discard(), the old file stays and nothing is left.
TEST_F(OutputFileTest, NoCommitLeavesTheOldFileAndNothingBesideIt)
{
    {
        OutputFile out(filePath("out.bin"));
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(writeInPieces(out, fresh));
        EXPECT_TRUE(QFileInfo::exists(out.newFileName()));
    }
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out.bin"});

    OutputFile discarded(filePath("out.bin"));
    ASSERT_TRUE(discarded.open());
    ASSERT_TRUE(discarded.write(fresh));
    discarded.discard();
    EXPECT_FALSE(discarded.commit());
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out.bin"});
}

// A file system that fills up part-way: the writes (or the flush at the commit) fail with the
// system's reason, later writes are refused, and the old file stays whole.
TEST_F(OutputFileTest, AFullFileSystemLeavesTheOldFileWhole)
{
    const QString small = filePath("small");
    ASSERT_TRUE(QDir().mkpath(small));
    SmallFileSystem fs(small, 64);
    if (!fs.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString target = small + QStringLiteral("/out.bin");
    const QByteArray oldBytes = pattern(40000, 3);
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(oldBytes), oldBytes.size());
    }
    OutputFile out(target);
    ASSERT_TRUE(out.open()) << out.errorString().toStdString();
    EXPECT_FALSE(writeInPieces(out, pattern(60000, 4)));
    EXPECT_FALSE(out.write(QByteArray("more")));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.errorString(), QStringLiteral("No space left on device"));
    EXPECT_EQ(readAll(target), oldBytes);
    EXPECT_EQ(filesIn(small), QStringList{"out.bin"});
}

#ifdef __linux__
// The same with a limit on the size of the files this process writes, which needs no mount.
TEST_F(OutputFileTest, AWriteRefusedPartWayLeavesTheOldFileWhole)
{
    OutputFile out(filePath("out.bin"));
    ASSERT_TRUE(out.open());
    {
        FileSizeLimit limit(8000);
        ASSERT_TRUE(limit.ok());
        writeInPieces(out, pattern(100000, 5));
        EXPECT_FALSE(out.commit());
    }
    EXPECT_EQ(out.errorString(), QStringLiteral("File too large"));
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out.bin"});
    EXPECT_FALSE(out.keepAsPartial());
}
#endif

TEST_F(OutputFileTest, AStoppedTransferIsKeptAsPartialBesideTheOldFile)
{
    write("out.bin.partial", "an older partial file");
    OutputFile out(filePath("out.bin"));
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(writeInPieces(out, fresh.left(7001)));
    const std::optional<QString> kept = out.keepAsPartial();
    ASSERT_TRUE(kept) << out.errorString().toStdString();
    EXPECT_EQ(*kept, filePath("out.bin.partial"));
    EXPECT_EQ(readAll(*kept), fresh.left(7001));
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"out.bin", "out.bin.partial"}));

    // A partial name taken by something that is no regular file is left alone.
    if (vkt::test::hasFifos) {
        HeldFifo fifo(filePath("fifo.bin.partial"));
        ASSERT_TRUE(fifo.ok());
        OutputFile refused(filePath("fifo.bin"));
        ASSERT_TRUE(refused.open());
        ASSERT_TRUE(refused.write(fresh));
        EXPECT_FALSE(refused.keepAsPartial());
        EXPECT_TRUE(isFifo(filePath("fifo.bin.partial")));
        EXPECT_EQ(filesIn(dir.path()), (QStringList{"fifo.bin.partial", "out.bin", "out.bin.partial"}));
    }
}

// Targets that are no regular files, or the same file as an input, or in a folder that takes no
// new file: open() says why and creates nothing.
TEST_F(OutputFileTest, TargetsThatCannotBeReplacedAreRefusedByOpen)
{
    HeldFifo fifo(filePath("fifo"));
    ASSERT_EQ(fifo.ok(), vkt::test::hasFifos);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const bool ownDevice = runningAsAdministrator() && makeFullDevice(filePath("full"));
    struct Case {
        QString target;
        QStringList inputs;
        QString reason;
    };
    std::vector<Case> cases = {
        {filePath("sub"), {}, QStringLiteral("It exists and is not a regular file")},
#ifdef _WIN32
        {vkt::test::nullDevice(), {}, QStringLiteral("It exists and is not a regular file")},
#else
        {filePath("fifo"), {}, QStringLiteral("It exists and is not a regular file")},
        {QStringLiteral("/dev/full"), {}, QStringLiteral("It exists and is not a regular file")},
#endif
        {filePath("out.bin"), {dir.path() + QStringLiteral("/./out.bin")},
         QStringLiteral("The output file is the same file as the input")},
#ifdef _WIN32
        {filePath("no-such-folder/out.bin"), {}, qt_error_string(ERROR_PATH_NOT_FOUND)},
#else
        {filePath("no-such-folder/out.bin"), {}, QStringLiteral("No such file or directory")},
#endif
    };
    if (ownDevice)
        cases.push_back({filePath("full"), {}, QStringLiteral("It exists and is not a regular file")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        OutputFile out(c.target);
        EXPECT_FALSE(out.open(c.inputs));
        EXPECT_EQ(out.errorString(), c.reason);
        EXPECT_FALSE(out.write(fresh));
        EXPECT_FALSE(out.commit());
    }
    EXPECT_EQ(isFifo(filePath("fifo")), vkt::test::hasFifos);
    if (ownDevice) {
        EXPECT_TRUE(isCharDevice(filePath("full")));
    }
    EXPECT_EQ(readAll(filePath("out.bin")), old);
    QStringList expected{"out.bin"};
    if (vkt::test::hasFifos)
        expected.prepend("fifo");
    if (ownDevice)
        expected.insert(1, "full");
    EXPECT_EQ(filesIn(dir.path()), expected);
}

} // namespace
