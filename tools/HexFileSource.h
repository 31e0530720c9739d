#pragma once
// One file as it was when the hex document took it as its original. The file may later be
// written in place by a save; the bytes overwritten then are kept here, so every piece that
// refers to this source still reads what it read before.
//
//   read          any range, small ones through a cache of a few 64 KiB blocks
//   readForSave   a range for a save, which fails rather than copy missing bytes as zeros
//   preserve      keeps bytes a save is about to overwrite (the patches)
//   firstPatch / forEachPatch   where the disk no longer holds this source's bytes
//   dropCache     after a save wrote the file
//   identity, changedOnDisk, acceptOwnWrite   the file as it was opened or last saved by the
//                 document, and whether another program has written it since
//   fileError     the message of a failed file operation, for the document's saves as well
//
// Reads may come from two threads at once (the view's painting and a search on its worker): the
// block cache is used under a lock, and long reads read at a position (Unix) or under the lock
// too. The patches change only in a save, which no read runs beside.
//
// The file stays open for as long as the source lives: bytes read later come from the file that
// was opened, even when its name has been given to another file since.

#include "core/FileGuard.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vkt::hex {

// `what` "path". the system's reason
std::runtime_error fileError(const char* what, const std::string& path, const QString& reason);

class HexFileSource {
public:
    // Throws when the file cannot be opened or is no regular file.
    explicit HexFileSource(const std::string& path);

    uint64_t size() const { return size_; }
    int handle() const { return file_.handle(); }
    // The open file's identity when it was opened, or after the document's own last write.
    const FileIdentity& identity() const { return identity_; }
    // Whether the open file itself was written (or cut) since: by whatever name it was written.
    bool changedOnDisk() const { return openFileIdentity(file_) != identity_; }
    // After the document wrote the file itself: its size and time as they are now.
    void acceptOwnWrite(const FileIdentity& now) { identity_ = now; }
    // The first range within [from, to) whose bytes on disk are no longer this source's; an
    // empty range at `to` when there is none.
    std::pair<uint64_t, uint64_t> firstPatch(uint64_t from, uint64_t to) const;

    // `direct` reads past the cache: for long runs that would only push out what the view uses.
    void read(uint64_t offset, std::size_t len, uint8_t* out, bool direct);
    // For a save: a byte the file no longer gives fails the save; it never goes into the copy
    // as a zero.
    void readForSave(uint64_t offset, std::size_t len, uint8_t* out);

    // Ranges that differ between the file on disk and this source, within [from, to).
    template <class F>
    void forEachPatch(uint64_t from, uint64_t to, F&& f) const
    {
        for (auto it = firstPatchTouching(from); it != patches_.end() && it->first < to; ++it) {
            const uint64_t a = std::max(from, it->first);
            const uint64_t b = std::min<uint64_t>(to, it->first + it->second.size());
            if (a < b)
                f(a, b - a);
        }
    }

    // Keeps the bytes of [offset, offset + len) that are on disk now and not yet kept, before a
    // save overwrites them.
    void preserve(uint64_t offset, uint64_t len);
    void dropCache();

private:
    static constexpr std::size_t BlockSize = 64 * 1024;
    static constexpr std::size_t CachedBlocks = 8;
    static constexpr uint64_t NoBlock = std::numeric_limits<uint64_t>::max();
    struct Block {
        uint64_t index = NoBlock;
        uint64_t lastUse = 0;
        std::vector<uint8_t> data;
    };
    using Patches = std::map<uint64_t, std::vector<uint8_t>>;

    Patches::const_iterator firstPatchTouching(uint64_t pos) const;
    void applyPatches(uint64_t offset, std::size_t len, uint8_t* out) const;
    std::size_t readRaw(uint64_t offset, std::size_t len, uint8_t* out);
    std::runtime_error shortRead() const;
    void readCached(uint64_t offset, std::size_t len, uint8_t* out);
    const std::vector<uint8_t>& block(uint64_t index);

    std::mutex mutex_;   // over blocks_, clock_, and file_'s position where reads use it
    QFile file_;
    uint64_t size_ = 0;
    FileIdentity identity_;
    std::array<Block, CachedBlocks> blocks_;
    uint64_t clock_ = 0;
    Patches patches_;   // old bytes by file offset
};

} // namespace vkt::hex
