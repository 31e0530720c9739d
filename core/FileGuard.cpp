#include "core/FileGuard.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QRandomGenerator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vkt {

namespace {

#ifdef _WIN32

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    // Each half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined: high 1 and low 2 give 0x100000002.
    id.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    id.size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    // The FILETIME count goes in unscaled, so one second is 10000000 here and 1000000000 in the
    // POSIX branches.
    id.modified = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                       info.ftLastWriteTime.dwLowDateTime);
    return id;
}

// A file deleted while open keeps its name until the last program lets it go; whatever is
// written into it then goes with it. It counts as gone.
bool deletePending(HANDLE h)
{
    FILE_STANDARD_INFO standard{};
    return ::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
           standard.DeletePending;
}

// The handle still belongs to the file's descriptor, so callers must not close it.
HANDLE systemHandle(const QFileDevice& file)
{
    const int fd = file.handle();
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

#else

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
#ifdef __APPLE__
    id.modified = static_cast<int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    // The cast comes before the multiplication to keep it in 64 bits: 2 s and 5 ns give
    // 2000000005.
    id.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return id;
}

#endif

} // namespace

FileStatus fileStatus(const QString& path)
{
    FileStatus status;
    if (path.isEmpty())
        return status;
#ifdef _WIN32
    // No access asked for: this looks at the file without opening it for reading or writing,
    // and the backup flag lets it look at a folder too.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return status;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_DISK && deletePending(h)) {
        ::CloseHandle(h);
        return status;
    }
    if (::GetFileInformationByHandle(h, &info)) {
        status.identity = identityOf(info);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            status.kind = FileKind::Directory;
        else
            status.kind = type == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Special;
    } else {
        status.kind = FileKind::Special;   // a console, a pipe, a port: no file information
    }
    ::CloseHandle(h);
#else
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return status;
    status.identity = identityOf(st);
    if (S_ISREG(st.st_mode))
        status.kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode))
        status.kind = FileKind::Directory;
    else
        status.kind = FileKind::Special;
#endif
    return status;
}

std::optional<FileIdentity> openFileIdentity(const QFileDevice& file)
{
#ifdef _WIN32
    const HANDLE h = systemHandle(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info) || deletePending(h))
        return std::nullopt;
    return identityOf(info);
#else
    struct stat st{};
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
#endif
}

QString pathFromStd(const std::string& path)
{
#ifdef _WIN32
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

std::string pathToStd(const QString& path)
{
#ifdef _WIN32
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

std::optional<QString> inputRefusal(const QString& path)
{
    // Missing passes along with Regular, so a result of nothing does not promise that the file
    // exists.
    const FileKind kind = fileStatus(path).kind;
    if (kind == FileKind::Directory || kind == FileKind::Special)
        return NotRegularInput;
    return std::nullopt;
}

std::optional<QString> outputRefusal(const QString& output, const QStringList& inputs)
{
    const FileStatus target = fileStatus(output);
    if (target.kind == FileKind::Missing)
        return std::nullopt;
    if (target.kind != FileKind::Regular)
        return NotRegularOutput;
    for (const QString& input : inputs) {
        const FileStatus source = fileStatus(input);
        // A missing input still carries the default identity, device 0 and index 0, so its kind is
        // tested before the identities are compared.
        if (source.kind != FileKind::Missing && source.identity.sameFile(target.identity))
            return SameFileAsInput;
    }
    return std::nullopt;
}

std::optional<QString> syncToDisk(QFileDevice& file)
{
    // Bytes still in Qt's buffer are unknown to the system, so they must be handed over before the
    // system is asked to sync.
    if (!file.flush())
        return file.errorString();
#ifdef _WIN32
    const HANDLE h = systemHandle(file);
    if (h == INVALID_HANDLE_VALUE || !::FlushFileBuffers(h))
        return qt_error_string(static_cast<int>(::GetLastError()));
#else
    // A signal can interrupt the sync before it is done, so EINTR repeats it; any other error ends
    // the loop with its reason.
    while (::fsync(file.handle()) != 0) {
        if (errno != EINTR)
            return qt_error_string(errno);
    }
#endif
    return std::nullopt;
}

bool openForReadingSharingDeletion(QFile& file)
{
#ifdef _WIN32
    const QString native = QDir::toNativeSeparators(file.fileName());
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const int fd = h == INVALID_HANDLE_VALUE ? -1 : ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
        // QFile's own open then fails the same way and keeps the system's reason.
        return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return false;
    }
    return true;
#else
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
#endif
}

#ifdef _WIN32
namespace {

const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

} // namespace

std::optional<QString> moveAside(const QString& path, QString& reason)
{
    const QString from = QDir::toNativeSeparators(path);
    for (int n = 0; n < 100; ++n) {
        // A name of its own each time: an earlier one may still be there, deleted but open.
        const QString aside = from + QStringLiteral(".replaced-") +
                              QString::number(QRandomGenerator::global()->generate(), 16);
        // Without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile is never overwritten.
        if (::MoveFileExW(wide(from), wide(aside), 0))
            return QDir::fromNativeSeparators(aside);
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            reason = qt_error_string(static_cast<int>(error));
            return std::nullopt;
        }
    }
    reason = QStringLiteral("No free name beside it.");
    return std::nullopt;
}

bool moveBack(const QString& aside, const QString& path)
{
    return ::MoveFileExW(wide(QDir::toNativeSeparators(aside)), wide(QDir::toNativeSeparators(path)), 0) != 0;
}
#endif

void keepOwner(QFileDevice& replacement, const QString& oldPath)
{
#ifndef _WIN32
    struct stat old{}, now{};
    // The old file is found by its path, so this must run before the replacement is renamed over
    // it. With no regular file there, the replacement stays as created.
    if (::stat(QFile::encodeName(oldPath).constData(), &old) != 0 || !S_ISREG(old.st_mode) ||
        ::fstat(replacement.handle(), &now) != 0)
        return;
    // With equal owner and group no mode bits get lost, so the mode is left alone too. Otherwise
    // it is restored only after a successful fchown, with 07777 dropping the file type: 0104755
    // gives 04755.
    if (old.st_uid == now.st_uid && old.st_gid == now.st_gid)
        return;
    // A change of owner clears the set-user and set-group bits; the mode is put back after it.
    if (::fchown(replacement.handle(), old.st_uid, old.st_gid) == 0)
        ::fchmod(replacement.handle(), old.st_mode & 07777);
#else
    Q_UNUSED(replacement);
    Q_UNUSED(oldPath);
#endif
}

} // namespace vkt
