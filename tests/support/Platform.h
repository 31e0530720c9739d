#pragma once
// What a test needs from the system that only POSIX systems give: FIFOs, device nodes, owners
// and modes, signals, ptys. On Windows (the suite runs there under Wine) a test that needs one of
// them skips, naming what is missing, so a run lists what it left out.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#define VKT_SKIP_ON_WINDOWS(what) GTEST_SKIP() << "not on Windows: " << (what)
#else
#define VKT_SKIP_ON_WINDOWS(what) static_cast<void>(0)
#endif

namespace vkt::test {

// FIFOs, and symbolic links that a plain program may make (Windows' need a right; QFile::link
// makes a shortcut there).
#ifdef _WIN32
inline constexpr bool hasFifos = false;
inline constexpr bool hasSymlinks = false;
#else
inline constexpr bool hasFifos = true;
inline constexpr bool hasSymlinks = true;
#endif

// The device that swallows what is written and reads as empty.
inline QString nullDevice()
{
#ifdef _WIN32
    return QStringLiteral("NUL");
#else
    return QStringLiteral("/dev/null");
#endif
}

// A second name for the file (a hard link).
inline bool makeHardLink(const QString& file, const QString& newName)
{
#ifdef _WIN32
    return ::CreateHardLinkW(reinterpret_cast<const wchar_t*>(newName.utf16()),
                             reinterpret_cast<const wchar_t*>(file.utf16()), nullptr) != 0;
#else
    return ::link(QFile::encodeName(file).constData(), QFile::encodeName(newName).constData()) == 0;
#endif
}

// Makes a FIFO at the path; false where there are none.
inline bool makeFifo(const QString& path)
{
#ifdef _WIN32
    static_cast<void>(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

} // namespace vkt::test
