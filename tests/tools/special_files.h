#pragma once
// Files that are no regular files, made in a test's own folder: a FIFO, held open for reading
// and writing so that nothing that opens it waits for a peer, and a character device node with
// the numbers of /dev/full (only the administrator may make one). Never the system's own nodes:
// a tool that wrongly replaced its output would replace them. And a file given to another owner
// (the administrator may), to see that a tool replacing it keeps its owner and mode.
// Windows has none of these: there nothing is made, and the tests leave those cases out.

#include <QFile>
#include <QString>

#include <ostream>

#ifdef _WIN32
namespace vkt::test {

class HeldFifo {
public:
    explicit HeldFifo(const QString&) {}
    bool ok() const { return false; }
};

inline bool runningAsAdministrator() { return false; }
inline bool makeFullDevice(const QString&) { return false; }
inline bool isCharDevice(const QString&) { return false; }
inline bool isFifo(const QString&) { return false; }

struct OwnerAndMode {
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0;
    bool operator==(const OwnerAndMode&) const = default;
};
inline OwnerAndMode ownerAndMode(const QString&) { return {}; }
inline OwnerAndMode givenAway(unsigned mode) { return {65534, 65534, mode}; }
inline bool giveAway(const QString&, unsigned) { return false; }

} // namespace vkt::test
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vkt::test {

class HeldFifo {
public:
    explicit HeldFifo(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0644) == 0)
            fd_ = ::open(name.constData(), O_RDWR | O_NONBLOCK);
    }
    ~HeldFifo()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

inline bool runningAsAdministrator()
{
    return ::geteuid() == 0;
}

// The device that takes no byte (every write fails: no room), as /dev/full.
inline bool makeFullDevice(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
}

inline bool isCharDevice(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == ::makedev(1, 7);
}

inline bool isFifo(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

struct OwnerAndMode {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool operator==(const OwnerAndMode&) const = default;
    friend void PrintTo(const OwnerAndMode& o, std::ostream* os)
    {
        *os << o.owner << ":" << o.group << " mode " << std::oct << o.mode << std::dec;
    }
};

inline OwnerAndMode ownerAndMode(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// The owner the files are given: the traditional "nobody".
inline OwnerAndMode givenAway(mode_t mode)
{
    return {65534, 65534, mode};
}

// Gives the file to that owner with the mode; false when the process may not.
inline bool giveAway(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return runningAsAdministrator() && ::chown(name.constData(), 65534, 65534) == 0 &&
           ::chmod(name.constData(), mode) == 0;
}

} // namespace vkt::test
#endif
