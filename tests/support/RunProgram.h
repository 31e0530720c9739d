#pragma once
// Runs one of the built programs and collects what it said.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace vkt::test {

struct ProgramRun {
    int exitCode = -1;   // -1: it crashed or did not end
    QString out;
    QString err;
};

inline QString vktflashPath()
{
#ifdef VKTFLASH_PATH
    return QStringLiteral(VKTFLASH_PATH);
#else
    // The build puts the program beside the test binaries.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vktflash");
#endif
}

inline ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << qPrintable(program) << " did not end";
    ProgramRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
#ifdef _WIN32
    // The console's text mode ends each line with CR LF there; the tests compare lines.
    run.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    run.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return run;
}

} // namespace vkt::test
