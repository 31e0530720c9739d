// The two joins on real files: the VKT6010 interleave with its byte swap, the VKR3010 append, what
// a failing merge leaves behind, the files it refuses, and the owner of a file it replaces.

#include "special_files.h"
#include "support/TempFolder.h"
#include "tools/MergeFiles.h"
#include "support/Platform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string_view>

namespace {

using vkt::FileStreamError;
using vkt::MergeOutcome;

class MergeFiles : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    QString path(const char* name) const { return filePath(name); }

    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// Bytes that differ at every position and between the two files, so a byte taken from the wrong
// place or the wrong file shows up.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed + (i >> 8) * 13) & 0xFF);
    return bytes;
}

// Undoes the interleave: every four output bytes are file 1's word and file 2's word, each with
// its bytes swapped; an odd tail is file 1's last byte then file 2's.
std::pair<QByteArray, QByteArray> split(const QByteArray& merged)
{
    QByteArray first, second;
    qsizetype i = 0;
    for (; i + 4 <= merged.size(); i += 4) {
        first.append(merged[i + 1]).append(merged[i]);
        second.append(merged[i + 3]).append(merged[i + 2]);
    }
    if (merged.size() - i == 2) {
        first.append(merged[i]);
        second.append(merged[i + 1]);
    }
    return {first, second};
}

TEST_F(MergeFiles, InterleaveSwapsTheBytesOfEveryWord)
{
    write("a.bin", QByteArray::fromHex("01020304"));
    write("b.bin", QByteArray::fromHex("05060708"));
    EXPECT_EQ(vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("out.bin")), MergeOutcome::Merged);
    EXPECT_EQ(read("out.bin").toHex(' '), "02 01 06 05 04 03 08 07");
}

// Odd sizes: the last byte of each file has no partner; both are kept, file 1's first.
TEST_F(MergeFiles, InterleaveKeepsTheOddLastByteOfEachFile)
{
    struct Case {
        const char* first;
        const char* second;
        const char* merged;
    } cases[] = {
        {"0a", "0b", "0a 0b"},
        {"010203", "050607", "02 01 06 05 03 07"},
        {"0102030405", "a1a2a3a4a5", "02 01 a2 a1 04 03 a4 a3 05 a5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        write("a.bin", QByteArray::fromHex(c.first));
        write("b.bin", QByteArray::fromHex(c.second));
        ASSERT_EQ(vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("out.bin")), MergeOutcome::Merged);
        EXPECT_EQ(read("out.bin").toHex(' '), c.merged);
    }
}

// Sizes around and across the pieces the files are streamed in: the output is always twice the
// input and gives both files back unchanged.
TEST_F(MergeFiles, InterleaveOfAnySizeGivesBothFilesBack)
{
    for (int size : {0, 2, 4094, 4096, 4098, 3 * 4096 + 100, 4095, 4097, 65536, 65538, 3 * 65536 + 5, 100001}) {
        SCOPED_TRACE(size);
        const QByteArray first = pattern(size, 1);
        const QByteArray second = pattern(size, 101);
        write("a.bin", first);
        write("b.bin", second);
        ASSERT_EQ(vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("out.bin")), MergeOutcome::Merged);
        const QByteArray merged = read("out.bin");
        ASSERT_EQ(merged.size(), 2 * size);
        const auto [back1, back2] = split(merged);
        EXPECT_EQ(back1, first);
        EXPECT_EQ(back2, second);
    }
    EXPECT_EQ(folder(), QStringList({"a.bin", "b.bin", "out.bin"}));
}

