// The serial port on the Win32 communications functions. The handle is opened without overlapped
// I/O; the time-outs set at open make every read return at once with what has arrived and keep
// every write short, so no call here waits longer than a few milliseconds unless told to.
#ifdef _WIN32

#include "link/SerialPort.h"

#include "link/Line.h"
#include "link/PortErrors.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace vkt {
namespace {

// How long one write may wait for the driver to take its bytes. The driver of a built-in port
// sends straight from the caller's buffer, so its write returns only when the UART has taken the
// last byte, and while CTS holds the output back that is never; past this time the write
// returns with what was taken, and the line hands over the rest on its next turn.
constexpr DWORD WriteTakesMs = 10;

HANDLE handleOf(void* handle)
{
    return static_cast<HANDLE>(handle);
}

bool isHandle(void* handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// GetLastError after a failed call; never 0, so a failure cannot read as success.
DWORD lastError()
{
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
}

// UTF-8 to UTF-16; false when `text` is not UTF-8.
bool toWide(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (count <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(count));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), count) == count;
}

std::string toUtf8(const wchar_t* text, int size)
{
    if (text == nullptr || size <= 0)
        return {};
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

void trimEnd(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
}

// The system's text for an error number, in the user's language where the system has it, on one
// line and without its closing full stop: "Access is denied".
std::string systemText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = toUtf8(text, static_cast<int>(std::min<DWORD>(size, INT_MAX)));
    if (text != nullptr)
        LocalFree(text);
    trimEnd(reason);
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    trimEnd(reason);
    if (reason.empty())
        return "Unknown error " + std::to_string(code);
    return reason;
}

// Why CreateFileW refused the port, as the user is told it. A port another program holds is
// refused with "access denied": the port is opened for one program only.
[[noreturn]] void throwOpenRefused(const std::string& device, DWORD code)
{
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        throw LineError(deviceNotFoundText(device));
    const OpenRefusal why =
        code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? OpenRefusal::InUse : OpenRefusal::Other;
    throw LineError(openFailureText(device, static_cast<int>(code), systemText(code), why));
}

// The errors a call on an open handle gives once its device has gone: an adapter unplugged, its
// driver stopped or the device disabled.
bool deviceGone(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

// Whether a call that failed with `code` means the device has gone. A driver that aborts a call
// for a line error (a framing error, a break) wants the error cleared before the next call; if
// even that fails, the device is no longer there.
bool wentAway(HANDLE handle, DWORD code)
{
    if (code == ERROR_OPERATION_ABORTED) {
        DWORD errors = 0;
        return ClearCommError(handle, &errors, nullptr) == 0;
    }
    return deviceGone(code);
}

// 8N1, binary, no parity check, no character replaced or dropped, and no call aborted on a line
// error. Output waits for CTS while `ctsFlow` is on. DTR and RTS are in handshake mode: raised
// while the input queue has room (under half full) and lowered when it nears full (under a quarter
// free), so the receiver paces its output to what this side can take. There is no DSR pacing and
// no XON/XOFF either way.
void setLine(DCB& dcb, bool ctsFlow)
{
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = ctsFlow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = static_cast<WORD>(Line::QueueSize / 2);
    dcb.XoffLim = static_cast<WORD>(Line::QueueSize / 4);
    // Unused without XON/XOFF, but SetCommState refuses a state in which the two are equal, and
    // some drivers report both as 0.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
}

// Reads the port's state, lets `change` alter it and writes it back; the error number, or
// ERROR_SUCCESS.
template <typename Change>
DWORD changeState(HANDLE handle, Change change)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return lastError();
    change(dcb);
    if (!SetCommState(handle, &dcb))
        return lastError();
    return ERROR_SUCCESS;
}

