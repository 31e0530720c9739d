#include "tools/HexSave.h"

#include "core/FileGuard.h"
#include "tools/HexFileSource.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

#ifdef __linux__
#include <cerrno>
#include <unistd.h>
#endif

namespace vkt::hex {

namespace {

constexpr std::size_t SaveChunk = 4 * 1024 * 1024;
constexpr std::size_t CopyChunk = 8 * 1024 * 1024;   // a rewrite's writes: whole, aligned blocks

#ifdef __linux__
constexpr uint64_t KernelChunk = 64u << 20;   // per copy_file_range call, for progress and cancel

uint64_t pageSize()
{
    static const uint64_t size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// copy_file_range cannot copy between these two files (another file system, an old kernel, a
// sandbox that forbids the call): the bytes go through a buffer instead.
bool kernelCopyUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}
#endif

// Puts back what the disk held under the bytes written so far, which end at `writtenTo` in
// range `last`; whether that worked.
bool restore(QFile& out, const std::vector<ByteRange>& ranges, const std::vector<std::vector<uint8_t>>& before,
             std::size_t last, uint64_t writtenTo)
{
    bool restored = true;
    for (std::size_t i = 0; i <= last && i < ranges.size(); ++i) {
        const uint64_t length = i < last ? ranges[i].length : std::min(ranges[i].length, writtenTo - ranges[i].pos);
        restored = restored && out.seek(static_cast<qint64>(ranges[i].pos)) &&
                   out.write(reinterpret_cast<const char*>(before[i].data()), static_cast<qint64>(length)) ==
                       static_cast<qint64>(length);
    }
    return restored && !syncToDisk(out);
}

std::runtime_error writeFailure(const std::string& path, const QString& reason, bool restored)
{
    return fileError("Cannot write file", path,
                     reason + (restored ? QStringLiteral(" The file was left as it was.")
                                        : QStringLiteral(" The file may be damaged where it was being written.")));
}

} // namespace

void writeInPlace(const HexDocument& doc, HexFileSource& source, const std::string& path,
                  const std::vector<ByteRange>& ranges)
{
    // Only the file the document opened, as it was: a file made anew under the name (the old one
    // moved away), renamed into its place or written since would take bytes it never held.
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        throw fileError("Cannot open file", path, out.errorString());
    if (openFileIdentity(out) != source.identity())
        throw FileChanged(path);

    for (const ByteRange& range : ranges)
        source.preserve(range.pos, range.length);
    // What the disk holds there now, to put back should a write fail. An earlier save may have
    // written these bytes, so the source's copy of its original bytes is not what to put back.
    std::vector<std::vector<uint8_t>> before;
    before.reserve(ranges.size());
    for (const ByteRange& range : ranges) {
        std::vector<uint8_t>& old = before.emplace_back(static_cast<std::size_t>(range.length));
        if (!out.seek(static_cast<qint64>(range.pos)) ||
            out.read(reinterpret_cast<char*>(old.data()), static_cast<qint64>(old.size())) != static_cast<qint64>(old.size()))
            throw fileError("Cannot read file", path, out.errorString());
    }

    // The file's new time is the document's own doing, whether the save is kept or undone.
    const auto fail = [&](const QString& reason, std::size_t last, uint64_t writtenTo) {
        source.dropCache();
        const bool restored = restore(out, ranges, before, last, writtenTo);
        if (const auto now = openFileIdentity(out))
            source.acceptOwnWrite(*now);
        return writeFailure(path, reason, restored);
    };
    std::vector<uint8_t> buffer;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const ByteRange& range = ranges[r];
        for (uint64_t done = 0; done < range.length;) {
            const uint64_t at = range.pos + done;
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(SaveChunk, range.length - done));
            buffer.resize(n);
            doc.read(at, n, buffer.data());
            if (!out.seek(static_cast<qint64>(at)))
                throw fail(out.errorString(), r, at);
            // A short write still wrote its bytes: they are put back too.
            const qint64 written = out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<qint64>(n));
            if (written != static_cast<qint64>(n))
                throw fail(out.errorString(), r, at + static_cast<uint64_t>(std::max<qint64>(written, 0)));
            done += n;
        }
    }
    source.dropCache();
    // Saved only once the bytes are on the disk.
    if (const auto why = syncToDisk(out))
        throw fail(*why, ranges.size(), 0);
    if (const auto now = openFileIdentity(out))
        source.acceptOwnWrite(*now);
}

SaveCopier::SaveCopier(const std::string& path, uint64_t length, const Progress& progress, uint64_t& kernelBytes)
    : path_(path), out_(QString::fromStdString(path)), length_(length), progress_(progress), kernelBytes_(kernelBytes)
{
    kernelBytes_ = 0;
    if (!out_.open(QIODevice::WriteOnly))
        throw fileError("Cannot create file", path_, out_.errorString());
}

bool SaveCopier::copyBytes(const uint8_t* data, uint64_t len)
{
    return throughBuffer(len, [&data](uint8_t* to, std::size_t n) {
        std::memcpy(to, data, n);
        data += n;
    });
}

