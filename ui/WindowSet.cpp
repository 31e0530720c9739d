/*
 * Creates the main window first, because the tool windows take it as their parent, and returns
 * them all together. Only the main window is held by a unique_ptr; the tool pointers are plain
 * ones.
 */
#include "ui/WindowSet.h"

#include "ui/about.h"
#include "ui/Compare.h"
#include "ui/fileinfo.h"
#include "ui/help.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/merge.h"
#include "ui/pack.h"

std::array<QWidget*, 8> ToolWindows::all() const
{
    return {about, sectors, fileInfo, merge, pack, hexEdit, compare, find};
}

namespace vkt {

namespace {
template <class W>
W* named(W* window, const char* name)
{
    // The language apply finds a window by this name.
    window->setObjectName(QString::fromLatin1(name));
    return window;
}
} // namespace

WindowSet createWindows(AppContext& ctx)
{
    WindowSet set;
    set.main = std::make_unique<TForm1>(ctx);
    TForm1* owner = set.main.get();
    ToolWindows& t = set.tools;
    t.about = named(new TForm2(owner), "TForm2");
    t.sectors = named(new TForm3(ctx, owner), "TForm3");
    t.fileInfo = named(new TFInfo(ctx, owner), "TFInfo");
    // Without this the window falls back to English messages and its Apply buttons do nothing.
    t.fileInfo->setMainWindow(owner);
    t.merge = named(new TFMerge(ctx, owner), "TFMerge");
    t.pack = named(new TForm4(ctx, owner), "TForm4");
    t.hexEdit = named(new TFHexEdit(ctx, owner), "TFHexEdit");
    t.compare = named(new TFCmp(ctx, owner), "TFCmp");
    t.find = named(new TFFind(ctx, owner), "TFFind");
    // The find window must exist by now, which is why this link waits until after the line above.
    t.hexEdit->useFindDialog(t.find);
    // Comes last, when every pointer in t is set.
    owner->attachWindows(t);
    return set;
}

} // namespace vkt
