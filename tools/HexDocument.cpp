/*
 * Keeps an edited file as a tree of pieces, each naming a stretch of a source file or of the
 * buffer of added bytes, so an edit copies only the new bytes. Edits split and join the current
 * tree and hand the result to commit, which makes it a new history state or extends the open
 * typing run. Undo and redo only move the index of the current state. Saving patches the file in
 * place when no original byte moved, else writes a copy and adopts it as the new source, while
 * other states go on using the older ones.
 */
#include "tools/HexDocument.h"

#include "tools/HexFileSource.h"
#include "tools/HexSave.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vkt::hex {

namespace {

constexpr std::size_t NoState = std::numeric_limits<std::size_t>::max();

// What an in-place save of `tree` into the file of `source` (the document's source number
// `sourceIndex`) must write: new bytes, and original bytes the disk no longer holds. Nothing
// when a byte of the file moved or comes from another file: then only a copy will do.
std::optional<std::vector<ByteRange>> rangesToWrite(const PieceNode* tree, const HexFileSource& source,
                                                    int32_t sourceIndex)
{
    std::vector<ByteRange> ranges;
    // Touching ranges become one write: 4 bytes at 10 followed by 2 at 14 give a single range of 6
    // at 10.
    auto note = [&ranges](uint64_t pos, uint64_t len) {
        if (!ranges.empty() && ranges.back().pos + ranges.back().length == pos)
            ranges.back().length += len;
        else
            ranges.push_back(ByteRange{pos, len});
    };
    bool inPlace = true;
    auto collect = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t len) {
        if (piece.source == AddedSource) {
            note(at, len);
            return true;
        }
        // An original byte must sit at its own file offset. After 10 bytes are erased at 100,
        // position 100 holds offset 110, so patching will not do even if a later insertion brings
        // the size back.
        if (piece.source != sourceIndex || piece.offset + skip != at) {
            inPlace = false;
            return false;
        }
        source.forEachPatch(at, at + len, note);
        return true;
    };
    visitRange(tree, 0, 0, bytesIn(tree), collect);
    if (!inPlace)
        return std::nullopt;
    return ranges;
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
    // The old trees need no release here: they go with the old pool, and by then no state points
    // into it.
    states_.assign(1, State{tree, 0});
    pool_ = std::move(pool);
    current_ = saved_ = 0;
    savedSize_ = length;
    typingOpen_ = false;
    currentSource_ = 0;
    fileName_ = path;
}

uint64_t HexDocument::size() const { return bytesIn(currentTree()); }

std::size_t HexDocument::pieceCount() const { return piecesIn(currentTree()); }

void HexDocument::readPiece(const Piece& piece, uint64_t skip, std::size_t len, uint8_t* out, bool direct) const
{
    if (piece.source == AddedSource)
        std::memcpy(out, added_.data() + piece.offset + skip, len);
    else
        sources_[static_cast<std::size_t>(piece.source)]->read(piece.offset + skip, len, out, direct);
}

