#pragma once
// The program's title: the window's caption starts with it and plain boxes carry it.

namespace vkt {

inline constexpr const char* ApplicationTitle = "VKT Flasher";

} // namespace vkt
