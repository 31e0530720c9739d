#pragma once
// A real file system with little room: a tmpfs of a few kilobytes mounted on a test's own folder,
// where writes past its size fail as on a full disk. Only the administrator may mount one (and a
// sandbox may forbid it even then): ok() says whether the test has it. Linux only: elsewhere
// there is none.

#ifdef __linux__
#include <QFile>
#include <QString>

#include <sys/mount.h>

namespace vkt::test {

class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, int kilobytes) : folder_(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool ok() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

} // namespace vkt::test
#else
#include <QString>

namespace vkt::test {

class SmallFileSystem {
public:
    SmallFileSystem(const QString&, int) {}
    bool ok() const { return false; }
};

} // namespace vkt::test
#endif