// Nothing merged, and nothing lost: the file under the output's name stays as it was, and none
// is made where there was none.
TEST_F(MergeFiles, InterleaveOfDifferentSizesLeavesTheOutputAsItWas)
{
    write("a.bin", QByteArray::fromHex("01020304"));
    write("b.bin", QByteArray::fromHex("050607080910"));
    write("out.bin", "an older merge");
    EXPECT_EQ(vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("out.bin")), MergeOutcome::SizesDiffer);
    EXPECT_EQ(read("out.bin"), "an older merge");
    EXPECT_EQ(vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("new.bin")), MergeOutcome::SizesDiffer);
    EXPECT_EQ(folder(), QStringList({"a.bin", "b.bin", "out.bin"}));
}

TEST_F(MergeFiles, AppendJoinsTheThreeFilesUnchanged)
{
    struct Case {
        int size1, size2, size3;
    } cases[] = {{3, 0, 5}, {0, 0, 0}, {12345, 5000, 1}, {65536, 65537, 140000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size1 << "/" << c.size2 << "/" << c.size3);
        const QByteArray one = pattern(c.size1, 1), two = pattern(c.size2, 2), three = pattern(c.size3, 3);
        write("1.bin", one);
        write("2.bin", two);
        write("3.bin", three);
        vkt::appendFiles(path("1.bin"), path("2.bin"), path("3.bin"), path("out.bin"));
        EXPECT_EQ(read("out.bin"), one + two + three);
    }
}