bool SaveCopier::copyFile(HexFileSource& from, uint64_t offset, uint64_t len)
{
#ifdef __linux__
    // Shifted by an insert or a delete, every page of the new file is built from two old
    // ones whichever way it is done; large aligned writes from the buffer then leave the new
    // file in large pages of the cache, which go to disk faster than the kernel's copy, page
    // by page. So the kernel copies only file bytes that keep their place within a page.
    while (kernelCopy_ && len > 0) {
        // Bytes kept from before an in-place save are no longer on disk: they take the buffer.
        const auto [patchFrom, patchTo] = from.firstPatch(offset, offset + len);
        uint64_t n = patchTo - offset;
        if (patchFrom <= offset) {
            if (!fromFile(from, offset, n))
                return false;
        } else if (offset % pageSize() != done_ % pageSize()) {
            break;
        } else {
            const int64_t copied = inKernel(from, offset, patchFrom - offset);
            if (copied < 0)
                return false;
            if (copied == 0)
                break;
            n = static_cast<uint64_t>(copied);
        }
        offset += n;
        len -= n;
    }
#endif
    return fromFile(from, offset, len);
}

void SaveCopier::commit()
{
    if (cancelled_) {
        out_.cancelWriting();
        throw Cancelled();
    }
    if (!failure_.isEmpty()) {
        out_.cancelWriting();
        throw fileError("Cannot write file", path_, failure_);
    }
    keepOwner(out_, QString::fromStdString(path_));
#ifdef _WIN32
    // Windows renames no file over one that is open, and the document keeps the file it opened
    // open for the steps before the save. That file shares deletion, so it may step aside first
    // under a name beside; the new file then takes the free name, and the old one goes once the
    // document lets it go. Should the new file not take the name, the old one gets it back. The
    // new file is synced by the commit before it takes the name; a power cut in between leaves
    // the old file whole under the name beside.
    const QString target = QString::fromStdString(path_);
    std::optional<QString> aside;
    if (fileStatus(target).kind == FileKind::Regular) {
        QString reason;
        aside = moveAside(target, reason);
        if (!aside) {
            out_.cancelWriting();
            throw fileError("Cannot write file", path_, reason + QStringLiteral(" The file was left as it was."));
        }
    }
    if (!out_.commit()) {
        const QString reason = out_.errorString();
        if (aside && !moveBack(*aside, target))
            throw fileError("Cannot write file", path_,
                            reason + QStringLiteral(" The old file is now \"") +
                                QDir::toNativeSeparators(*aside) + QStringLiteral("\"."));
        throw fileError("Cannot write file", path_, reason);
    }
    // Deleted while open, it goes when the document closes it.
    if (aside)
        QFile::remove(*aside);
#else
    // Synced to disk before it takes the name: a power cut leaves the old file or the new one.
    if (!out_.commit())
        throw fileError("Cannot write file", path_, out_.errorString());
#endif
}

// Progress every SaveChunk bytes or so, and at the end.
bool SaveCopier::advance(uint64_t n)
{
    done_ += n;
    if (!progress_ || (done_ - reported_ < SaveChunk && done_ < length_))
        return true;
    reported_ = done_;
    cancelled_ = !progress_(done_, length_);
    return !cancelled_;
}

#ifdef __linux__
// Straight to the descriptor, so QSaveFile's own buffer stays empty and the file position is
// the one copy_file_range moves.
bool SaveCopier::writeOut(const uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(out_.handle(), data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            failure_ = w < 0 ? systemReason(errno) : QStringLiteral("The system wrote nothing.");
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
#else
bool SaveCopier::writeOut(const uint8_t* data, std::size_t n)
{
    if (out_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) == static_cast<qint64>(n))
        return true;
    failure_ = out_.errorString();
    return false;
}
#endif

// `fill` puts the next n bytes into the buffer.
template <class Fill>
bool SaveCopier::throughBuffer(uint64_t len, Fill&& fill)
{
    while (len > 0) {
        // Writes end at multiples of CopyChunk in the new file, but where a piece ends.
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(len, CopyChunk - done_ % CopyChunk));
        if (!buffer_)
            buffer_ = std::make_unique_for_overwrite<uint8_t[]>(std::min<uint64_t>(CopyChunk, length_));
        fill(buffer_.get(), n);
        if (!writeOut(buffer_.get(), n) || !advance(n))
            return false;
        len -= n;
    }
    return true;
}

bool SaveCopier::fromFile(HexFileSource& from, uint64_t offset, uint64_t len)
{
    return throughBuffer(len, [&](uint8_t* to, std::size_t n) {
        from.readForSave(offset, n, to);
        offset += n;
    });
}

#ifdef __linux__
// The bytes the kernel copied, fewer than len where it stopped early (the buffer does the
// rest), or -1 when the copy failed or was cancelled.
int64_t SaveCopier::inKernel(const HexFileSource& from, uint64_t offset, uint64_t len)
{
    loff_t off = static_cast<loff_t>(offset);
    uint64_t copied = 0;
    while (copied < len) {
        const ssize_t n = ::copy_file_range(from.handle(), &off, out_.handle(), nullptr,
                                            static_cast<std::size_t>(std::min<uint64_t>(len - copied, KernelChunk)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && kernelCopyUnsupported(errno)) {
            kernelCopy_ = false;
            break;
        }
        if (n < 0) {
            failure_ = systemReason(errno);
            return -1;
        }
        if (n == 0)
            break;   // the file is shorter now: the buffer's read finds that and fails the save
        copied += static_cast<uint64_t>(n);
        kernelBytes_ += static_cast<uint64_t>(n);
        if (!advance(static_cast<uint64_t>(n)))
            return -1;
    }
    return static_cast<int64_t>(copied);
}
#endif

} // namespace vkt::hex
