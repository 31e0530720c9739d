#pragma once
// Qt names the program's folder only once an application object exists. vktflash makes one
// while a command needs it, unless its caller (a test) already has one.

#include <QCoreApplication>
#include <memory>

namespace vkt {

class CliApplication {
public:
    CliApplication()
    {
        static int argc = 1;
        static char name[] = "vktflash";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QCoreApplication>(argc, argv);
    }

private:
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace vkt
