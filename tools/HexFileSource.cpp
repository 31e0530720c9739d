#include "tools/HexFileSource.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vkt::hex {

std::runtime_error fileError(const char* what, const std::string& path, const QString& reason)
{
    return std::runtime_error(std::string(what) + " \"" + path + "\". " + reason.toStdString());
}

HexFileSource::HexFileSource(const std::string& path) : file_(QString::fromStdString(path))
{
    // A FIFO would block the open; a device has no size to edit.
    if (const auto refused = inputRefusal(file_.fileName()))
        throw fileError("Cannot open file", path, *refused + QLatin1Char('.'));
    // A save that rewrites the file puts a new one in its place while this one stays open.
    if (!openForReadingSharingDeletion(file_))
        throw fileError("Cannot open file", path, file_.errorString());
    const std::optional<FileIdentity> opened = openFileIdentity(file_);
    if (!opened)
        throw fileError("Cannot open file", path, QStringLiteral("The system does not say which file it is."));
    identity_ = *opened;
    size_ = static_cast<uint64_t>(file_.size());
}

// With one patch over [100, 110), the range [105, 200) gives {105, 110} and [0, 50) gives {50,
// 50}.
std::pair<uint64_t, uint64_t> HexFileSource::firstPatch(uint64_t from, uint64_t to) const
{
    auto it = firstPatchTouching(from);
    if (it == patches_.end() || it->first >= to)
        return {to, to};
    return {std::max(from, it->first), std::min<uint64_t>(to, it->first + it->second.size())};
}

void HexFileSource::read(uint64_t offset, std::size_t len, uint8_t* out, bool direct)
{
    if (direct || len >= BlockSize) {
#ifdef Q_OS_UNIX
        // A positional read shares nothing with the other thread: a long one never holds up
        // the view's small reads.
        readRaw(offset, len, out);
#else
        const std::lock_guard lock(mutex_);
        readRaw(offset, len, out);
#endif
    } else {
        const std::lock_guard lock(mutex_);
        readCached(offset, len, out);
    }
    applyPatches(offset, len, out);
}

void HexFileSource::readForSave(uint64_t offset, std::size_t len, uint8_t* out)
{
    const std::lock_guard lock(mutex_);
    // readRaw fills a missing tail with zeros, so only its count reveals the loss. The check comes
    // before the patches: a missing byte fails the save even where a patch would cover it.
    if (readRaw(offset, len, out) < len)
        throw shortRead();
    applyPatches(offset, len, out);
}

void HexFileSource::applyPatches(uint64_t offset, std::size_t len, uint8_t* out) const
{
    // For a read of [100, 120) and a patch over [90, 105), a is 100 and b is 105: five bytes go
    // from index 10 of the patch to the start of out.
    for (auto it = firstPatchTouching(offset); it != patches_.end() && it->first < offset + len; ++it) {
        const uint64_t a = std::max(offset, it->first);
        const uint64_t b = std::min<uint64_t>(offset + len, it->first + it->second.size());
        if (a < b)
            std::memcpy(out + (a - offset), it->second.data() + (a - it->first), b - a);
    }
}

// Fills only the gaps between existing patches, so patches never overlap and the bytes kept first
// stay. Otherwise a second save would replace the original bytes with those the first one wrote.
// With a patch over [10, 20), preserve(5, 20) adds [5, 10) and [20, 25).
void HexFileSource::preserve(uint64_t offset, uint64_t len)
{
    const std::lock_guard lock(mutex_);
    uint64_t pos = offset;
    const uint64_t end = offset + len;
    while (pos < end) {
        auto it = firstPatchTouching(pos);
        if (it != patches_.end() && it->first <= pos) {
            pos = it->first + it->second.size();
            continue;
        }
        const uint64_t gapEnd = it == patches_.end() ? end : std::min(end, it->first);
        std::vector<uint8_t> old(gapEnd - pos);
        // Throws before the gap is stored, so filler zeros never become old bytes. Gaps stored
        // earlier in the call remain.
        if (readRaw(pos, old.size(), old.data()) < old.size())
            throw shortRead();
        patches_.emplace(pos, std::move(old));
        pos = gapEnd;
    }
}

void HexFileSource::dropCache()
{
    const std::lock_guard lock(mutex_);
    // Clearing the index is enough to force a new read; the buffers keep their memory for reuse.
    for (Block& b : blocks_)
        b.index = NoBlock;
}

HexFileSource::Patches::const_iterator HexFileSource::firstPatchTouching(uint64_t pos) const
{
    // upper_bound finds the first patch that starts after pos. Since patches do not overlap, only
    // the one just before it can still cover pos.
    auto it = patches_.upper_bound(pos);
    if (it != patches_.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.size() > pos)
            return prev;
    }
    return it;
}

// A file that shrank under us reads as zeros past its end rather than as garbage (for the
// view); returns how many bytes the file really gave.
std::size_t HexFileSource::readRaw(uint64_t offset, std::size_t len, uint8_t* out)
{
    qint64 got = 0;
#ifdef Q_OS_UNIX
    // pread may give less than asked before the end of the file, so it is repeated until it
    // returns zero or a real error.
    while (static_cast<std::size_t>(got) < len) {
        const ssize_t n = ::pread(file_.handle(), out + got, len - static_cast<std::size_t>(got),
                                  static_cast<off_t>(offset + static_cast<uint64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
#else
    // A failed read returns -1; raised to 0, it keeps the fill below from starting before out.
    if (file_.seek(static_cast<qint64>(offset)))
        got = std::max<qint64>(0, file_.read(reinterpret_cast<char*>(out), static_cast<qint64>(len)));
#endif
    if (static_cast<std::size_t>(got) < len)
        std::memset(out + got, 0, len - static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
}

std::runtime_error HexFileSource::shortRead() const
{
    return fileError("Cannot read file", file_.fileName().toStdString(),
                     file_.error() != QFileDevice::NoError ? file_.errorString()
                                                           : QStringLiteral("It is shorter than when it was opened."));
}

void HexFileSource::readCached(uint64_t offset, std::size_t len, uint8_t* out)
{
    while (len > 0) {
        const uint64_t index = offset / BlockSize;
        const std::size_t within = static_cast<std::size_t>(offset % BlockSize);
        // A range may cross blocks: 10 bytes at offset 65530 take 6 from block 0 and 4 from block
        // 1.
        const std::size_t n = std::min(len, BlockSize - within);
        // The reference from block() is good only until the next call, which may refill that
        // block, so the bytes are copied at once.
        std::memcpy(out, block(index).data() + within, n);
        offset += n;
        out += n;
        len -= n;
    }
}

// The least recently used block makes room.
const std::vector<uint8_t>& HexFileSource::block(uint64_t index)
{
    ++clock_;
    // Blocks not used yet have lastUse 0 and are therefore taken before any filled one.
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.index == index) {
            b.lastUse = clock_;
            return b.data;
        }
        if (b.lastUse < victim->lastUse)
            victim = &b;
    }
    victim->data.resize(BlockSize);
    readRaw(index * BlockSize, BlockSize, victim->data.data());
    victim->index = index;
    victim->lastUse = clock_;
    return victim->data;
}

} // namespace vkt::hex
