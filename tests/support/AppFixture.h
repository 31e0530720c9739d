#pragma once
// The real windows against a temporary program folder and scripted dialogs.

#include "support/ScriptedDialogs.h"
#include "ui/AppContext.h"
#include "ui/WindowSet.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vkt::test {

class AppFixture : public ::testing::Test {
protected:
    AppFixture();
    ~AppFixture() override;

    // Creates the nine windows and shows the main window (which applies the language).
    TForm1& start();

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeFile(const char* name, const QByteArray& bytes) const;
    QByteArray readFile(const char* name) const;
    bool exists(const char* name) const;

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    AppContext ctx;
    WindowSet windows;
};

} // namespace vkt::test