// Sets up a port just opened: queues, line, time-outs, and an input emptied of what the driver
// held from before. The error number, or ERROR_SUCCESS.
DWORD setUp(HANDLE handle)
{
    // The driver takes the sizes as advice and may keep its own; that is no failure.
    SetupComm(handle, Line::QueueSize, Line::QueueSize);
    const DWORD code = changeState(handle, [](DCB& dcb) {
        setLine(dcb, true);
        dcb.BaudRate = CBR_19200;
    });
    if (code != ERROR_SUCCESS)
        return code;
    COMMTIMEOUTS timeouts{};
    // A read returns at once with what has arrived, possibly nothing.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // A write returns after WriteTakesMs at the latest, whatever its size, with what was taken.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WriteTakesMs;
    if (!SetCommTimeouts(handle, &timeouts))
        return lastError();
    // Input only: nothing of ours is queued yet, and output is never discarded.
    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR);
    return ERROR_SUCCESS;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::open(const std::string& device)
{
    close();
    gone_ = false;
    std::wstring path;
    if (!toWide(device, path))
        throw LineError(openFailureText(device, ERROR_NO_UNICODE_TRANSLATION,
                                        systemText(ERROR_NO_UNICODE_TRANSLATION), OpenRefusal::Other));
    // Under the device prefix every port opens; by its bare name only COM1 to COM9 do.
    if (path.rfind(L"\\\\", 0) != 0)
        path.insert(0, L"\\\\.\\");
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throwOpenRefused(device, lastError());
    const DWORD code = setUp(handle);
    if (code != ERROR_SUCCESS) {
        CloseHandle(handle);
        throw LineError(openFailureText(device, static_cast<int>(code), systemText(code), OpenRefusal::Other));
    }
    handle_ = handle;
}

void SerialPort::close()
{
    if (isHandle(handle_))
        CloseHandle(handleOf(handle_));
    handle_ = nullptr;
}

bool SerialPort::isOpen() const
{
    return isHandle(handle_) && !gone_;
}

void SerialPort::markGone()
{
    close();
    gone_ = true;
}

void SerialPort::setRate(int baud)
{
    if (!isOpen() || baud <= 0)
        return;
    const DWORD code = changeState(handleOf(handle_), [baud](DCB& dcb) { dcb.BaudRate = static_cast<DWORD>(baud); });
    if (code != ERROR_SUCCESS && wentAway(handleOf(handle_), code))
        markGone();
}

void SerialPort::setCtsFlow(bool on)
{
    if (!isOpen())
        return;
    const DWORD code = changeState(handleOf(handle_), [on](DCB& dcb) { dcb.fOutxCtsFlow = on ? TRUE : FALSE; });
    if (code != ERROR_SUCCESS && wentAway(handleOf(handle_), code))
        markGone();
}

std::size_t SerialPort::write(const char* data, std::size_t size)
{
    if (!isOpen() || size == 0)
        return 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD written = 0;
    // A write that runs out of its time succeeds with the bytes the driver took.
    if (!WriteFile(handleOf(handle_), data, count, &written, nullptr)) {
        const DWORD code = lastError();
        if (wentAway(handleOf(handle_), code)) {
            markGone();
            return 0;
        }
    }
    return std::min<std::size_t>(written, size);
}

bool SerialPort::waitWritable(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        if (!isOpen())
            return false;
        COMSTAT stat{};
        DWORD errors = 0;
        if (!ClearCommError(handleOf(handle_), &errors, &stat)) {
            if (deviceGone(lastError())) {
                markGone();
                return false;
            }
            return true;   // the driver does not say; the write finds out
        }
        if (stat.cbOutQue < static_cast<DWORD>(Line::QueueSize))
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int SerialPort::outputQueued() const
{
    if (!isOpen())
        return 0;
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(handleOf(handle_), &errors, &stat))
        return 0;
    return static_cast<int>(std::min<DWORD>(stat.cbOutQue, INT_MAX));
}

void SerialPort::readAvailable(std::string& into)
{
    char buffer[Line::QueueSize];
    while (isOpen()) {
        DWORD got = 0;
        const BOOL ok = ReadFile(handleOf(handle_), buffer, sizeof buffer, &got, nullptr);
        const DWORD code = ok ? ERROR_SUCCESS : lastError();
        into.append(buffer, std::min<std::size_t>(got, sizeof buffer));
        if (code != ERROR_SUCCESS) {
            if (wentAway(handleOf(handle_), code))
                markGone();
            return;
        }
        // A full buffer may have left more behind.
        if (got < sizeof buffer)
            return;
    }
}

void SerialPort::purgeInput()
{
    if (!isOpen())
        return;
    if (!PurgeComm(handleOf(handle_), PURGE_RXCLEAR) && wentAway(handleOf(handle_), lastError()))
        markGone();
}

} // namespace vkt

#endif // _WIN32
