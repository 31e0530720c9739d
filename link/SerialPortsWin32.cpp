// The serial ports Windows knows of: every port driver that is running enters its port under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, the value's name being the driver's device
// ("\Device\Serial0") and its data the port's name ("COM1"). The key is rebuilt at every start
// and a port leaves it when its adapter is unplugged, so it lists the ports present.
#ifdef _WIN32

#include "link/SerialPorts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

namespace vkt {
namespace {

// The longest name a registry value can have, with its closing null.
constexpr DWORD ValueNameChars = 16384;
// A value that keeps growing between two reads of it (it cannot, in practice) is left out after
// this many tries.
constexpr int ReadTries = 4;

std::string toUtf8(const std::wstring& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int size = static_cast<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

// The text of a REG_SZ value's data; the registry does not promise the closing null.
std::wstring textOf(const std::wstring& data, DWORD bytes)
{
    std::wstring text = data.substr(0, std::min<std::size_t>(bytes / sizeof(wchar_t), data.size()));
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

enum class Read { Value, Skip, End };

// Reads the value at `index` into `text`: Value when it is a port name, Skip when it is not (or
// would not hold still), End past the last value or on an error.
Read readValue(HKEY key, DWORD index, std::wstring& name, std::wstring& data, std::wstring& text)
{
    for (int tries = 0; tries < ReadTries; ++tries) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            // `bytes` is now the size the data needs.
            data.resize(std::max<std::size_t>(data.size() * 2, bytes / sizeof(wchar_t) + 1));
            continue;
        }
        if (status != ERROR_SUCCESS)
            return Read::End;
        if (type != REG_SZ)
            return Read::Skip;
        text = textOf(data, bytes);
        return text.empty() ? Read::Skip : Read::Value;
    }
    return Read::Skip;
}

} // namespace

std::vector<std::string> registrySerialPorts()
{
    std::vector<std::string> ports;
    HKEY key = nullptr;
    // No port driver has run since the start: there is no key and no port.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    std::wstring name(ValueNameChars, L'\0');
    std::wstring data(64, L'\0');
    std::wstring text;
    for (DWORD index = 0;; ++index) {
        const Read read = readValue(key, index, name, data, text);
        if (read == Read::End)
            break;
        if (read == Read::Value) {
            const std::string port = toUtf8(text);
            if (!port.empty())
                ports.push_back(port);
        }
    }
    RegCloseKey(key);
    sortSerialPorts(ports);
    return ports;
}

} // namespace vkt

#endif // _WIN32
