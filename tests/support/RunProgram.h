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
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace vkt::test
