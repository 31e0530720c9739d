#pragma once
// The hex editor's tool bar pictures, drawn here so each shows its own action on every system
// (the toolkit's stock set has nothing for cut, copy, paste or find). Each icon answers its
// action's freedesktop name through QIcon::name().

#include <QIcon>

namespace vkt {

enum class ToolIcon { Cut, Copy, Paste, Find, FindNext, GoTo };

QIcon toolIcon(ToolIcon which);

} // namespace vkt
