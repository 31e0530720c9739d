// The built vktflash program: check and repair of generated images, their lines and exit codes,
// and the help and usage errors of the command line.

#include "support/RunProgram.h"
#include "tools/test_image_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt::test;

namespace {

QString programPath() { return vktflashPath(); }
using Outcome = ProgramRun;

// Runs the built program as a separate process, so a test sees just its exit code and its two
// output streams. Each test gets a fixture of its own and with it a fresh folder, which goes away
// with the fixture.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a program that was not built
        // shows up as this one message.
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << "vktflash not built at " << qPrintable(programPath());
    }

    Outcome run(const QStringList& args) { return runProgram(programPath(), args); }

    // Returns the full path to hand to the program. The check is an EXPECT because the ASSERT
    // macros work only in functions returning void; after a failed write the test is marked failed
    // but goes on.
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    QTemporaryDir dir;
};

// Ends every part with a newline, the last one too, so the result can be compared with the whole
// output: "a" and "b" give "a\nb\n".
QString lines(std::initializer_list<const char*> parts)
{
    QString text;
    for (const char* part : parts)
        text += QString::fromUtf8(part) + QLatin1Char('\n');
    return text;
}

} // namespace

TEST_F(CommandLine, CheckPrintsTheWindowsFindingsOneALine)
{
    QByteArray damaged = makeImage();
    // Flipping one bit is enough to spoil CRC 1 while CRC 2 still holds, which shows that the two
    // are reported separately.
    damaged[0x700] = static_cast<char>(damaged[0x700] ^ 0x01);
    // The small image is cut to 0x12400 bytes, the very Minimum the good one reports, and still
    // counts as a wrong size; every finding after the status is then dashes. Both bad images exit
    // with 1.
    struct Case {
        const char* name;
        QByteArray bytes;
        int exitCode;
        QString out;
    } cases[] = {
        {"good.bin", makeImage(), 0,
         lines({"File: good.bin", "Status: OK", "Size: 0x012345", "Version: 6010  (VKT6010)", "CRC 1: OK",
                "CRC 2: OK", "Minimum: 0x012400", "Maximum: 0x012800"})},
        {"damaged.bin", damaged, 1,
         lines({"File: damaged.bin", "Status: Wrong CRC", "Size: 0x012345", "Version: 6010  (VKT6010)",
                "CRC 1: Wrong", "CRC 2: OK", "Minimum: 0x012400", "Maximum: 0x012800"})},
        {"small.bin", makeImage().left(0x12400), 1,
         lines({"File: small.bin", "Status: Wrong size", "Size: ---", "Version: ---", "CRC 1: ---", "CRC 2: ---",
                "Minimum: ---", "Maximum: ---"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({"check", write(c.name, c.bytes)});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
        // Findings about a bad image belong to the report on standard output, so the error stream
        // stays empty even when the exit code is 1.
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    }
}

TEST_F(CommandLine, RepairMakesADamagedFilePassAndTouchesOnlyItsCrcs)
{
    QByteArray damaged = makeImage();
    damaged[0x700] = static_cast<char>(damaged[0x700] ^ 0x01);
    const QString path = write("damaged.bin", damaged);

    const Outcome repaired = run({"repair", path});
    EXPECT_EQ(repaired.exitCode, 0) << qPrintable(repaired.err);
    EXPECT_EQ(repaired.out, lines({"CRC 1: OK", "CRC 2: OK"}));
    const QByteArray after = readBytes(path);
    // Bytes 16 to 23 are the only ones left out of these two comparisons, so they are all that
    // repair may change. The flipped bit at 0x700 must still be there afterwards: the CRCs are
    // fitted to the data, not the data to the CRCs.
    EXPECT_EQ(after.left(16), damaged.left(16));
    EXPECT_EQ(after.mid(24), damaged.mid(24));

    // A second process reads the file back, so the verdict rests on what was really stored and not
    // on what repair printed.
    const Outcome checked = run({"check", path});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_TRUE(checked.out.contains("Status: OK\n"));

    // A sound file is left as it is.
    const Outcome again = run({"repair", path});
    // Repairing twice gives the same answer and the same bytes as repairing once.
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, lines({"CRC 1: OK", "CRC 2: OK"}));
    EXPECT_EQ(readBytes(path), after);
}

TEST_F(CommandLine, RepairThatCannotBeDoneSaysWhyAndFails)
{
    QByteArray damaged = makeImage();
    damaged[0x700] = static_cast<char>(damaged[0x700] ^ 0x01);
    // The content is damaged in the same way as in the test above, where repair succeeds, so the
    // permissions alone are the reason for the failure.
    const QString readOnly = write("readonly.bin", damaged);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    const QString small = write("small.bin", makeImage().left(0x100));
    QByteArray past = makeImage({.bodyOffset = 0x8000});
    // Byte 22 lies within bytes 16 to 23, the range repair rewrites in a file it can mend.
    past[22] = static_cast<char>(past[22] ^ 0x01);
    const QString pastTheEnd = write("past.bin", past);

    // A file that opens but cannot be repaired exits with 1, one that cannot be opened with 2.
    // Only the image whose body runs past the end gets as far as printing CRC lines, and both say
    // Wrong.
    struct Case {
        const char* name;
        QString path;
        int exitCode;
        QString out;
        const char* reason;
    } cases[] = {
        {"read-only", readOnly, 1, "", "The file is read-only."},
        {"wrong size", small, 1, "", "Wrong size"},
        {"body past the end", pastTheEnd, 1, lines({"CRC 1: Wrong", "CRC 2: Wrong"}), "body runs past the end"},
        {"missing", dir.filePath("missing.bin"), 2, "", "Cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the run so that a failed repair can be shown to leave the file byte for
        // byte as it was.
        const QByteArray before = readBytes(c.path);
        const Outcome r = run({"repair", c.path});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.reason))) << qPrintable(r.err);
        EXPECT_EQ(readBytes(c.path), before);
    }
    // Made writable again because some systems refuse to delete a read-only file, which would
    // leave the temporary folder behind.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(CommandLine, HelpAndWrongUsage)
{
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Help that was asked for goes to standard output with exit code 0; the usage errors further
    // down go to the error stream with 2.
    for (const char* command : {"check FILE", "repair FILE"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(command))) << command;

    for (const char* command : {"check", "repair"}) {
        const Outcome r = run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: vktflash %1 FILE\n").arg(command))) << qPrintable(r.out);
    }

    // A file that exists and is sound, so the cases that name it can fail only for the extra name
    // or the unknown option.
    const QString file = write("good.bin", makeImage());
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "Usage: vktflash"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"check"}, "expected 1 file name, got 0"},
        {{"check", file, file}, "expected 1 file name, got 2"},
        {{"check", "--force", file}, "unknown option '--force'"},
        {{"repair"}, "expected 1 file name, got 0"},
        {{"check", dir.filePath("missing.bin")}, "Cannot open file"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        // The case has no name of its own, so the joined arguments tell which one failed.
        EXPECT_EQ(r.exitCode, 2) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << qPrintable(r.err);
    }
}

