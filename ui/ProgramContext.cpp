/*
 * Gathers the folders, the dialogs and the serial line factory into one context returned by value.
 */
#include "ui/ProgramContext.h"

#include "core/Settings.h"
#include "link/PortName.h"

namespace vkt {

AppContext programContext(Dialogs& dialogs)
{
    AppContext ctx;
    const ProgramFolders folders = programFolders();
    ctx.folder = folders.settings;
    ctx.userFolder = folders.user;
    ctx.executableFolder = folders.executable;
    // Only the address is kept, so the dialogs must outlive the context.
    ctx.dialogs = &dialogs;
    ctx.lineFactory = serialLineFactory(ctx.filePathUtf8(SettingsFileName));
    return ctx;
}

} // namespace vkt
