#pragma once
// The context a running program hands its windows: the folders by the rule of ProgramFolder.h,
// the given dialogs, and serial lines opened by port number through vktflash.ini's [Ports].

#include "ui/AppContext.h"

namespace vkt {

AppContext programContext(Dialogs& dialogs);

} // namespace vkt
