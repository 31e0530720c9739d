// vktflash compare: the report on standard output, the block size option and the exit codes.

#include "cli/CompareCommand.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>

namespace {

// Calls the command in-process with string streams for its output, on files kept in a temporary
// folder.
class CompareCommand : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    std::string path(const char* name) const { return filePath(name).toStdString(); }

    // Both streams are emptied first, so that after several runs in one test they hold the text of
    // the last one alone.
    int run(std::vector<std::string> args)
    {
        out.str({});
        err.str({});
        return runCompareCommand(args, out, err);
    }

    std::ostringstream out, err;
};

// The bytes start 2, 7, 12 and wrap at 256, so neighbours differ. A value depends on its position
// alone, which makes a longer sample begin with the whole of a shorter one.
QByteArray sample(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 5 + 2);
    return bytes;
}

TEST_F(CompareCommand, PrintsTheReportThenTheStatus)
{
    QByteArray changed = sample(0x2000);
    // Inverting all the bits is sure to give a different value. The offset tells block sizes
    // apart: 0x1234 falls in the block at 0x1000 for size 1024, and is its own block for size 1.
    changed[0x1234] = static_cast<char>(~changed[0x1234]);
    write("a.bin", sample(0x2000));
    write("b.bin", changed);
    write("c.bin", sample(0x2001));

    // A block size of abc or -5 gives the same report as no option at all. Files of unequal length
    // exit with 1 although no different block is counted.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* printed;
    } cases[] = {
        {{path("a.bin"), path("b.bin")}, 1, "Different block at offset 0x1200\nDifferent blocks: 1\n"},
        {{"--block", "1", path("a.bin"), path("b.bin")}, 1, "Different block at offset 0x1234\nDifferent blocks: 1\n"},
        {{path("a.bin"), "--block=1024", path("b.bin")}, 1, "Different block at offset 0x1000\nDifferent blocks: 1\n"},
        {{"--block", "abc", path("a.bin"), path("b.bin")}, 1, "Different block at offset 0x1200\nDifferent blocks: 1\n"},
        {{"--block", "-5", path("a.bin"), path("b.bin")}, 1, "Different block at offset 0x1200\nDifferent blocks: 1\n"},
        {{path("a.bin"), path("a.bin")}, 0, "Different blocks: 0\n"},
        {{path("a.bin"), path("c.bin")}, 1, "Files have different size.\nDifferent blocks: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run(c.args), c.code);
        EXPECT_EQ(out.str(), c.printed);
        EXPECT_EQ(err.str(), "");
    }
}

// A file that cannot be opened is a comparison that failed, not a wrong use of the command.
TEST_F(CompareCommand, FileThatCannotBeOpenedExitsWithOneAndWrongUseWithTwo)
{
    write("a.bin", sample(16));
    // The failure is told on the error stream alone; not even the count line is printed.
    EXPECT_EQ(run({path("a.bin"), path("none.bin")}), 1);
    EXPECT_EQ(err.str(), path("none.bin") + ": Can't open file.\n");
    EXPECT_EQ(out.str(), "");

    // Files a, b and c are not written, yet the code is 2 and not 1: wrong use outranks a file
    // that is missing.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {path("a.bin")}, {"a", "b", "c"}, {"--block"}, {"-x", "a", "b"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err.str().find("Usage: vktflash compare"), std::string::npos);
    }
    // Help that was asked for is a success and goes to standard output, unlike the usage text
    // after wrong use.
    EXPECT_EQ(run({"-h"}), 0);
    EXPECT_NE(out.str().find("Usage: vktflash compare [--block SIZE] FILE1 FILE2"), std::string::npos);
}

} // namespace
