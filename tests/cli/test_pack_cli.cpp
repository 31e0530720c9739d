// The built vktflash program: make-template, pack, check and unpack of a generated image end to
// end, the default template beside the program, failures' lines and exit codes, and usage errors.

#include "support/RunProgram.h"
#include "tools/test_pack_fixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace vkt::test;

namespace {

QString programPath() { return vktflashPath(); }
using Ran = ProgramRun;

// Each test starts the built program as a separate process and works in a temporary folder of its
// own, which QTemporaryDir removes afterwards.
class PackCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so an absent program is
        // reported once and not as a string of wrong exit codes.
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << "vktflash not built at " << qPrintable(programPath());
    }

    Ran run(const QStringList& args, const QString& program = programPath()) { return runProgram(program, args); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST_F(PackCommands, PackedImageIsWholeMebibytesChecksSoundAndUnpacksBack)
{
    const QByteArray image = mixedBytes(3 * 0x100000, 31);
    ASSERT_TRUE(writeBytes(path("image.bin"), image));

    const Ran made = run({"make-template", path("template.bin")});
    ASSERT_EQ(made.exitCode, 0);
    // The command must write exactly the bytes that makeTemplate() returns in this process.
    EXPECT_EQ(readBytes(path("template.bin")), vkt::pack::makeTemplate());
    EXPECT_EQ(made.out, QStringLiteral("Wrote %1 (%2 bytes): the project's own pack template.\n")
                            .arg(path("template.bin"))
                            .arg(vkt::pack::makeTemplate().size()));

    const Ran packed = run({"pack", "--version", "6010", "--id", "0x0377", "--template", path("template.bin"),
                            path("image.bin"), path("packed.bin")});
    ASSERT_EQ(packed.exitCode, 0) << packed.out.toStdString() << packed.err.toStdString();
    const QByteArray file = readBytes(path("packed.bin"));
    // The "out" figure is the length of the packed stream as recorded in the file, not the file's
    // size, which is a whole multiple of 0x100000.
    EXPECT_EQ(packed.out, QStringLiteral("Done. TOTAL in: %1  out: %2\n").arg(image.size()).arg(recordedStreamLength(file)));
    EXPECT_EQ(file.size() % 0x100000, 0);

    const Ran check = run({"check", path("packed.bin")});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(check.out.contains(QStringLiteral("Status: OK\n"))) << check.out.toStdString();

    const Ran unpacked = run({"unpack", path("packed.bin"), path("back.bin")});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.out.toStdString() << unpacked.err.toStdString();
    EXPECT_EQ(unpacked.out,
              QStringLiteral("UNPACK bytes in: %1 out: %2\n").arg(recordedStreamLength(file)).arg(image.size()));
    EXPECT_EQ(readBytes(path("back.bin")), image);

    // The unpack above had to find the data offset by itself; giving 0x5F00 outright must yield
    // the same image.
    const Ran typed = run({"unpack", "--offset", "0x5F00", path("packed.bin"), path("typed.bin")});
    EXPECT_EQ(typed.exitCode, 0);
    EXPECT_EQ(readBytes(path("typed.bin")), image);
}

TEST_F(PackCommands, DefaultTemplateIsTheOneBesideTheProgram)
{
    // A copy of the program in a folder of its own, with and without vktpack.bin beside it.
    const QString program = path("vktflash");
    // The default template is looked for in the folder of the running program, so a copy in the
    // test's folder lets the test decide whether vktpack.bin is there.
    ASSERT_TRUE(QFile::copy(programPath(), program));
    ASSERT_TRUE(writeBytes(path("image.bin"), QByteArray("small image")));

    // No template there, or none where --template points: one line that says what to do.
    for (const QString& given : {QString(), path("elsewhere.bin")}) {
        // The empty string stands for no --template at all, where the message must name
        // vktpack.bin beside the copy; otherwise it names the path given.
        SCOPED_TRACE(given.toStdString());
        QStringList args{"pack", path("image.bin"), path("packed.bin")};
        if (!given.isEmpty())
            args << "--template" << given;
        const Ran missing = run(args, program);
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err, "vktflash pack: no pack template at " + (given.isEmpty() ? path("vktpack.bin") : given) +
                                   "; write one with 'vktflash make-template FILE' and give it with '--template FILE'\n");
        EXPECT_EQ(missing.out, QString());
        EXPECT_FALSE(QFileInfo::exists(path("packed.bin")));
    }

    // The argument 0xA0 marks this template: it turns up as byte 8 of the packed file, which shows
    // that vktpack.bin was the one used.
    ASSERT_TRUE(writeBytes(path("vktpack.bin"), vkt::pack::makeTemplate(0xA0)));
    const Ran packed = run({"pack", "--version", "05a2", "--id", "abc", path("image.bin"), path("packed.bin")}, program);
    EXPECT_EQ(packed.exitCode, 0) << packed.err.toStdString();
    const QByteArray file = readBytes(path("packed.bin"));
    // Fatal, because the lines below index into the file. Even the 11-byte image has to give more
    // than 0x6000 bytes.
    ASSERT_GT(file.size(), 0x6000);
    EXPECT_EQ(uint8_t(file[8]), 0xA0);
    // The word "abc" is accepted as an id, yet the file begins with 00 00 03 78, not with 0xABC.
    EXPECT_EQ(getBigEndian32(file, 0), 0x378u);
    // The version's place depends on the length of the stream. Of "05a2" the digits stay and the
    // letter becomes 0, giving "0502".
    EXPECT_EQ(file.mid(versionAt(recordedStreamLength(file)), 4), QByteArray("0502"));
}

