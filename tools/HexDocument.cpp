#include "tools/HexDocument.h"

#include "tools/HexFileSource.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#ifdef __linux__
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vkt::hex {

namespace {

constexpr std::size_t SaveChunk = 4 * 1024 * 1024;
constexpr std::size_t CopyChunk = 8 * 1024 * 1024;   // a rewrite's writes: whole, aligned blocks
constexpr std::size_t NoState = std::numeric_limits<std::size_t>::max();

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

} // namespace

// A persistent treap of pieces ordered by position: an edit copies only the nodes on its path,
// so every undo step is a whole piece list that shares the rest with its neighbours.
//
// Nodes are counted references (plain counts: a document lives on one thread) from the
// document's pool. The tree operations take over the references they are given and hand back
// references: a node whose only reference is the one taken over belongs to the edit at work
// and is changed in place, and only a node some state still uses is copied. So an edit makes
// the copies that end up in its tree and hardly any that are thrown away.
struct PieceNode {
    uint32_t refs;
    int32_t source;
    uint32_t priority;
    uint32_t count;     // pieces in this subtree
    uint64_t offset;
    uint64_t length;
    uint64_t total;     // bytes in this subtree
    PieceNode* left;
    PieceNode* right;
};

namespace {

uint64_t total(const PieceNode* t) { return t ? t->total : 0; }
uint64_t count(const PieceNode* t) { return t ? t->count : 0; }
Piece pieceOf(const PieceNode* n) { return Piece{n->source, n->offset, n->length}; }

} // namespace

class PiecePool {
public:
    PiecePool() = default;
    PiecePool(const PiecePool&) = delete;
    PiecePool& operator=(const PiecePool&) = delete;
    ~PiecePool()
    {
        for (const Slab& slab : slabs_)
            ::operator delete(slab.nodes, std::align_val_t{slab.align});
    }

    // A tree of the one piece.
    PieceNode* make(const Piece& piece)
    {
        PieceNode* n = allocate();
        n->refs = 1;
        n->source = piece.source;
        n->priority = nextPriority();
        n->count = 1;
        n->offset = piece.offset;
        n->length = piece.length;
        n->total = piece.length;
        n->left = nullptr;
        n->right = nullptr;
        return n;
    }

    static PieceNode* retain(PieceNode* n)
    {
        if (n)
            ++n->refs;
        return n;
    }

    void release(PieceNode* n)
    {
        while (n && --n->refs == 0) {
            release(n->left);
            PieceNode* next = n->right;
            n->left = free_;
            free_ = n;
            n = next;
        }
    }

    // Bytes [0, pos) and [pos, end) of t; a piece that straddles pos is cut in two.
    std::pair<PieceNode*, PieceNode*> split(PieceNode* t, uint64_t pos)
    {
        if (!t || pos == 0)
            return {nullptr, t};
        if (pos >= t->total)
            return {t, nullptr};
        t = own(t);
        const uint64_t leftTotal = total(t->left);
        const uint64_t pieceEnd = leftTotal + t->length;
        if (pos <= leftTotal) {
            auto [a, b] = split(t->left, pos);
            t->left = b;
            update(t);
            return {a, t};
        }
        if (pos >= pieceEnd) {
            auto [a, b] = split(t->right, pos - pieceEnd);
            t->right = a;
            update(t);
            return {t, b};
        }
        const uint64_t cut = pos - leftTotal;
        PieceNode* tail = make(Piece{t->source, t->offset + cut, t->length - cut});
        PieceNode* right = t->right;
        t->right = nullptr;
        t->length = cut;
        update(t);
        return {t, join(tail, right)};
    }

    // a followed by b.
    PieceNode* join(PieceNode* a, PieceNode* b)
    {
        if (!a)
            return b;
        if (!b)
            return a;
        if (a->priority > b->priority) {
            a = own(a);
            a->right = join(a->right, b);
            update(a);
            return a;
        }
        b = own(b);
        b->left = join(a, b->left);
        update(b);
        return b;
    }

private:
    // The first slab holds a few hundred edits; the next ones are 2 MiB, and on Linux they are
    // offered to the kernel as huge pages: a long editing session then takes a page fault per
    // 2 MiB of nodes rather than per 4 KiB, which is most of an edit's cost where faults are
    // slow (virtual machines).
    static constexpr std::size_t FirstSlabBytes = 256 * 1024;
    static constexpr std::size_t LargeSlabBytes = 2 * 1024 * 1024;
    struct Slab {
        PieceNode* nodes;
        std::size_t align;
    };

    static void update(PieceNode* n)
    {
        n->total = total(n->left) + n->length + total(n->right);
        n->count = static_cast<uint32_t>(count(n->left) + 1 + count(n->right));
    }

    // Takes over the reference n and returns a node the caller may change: n itself when that
    // reference was the only one, else a copy sharing n's children.
    PieceNode* own(PieceNode* n)
    {
        if (n->refs == 1)
            return n;
        PieceNode* copy = allocate();
        *copy = *n;
        copy->refs = 1;
        retain(copy->left);
        retain(copy->right);
        --n->refs;
        return copy;
    }

    PieceNode* allocate()
    {
        if (free_) {
            PieceNode* n = free_;
            free_ = n->left;
            return n;
        }
        if (used_ == slabNodes_)
            addSlab();
        return &slabs_.back().nodes[used_++];
    }

    void addSlab()
    {
        const std::size_t bytes = slabs_.empty() ? FirstSlabBytes : LargeSlabBytes;
        const std::size_t align = bytes == LargeSlabBytes ? LargeSlabBytes : alignof(std::max_align_t);
        slabs_.reserve(slabs_.size() + 1);
        void* memory = ::operator new(bytes, std::align_val_t{align});
#ifdef __linux__
        if (bytes == LargeSlabBytes)
            ::madvise(memory, bytes, MADV_HUGEPAGE);   // only advice: without it, small pages
#endif
        slabs_.push_back(Slab{static_cast<PieceNode*>(memory), align});
        slabNodes_ = bytes / sizeof(PieceNode);
        used_ = 0;
    }

    uint32_t nextPriority()
    {
        // splitmix64: cheap, and the same document shape on every run
        uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }

    std::vector<Slab> slabs_;       // freed whole with the pool
    std::size_t slabNodes_ = 0;     // nodes in the last slab
    std::size_t used_ = 0;          // of which handed out
    PieceNode* free_ = nullptr;     // released nodes, chained through left
    uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

namespace {

// Calls f(position, piece, skip, length) for each piece part inside [from, to), in order;
// f returns false to stop.
template <class F>
bool visitRange(const PieceNode* n, uint64_t base, uint64_t from, uint64_t to, F& f)
{
    while (n) {
        const uint64_t start = base + total(n->left);
        const uint64_t end = start + n->length;
        if (from < start && !visitRange(n->left, base, from, to, f))
            return false;
        if (from < end && to > start) {
            const uint64_t a = std::max(from, start);
            const uint64_t b = std::min(to, end);
            if (!f(a, pieceOf(n), a - start, b - a))
                return false;
        }
        if (to <= end)
            return true;
        base = end;
        n = n->right;
    }
    return true;
}

} // namespace

HexDocument::HexDocument() : pool_(std::make_unique<PiecePool>()), states_{State{}} {}

// The pool takes every node with it.
HexDocument::~HexDocument() = default;

void HexDocument::open(const std::string& path)
{
    auto source = std::make_shared<HexFileSource>(path);
    const uint64_t length = source->size();
    // A new pool: the old history goes in one step, and nothing changes until all is ready.
    auto pool = std::make_unique<PiecePool>();
    PieceNode* tree = length ? pool->make(Piece{0, 0, length}) : nullptr;
    sources_.assign(1, std::move(source));
    added_.clear();
    added_.shrink_to_fit();
    states_.assign(1, State{tree, 0});
    pool_ = std::move(pool);
    current_ = saved_ = 0;
    typingOpen_ = false;
    currentSource_ = 0;
    fileName_ = path;
}

uint64_t HexDocument::size() const { return total(currentTree()); }

std::size_t HexDocument::pieceCount() const { return count(currentTree()); }

void HexDocument::readPiece(const Piece& piece, uint64_t skip, std::size_t len, uint8_t* out) const
{
    if (piece.source == AddedSource)
        std::memcpy(out, added_.data() + piece.offset + skip, len);
    else
        sources_[static_cast<std::size_t>(piece.source)]->read(piece.offset + skip, len, out, false);
}

std::size_t HexDocument::read(uint64_t pos, std::size_t len, uint8_t* out, bool* changed) const
{
    const uint64_t end = std::min(size(), pos + len);
    if (pos >= end)
        return 0;
    auto copy = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t n) {
        readPiece(piece, skip, static_cast<std::size_t>(n), out + (at - pos));
        if (changed)
            std::fill_n(changed + (at - pos), n, piece.source == AddedSource);
        return true;
    };
    visitRange(currentTree(), 0, pos, end, copy);
    return static_cast<std::size_t>(end - pos);
}

uint8_t HexDocument::byteAt(uint64_t pos) const
{
    uint8_t b = 0;
    read(pos, 1, &b);
    return b;
}

void HexDocument::scan(uint64_t from, uint64_t to, std::size_t chunk,
                       const std::function<bool(uint64_t, const uint8_t*, std::size_t)>& visit) const
{
    to = std::min(to, size());
    if (from >= to)
        return;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(chunk, to - from)));
    for (uint64_t pos = from; pos < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), to - pos));
        auto copy = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t len) {
            uint8_t* out = buffer.data() + (at - pos);
            if (piece.source == AddedSource)
                std::memcpy(out, added_.data() + piece.offset + skip, len);
            else
                sources_[static_cast<std::size_t>(piece.source)]->read(piece.offset + skip, len, out, true);
            return true;
        };
        visitRange(currentTree(), 0, pos, pos + n, copy);
        if (!visit(pos, buffer.data(), n))
            return;
        pos += n;
    }
}

