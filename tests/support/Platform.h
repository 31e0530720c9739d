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

// Whether this Windows program runs under Wine, which does not do everything Windows does.
inline bool underWine()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// The code page Windows reads 8-bit text in (its ANSI page); 0 elsewhere, where the program
// takes the page from its settings.
inline int systemCodePage()
{
#ifdef _WIN32
    return static_cast<int>(::GetACP());
#else
    return 0;
#endif
}

// Renames `from` to `to`, replacing a file under that name, as another program's save does. On
// Windows, which replaces no file that is open, the old file steps aside first, as it does in
// such a save.
inline bool renameOver(const QString& from, const QString& to)
{
#ifdef _WIN32
    const auto wide = [](const QString& p) { return reinterpret_cast<const wchar_t*>(p.utf16()); };
    if (::MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING))
        return true;
    const QString aside = to + QStringLiteral(".old");
    if (!::MoveFileExW(wide(to), wide(aside), 0))
        return false;
    if (!::MoveFileExW(wide(from), wide(to), 0))
        return false;
    ::DeleteFileW(wide(aside));
    return true;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Another name for the file that names the same file: a symbolic link where a plain program may
// make one, else a hard link.
inline bool makeLink(const QString& file, const QString& newName)
{
    return hasSymlinks ? QFile::link(file, newName) : makeHardLink(file, newName);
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