// A write of part of a block would send the whole block; the window's field never holds such a
// length, and the command line refuses it before it touches the port (which does not exist here).
TEST_F(CommandLine, WriteLengthsOfPartBlocksAreRefusedBeforeConnecting)
{
    // At 4096 bytes the file is longer than any length tried below, so a refusal cannot come from
    // asking for more than it holds.
    const QString file = write("image.bin", QByteArray(4096, '\x5A'));
    const QString port = dir.filePath(QStringLiteral("no-port"));
    for (const char* length : {"0x500", "1", "0x3FF"}) {
        SCOPED_TRACE(length);
        const Outcome o = run({"--port", port, "write", file, "--length", QString::fromLatin1(length)});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.err.contains(QStringLiteral("Wrong value!!!"))) << qPrintable(o.err);
        // The port does not exist, so a "not found" here would mean that the program had gone
        // looking for it before it judged the length.
        EXPECT_FALSE(o.err.contains(QStringLiteral("not found"))) << qPrintable(o.err);
    }
    // A whole number of blocks goes on to the port, which is not there.
    const Outcome whole = run({"--port", port, "--wait", "1", "write", file, "--length", "0x800", "--yes"});
    // Exit code 1 instead of 2 tells a port that could not be reached from a length that was
    // refused.
    EXPECT_EQ(whole.exitCode, 1);
    // The message may come on either stream; the test asks only that it is given.
    EXPECT_TRUE(whole.out.contains(QStringLiteral("not found")) || whole.err.contains(QStringLiteral("not found")))
        << qPrintable(whole.out) << qPrintable(whole.err);
}
