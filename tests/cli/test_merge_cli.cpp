// vktflash merge: the words it takes, what it writes and the exit codes.

#include "cli/MergeCommand.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>

namespace {

// Calls runMergeCommand in this process rather than starting the built program, so both streams
// are captured as strings and the files live in the TempFolder base.
class MergeCommand : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    std::string path(const char* name) const { return filePath(name).toStdString(); }

    QByteArray read(const char* name) const
    {
        // A file that cannot be opened reads as "<missing>", which keeps an absent output apart
        // from an empty one.
        QFile f(QString::fromStdString(path(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    int run(std::vector<std::string> args)
    {
        // Both streams are emptied first, so the exact comparisons after a run see that run's text
        // alone.
        out.str({});
        err.str({});
        return runMergeCommand(args, out, err);
    }

    std::ostringstream out, err;
};

TEST_F(MergeCommand, MergesForEitherModel)
{
    write("a.bin", QByteArray::fromHex("01020304"));
    write("b.bin", QByteArray::fromHex("05060708"));
    write("c.bin", QByteArray::fromHex("09"));

    // What was written is said.
    EXPECT_EQ(run({"--model", "vkt6010", path("a.bin"), path("b.bin"), path("out.bin")}), 0);
    // The inputs alternate in two-byte words, a.bin first, and the two bytes of each word are
    // swapped: 01 02 from a.bin becomes 02 01, then 05 06 from b.bin becomes 06 05.
    EXPECT_EQ(read("out.bin").toHex(' '), "02 01 06 05 04 03 08 07");
    EXPECT_EQ(out.str(), "Wrote " + path("out.bin") + " (8 bytes): " + path("a.bin") + " and " + path("b.bin") +
                             " interleaved word by word.\n");
    EXPECT_EQ(err.str(), "");

    // The option may stand between the files, be joined with '=' and name the model in capitals.
    // Sizes may differ for this model: 4 + 4 + 1 bytes give 9.
    EXPECT_EQ(run({path("a.bin"), "--model=VKR3010", path("b.bin"), path("c.bin"), path("out.bin")}), 0);
    EXPECT_EQ(read("out.bin").toHex(' '), "01 02 03 04 05 06 07 08 09");
    EXPECT_EQ(out.str(), "Wrote " + path("out.bin") + " (9 bytes): " + path("a.bin") + ", " + path("b.bin") + " and " +
                             path("c.bin") + " one after the other.\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(MergeCommand, FailuresSayWhyAndExitWithOne)
{
    write("a.bin", QByteArray(4, 'a'));
    write("b.bin", QByteArray(6, 'b'));
    EXPECT_EQ(run({"--model", "vkt6010", path("a.bin"), path("b.bin"), path("out.bin")}), 1);
    EXPECT_EQ(err.str(), "Files should have the same size!!!\n");
    EXPECT_EQ(read("out.bin"), "<missing>");

    // The sizes 4 and 6 are no obstacle for this model, so the absent third input is what fails.
    EXPECT_EQ(run({"--model", "vkr3010", path("a.bin"), path("b.bin"), path("none.bin"), path("new.bin")}), 1);
    EXPECT_EQ(err.str(), "Cannot open file " + path("none.bin") + "\n");
    EXPECT_EQ(read("new.bin"), "<missing>");
}

TEST_F(MergeCommand, WrongWordsShowTheUsageAndExitWithTwo)
{
    // In order: no words, no model, one file too few for each model, one too many, an unknown
    // model, --model without its value, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a", "b", "c"},
        {"--model", "vkt6010", "a", "b"},
        {"--model", "vkr3010", "a", "b", "c"},
        {"--model", "vkt6010", "a", "b", "c", "d"},
        {"--model", "vkx9999", "a", "b", "c"},
        {"a", "b", "c", "--model"},
        {"--force", "--model", "vkt6010", "a", "b", "c"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err.str().find("Usage: vktflash merge"), std::string::npos);
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("--model vkr3010 FILE1 FILE2 FILE3 OUTPUT"), std::string::npos);
}

} // namespace
