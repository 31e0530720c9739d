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
#include <utility>

#ifdef __linux__
#include <cerrno>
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

uint64_t HexDocument::size() const { return bytesIn(currentTree()); }

std::size_t HexDocument::pieceCount() const { return piecesIn(currentTree()); }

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
