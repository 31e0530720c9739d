#include "support/AppFixture.h"

#include <QCoreApplication>
#include <QFile>

namespace vkt::test {

AppFixture::AppFixture()
{
    ctx.folder = dir.path();
    ctx.dialogs = &dialogs;
    // The window's port list must not depend on the serial ports of the machine the tests run on.
    ctx.portLister = [] { return std::vector<std::string>{}; };
}

AppFixture::~AppFixture()
{
    windows.main.reset();
    QCoreApplication::processEvents();
}

TForm1& AppFixture::start()
{
    windows = createWindows(ctx);
    windows.main->show();
    QCoreApplication::processEvents();
    return *windows.main;
}

void AppFixture::writeFile(const char* name, const QByteArray& bytes) const
{
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << name;
    f.write(bytes);
}

QByteArray AppFixture::readFile(const char* name) const
{
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool AppFixture::exists(const char* name) const
{
    return QFile::exists(path(name));
}

} // namespace vkt::test
