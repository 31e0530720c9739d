#include "tools/HexDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>

#ifdef __linux__
#include <cerrno>
#include <unistd.h>
#endif

namespace vkt::hex {

namespace {

constexpr std::size_t BlockSize = 64 * 1024;
constexpr std::size_t CachedBlocks = 8;
constexpr std::size_t SaveChunk = 4 * 1024 * 1024;
constexpr std::size_t NoState = std::numeric_limits<std::size_t>::max();

std::runtime_error fileError(const char* what, const std::string& path, const QString& reason)
{
    return std::runtime_error(std::string(what) + " \"" + path + "\". " + reason.toStdString());
}

} // namespace

// One file as it was when the document took it as its original. The file may later be written
// in place by a save; the bytes overwritten then are kept here, so every piece that refers to
// this source still reads what it read before.
class FileSource {
public:
    explicit FileSource(const std::string& path) : file_(QString::fromStdString(path))
    {
        if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw fileError("Cannot open file", path, file_.errorString());
        size_ = static_cast<uint64_t>(file_.size());
    }

    uint64_t size() const { return size_; }
    int handle() const { return file_.handle(); }
    bool patched(uint64_t from, uint64_t to) const
    {
        auto it = firstPatchTouching(from);
        return it != patches_.end() && it->first < to;
    }

    void read(uint64_t offset, std::size_t len, uint8_t* out, bool direct)
    {
        if (direct || len >= BlockSize)
            readRaw(offset, len, out);
        else
            readCached(offset, len, out);
        for (auto it = firstPatchTouching(offset); it != patches_.end() && it->first < offset + len; ++it) {
            const uint64_t a = std::max(offset, it->first);
            const uint64_t b = std::min<uint64_t>(offset + len, it->first + it->second.size());
            if (a < b)
                std::memcpy(out + (a - offset), it->second.data() + (a - it->first), b - a);
        }
    }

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
    void preserve(uint64_t offset, uint64_t len)
    {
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
            readRaw(pos, old.size(), old.data());
            patches_.emplace(pos, std::move(old));
            pos = gapEnd;
        }
    }

    void dropCache()
    {
        for (Block& b : blocks_)
            b.index = NoBlock;
    }

private:
    static constexpr uint64_t NoBlock = std::numeric_limits<uint64_t>::max();
    struct Block {
        uint64_t index = NoBlock;
        uint64_t lastUse = 0;
        std::vector<uint8_t> data;
    };

    std::map<uint64_t, std::vector<uint8_t>>::const_iterator firstPatchTouching(uint64_t pos) const
    {
        auto it = patches_.upper_bound(pos);
        if (it != patches_.begin()) {
            auto prev = std::prev(it);
            if (prev->first + prev->second.size() > pos)
                return prev;
        }
        return it;
    }

    // A file that shrank under us reads as zeros past its end rather than as garbage.
    void readRaw(uint64_t offset, std::size_t len, uint8_t* out)
    {
        qint64 got = 0;
        if (file_.seek(static_cast<qint64>(offset)))
            got = std::max<qint64>(0, file_.read(reinterpret_cast<char*>(out), static_cast<qint64>(len)));
        if (static_cast<std::size_t>(got) < len)
            std::memset(out + got, 0, len - static_cast<std::size_t>(got));
    }

    void readCached(uint64_t offset, std::size_t len, uint8_t* out)
    {
        while (len > 0) {
            const uint64_t index = offset / BlockSize;
            const std::size_t within = static_cast<std::size_t>(offset % BlockSize);
            const std::size_t n = std::min(len, BlockSize - within);
            std::memcpy(out, block(index).data() + within, n);
            offset += n;
            out += n;
            len -= n;
        }
    }