uint64_t HexDocument::appendAdded(const uint8_t* data, std::size_t len)
{
    const uint64_t at = added_.size();
    added_.insert(added_.end(), data, data + len);
    return at;
}

void HexDocument::dropStatesFrom(std::size_t index)
{
    for (std::size_t i = index; i < states_.size(); ++i)
        pool_->release(states_[i].tree);
    states_.resize(std::min(index, states_.size()));
}

// Takes over the reference `tree`.
void HexDocument::commit(PieceNode* tree, uint64_t editPos, EditKind kind, uint64_t typingEnd)
{
    const bool continues = kind == EditKind::Typing && typingOpen_ && current_ > 0 && current_ != saved_ &&
                           current_ + 1 == states_.size() && editPos + 1 >= typingEnd_ && editPos <= typingEnd_;
    if (continues) {
        pool_->release(std::exchange(states_[current_].tree, tree));
    } else {
        dropStatesFrom(current_ + 1);
        if (saved_ != NoState && saved_ > current_)
            saved_ = NoState;
        try {
            states_.push_back(State{tree, editPos});
        } catch (...) {
            pool_->release(tree);
            throw;
        }
        ++current_;
    }
    typingOpen_ = kind == EditKind::Typing;
    typingEnd_ = typingEnd;
}

void HexDocument::insert(uint64_t pos, const uint8_t* data, std::size_t len, EditKind kind)
{
    pos = std::min(pos, size());
    if (len == 0)
        return;
    const Piece piece{AddedSource, appendAdded(data, len), len};
    PiecePool& pool = *pool_;
    auto [left, right] = pool.split(PiecePool::retain(currentTree()), pos);
    commit(pool.join(pool.join(left, pool.make(piece)), right), pos, kind, pos + len);
}

