// The built vktflash program and the files it must not harm: an output that is the same file as
// an input (also through a link), an output that is a device or a FIFO, inputs that are FIFOs or
// devices (which would block the program for ever), an output that cannot be opened, and an
// unpack that has nothing to unpack.

#include "support/Platform.h"
#include "support/RunProgram.h"
#include "tools/special_files.h"
#include "tools/test_pack_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt::test;

namespace {

// Long enough for any of these commands on small files; a program that waits on a FIFO is
// stopped at the end of it.
constexpr int Patience = 15000;

class FileSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(vktflashPath()).isExecutable()) << "vktflash not built at " << qPrintable(vktflashPath());
        ASSERT_TRUE(writeBytes(path("template.bin"), vkt::pack::makeTemplate()));
        ASSERT_TRUE(writeBytes(path("image.bin"), mixedBytes(300000, 41)));
    }

    ProgramRun run(const QStringList& args) { return runProgram(vktflashPath(), args, Patience); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST_F(FileSafety, PackAndUnpackOntoTheirOwnInputAreRefusedAndTheInputKept)
{
    ASSERT_EQ(run({"pack", "--template", path("template.bin"), path("image.bin"), path("packed.bin")}).exitCode, 0);
    ASSERT_TRUE(vkt::test::makeLink(path("image.bin"), path("image-link.bin")));
    ASSERT_TRUE(vkt::test::makeLink(path("packed.bin"), path("packed-link.bin")));
    const QByteArray image = readBytes(path("image.bin"));
    const QByteArray packed = readBytes(path("packed.bin"));
    const QByteArray templ = readBytes(path("template.bin"));
    const QString sameFile = QStringLiteral("The output file is the same file as the input");

    const QStringList cases[] = {
        {"pack", "--template", path("template.bin"), path("image.bin"), path("image.bin")},
        {"pack", "--template", path("template.bin"), path("image.bin"), path("image-link.bin")},
        {"pack", "--template", path("template.bin"), path("image.bin"), path("template.bin")},
        {"unpack", path("packed.bin"), path("packed.bin")},
        {"unpack", path("packed.bin"), path("packed-link.bin")},
        {"unpack", path("packed-link.bin"), dir.path() + QStringLiteral("/./packed.bin")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(sameFile)) << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral(" (file error)\n"))) << r.out.toStdString();
        EXPECT_EQ(readBytes(path("image.bin")), image);
        EXPECT_EQ(readBytes(path("packed.bin")), packed);
        EXPECT_EQ(readBytes(path("template.bin")), templ);
    }
}

// As the administrator, an output that is a device node would be replaced by a plain file (every
// output is written beside it and renamed); a FIFO would be too. Both are refused and stay.
// Windows has no FIFOs; its NUL device stands for the device there.
TEST_F(FileSafety, OutputsThatAreDevicesOrFifosAreRefusedAndStay)
{
    ASSERT_EQ(run({"pack", "--template", path("template.bin"), path("image.bin"), path("packed.bin")}).exitCode, 0);
    QStringList outputs;
    if (hasFifos) {
        ASSERT_TRUE(makeFifo(path("fifo")));
        outputs << path("fifo");
    } else {
        outputs << nullDevice();
    }
    if (runningAsAdministrator() && makeFullDevice(path("full")))
        outputs << path("full");
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        const ProgramRun merged = run({"merge", "--model", "vkt6010", path("image.bin"), path("image.bin"), output});
        EXPECT_EQ(merged.exitCode, 1);
        EXPECT_EQ(merged.err, "Cannot create file " + output + ". It exists and is not a regular file.\n");
        const ProgramRun packed = run({"pack", "--template", path("template.bin"), path("image.bin"), output});
        EXPECT_EQ(packed.exitCode, 1);
        EXPECT_EQ(packed.out, "ERROR: Can't open output file " + output +
                                  ". It exists and is not a regular file (file error)\n");
        const ProgramRun made = run({"make-template", output});
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_TRUE(made.err.contains(QStringLiteral("It exists and is not a regular file"))) << made.err.toStdString();
        const ProgramRun unpacked = run({"unpack", path("packed.bin"), output});
        EXPECT_EQ(unpacked.exitCode, 1);
        EXPECT_EQ(unpacked.out, "ERROR: Can't open output file: " + output +
                                    ". It exists and is not a regular file (file error)\n");
    }
    EXPECT_EQ(isFifo(path("fifo")), hasFifos);
    if (outputs.size() > 1) {
        EXPECT_TRUE(isCharDevice(path("full")));
    }
}

// A FIFO with nobody at its other end blocks whoever opens it; a device has no end. Every file
// command refuses them at once.
TEST_F(FileSafety, InputsThatAreFifosOrDevicesAreRefusedAtOnce)
{
    const QString fifo = path("fifo");
    QStringList inputs{nullDevice()};
    if (hasFifos) {
        ASSERT_TRUE(makeFifo(fifo));
        inputs << fifo;
    }
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const QString refused = QStringLiteral("It is not a regular file");
        const struct {
            QStringList args;
            int exitCode;
        } cases[] = {
            {{"check", input}, 2},
            {{"repair", input}, 2},
            {{"compare", path("image.bin"), input}, 1},
            {{"merge", "--model", "vkr3010", path("image.bin"), path("image.bin"), input, path("out.bin")}, 1},
            {{"pack", "--template", path("template.bin"), input, path("out.bin")}, 1},
            {{"pack", "--template", input, path("image.bin"), path("out.bin")}, 1},
            {{"unpack", input, path("out.bin")}, 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.join(' ').toStdString());
            const ProgramRun r = run(c.args);
            EXPECT_EQ(r.exitCode, c.exitCode);
            if (c.args[0] != "compare") {
                EXPECT_TRUE((r.out + r.err).contains(refused)) << (r.out + r.err).toStdString();
            }
            EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
        }
    }
    EXPECT_EQ(isFifo(fifo), hasFifos);
}

// pack says why it cannot open a file on its result line, not only on the error stream.
TEST_F(FileSafety, PackNamesTheReasonAnOutputCannotBeOpened)
{
    const QString output = path("no-such-folder/packed.bin");
    const ProgramRun r = run({"pack", "--template", path("template.bin"), path("image.bin"), output});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: Can't open output file\n"));
#ifdef _WIN32
    const QString reason = qt_error_string(ERROR_PATH_NOT_FOUND);
#else
    const QString reason = QStringLiteral("No such file or directory");
#endif
    EXPECT_EQ(r.out, "ERROR: Can't open output file " + output + ". " + reason + " (file error)\n");
}

// Nothing from the data offset on: said so, and no output left behind.
TEST_F(FileSafety, UnpackOfNothingSaysSoAndLeavesNoOutput)
{
    ASSERT_TRUE(writeBytes(path("empty.bin"), QByteArray()));
    ASSERT_TRUE(writeBytes(path("short.bin"), QByteArray(0x100, 0x11)));
    const struct {
        QStringList args;
        const char* out;
    } cases[] = {
        {{"unpack", path("empty.bin"), path("out.bin")},
         "ERROR: Nothing at the data offset 0x4800: the input is 0 bytes long (no packed data)\n"},
        {{"unpack", "--offset", "0x5F00", path("short.bin"), path("out.bin")},
         "ERROR: Nothing at the data offset 0x5F00: the input is 256 bytes long (no packed data)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString::fromLatin1(c.out));
        EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
    }
}

} // namespace