TEST_F(PackCommands, FailedUnpackPrintsTheNamedErrorAndExitsOne)
{
    PackFolder folder;
    const QByteArray packed = folder.pack(mixedBytes(200000, 32)).bytes;
    // Keeps everything before the stream at 0x5F00 and half of the stream itself. The data is
    // sound as far as it goes, so inflating ends in a buffer error, not a data error.
    ASSERT_TRUE(writeBytes(path("cut.bin"), packed.left(0x5F00 + recordedStreamLength(packed) / 2)));
    const Ran cut = run({"unpack", path("cut.bin"), path("out.bin")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.out, "ERROR: Inflate (buffer error)\nThe output file was left as it was; what was unpacked is in " +
                           path("out.bin.partial") + ".\n");

    // 0x5000 bytes reach 0x800 past the default offset 0x4800, so there is something to read there
    // and the run gets beyond the check for an empty input.
    ASSERT_TRUE(writeBytes(path("plain.bin"), QByteArray(0x5000, 0x11)));
    const Ran unmarked = run({"unpack", path("plain.bin"), path("out.bin")});
    EXPECT_EQ(unmarked.exitCode, 1);
    EXPECT_EQ(unmarked.err, QStringLiteral("Warning: Data offset not found. Using default: 0x4800.\n"));
}

TEST_F(PackCommands, WrongWordsAreUsageErrors)
{
    // In order: one file too few, an unknown option, --id without its value, an offset that is no
    // number, and a missing output for unpack and for make-template. None of these input files is
    // created; exit code 2 instead of 1 shows that the words themselves were refused.
    const QStringList wrong[] = {
        {"pack", path("only-one.bin")},
        {"pack", "--level", "9", "a.bin", "b.bin"},
        {"pack", "a.bin", "b.bin", "--id"},
        {"unpack", "--offset", "somewhere", "a.bin", "b.bin"},
        {"unpack", "a.bin"},
        {"make-template"},
    };
    for (const QStringList& args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Ran r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        // args[0] is the command, so the usage shown must be that command's own.
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: vktflash ") + args[0])) << r.err.toStdString();
    }
    const Ran help = run({"--help"});
    // The spaces around the name matter: without them "pack" would also be found inside "unpack".
    for (const char* command : {"pack", "unpack", "make-template"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("  %1 ").arg(QString::fromLatin1(command)))) << command;
}

} // namespace