void HexDocument::overwrite(uint64_t pos, const uint8_t* data, std::size_t len, EditKind kind)
{
    pos = std::min(pos, size());
    if (len == 0)
        return;
    const Piece piece{AddedSource, appendAdded(data, len), len};
    PiecePool& pool = *pool_;
    auto [left, rest] = pool.split(PiecePool::retain(currentTree()), pos);
    auto [replaced, right] = pool.split(rest, len);
    pool.release(replaced);
    commit(pool.join(pool.join(left, pool.make(piece)), right), pos, kind, pos + len);
}

void HexDocument::erase(uint64_t pos, uint64_t len)
{
    if (pos >= size() || len == 0)
        return;
    PiecePool& pool = *pool_;
    auto [left, rest] = pool.split(PiecePool::retain(currentTree()), pos);
    auto [removed, right] = pool.split(rest, len);
    pool.release(removed);
    commit(pool.join(left, right), pos, EditKind::Plain, pos);
}

uint64_t HexDocument::undo()
{
    if (!canUndo())
        return 0;
    const uint64_t pos = states_[current_].editPos;
    --current_;
    typingOpen_ = false;
    return pos;
}

uint64_t HexDocument::redo()
{
    if (!canRedo())
        return 0;
    ++current_;
    typingOpen_ = false;
    return states_[current_].editPos;
}

