#pragma once
// A temporary folder for one test, with its files written by name.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vkt::test {

class TempFolder {
public:
    QString filePath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Creates or replaces the file; the test fails when it cannot be written.
    void write(const char* name, const QByteArray& bytes) const
    {
        QFile f(filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

} // namespace vkt::test
