// vktflash beside a vktflash.ini that is no regular file: a FIFO with no writer, a link to
// /dev/zero. Every command read the file at its start and never ended; now it is ignored with a
// line on standard error and the command runs with the defaults. The program is copied into a
// folder of the test's own, the folder it takes its files from.

#include "support/RunProgram.h"
#include "support/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vkt::test;

namespace {

TEST(SettingsFiles, ACommandBesideASettingsFileThatIsNoRegularFileRunsWithTheDefaults)
{
    const struct {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO with no writer", true}, {"a link to /dev/zero", false}};
    VKT_SKIP_ON_WINDOWS("no FIFOs, no /dev/zero");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("vktflash"));
        ASSERT_TRUE(QFile::copy(vktflashPath(), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
        const QString settings = dir.filePath(QStringLiteral("vktflash.ini"));
        if (c.fifo) {
            ASSERT_TRUE(vkt::test::makeFifo(settings));
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), settings));
        }
        const ProgramRun r = runProgram(program, {"ports"}, 20000);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(settings + QStringLiteral(" is not a regular file: it is ignored, and the "
                                                             "defaults are used.\n")))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("is not a regular file")), 1) << r.err.toStdString();
    }
}

} // namespace