    const std::vector<uint8_t>& block(uint64_t index)
    {
        ++clock_;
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

    QFile file_;
    uint64_t size_ = 0;
    std::array<Block, CachedBlocks> blocks_;
    uint64_t clock_ = 0;
    std::map<uint64_t, std::vector<uint8_t>> patches_;   // old bytes by file offset
};

// A persistent treap of pieces ordered by position: an edit copies only the nodes on its path,
// so every undo step is a whole piece list that shares the rest with its neighbours.
struct PieceNode {
    Piece piece;
    uint64_t priority = 0;
    uint64_t total = 0;    // bytes in this subtree
    uint64_t count = 0;    // pieces in this subtree
    PieceTree left, right;
};

namespace {

uint64_t total(const PieceTree& t) { return t ? t->total : 0; }
uint64_t count(const PieceTree& t) { return t ? t->count : 0; }

uint64_t nextPriority(uint64_t& seed)
{
    // splitmix64: cheap, and the same document shape on every run
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

PieceTree node(const Piece& piece, uint64_t priority, PieceTree left, PieceTree right)
{
    auto n = std::make_shared<PieceNode>();
    n->piece = piece;
    n->priority = priority;
    n->total = total(left) + piece.length + total(right);
    n->count = count(left) + 1 + count(right);
    n->left = std::move(left);
    n->right = std::move(right);
    return n;
}

PieceTree join(const PieceTree& a, const PieceTree& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority)
        return node(a->piece, a->priority, a->left, join(a->right, b));
    return node(b->piece, b->priority, join(a, b->left), b->right);
}

// Bytes [0, pos) and [pos, end); a piece that straddles pos is cut in two.
std::pair<PieceTree, PieceTree> split(const PieceTree& t, uint64_t pos, uint64_t& seed)
{
    if (!t)
        return {};
    const uint64_t leftTotal = total(t->left);
    const uint64_t pieceEnd = leftTotal + t->piece.length;
    if (pos <= leftTotal) {
        auto [a, b] = split(t->left, pos, seed);
        return {std::move(a), node(t->piece, t->priority, std::move(b), t->right)};
    }
    if (pos >= pieceEnd) {
        auto [a, b] = split(t->right, pos - pieceEnd, seed);
        return {node(t->piece, t->priority, t->left, std::move(a)), std::move(b)};
    }
    const uint64_t cut = pos - leftTotal;
    Piece head = t->piece;
    head.length = cut;
    Piece tail = t->piece;
    tail.offset += cut;
    tail.length -= cut;
    return {node(head, t->priority, t->left, nullptr),
            join(node(tail, nextPriority(seed), nullptr, nullptr), t->right)};
}

// Calls f(position, piece, skip, length) for each piece part inside [from, to), in order;
// f returns false to stop.
template <class F>
bool visitRange(const PieceNode* n, uint64_t base, uint64_t from, uint64_t to, F& f)
{
    while (n) {
        const uint64_t start = base + total(n->left);
        const uint64_t end = start + n->piece.length;
        if (from < start && !visitRange(n->left.get(), base, from, to, f))
            return false;
        if (from < end && to > start) {
            const uint64_t a = std::max(from, start);
            const uint64_t b = std::min(to, end);
            if (!f(a, n->piece, a - start, b - a))
                return false;
        }
        if (to <= end)
            return true;
        base = end;
        n = n->right.get();
    }
    return true;
}

} // namespace

HexDocument::HexDocument() : states_{State{}} {}

HexDocument::~HexDocument() = default;

void HexDocument::open(const std::string& path)
{
    auto source = std::make_shared<FileSource>(path);
    const uint64_t length = source->size();
    sources_.assign(1, std::move(source));
    added_.clear();
    added_.shrink_to_fit();
    PieceTree tree = length ? node(Piece{0, 0, length}, nextPriority(seed_), nullptr, nullptr) : nullptr;
    states_.assign(1, State{std::move(tree), 0});
    current_ = saved_ = 0;
    typingOpen_ = false;
    currentSource_ = 0;
    fileName_ = path;
}

uint64_t HexDocument::size() const { return total(states_[current_].tree); }

std::size_t HexDocument::pieceCount() const { return count(states_[current_].tree); }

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
    visitRange(states_[current_].tree.get(), 0, pos, end, copy);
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
        visitRange(states_[current_].tree.get(), 0, pos, pos + n, copy);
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

void HexDocument::commit(PieceTree tree, uint64_t editPos, EditKind kind, uint64_t typingEnd)
{
    const bool continues = kind == EditKind::Typing && typingOpen_ && current_ > 0 && current_ != saved_ &&
                           current_ + 1 == states_.size() && editPos + 1 >= typingEnd_ && editPos <= typingEnd_;
    if (continues) {
        states_[current_].tree = std::move(tree);
    } else {
        states_.resize(current_ + 1);
        if (saved_ != NoState && saved_ > current_)
            saved_ = NoState;
        states_.push_back(State{std::move(tree), editPos});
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
    auto [left, right] = split(states_[current_].tree, pos, seed_);
    commit(join(join(left, node(piece, nextPriority(seed_), nullptr, nullptr)), right), pos, kind, pos + len);
}

void HexDocument::overwrite(uint64_t pos, const uint8_t* data, std::size_t len, EditKind kind)
{
    pos = std::min(pos, size());
    if (len == 0)
        return;
    const Piece piece{AddedSource, appendAdded(data, len), len};
    auto [left, rest] = split(states_[current_].tree, pos, seed_);
    auto [replaced, right] = split(rest, std::min<uint64_t>(len, total(rest)), seed_);
    commit(join(join(left, node(piece, nextPriority(seed_), nullptr, nullptr)), right), pos, kind, pos + len);
}

void HexDocument::erase(uint64_t pos, uint64_t len)
{
    if (pos >= size() || len == 0)
        return;
    auto [left, rest] = split(states_[current_].tree, pos, seed_);
    auto [removed, right] = split(rest, std::min(len, total(rest)), seed_);
    commit(join(left, right), pos, EditKind::Plain, pos);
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
    FileSource& source = *sources_[static_cast<std::size_t>(currentSource_)];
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
    visitRange(states_[current_].tree.get(), 0, 0, size(), collect);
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
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly))
        throw fileError("Cannot create file", path, out.errorString());
    bool failed = false;
    bool cancelled = false;
    const uint64_t length = size();
#ifdef __linux__
    // File pieces go from file to file inside the kernel, as cp does; new bytes are written.
    const int to = out.handle();
    uint64_t done = 0;
    auto copy = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t len) {
        if (piece.source != AddedSource) {
            const FileSource& from = *sources_[static_cast<std::size_t>(piece.source)];
            loff_t off = static_cast<loff_t>(piece.offset + skip);
            uint64_t copied = 0;
            // Bytes kept from before an in-place save are not on disk: they take the buffer path.
            const bool onDisk = !from.patched(piece.offset + skip, piece.offset + skip + len);
            while (onDisk && copied < len) {
                const ssize_t n = ::copy_file_range(from.handle(), &off, to, nullptr,
                                                    static_cast<std::size_t>(std::min<uint64_t>(len - copied, 64u << 20)), 0);
                if (n <= 0)
                    break;
                copied += static_cast<uint64_t>(n);
                done += static_cast<uint64_t>(n);
                if (progress && !progress(done, length)) {
                    cancelled = true;
                    return false;
                }
            }
            skip += copied;
            at += copied;
            len -= copied;
        }
        // What the kernel would not copy, and new bytes, go through a buffer.
        for (uint64_t pos = at; pos < at + len;) {
            std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(SaveChunk, at + len - pos)));
            readPiece(piece, skip + (pos - at), buffer.size(), buffer.data());
            for (std::size_t w = 0; w < buffer.size();) {
                const ssize_t n = ::write(to, buffer.data() + w, buffer.size() - w);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    failed = true;
                    return false;
                }
                w += static_cast<std::size_t>(n);
            }
            pos += buffer.size();
            done += buffer.size();
        }
        return true;
    };
    visitRange(states_[current_].tree.get(), 0, 0, length, copy);
    const std::string reason = failed ? std::strerror(errno) : "";
#else
    scan(0, length, SaveChunk, [&](uint64_t pos, const uint8_t* data, std::size_t n) {
        if (out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) != static_cast<qint64>(n)) {
            failed = true;
            return false;
        }
        if (progress && !progress(pos + n, length)) {
            cancelled = true;
            return false;
        }
        return true;
    });
#endif
    if (cancelled) {
        out.cancelWriting();
        throw Cancelled();
    }
#ifdef __linux__
    if (failed)
        throw fileError("Cannot write file", path, QString::fromStdString(reason));
#endif
    if (failed || !out.commit())
        throw fileError("Cannot write file", path, out.errorString());
}

void HexDocument::adopt(const std::string& path)
{
    // The saved file becomes the original; older sources stay open for the steps that use them.
    sources_.push_back(std::make_shared<FileSource>(path));
    currentSource_ = static_cast<int32_t>(sources_.size() - 1);
    const uint64_t length = sources_.back()->size();
    states_[current_].tree =
        length ? node(Piece{currentSource_, 0, length}, nextPriority(seed_), nullptr, nullptr) : nullptr;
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
