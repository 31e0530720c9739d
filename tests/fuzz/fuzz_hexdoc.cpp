// The hex document against a plain byte vector with an undo list: random overwrites, inserts,
// erases, typing runs, undo, redo, save and save as. After every step the document holds the
// model's bytes and agrees on what can be undone, redone and saved; after every save the file on
// disk holds them, and the files the save did not name keep theirs.

#include "FuzzTarget.h"

#include "tools/HexDocument.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <map>

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Input;
namespace hex = vkt::hex;

// The document as the user sees it: states in order, the current one, the saved one, and whether
// a typing run is open (typing that goes on where the last typed byte ended is one undo step).
struct Model {
    std::vector<Bytes> states;
    std::size_t current = 0;
    std::optional<std::size_t> saved = 0;
    bool typingOpen = false;
    uint64_t typingEnd = 0;

    const Bytes& bytes() const { return states[current]; }

    void edit(Bytes next, uint64_t pos, hex::EditKind kind, uint64_t end)
    {
        const bool continues = kind == hex::EditKind::Typing && typingOpen && current > 0 && saved != current &&
                               current + 1 == states.size() && pos + 1 >= typingEnd && pos <= typingEnd;
        if (continues) {
            states[current] = std::move(next);
        } else {
            states.resize(current + 1);
            if (saved && *saved > current) saved.reset();
            states.push_back(std::move(next));
            ++current;
        }
        typingOpen = kind == hex::EditKind::Typing;
        typingEnd = end;
    }
};

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void checkSame(const hex::HexDocument& doc, const Model& model, const char* step)
{
    const Bytes& want = model.bytes();
    FUZZ_CHECK_MSG(doc.size() == want.size(), step);
    Bytes got(want.size() + 1, 0xEE);
    FUZZ_CHECK(doc.read(0, got.size(), got.data()) == want.size());
    got.resize(want.size());
    FUZZ_CHECK_MSG(got == want, step);
    FUZZ_CHECK_MSG(doc.canUndo() == (model.current > 0), step);
    FUZZ_CHECK_MSG(doc.canRedo() == (model.current + 1 < model.states.size()), step);
    FUZZ_CHECK_MSG(doc.modified() == (model.saved != model.current), step);
}

// The three names a save may go to, and what each file should hold on disk.
struct Files {
    std::string names[3];
    std::map<std::string, Bytes> onDisk;
    int saves = 0;
};

// Save, or save as one of the three names; after the fourth save the rest are passed over.
void save(hex::HexDocument& doc, Model& model, Files& files, uint8_t choice)
{
    if (++files.saves > 4) return;
    const int target = choice % 4;
    if (target == 3) {
        doc.save();
        files.onDisk[doc.fileName()] = model.bytes();
    } else {
        doc.saveAs(files.names[target]);
        files.onDisk[files.names[target]] = model.bytes();
        FUZZ_CHECK(doc.fileName() == files.names[target]);
    }
    model.saved = model.current;
    model.typingOpen = false;
    for (const auto& [name, bytes] : files.onDisk) FUZZ_CHECK_MSG(fileBytes(name) == bytes, "after a save: " + name);
    FUZZ_CHECK(!doc.fileChanged());
}

