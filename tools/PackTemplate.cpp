#include "tools/PackTemplate.h"

#include "tools/Packer.h"

namespace vkt::pack {

QByteArray makeTemplate(uint8_t modelMarker)
{
    QByteArray bytes(TemplateLength, '\0');
    // Seven bits only: no 0xFF outside the run, so the offset search cannot stop early.
    for (qsizetype i = 0; i < TemplateLength; ++i)
        bytes[i] = static_cast<char>((i * 37 + (i >> 7)) & 0x7F);
    bytes[8] = static_cast<char>(modelMarker);
    bytes[9] = 0x00;
    bytes[10] = 0x00;
    bytes[11] = 0x20;
    for (qsizetype i = DataOffset - TemplateFillerRun; i < DataOffset; ++i)
        bytes[i] = static_cast<char>(0xFF);
    return bytes;
}

} // namespace vkt::pack
