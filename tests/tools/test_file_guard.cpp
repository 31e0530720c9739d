// The checks every file tool makes before it reads or writes: what a path names, which inputs
// are refused, which outputs are refused (not regular, or the same file as an input by any
// spelling or link), the identity of an open file against its path, and the owner kept.

#include "core/FileGuard.h"
#include "special_files.h"
#include "support/Platform.h"
#include "support/TempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <optional>

using namespace vkt;
using namespace vkt::test;

namespace {

class FileGuardTest : public ::testing::Test, protected TempFolder {
protected:
    void SetUp() override
    {
        write("a.bin", "input a");
        write("b.bin", "input b");
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        if (hasSymlinks) {
            ASSERT_TRUE(QFile::link(filePath("a.bin"), filePath("link-to-a.bin")));
        }
        ASSERT_TRUE(makeHardLink(filePath("a.bin"), filePath("hard-a.bin")));
        ASSERT_EQ(fifo.ok(), hasFifos);
    }

    // False for a path that names a symbolic link or a FIFO where the system has none.
    bool present(const QString& path) const
    {
        return (path != filePath("link-to-a.bin") || hasSymlinks) && (path != filePath("fifo") || hasFifos);
    }

    HeldFifo fifo{filePath("fifo")};
};

TEST_F(FileGuardTest, WhatAPathNames)
{
    const struct {
        QString path;
        FileKind kind;
    } cases[] = {
        {filePath("a.bin"), FileKind::Regular},     {filePath("link-to-a.bin"), FileKind::Regular},
        {filePath("sub"), FileKind::Directory},     {filePath("fifo"), FileKind::Special},
        {nullDevice(), FileKind::Special},          {filePath("none.bin"), FileKind::Missing},
        {QString(), FileKind::Missing},
    };
    for (const auto& c : cases) {
        if (!present(c.path))
            continue;
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(int(fileStatus(c.path).kind), int(c.kind));
    }
    if (hasSymlinks) {
        EXPECT_TRUE(fileStatus(filePath("link-to-a.bin")).identity.sameFile(fileStatus(filePath("a.bin")).identity));
    }
    EXPECT_TRUE(fileStatus(filePath("hard-a.bin")).identity.sameFile(fileStatus(filePath("a.bin")).identity));
    EXPECT_FALSE(fileStatus(filePath("b.bin")).identity.sameFile(fileStatus(filePath("a.bin")).identity));
}

TEST_F(FileGuardTest, InputsThatAreNoRegularFilesAreRefused)
{
    const struct {
        QString path;
        bool refused;
    } cases[] = {
        {filePath("a.bin"), false}, {filePath("link-to-a.bin"), false}, {filePath("none.bin"), false},
        {filePath("fifo"), true},   {filePath("sub"), true},            {nullDevice(), true},
    };
    for (const auto& c : cases) {
        if (!present(c.path))
            continue;
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QString> refusal = inputRefusal(c.path);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(*refusal, QStringLiteral("It is not a regular file"));
        }
    }
}

TEST_F(FileGuardTest, OutputsRefusedWhenNotRegularOrTheSameFileAsAnInput)
{
    const QStringList inputs{filePath("a.bin"), filePath("none.bin")};
    const QString sameFile = QStringLiteral("The output file is the same file as the input");
    const QString notRegular = QStringLiteral("It exists and is not a regular file");
    const struct {
        QString output;
        std::optional<QString> refusal;
    } cases[] = {
        {filePath("a.bin"), sameFile},
        {dir.path() + QStringLiteral("/./a.bin"), sameFile},
        {dir.path() + QStringLiteral("/sub/../a.bin"), sameFile},
        {filePath("link-to-a.bin"), sameFile},
        {filePath("hard-a.bin"), sameFile},
        {filePath("b.bin"), std::nullopt},
        {filePath("new.bin"), std::nullopt},
        {filePath("fifo"), notRegular},
        {filePath("sub"), notRegular},
        {nullDevice(), notRegular},
    };
    for (const auto& c : cases) {
        if (!present(c.output))
            continue;
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(outputRefusal(c.output, inputs), c.refusal);
    }
    EXPECT_EQ(outputRefusal(filePath("a.bin")), std::nullopt) << "no inputs: any regular file will do";
}

// The identity of an open file follows the file, not its name: a write through any name shows,
// a rename does not change it, and the name may come to name another file.
TEST_F(FileGuardTest, OpenFileIdentityAgainstThePath)
{
    QFile held(filePath("a.bin"));
    ASSERT_TRUE(openForReadingSharingDeletion(held));   // as the hex editor holds its file
    const std::optional<FileIdentity> opened = openFileIdentity(held);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, fileStatus(filePath("a.bin")).identity);
    EXPECT_EQ(opened->size, 7);

    ASSERT_TRUE(QFile::rename(filePath("a.bin"), filePath("moved.bin")));
    // Wine forgets the volume of a file renamed while open (its serial number reads as 0), so
    // the file looks changed there: the safe way to be wrong.
    if (!vkt::test::underWine()) {
        EXPECT_EQ(openFileIdentity(held), opened);
    }
    write("a.bin", "input a");
    EXPECT_FALSE(fileStatus(filePath("a.bin")).identity.sameFile(*opened));

    {
        QFile other(filePath("moved.bin"));
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        ASSERT_EQ(other.write("INPUT"), 5);
        ASSERT_TRUE(other.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    const std::optional<FileIdentity> now = openFileIdentity(held);
    ASSERT_TRUE(now);
    if (!vkt::test::underWine()) {
        EXPECT_TRUE(now->sameFile(*opened));
    }
    EXPECT_EQ(now->index, opened->index);
    EXPECT_NE(now->modified, opened->modified);
}

TEST_F(FileGuardTest, SyncToDiskFlushesTheBuffer)
{
    QFile out(filePath("synced.bin"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("buffered"), 8);
    EXPECT_EQ(syncToDisk(out), std::nullopt);
    EXPECT_EQ(QFileInfo(filePath("synced.bin")).size(), 8);
}

// A file written beside and renamed into the place of another takes its owner and mode, where the
// process may give them (the administrator may).
TEST_F(FileGuardTest, ReplacementKeepsTheOwnerAndMode)
{
    if (!giveAway(filePath("b.bin"), 06640))
        GTEST_SKIP() << "only the administrator may give a file away";
    QSaveFile replacement(filePath("b.bin"));
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.write("new b");
    keepOwner(replacement, filePath("b.bin"));
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ(ownerAndMode(filePath("b.bin")), givenAway(06640)) << "the set-user and set-group bits too";
}

} // namespace