TEST_F(MergeFiles, FileThatCannotBeOpenedOrCreatedIsNamedInTheError)
{
    write("a.bin", "abcd");
    write("b.bin", "efgh");
    write("c.bin", "ijkl");
    const QString missing = path("missing.bin");
    const QString noFolder = path("no/such/folder/out.bin");
    struct Case {
        QString first, second, third, output;
        std::string error;
    } cases[] = {
        {missing, path("b.bin"), path("c.bin"), path("out.bin"), "Cannot open file " + missing.toStdString()},
        {path("a.bin"), missing, path("c.bin"), path("out.bin"), "Cannot open file " + missing.toStdString()},
        {path("a.bin"), path("b.bin"), path("c.bin"), noFolder, "Cannot create file " + noFolder.toStdString()},
        {path("a.bin"), path("b.bin"), path("c.bin"), dir.path(),
         "Cannot create file " + dir.path().toStdString() + ". It exists and is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        for (bool append : {false, true}) {
            try {
                if (append)
                    vkt::appendFiles(c.first, c.second, c.third, c.output);
                else
                    vkt::interleaveFiles(c.first, c.second, c.output);
                ADD_FAILURE() << "no error";
            } catch (const FileStreamError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
        }
    }
    EXPECT_EQ(folder(), QStringList({"a.bin", "b.bin", "c.bin"}));
}

// The third file is opened after the first two were copied: its failure must leave neither a
// half-written output nor a damaged older file under the chosen name.
TEST_F(MergeFiles, FailedAppendLeavesTheOlderOutputAsItWas)
{
    write("1.bin", pattern(7000, 1));
    write("2.bin", pattern(3000, 2));
    write("out.bin", "an older merge");
    const QString missing = path("3.bin");
    try {
        vkt::appendFiles(path("1.bin"), path("2.bin"), missing, path("out.bin"));
        ADD_FAILURE() << "no error";
    } catch (const FileStreamError& e) {
        EXPECT_EQ(e.what(), "Cannot open file " + missing.toStdString());
    }
    EXPECT_EQ(read("out.bin"), "an older merge");
    EXPECT_EQ(folder(), QStringList({"1.bin", "2.bin", "out.bin"}));
}

// Writing the output over one of the inputs would destroy what the merge reads: refused, by the
// file's identity whatever the spelling of its path or a link to it, in words that say why.
TEST_F(MergeFiles, OutputOverAnInputIsRefusedAndTheInputKept)
{
    const QByteArray one = pattern(8, 1), two = pattern(8, 2), three = pattern(8, 3);
    write("1.bin", one);
    write("2.bin", two);
    write("3.bin", three);
    ASSERT_TRUE(vkt::test::makeLink(path("2.bin"), path("link-to-2.bin")));
    const struct {
        const char* target;
        QString output;
    } cases[] = {
        {"1.bin", dir.path() + QStringLiteral("/./1.bin")},
        {"2.bin", path("link-to-2.bin")},
        {"3.bin", dir.path() + QStringLiteral("/./3.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string refusal =
            "Cannot create file " + c.output.toStdString() + ". The output file is the same file as the input.";
        try {
            vkt::appendFiles(path("1.bin"), path("2.bin"), path("3.bin"), c.output);
            ADD_FAILURE() << "merged";
        } catch (const FileStreamError& e) {
            EXPECT_EQ(e.what(), refusal);
        }
        if (std::string_view(c.target) != "3.bin") {
            try {
                vkt::interleaveFiles(path("1.bin"), path("2.bin"), c.output);
                ADD_FAILURE() << "merged";
            } catch (const FileStreamError& e) {
                EXPECT_EQ(e.what(), refusal);
            }
        }
    }
    EXPECT_EQ(read("1.bin"), one);
    EXPECT_EQ(read("2.bin"), two);
    EXPECT_EQ(read("3.bin"), three);
}

// An output that exists and is no regular file is refused: written beside and renamed into its
// place, the merge would replace a device node (as the administrator, even /dev/full) or a FIFO
// with a plain file. Inputs that are no regular files are refused too: a FIFO would block.
TEST_F(MergeFiles, FilesThatAreNotRegularAreRefusedAndLeftAsTheyWere)
{
    write("a.bin", pattern(6, 1));
    write("b.bin", pattern(6, 2));
    vkt::test::HeldFifo fifo(path("fifo"));
    ASSERT_EQ(fifo.ok(), vkt::test::hasFifos);
    QStringList outputs{vkt::test::hasFifos ? path("fifo") : vkt::test::nullDevice()};
    const bool device = vkt::test::runningAsAdministrator() && vkt::test::makeFullDevice(path("full"));
    if (device)
        outputs << path("full");
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        const std::string refusal = "Cannot create file " + output.toStdString() + ". It exists and is not a regular file.";
        for (bool append : {false, true}) {
            try {
                if (append)
                    vkt::appendFiles(path("a.bin"), path("b.bin"), path("b.bin"), output);
                else
                    vkt::interleaveFiles(path("a.bin"), path("b.bin"), output);
                ADD_FAILURE() << "merged";
            } catch (const FileStreamError& e) {
                EXPECT_EQ(e.what(), refusal);
            }
        }
    }
    EXPECT_EQ(vkt::test::isFifo(path("fifo")), vkt::test::hasFifos);
    if (device) {
        EXPECT_TRUE(vkt::test::isCharDevice(path("full")));
    }

    QStringList inputs{vkt::test::nullDevice()};
    if (vkt::test::hasFifos)
        inputs << path("fifo");
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        try {
            vkt::interleaveFiles(path("a.bin"), input, path("out.bin"));
            ADD_FAILURE() << "merged";
        } catch (const FileStreamError& e) {
            EXPECT_EQ(e.what(), "Cannot open file " + input.toStdString() + ". It is not a regular file.");
        }
    }
    EXPECT_FALSE(QFile::exists(path("out.bin")));
}

// The merged file takes the place of an older one with that one's owner and mode, so a merge run
// by the administrator does not take a user's file away from the user.
TEST_F(MergeFiles, ReplacedOutputKeepsItsOwnerAndMode)
{
    write("a.bin", pattern(4, 1));
    write("b.bin", pattern(4, 2));
    write("out.bin", "an older merge");
    if (!vkt::test::giveAway(path("out.bin"), 0604))
        GTEST_SKIP() << "only the administrator may give a file away";
    vkt::interleaveFiles(path("a.bin"), path("b.bin"), path("out.bin"));
    EXPECT_EQ(read("out.bin").size(), 8);
    EXPECT_EQ(vkt::test::ownerAndMode(path("out.bin")), vkt::test::givenAway(0604));
}

} // namespace