bool HexDocument::saveInPlace()
{
    if (currentSource_ == AddedSource)
        return false;
    HexFileSource& source = *sources_[static_cast<std::size_t>(currentSource_)];
    if (size() != source.size())
        return false;

    // What differs from the bytes on disk: new bytes, and original bytes the disk no longer holds.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    auto note = [&ranges](uint64_t pos, uint64_t len) {
        if (!ranges.empty() && ranges.back().first + ranges.back().second == pos)
            ranges.back().second += len;
        else
            ranges.emplace_back(pos, len);
    };
    bool inPlace = true;
    auto collect = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t len) {
        if (piece.source == AddedSource) {
            note(at, len);
            return true;
        }
        if (piece.source != currentSource_ || piece.offset + skip != at) {
            inPlace = false;
            return false;
        }
        source.forEachPatch(at, at + len, note);
        return true;
    };
    visitRange(currentTree(), 0, 0, size(), collect);
    if (!inPlace)
        return false;
    if (ranges.empty())
        return true;

    QFile out(QString::fromStdString(fileName_));
    if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw fileError("Cannot create file", fileName_, out.errorString());
    for (const auto& [pos, len] : ranges)
        source.preserve(pos, len);
    std::vector<uint8_t> buffer;
    for (const auto& [pos, len] : ranges) {
        for (uint64_t done = 0; done < len;) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(SaveChunk, len - done));
            buffer.resize(n);
            read(pos + done, n, buffer.data());
            if (!out.seek(static_cast<qint64>(pos + done)) ||
                out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<qint64>(n)) != static_cast<qint64>(n)) {
                source.dropCache();
                throw fileError("Cannot write file", fileName_, out.errorString());
            }
            done += n;
        }
    }
    source.dropCache();
    if (!out.flush())
        throw fileError("Cannot write file", fileName_, out.errorString());
    return true;
}

void HexDocument::writeCopy(const std::string& path, const Progress& progress)
{
    lastSaveKernelBytes_ = 0;
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly))
        throw fileError("Cannot create file", path, out.errorString());
    const uint64_t length = size();
    uint64_t done = 0;
    uint64_t reported = 0;
    bool cancelled = false;
    QString failure;   // the system's reason when a write fails

    // Progress every SaveChunk bytes or so, and at the end.
    auto advance = [&](uint64_t n) {
        done += n;
        if (!progress || (done - reported < SaveChunk && done < length))
            return true;
        reported = done;
        cancelled = !progress(done, length);
        return !cancelled;
    };
#ifdef __linux__
    // File pieces whose bytes keep their place within a page go from file to file inside the
    // kernel, as cp does: each page of the new file is a page of the old one. The rest is
    // written to the descriptor directly, so QSaveFile's own buffer stays empty and the file
    // position is the one copy_file_range moves.
    const int to = out.handle();
    bool kernelCopy = true;
    auto writeOut = [&](const uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(to, data, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failure = w < 0 ? systemReason(errno) : QStringLiteral("The system wrote nothing.");
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
#else
    auto writeOut = [&](const uint8_t* data, std::size_t n) {
        if (out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) == static_cast<qint64>(n))
            return true;
        failure = out.errorString();
        return false;
    };
#endif
    std::unique_ptr<uint8_t[]> buffer;
    auto throughBuffer = [&](const Piece& piece, HexFileSource* from, uint64_t skip, uint64_t len) {
        while (len > 0) {
            // Writes end at multiples of CopyChunk in the new file, but where a piece ends.
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(len, CopyChunk - done % CopyChunk));
            if (!buffer)
                buffer = std::make_unique_for_overwrite<uint8_t[]>(std::min<uint64_t>(CopyChunk, length));
            if (from)
                from->readForSave(piece.offset + skip, n, buffer.get());
            else
                std::memcpy(buffer.get(), added_.data() + piece.offset + skip, n);
            if (!writeOut(buffer.get(), n) || !advance(n))
                return false;
            skip += n;
            len -= n;
        }
        return true;
    };
