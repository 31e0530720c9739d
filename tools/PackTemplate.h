#pragma once
// A pack template made by the program itself, for the tests and the demo: the real one is the
// user's own vktpack.bin. It has what packing relies on and nothing borrowed: body offset 32, a
// model marker, a run of 0xFF just before the data offset so unpacking finds it, and a fixed
// pattern everywhere else that never holds 0xFF.

#include <QByteArray>

#include <cstdint>

namespace vkt::pack {

inline constexpr int64_t TemplateLength = 0x6000;
inline constexpr int64_t TemplateFillerRun = 0x40;   // 0xFF bytes ending at the data offset

QByteArray makeTemplate(uint8_t modelMarker = 0xB0);

} // namespace vkt::pack