// One step the input chooses, on the document and on the model alike.
void step(Input& in, hex::HexDocument& doc, Model& model, Files& files)
{
    const uint8_t op = in.byte();
    const Bytes& now = model.bytes();
    const uint64_t pos = in.u16() % (now.size() + 2);
    Bytes piece;
    for (std::size_t n = 1 + in.byte() % 12, k = 0; k < n; ++k) piece.push_back(in.byte());
    const hex::EditKind kind = (op & 0x10) ? hex::EditKind::Typing : hex::EditKind::Plain;
    const uint64_t at = std::min<uint64_t>(pos, now.size());
    switch (op % 7) {
    case 0: {   // overwrite, growing the document when it runs past the end
        Bytes next(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(at));
        next.insert(next.end(), piece.begin(), piece.end());
        if (at + piece.size() < now.size()) next.insert(next.end(), now.begin() + static_cast<std::ptrdiff_t>(at + piece.size()), now.end());
        doc.overwrite(pos, piece.data(), piece.size(), kind);
        model.edit(std::move(next), at, kind, at + piece.size());
        break;
    }
    case 1: {
        Bytes next = now;
        next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        doc.insert(pos, piece.data(), piece.size(), kind);
        model.edit(std::move(next), at, kind, at + piece.size());
        break;
    }
    case 2: {
        const uint64_t count = piece[0] % 40;
        doc.erase(pos, count);
        if (pos < now.size() && count > 0) {
            Bytes next(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(pos));
            if (pos + count < now.size()) next.insert(next.end(), now.begin() + static_cast<std::ptrdiff_t>(pos + count), now.end());
            model.edit(std::move(next), pos, hex::EditKind::Plain, pos);
        }
        break;
    }
    case 3:
        doc.undo();
        if (model.current > 0) {
            --model.current;
            model.typingOpen = false;
        }
        break;
    case 4:
        doc.redo();
        if (model.current + 1 < model.states.size()) {
            ++model.current;
            model.typingOpen = false;
        }
        break;
    case 5:
        doc.breakTyping();
        model.typingOpen = false;
        break;
    case 6: save(doc, model, files, piece[0]); break;
    }
    checkSame(doc, model, "step");
}

// Back to the start and forward again: every state comes back, whatever was saved in between.
void undoAllThenRedoAll(hex::HexDocument& doc, Model& model)
{
    while (doc.canUndo()) {
        doc.undo();
        --model.current;
        checkSame(doc, model, "undo all");
    }
    while (doc.canRedo()) {
        doc.redo();
        ++model.current;
        checkSame(doc, model, "redo all");
    }
}

void run(const uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    Files files;
    const char* const leaves[3] = {"a.bin", "b.bin", "c.bin"};
    for (int i = 0; i < 3; ++i) files.names[i] = folder.filePath(QString::fromLatin1(leaves[i])).toStdString();
    for (const std::string& name : files.names) std::remove(name.c_str());

    Input in(data, size);
    Model model;
    model.states.push_back(in.take(600));
    writeFile(files.names[0], model.states[0]);
    files.onDisk[files.names[0]] = model.states[0];
    hex::HexDocument doc;
    doc.open(files.names[0]);
    checkSame(doc, model, "open");

    for (int n = 0; n < 48 && !in.empty(); ++n) step(in, doc, model, files);
    undoAllThenRedoAll(doc, model);
}

std::vector<Bytes> seeds()
{
    auto seed = [](const std::string& initial, std::initializer_list<uint8_t> steps) {
        std::string s{static_cast<char>(initial.size()), static_cast<char>(initial.size() >> 8)};
        s += initial;
        for (uint8_t b : steps) s += static_cast<char>(b);
        return vkt::fuzz::bytesOf(s);
    };
    const std::string firmware(300, '\x5A');
    return {
        // overwrite, save in place, undo, save, redo
        seed(firmware, {0, 10, 0, 3, 1, 2, 3, 6, 0, 0, 0, 3, 0, 0, 0, 0, 6, 0, 0, 0, 3, 4, 0, 0, 0, 0}),
        // insert, save as b, erase, save as a, undo everything
        seed(firmware, {1, 5, 0, 2, 0xAA, 0xBB, 6, 0, 0, 0, 1, 2, 20, 0, 0, 9, 6, 0, 0, 0, 0}),
        // a typing run, broken, another, undone
        seed("abcdef", {0x10, 1, 0, 0, 'x', 0x10, 2, 0, 0, 'y', 0x15, 0, 0, 0, 0, 0x10, 3, 0, 0, 'z', 3, 0, 0, 0, 0}),
        seed("", {1, 0, 0, 3, 1, 2, 3, 4, 6, 0, 0, 0, 2, 0x11, 0, 0, 0, 0, 0, 0}),
    };
}

VKT_FUZZ_TARGET("hexdoc", run, seeds);

} // namespace