#ifdef __linux__
    // The bytes the kernel copied, fewer than len where it stopped early (the buffer does the
    // rest), or -1 when the copy failed or was cancelled.
    auto inKernel = [&](const HexFileSource& from, uint64_t offset, uint64_t len) -> int64_t {
        loff_t off = static_cast<loff_t>(offset);
        uint64_t copied = 0;
        while (copied < len) {
            const ssize_t n = ::copy_file_range(from.handle(), &off, to, nullptr,
                                                static_cast<std::size_t>(std::min<uint64_t>(len - copied, KernelChunk)), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && kernelCopyUnsupported(errno)) {
                kernelCopy = false;
                break;
            }
            if (n < 0) {
                failure = systemReason(errno);
                return -1;
            }
            if (n == 0)
                break;   // the file is shorter now: the buffer reads zeros there, as read() does
            copied += static_cast<uint64_t>(n);
            lastSaveKernelBytes_ += static_cast<uint64_t>(n);
            if (!advance(static_cast<uint64_t>(n)))
                return -1;
        }
        return static_cast<int64_t>(copied);
    };
#endif
    auto copy = [&](uint64_t, const Piece& piece, uint64_t skip, uint64_t len) {
        HexFileSource* from = piece.source == AddedSource ? nullptr : sources_[static_cast<std::size_t>(piece.source)].get();
#ifdef __linux__
        // Shifted by an insert or a delete, every page of the new file is built from two old
        // ones whichever way it is done; large aligned writes from the buffer then leave the new
        // file in large pages of the cache, which go to disk faster than the kernel's copy, page
        // by page. So the kernel copies only file bytes that keep their place within a page.
        while (from && kernelCopy && len > 0) {
            const uint64_t at = piece.offset + skip;
            // Bytes kept from before an in-place save are no longer on disk: they take the buffer.
            const auto [patchFrom, patchTo] = from->firstPatch(at, at + len);
            uint64_t n = patchTo - at;
            if (patchFrom <= at) {
                if (!throughBuffer(piece, from, skip, n))
                    return false;
            } else if (at % pageSize() != done % pageSize()) {
                break;
            } else {
                const int64_t copied = inKernel(*from, at, patchFrom - at);
                if (copied < 0)
                    return false;
                if (copied == 0)
                    break;
                n = static_cast<uint64_t>(copied);
            }
            skip += n;
            len -= n;
        }
#endif
        return throughBuffer(piece, from, skip, len);
    };
    visitRange(currentTree(), 0, 0, length, copy);
    if (cancelled) {
        out.cancelWriting();
        throw Cancelled();
    }
    if (!failure.isEmpty()) {
        out.cancelWriting();
        throw fileError("Cannot write file", path, failure);
    }
    // Synced to disk before it takes the name: a power cut leaves the old file or the new one.
    if (!out.commit())
        throw fileError("Cannot write file", path, out.errorString());
}

void HexDocument::adopt(const std::string& path)
{
    // The saved file becomes the original; older sources stay open for the steps that use them.
    sources_.push_back(std::make_shared<HexFileSource>(path));
    currentSource_ = static_cast<int32_t>(sources_.size() - 1);
    const uint64_t length = sources_.back()->size();
    PieceNode* tree = length ? pool_->make(Piece{currentSource_, 0, length}) : nullptr;
    pool_->release(std::exchange(states_[current_].tree, tree));
    saved_ = current_;
    typingOpen_ = false;
    fileName_ = path;
}

void HexDocument::save(const Progress& progress)
{
    if (!hasFile())
        throw std::runtime_error("No Filename specified");
    lastSaveInPlace_ = saveInPlace();
    if (lastSaveInPlace_) {
        saved_ = current_;
        typingOpen_ = false;
        return;
    }
    writeCopy(fileName_, progress);
    adopt(fileName_);
}

void HexDocument::saveAs(const std::string& path, const Progress& progress)
{
    if (hasFile()) {
        const QFileInfo target(QString::fromStdString(path));
        const QFileInfo held(QString::fromStdString(fileName_));
        if (target.exists() && target.canonicalFilePath() == held.canonicalFilePath()) {
            save(progress);
            return;
        }
    }
    lastSaveInPlace_ = false;
    writeCopy(path, progress);
    adopt(path);
}

} // namespace vkt::hex
