#include "core/FileReplace.h"

#include <atomic>

#ifdef __unix__
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#endif

namespace vkt {

namespace {
std::atomic<int> refusingFolders{0};
} // namespace

RefuseFilesBeside::RefuseFilesBeside() { ++refusingFolders; }
RefuseFilesBeside::~RefuseFilesBeside() { --refusingFolders; }
bool filesBesideRefused() { return refusingFolders > 0; }

#ifdef __unix__

namespace {

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; a failed close can mean data that never reached the file.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() { close(); }

private:
    int fd_;
};

std::string systemReason(int error) { return std::strerror(error); }

bool writeAllAt(int fd, std::string_view bytes, off_t at)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

bool readAll(int fd, std::string& out)
{
    char buffer[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file beside the target, created empty with the rights a new file gets (the umask applies).
Fd createBeside(const std::string& target, std::string& name)
{
    std::random_device seed;
    std::mt19937 random(seed());
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(random() % 1000000000u) + ".new";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return Fd(fd);
    }
    return Fd(-1);
}

// The way beside the target. False with errno set when it cannot be taken or fails; the target
// is then untouched and nothing is left beside it.
bool replaceBeside(const std::string& target, std::string_view content, const struct stat* old)
{
    if (refusingFolders > 0) {
        errno = EACCES;
        return false;
    }
    std::string name;
    Fd fd = createBeside(target, name);
    if (!fd.valid()) return false;
    const auto fail = [&] {
        const int error = errno;
        fd.reset();
        ::unlink(name.c_str());
        errno = error;
        return false;
    };
    if (old) {
        // The owner first: changing it clears the set-id bits that the mode then gives back.
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0) return fail();
        if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
            ::fchown(fd.get(), old->st_uid, old->st_gid) != 0)
            return fail();
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0) return fail();
    }
    if (!writeAllAt(fd.get(), content, 0) || ::fsync(fd.get()) != 0) return fail();
    if (!fd.close()) return fail();
    if (::rename(name.c_str(), target.c_str()) != 0) return fail();
    // The new name must last too.
    const Fd folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return true;
}

// The way in place. The old bytes are read first and put back if any step fails.
ReplaceResult replaceInPlace(const std::string& target, std::string_view content)
{
    ReplaceResult result;
    result.inPlace = true;
    Fd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        result.reason = systemReason(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.reason = "not a regular file";
        return result;
    }
    std::string old;
    if (!readAll(fd.get(), old)) {
        result.reason = systemReason(errno);
        return result;
    }
    if (writeAllAt(fd.get(), content, 0) && ::ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0 &&
        ::fsync(fd.get()) == 0) {
        if (fd.close()) {
            result.ok = true;
            return result;
        }
    }
    result.reason = systemReason(errno);
    // The old bytes sit in blocks the file already has, so they fit where the new ones did not.
    if (fd.valid()) {
        writeAllAt(fd.get(), old, 0);
        ::ftruncate(fd.get(), static_cast<off_t>(old.size()));
        ::fsync(fd.get());
    }
    return result;
}

} // namespace

ReplaceResult replaceFileContent(const std::string& path, std::string_view content)
{
    ReplaceResult result;
    std::string target = path;
    struct stat old {};
    bool exists = false;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0) {
        if (::stat(path.c_str(), &old) != 0) {
            result.reason = systemReason(errno);   // a link that leads nowhere
            return result;
        }
        exists = true;
        if (!S_ISREG(old.st_mode)) {
            result.reason = "not a regular file";
            return result;
        }
        if (S_ISLNK(link.st_mode)) {
            // The link stays; its target gets the content.
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved)) {
                result.reason = systemReason(errno);
                return result;
            }
            target = resolved;
        }
        // A rename would replace a file that its owner made read-only.
        if (::access(target.c_str(), W_OK) != 0) {
            result.reason = systemReason(errno);
            return result;
        }
    }
    if (replaceBeside(target, content, exists ? &old : nullptr)) {
        result.ok = true;
        return result;
    }
    result.reason = systemReason(errno);
    if (!exists) return result;
    return replaceInPlace(target, content);
}

#else

// Elsewhere the system's replace by rename is the one way; it keeps no owner to begin with.
ReplaceResult replaceFileContent(const std::string& path, std::string_view content)
{
    ReplaceResult result;
    const QString qpath = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    const QFileInfo info(qpath);
    if (info.exists() && (!info.isFile() || !info.isWritable())) {
        result.reason = "not a writable regular file";
        return result;
    }
    if (refusingFolders > 0) {
        result.reason = "the folder takes no new file";
        return result;
    }
    QSaveFile file(qpath);
    file.setDirectWriteFallback(false);
    const auto size = static_cast<qint64>(content.size());
    // Qt 6.4's commit() ignores a failed flush of its own buffer (QTBUG-75077), so flush first.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.data(), size) != size || !file.flush()) {
        result.reason = file.errorString().toStdString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.reason = file.errorString().toStdString();
        return result;
    }
    result.ok = true;
    return result;
}

#endif

} // namespace vkt