// Stops at the document's end and returns the count: 20 bytes asked for at 90 of 100 give 10.
// `changed` tells where a byte comes from, not whether its value differs, so a byte overwritten
// with its own value is marked too.
std::size_t HexDocument::read(uint64_t pos, std::size_t len, uint8_t* out, bool* changed) const
{
    const uint64_t end = std::min(size(), pos + len);
    if (pos >= end)
        return 0;
    auto copy = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t n) {
        readPiece(piece, skip, static_cast<std::size_t>(n), out + (at - pos), false);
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
    // `chunk` must be at least 1, or the loop would not advance. The buffer is reused, so `visit`
    // must not keep the pointer: 0 to 250 in chunks of 100 arrives as 100, 100 and 50 bytes.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(chunk, to - from)));
    for (uint64_t pos = from; pos < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), to - pos));
        auto copy = [&](uint64_t at, const Piece& piece, uint64_t skip, uint64_t len) {
            readPiece(piece, skip, static_cast<std::size_t>(len), buffer.data() + (at - pos), true);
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
    // Pieces store this offset, not a pointer, because the insertion below may move the buffer.
    // The bytes before it are left alone, so pieces in older states stay right.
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
    // Typing joins the last step only at the end of the history and never on the saved state,
    // which would be lost by it. A byte typed at 10 sets the end to 11, so the next at 11, or
    // again at 10, continues the run, while 9 or 12 starts a new step.
    const bool continues = kind == EditKind::Typing && typingOpen_ && current_ > 0 && current_ != saved_ &&
                           current_ + 1 == states_.size() && editPos + 1 >= typingEnd_ && editPos <= typingEnd_;
    if (continues) {
        // editPos stays that of the run's first edit, so undo returns to where the typing began.
        pool_->release(std::exchange(states_[current_].tree, tree));
    } else {
        dropStatesFrom(current_ + 1);
        // The saved state was among the redo steps just dropped. With its index kept, say 5 after
        // an undo to 3, a later edit would fill state 5 and pass for saved.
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
    // split uses up the reference it is given, so the current tree is retained first and stays
    // whole for undo.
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
    // Bytes past the old end lengthen the document: 4 bytes written at 8 of 10 replace two and
    // give a size of 12.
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
    // Read before the step back, since a state stores the position of the edit that led to it;
    // redo moves first for the same reason.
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
    const std::optional<std::vector<ByteRange>> ranges = rangesToWrite(currentTree(), source, currentSource_);
    if (!ranges)
        return false;
    if (!ranges->empty())
        writeInPlace(*this, source, fileName_, *ranges);
    return true;
}

void HexDocument::writeCopy(const std::string& path, const Progress& progress)
{
    SaveCopier copier(path, size(), progress, lastSaveKernelBytes_);
    auto copy = [&](uint64_t, const Piece& piece, uint64_t skip, uint64_t len) {
        if (piece.source == AddedSource)
            return copier.copyBytes(added_.data() + piece.offset + skip, len);
        return copier.copyFile(*sources_[static_cast<std::size_t>(piece.source)], piece.offset + skip, len);
    };
    visitRange(currentTree(), 0, 0, size(), copy);
    copier.commit();
}

void HexDocument::adopt(const std::string& path)
{
    // The saved file becomes the original; older sources stay open for the steps that use them.
    sources_.push_back(std::make_shared<HexFileSource>(path));
    currentSource_ = static_cast<int32_t>(sources_.size() - 1);
    const uint64_t length = sources_.back()->size();
    PieceNode* tree = length ? pool_->make(Piece{currentSource_, 0, length}) : nullptr;
    // Only the current state moves to the new file, with the same bytes now in one piece. Other
    // states keep their trees, so after an undo to one that uses an older source, the next save
    // writes a copy again.
    pool_->release(std::exchange(states_[current_].tree, tree));
    saved_ = current_;
    savedSize_ = length;
    typingOpen_ = false;
    fileName_ = path;
}

bool HexDocument::fileChanged() const
{
    if (!hasFile() || currentSource_ == AddedSource)
        return false;
    const HexFileSource& source = *sources_[static_cast<std::size_t>(currentSource_)];
    if (source.changedOnDisk())
        return true;
    // The open source may be unchanged while its name leads elsewhere: a file deleted or replaced
    // under that name is caught here.
    const FileStatus now = fileStatus(QString::fromStdString(fileName_));
    return now.kind != FileKind::Regular || now.identity != source.identity();
}

void HexDocument::save(const Progress& progress)
{
    if (!hasFile())
        throw std::runtime_error("No Filename specified");
    // Patching another file, or a file with other bytes, would write a file nobody saw.
    if (fileChanged())
        throw FileChanged(fileName_);
    lastSaveInPlace_ = saveInPlace();
    if (lastSaveInPlace_) {
        saved_ = current_;
        savedSize_ = size();
        typingOpen_ = false;
        return;
    }
    // If the copy throws, adopt is not reached, and the sources and the saved state stay as they
    // were.
    writeCopy(fileName_, progress);
    adopt(fileName_);
}

void HexDocument::saveAs(const std::string& path, const Progress& progress)
{
    const FileStatus target = fileStatus(QString::fromStdString(path));
    // Renamed into its place, the new file would replace a device node or a FIFO.
    if (target.kind != FileKind::Missing && target.kind != FileKind::Regular)
        throw fileError("Cannot create file", path, NotRegularOutput + QLatin1Char('.'));
    // The identity is compared, not the name, so another path to the open file also goes through
    // save, with its check for outside changes and its in-place patch. fileName_ then keeps the
    // old path.
    if (hasFile() && currentSource_ != AddedSource && target.kind == FileKind::Regular &&
        target.identity.sameFile(sources_[static_cast<std::size_t>(currentSource_)]->identity())) {
        save(progress);
        return;
    }
    lastSaveInPlace_ = false;
    writeCopy(path, progress);
    adopt(path);
}

} // namespace vkt::hex
