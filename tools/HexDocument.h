#pragma once
// The byte document behind the hex editor: a piece table over a file that is never modified
// while it is open, plus an append-only buffer of the bytes the user brought in.
//
//   open            a stat and one piece, whatever the file's size
//   read            any range, through a small cache of fixed-size file blocks
//   scan            large consecutive chunks for searching and saving
//   overwrite/insert/erase, undo/redo   every step is a piece list (PieceTree.h)
//   save/saveAs     changed ranges in place when possible, else a streamed copy replaced
//                   atomically (HexSave.h)
//   fileChanged     whether another program changed, moved, replaced or removed the file since
//                   it was opened or last saved; a save then writes nothing
//
// Reads (size, read, byteAt, scan) may run on two threads at once: the file sources lock their
// block caches, and a read changes no reference count of the piece trees. Edits, undo and redo,
// open and the saves need every read on another thread to have ended: they change the piece
// list, the pool's counts and the buffer of added bytes in place.

#include "tools/PieceTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vkt::hex {

class HexFileSource;

// Called now and then during long work with the bytes done and the total; false cancels.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

// The user cancelled a long operation; nothing was changed.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Cancelled") {}
};

// The file under the document's name is no longer the one the document opened or last saved:
// another program changed, moved, replaced or removed it. Nothing was written.
struct FileChanged : std::runtime_error {
    explicit FileChanged(const std::string& path)
        : std::runtime_error(path + " was changed by another program since it was opened")
    {
    }
};

enum class EditKind { Plain, Typing };

class HexDocument {
public:
    HexDocument();
    ~HexDocument();
    HexDocument(const HexDocument&) = delete;
    HexDocument& operator=(const HexDocument&) = delete;

    // Replaces the whole content and history with the file; throws, leaving the document as it
    // was, when the file cannot be opened.
    void open(const std::string& path);
    bool hasFile() const { return !fileName_.empty(); }
    const std::string& fileName() const { return fileName_; }

    uint64_t size() const;
    // Copies [pos, pos + len) clamped to the size; returns the bytes copied. `changed`, when
    // given, gets for each byte whether it came from the user rather than the original file.
    std::size_t read(uint64_t pos, std::size_t len, uint8_t* out, bool* changed = nullptr) const;
    uint8_t byteAt(uint64_t pos) const;
    // Visits [from, to) in consecutive chunks of at most `chunk` bytes; the visitor returns
    // false to stop. Large file pieces are read directly, bypassing the block cache.
    void scan(uint64_t from, uint64_t to, std::size_t chunk,
              const std::function<bool(uint64_t pos, const uint8_t* data, std::size_t len)>& visit) const;

    // Edits. Typing steps that continue the previous one merge into one undo step.
    void overwrite(uint64_t pos, const uint8_t* data, std::size_t len, EditKind kind = EditKind::Plain);
    void insert(uint64_t pos, const uint8_t* data, std::size_t len, EditKind kind = EditKind::Plain);
    void erase(uint64_t pos, uint64_t len);
    // Ends a typing run, so the next typed byte starts a new undo step.
    void breakTyping() { typingOpen_ = false; }

    bool canUndo() const { return current_ > 0; }
    bool canRedo() const { return current_ + 1 < states_.size(); }
    // Both return the position of the step undone or redone, for the cursor.
    uint64_t undo();
    uint64_t redo();
    bool modified() const { return current_ != saved_; }
    // The size of the file as the document opened or last saved it (0 without a file).
    uint64_t savedSize() const { return savedSize_; }

    // Whether the file under the document's name is no longer the one it opened or last saved
    // (another device or inode, another size or modification time, or none at all), or that
    // file was written through another name. False without a file.
    bool fileChanged() const;

    // Throws "No Filename specified" without a file name, FileChanged when the file changed,
    // or the system's reason; a failure leaves the file on disk and the document as they were.
    // A save in place writes only into the file the document opened, never creates one, and
    // returns once the bytes are on the disk.
    void save(const Progress& progress = {});
    // Refuses a path that exists and is not a regular file. The file the document holds, by
    // whatever name, is saved as save() does.
    void saveAs(const std::string& path, const Progress& progress = {});

    // Whether the last save wrote only the changed ranges into the file.
    bool lastSaveWasInPlace() const { return lastSaveInPlace_; }
    // Bytes the last rewriting save had the system copy from file to file without reading them
    // in: file bytes that kept their place within a page, where the system can (not between
    // file systems, never outside Linux).
    uint64_t lastSaveCopiedInKernel() const { return lastSaveKernelBytes_; }
    std::size_t pieceCount() const;

private:
    // Each state holds one reference to its tree's root (null for an empty document).
    struct State {
        PieceNode* tree = nullptr;
        uint64_t editPos = 0;
    };

    PieceNode* currentTree() const { return states_[current_].tree; }
    void commit(PieceNode* tree, uint64_t editPos, EditKind kind, uint64_t typingEnd);
    void dropStatesFrom(std::size_t index);
    uint64_t appendAdded(const uint8_t* data, std::size_t len);
    // `direct` bypasses the file block cache (see HexFileSource::read).
    void readPiece(const Piece& piece, uint64_t skip, std::size_t len, uint8_t* out, bool direct) const;
    bool saveInPlace();
    void writeCopy(const std::string& path, const Progress& progress);
    void adopt(const std::string& path);

    std::vector<std::shared_ptr<HexFileSource>> sources_;
    std::vector<uint8_t> added_;
    std::unique_ptr<PiecePool> pool_;   // every tree's nodes
    std::vector<State> states_;
    std::size_t current_ = 0;
    std::size_t saved_ = 0;      // index of the saved state; SIZE_MAX once it is gone
    bool typingOpen_ = false;
    uint64_t typingEnd_ = 0;
    std::string fileName_;
    int32_t currentSource_ = AddedSource;
    uint64_t savedSize_ = 0;
    bool lastSaveInPlace_ = false;
    uint64_t lastSaveKernelBytes_ = 0;
};

} // namespace vkt::hex
