// The hex document: edits against a plain byte vector, undo and redo of each kind and typing
// runs, the unsaved state, saving in place or by rewriting (and undoing across a save), the
// rewrite's copy of every kind of piece (in the kernel and through the buffer), progress and
// cancel, saves that fail or find the file changed by another program, and offsets past 4 GiB on
// a sparse file.

#include "file_size_limit.h"
#include "special_files.h"
#include "support/Platform.h"
#include "tools/HexDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using vkt::hex::EditKind;
using vkt::hex::HexDocument;
using namespace vkt::test;
#ifdef __linux__
using vkt::test::FileSizeLimit;
#endif
using Bytes = std::vector<uint8_t>;

class HexDocumentTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

    std::string write(const char* name, const Bytes& bytes) const
    {
        QFile f(QString::fromStdString(path(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path(name);
    }

    static Bytes fileBytes(const std::string& p)
    {
        QFile f(QString::fromStdString(p));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        return Bytes(all.begin(), all.end());
    }

    static Bytes content(const HexDocument& doc)
    {
        Bytes out(doc.size());
        EXPECT_EQ(doc.read(0, out.size(), out.data()), out.size());
        return out;
    }

    static Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

    // The names in a folder: a save that failed or was cancelled leaves no file of its own.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
};

constexpr std::size_t MiB = 1u << 20;

Bytes sample(std::size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// Documents whose rewriting save must copy each kind of piece: file bytes in their places and
// shifted to offsets that fit no block or page, new bytes between them, file bytes the disk no
// longer holds after an in-place save, and bytes of a file an earlier save replaced. Each
// edits the document and the bytes the saved file must hold alike.
struct RewriteCase {
    const char* name;
    void (*edit)(HexDocument& doc, Bytes& want);
    bool filePiecesInPlace;   // some file bytes keep their offsets: the kernel can copy those
};

const RewriteCase rewriteCases[] = {
    {"one byte inserted at the start",
     [](HexDocument& doc, Bytes& want) {
         const uint8_t z = 0x5A;
         doc.insert(0, &z, 1);
         want.insert(want.begin(), z);
     },
     false},
    {"file pieces at odd offsets between new bytes",
     [](HexDocument& doc, Bytes& want) {
         doc.erase(1000, 5000);
         want.erase(want.begin() + 1000, want.begin() + 6000);
         const Bytes abc{'a', 'b', 'c'};
         doc.insert(70001, abc.data(), abc.size());
         want.insert(want.begin() + 70001, abc.begin(), abc.end());
         const Bytes block = sample(100000, 9);
         doc.overwrite(2 * MiB + 7, block.data(), block.size());
         std::copy(block.begin(), block.end(), want.begin() + 2 * MiB + 7);
         doc.erase(doc.size() - 10, 3);
         want.erase(want.end() - 10, want.end() - 7);
     },
     false},
    {"file pieces in their places around new bytes",
     [](HexDocument& doc, Bytes& want) {
         const Bytes block = sample(5000, 11);
         doc.overwrite(MiB + 3, block.data(), block.size());
         std::copy(block.begin(), block.end(), want.begin() + MiB + 3);
         doc.erase(doc.size() - 1, 1);
         want.pop_back();
     },
     true},
    {"file bytes overwritten on disk by an in-place save",
     [](HexDocument& doc, Bytes& want) {
         const Bytes block = sample(70000, 10);
         doc.overwrite(4097, block.data(), block.size());
         doc.save();
         ASSERT_TRUE(doc.lastSaveWasInPlace());
         doc.undo();
         doc.erase(doc.size() - 1, 1);
         want.pop_back();
     },
     true},
    {"file bytes of a file an earlier save replaced",
     [](HexDocument& doc, Bytes& want) {
         const uint8_t z = 0x5A;
         doc.insert(0, &z, 1);
         doc.save();
         ASSERT_FALSE(doc.lastSaveWasInPlace());
         doc.undo();
         doc.insert(doc.size() / 2, &z, 1);
         want.insert(want.begin() + static_cast<std::ptrdiff_t>(want.size() / 2), z);
     },
     true},
};

// Opens `original` afresh, makes the case's edits and saves under `target`: the saved file and
// the document hold the expected bytes, and the document is no longer modified. Returns them.
Bytes saveEdited(HexDocument& doc, const RewriteCase& c, const Bytes& original, const std::string& target,
                 const std::string& file)
{
    doc.open(file);
    Bytes want = original;
    c.edit(doc, want);
    doc.saveAs(target);
    QFile saved(QString::fromStdString(target));
    EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray all = saved.readAll();
    EXPECT_EQ(Bytes(all.begin(), all.end()), want);
    Bytes held(doc.size());
    EXPECT_EQ(doc.read(0, held.size(), held.data()), held.size());
    EXPECT_EQ(held, want);
    EXPECT_FALSE(doc.modified());
    return want;
}

// Random edits, undos, redos and saves, each checked against a byte vector with its own history.
// Saves in the middle make later undos read bytes the file on disk no longer holds.
TEST_F(HexDocumentTest, RandomEditSequencesMatchAPlainByteVector)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::string file = write("prop.bin", sample(200000, seed));
        HexDocument doc;
        doc.open(file);
        std::vector<Bytes> history{fileBytes(file)};
        std::size_t at = 0;
        auto pick = [&](uint64_t below) { return below ? static_cast<uint64_t>(rng() % below) : 0; };

        for (int step = 0; step < 400; ++step) {
            const Bytes& now = history[at];
            const int op = static_cast<int>(rng() % 10);
            if (op <= 5) {
                Bytes next = now;
                const uint64_t pos = pick(now.size() + 1);
                const Bytes data = sample(1 + pick(op == 0 ? 70000 : 40), rng());
                if (op <= 1) {
                    doc.insert(pos, data.data(), data.size());
                    next.insert(next.begin() + static_cast<std::ptrdiff_t>(pos), data.begin(), data.end());
                } else if (op <= 3) {
                    doc.overwrite(pos, data.data(), data.size());
                    next.resize(std::max<std::size_t>(next.size(), pos + data.size()));
                    std::copy(data.begin(), data.end(), next.begin() + static_cast<std::ptrdiff_t>(pos));
                } else {
                    const uint64_t len = 1 + pick(op == 4 ? 50 : 90000);
                    doc.erase(pos, len);
                    if (pos < next.size())
                        next.erase(next.begin() + static_cast<std::ptrdiff_t>(pos),
                                   next.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(next.size(), pos + len)));
                }
                if (op <= 3 || pos < now.size()) {   // an erase past the end is no step
                    history.resize(at + 1);
                    history.push_back(std::move(next));
                    ++at;
                }
            } else if (op == 6 && doc.canUndo()) {
                doc.undo();
                --at;
            } else if (op == 7 && doc.canRedo()) {
                doc.redo();
                ++at;
            } else if (op == 8) {
                doc.save();
                ASSERT_EQ(fileBytes(file), history[at]) << "step " << step;
                EXPECT_FALSE(doc.modified());
            }
            ASSERT_EQ(doc.size(), history[at].size()) << "step " << step;
            ASSERT_EQ(doc.canUndo(), at > 0);
            ASSERT_EQ(doc.canRedo(), at + 1 < history.size());
            const uint64_t from = pick(doc.size() + 1);
            Bytes part(pick(300));
            const std::size_t got = doc.read(from, part.size(), part.data());
            const Bytes& want = history[at];
            ASSERT_EQ(got, std::min<std::size_t>(part.size(), want.size() - from));
            ASSERT_TRUE(std::equal(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(got),
                                   want.begin() + static_cast<std::ptrdiff_t>(from)))
                << "step " << step;
        }
        ASSERT_EQ(content(doc), history[at]);
    }
}

TEST_F(HexDocumentTest, EachEditKindUndoesAndRedoesToTheCursorPosition)
{
    struct Case {
        const char* name;
        void (*edit)(HexDocument&);
        const char* after;
        uint64_t pos;
    } cases[] = {
        {"overwrite", [](HexDocument& d) { d.overwrite(2, reinterpret_cast<const uint8_t*>("xy"), 2); }, "01xy456789", 2},
        {"overwrite past the end", [](HexDocument& d) { d.overwrite(8, reinterpret_cast<const uint8_t*>("xyz"), 3); }, "01234567xyz", 8},
        {"insert", [](HexDocument& d) { d.insert(10, reinterpret_cast<const uint8_t*>("ab"), 2); }, "0123456789ab", 10},
        {"insert at start", [](HexDocument& d) { d.insert(0, reinterpret_cast<const uint8_t*>("ab"), 2); }, "ab0123456789", 0},
        {"delete", [](HexDocument& d) { d.erase(3, 4); }, "012789", 3},
        {"delete past the end", [](HexDocument& d) { d.erase(7, 100); }, "0123456", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexDocument doc;
        doc.open(write("ten.bin", text("0123456789")));
        EXPECT_FALSE(doc.canUndo());
        c.edit(doc);
        EXPECT_EQ(content(doc), text(c.after));
        EXPECT_TRUE(doc.modified());
        EXPECT_EQ(doc.undo(), c.pos);
        EXPECT_EQ(content(doc), text("0123456789"));
        EXPECT_FALSE(doc.modified());
        EXPECT_EQ(doc.redo(), c.pos);
        EXPECT_EQ(content(doc), text(c.after));
        EXPECT_TRUE(doc.modified());
    }
}

TEST_F(HexDocumentTest, TypingRunsMergeIntoOneStepUntilBrokenOrSaved)
{
    HexDocument doc;
    doc.open(write("ten.bin", text("0123456789")));
    auto type = [&doc](uint64_t pos, char c) {
        doc.overwrite(pos, reinterpret_cast<const uint8_t*>(&c), 1, EditKind::Typing);
    };
    type(0, 'a');   // first nibble, then the second on the same byte, then the next bytes
    type(0, 'b');
    type(1, 'c');
    type(2, 'd');
    type(7, 'z');   // elsewhere: a new step
    EXPECT_EQ(content(doc), text("bcd3456z89"));
    doc.undo();
    EXPECT_EQ(content(doc), text("bcd3456789"));
    doc.undo();
    EXPECT_EQ(content(doc), text("0123456789"));
    EXPECT_FALSE(doc.canUndo());

    doc.redo();
    doc.save();
    type(3, 'e');   // continues the run on screen, but the saved state must stay reachable
    doc.undo();
    EXPECT_EQ(content(doc), text("bcd3456789"));
    EXPECT_FALSE(doc.modified());

    type(3, 'e');
    doc.breakTyping();
    type(4, 'f');
    doc.undo();
    EXPECT_EQ(content(doc), text("bcde456789"));
}

TEST_F(HexDocumentTest, ModifiedFollowsTheUndoPositionAgainstTheLastSave)
{
    HexDocument doc;
    const std::string file = write("ten.bin", text("0123456789"));
    doc.open(file);
    const uint8_t x = 'x';
    doc.overwrite(0, &x, 1);
    doc.overwrite(1, &x, 1);
    doc.save();
    EXPECT_FALSE(doc.modified());
    doc.undo();
    EXPECT_TRUE(doc.modified());
    doc.redo();
    EXPECT_FALSE(doc.modified());
    doc.undo();
    doc.overwrite(5, &x, 1);   // the saved state is off the history now
    EXPECT_TRUE(doc.modified());
    doc.undo();
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(fileBytes(file), text("xx23456789"));
}

TEST_F(HexDocumentTest, SameLengthEditsSaveInPlaceOthersRewriteTheFile)
{
    const std::string file = write("ten.bin", text("0123456789"));
    auto inode = [&file] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto original = inode();
    // Given to another owner (where the test may), whom a rewrite must leave the file to.
    const bool givenToNobody = giveAway(QString::fromStdString(file), 0604);
    HexDocument doc;
    doc.open(file);
    const uint8_t x = 'x';
    doc.overwrite(4, &x, 1);
    doc.save();
    EXPECT_TRUE(doc.lastSaveWasInPlace());
    EXPECT_EQ(inode(), original);
    EXPECT_EQ(fileBytes(file), text("0123x56789"));

    // Back to the bytes of the first opening: the file no longer holds them, so they are written.
    doc.undo();
    doc.save();
    EXPECT_TRUE(doc.lastSaveWasInPlace());
    EXPECT_EQ(fileBytes(file), text("0123456789"));

    doc.insert(0, &x, 1);
    doc.save();
    EXPECT_FALSE(doc.lastSaveWasInPlace());
    EXPECT_EQ(fileBytes(file), text("x0123456789"));
    EXPECT_EQ(doc.pieceCount(), 1u);   // the saved file is the new original
    if (givenToNobody) {
        EXPECT_EQ(ownerAndMode(QString::fromStdString(file)), givenAway(0604)) << "the rewrite kept owner and mode";
    }

    // A deletion and its insertion back: same length, but the bytes moved, so it is rewritten.
    doc.erase(0, 1);
    doc.insert(10, &x, 1);
    doc.save();
    EXPECT_FALSE(doc.lastSaveWasInPlace());
    EXPECT_EQ(fileBytes(file), text("0123456789x"));

    // Undo across the rewrites still reads the bytes of the replaced files.
    while (doc.canUndo())
        doc.undo();
    EXPECT_EQ(content(doc), text("0123456789"));
    doc.save();
    EXPECT_EQ(fileBytes(file), text("0123456789"));

    // Once the document lets the replaced files go, nothing but the file is left in the folder
    // (on Windows they stepped aside under other names to make way).
    doc.open(write("other.bin", text("a")));
    EXPECT_EQ(entries(dir.path()), (QStringList{"other.bin", "ten.bin"}));
}

TEST_F(HexDocumentTest, SaveAsWritesTheNewFileAndTakesItsName)
{
    const std::string file = write("ten.bin", text("0123456789"));
    HexDocument doc;
    doc.open(file);
    const uint8_t x = 'x';
    doc.overwrite(0, &x, 1);
    doc.saveAs(path("copy.bin"));
    EXPECT_EQ(doc.fileName(), path("copy.bin"));
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(fileBytes(path("copy.bin")), text("x123456789"));
    EXPECT_EQ(fileBytes(file), text("0123456789"));
    doc.overwrite(1, &x, 1);
    doc.save();
    EXPECT_EQ(fileBytes(path("copy.bin")), text("xx23456789"));
    EXPECT_EQ(fileBytes(file), text("0123456789"));
}

// Each kind of piece, saved under a new name in the same folder: file bytes still on disk and in
// their places are copied by the kernel where the system can, and the rest is written.
TEST_F(HexDocumentTest, ARewriteCopiesEveryKindOfPieceByteForByte)
{
    const Bytes original = sample(3 * MiB + 123, 42);
    for (const RewriteCase& c : rewriteCases) {
        SCOPED_TRACE(c.name);
        HexDocument doc;
        const Bytes want = saveEdited(doc, c, original, path("saved.bin"), write("orig.bin", original));
#ifdef __linux__
        if (c.filePiecesInPlace) {
            EXPECT_GT(doc.lastSaveCopiedInKernel(), 0u);
        }
        EXPECT_LT(doc.lastSaveCopiedInKernel(), want.size());   // some bytes were new or moved
#endif
    }
}

// Where the kernel will not copy from file to file (here: to another file system), the same
// documents are saved through the buffer alone.
TEST_F(HexDocumentTest, ARewriteToAnotherFileSystemWritesEveryPieceThroughTheBuffer)
{
    const QString shm = QStringLiteral("/dev/shm");
    struct stat here {}, there {};
    const bool elsewhere = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() &&
                           ::stat(dir.path().toLocal8Bit().constData(), &here) == 0 &&
                           ::stat(shm.toLocal8Bit().constData(), &there) == 0 && here.st_dev != there.st_dev;
    if (!elsewhere)
        GTEST_SKIP() << "no other file system to save to";
    QTemporaryDir other(shm + QStringLiteral("/hexXXXXXX"));
    ASSERT_TRUE(other.isValid());
    const std::string target = other.filePath(QStringLiteral("saved.bin")).toStdString();

    const Bytes original = sample(3 * MiB + 123, 43);
    for (const RewriteCase& c : rewriteCases) {
        SCOPED_TRACE(c.name);
        HexDocument doc;
        saveEdited(doc, c, original, target, write("orig.bin", original));
        EXPECT_EQ(doc.lastSaveCopiedInKernel(), 0u);
    }
}

// The file shrank on disk while it was open (another program cut it): the view shows zeros past
// its new end, but a save must fail rather than write those zeros as the file's bytes, and must
// leave the file and the document as they were. Under its own name the change is seen before
// anything is read; copied to another name, the copy finds the bytes missing.
TEST_F(HexDocumentTest, ASaveFailsWhenTheFileNoLongerGivesItsBytes)
{
    const Bytes original = sample(3 * MiB + 123, 46);
    const char* const missing = "Cannot read file";
    const char* const changed = "was changed by another program since it was opened";
    struct Case {
        const char* name;
        bool inPlace;
        void (*edit)(HexDocument& doc);
        const char* error;
    } cases[] = {
        {"rewritten: a byte inserted at the start", false, [](HexDocument& d) { const uint8_t z = 1; d.insert(0, &z, 1); }, missing},
        {"rewritten: one byte changed, the rest copied", false, [](HexDocument& d) { const uint8_t z = 1; d.overwrite(5, &z, 1); }, missing},
        {"in place: a byte changed past the new end", true, [](HexDocument& d) { const uint8_t z = 1; d.overwrite(2 * MiB, &z, 1); }, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write("orig.bin", original);
        HexDocument doc;
        doc.open(file);
        c.edit(doc);
        const uint64_t size = doc.size();
        ASSERT_TRUE(QFile::resize(QString::fromStdString(file), MiB));
        const Bytes shrunk = fileBytes(file);
        try {
            if (c.inPlace)
                doc.save();
            else
                doc.saveAs(path("saved.bin"));
            ADD_FAILURE() << "the save went through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(fileBytes(file), shrunk);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path("saved.bin"))));
        EXPECT_TRUE(doc.modified());
        EXPECT_EQ(doc.size(), size);
    }
}

// Another program changed the file while the document had it open. Whichever way, a save writes
// nothing anywhere (no file made anew, none patched), says so, and the document keeps its edits.
// Where the opened file itself still holds its bytes (moved away, replaced, removed), Save as
// writes exactly what the document shows, from the file it opened.
TEST_F(HexDocumentTest, ASaveRefusesAFileAnotherProgramChanged)
{
    const Bytes original = sample(96, 50);
    const Bytes other = sample(96, 51);
    struct Change {
        const char* name;
        void (*apply)(const QString& file, const Bytes& other);
        bool openedBytesKept;
    } changes[] = {
        {"moved away", [](const QString& f, const Bytes&) { ASSERT_TRUE(QFile::rename(f, f + ".moved")); }, true},
        {"replaced by a file renamed into its place",
         [](const QString& f, const Bytes& b) {
             QFile next(f + ".new");
             ASSERT_TRUE(next.open(QIODevice::WriteOnly));
             next.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
             next.close();
             ASSERT_TRUE(vkt::test::renameOver(f + ".new", f));
         },
         true},
        {"rewritten in place, same size",
         [](const QString& f, const Bytes& b) {
             QFile same(f);
             ASSERT_TRUE(same.open(QIODevice::ReadWrite));
             same.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
             // The clock a file's time comes from moves in steps of milliseconds: a rewrite as
             // quick as this one may share the old time. Another program's later write would not.
             ASSERT_TRUE(same.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
         },
         false},
        {"cut and written anew",
         [](const QString& f, const Bytes& b) {
             QFile cut(f);
             ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
             cut.write(reinterpret_cast<const char*>(b.data()), 50);
         },
         false},
        {"removed", [](const QString& f, const Bytes&) { ASSERT_TRUE(QFile::remove(f)); }, true},
    };
    struct Edit {
        const char* name;
        void (*apply)(HexDocument& doc, Bytes& want);
    } edits[] = {
        {"a byte typed at 0x30: saved in place",
         [](HexDocument& d, Bytes& want) {
             const uint8_t z = 0x5A;
             d.overwrite(0x30, &z, 1);
             want[0x30] = z;
         }},
        {"a byte inserted: the file rewritten",
         [](HexDocument& d, Bytes& want) {
             const uint8_t z = 0x5A;
             d.insert(0x30, &z, 1);
             want.insert(want.begin() + 0x30, z);
         }},
    };
    // Every file of the folder with its bytes.
    auto folderNow = [this] {
        std::map<QString, Bytes> files;
        for (const QString& name : entries(dir.path()))
            files[name] = fileBytes(dir.filePath(name).toStdString());
        return files;
    };
    for (const Change& change : changes) {
        // Wine keeps a file deleted while open under its name and does not say it is going
        // (Windows either lets the name go at once or refuses to open it).
        if (vkt::test::underWine() && std::string(change.name) == "removed")
            continue;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(change.name) + ", " + edit.name);
            for (const QString& name : entries(dir.path()))
                ASSERT_TRUE(QFile::remove(dir.filePath(name)));
            const std::string file = write("data.bin", original);
            HexDocument doc;
            doc.open(file);
            Bytes want = original;
            edit.apply(doc, want);
            change.apply(QString::fromStdString(file), other);
            const auto before = folderNow();
            try {
                doc.save();
                ADD_FAILURE() << "the save went through";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), file + " was changed by another program since it was opened");
            }
            EXPECT_EQ(folderNow(), before);
            EXPECT_TRUE(doc.modified());
            EXPECT_EQ(doc.fileName(), file);
            EXPECT_EQ(doc.byteAt(0x30), 0x5A);
            if (!change.openedBytesKept)
                continue;
            EXPECT_EQ(content(doc), want);
            doc.saveAs(path("saved.bin"));
            EXPECT_EQ(fileBytes(path("saved.bin")), want);
            EXPECT_FALSE(doc.modified());
        }
    }
}

// Progress comes all through the copy, through the new bytes as well as the file's, and ends at
// the size; cancelling at any report leaves no file and the document as it was.
TEST_F(HexDocumentTest, ARewriteReportsProgressAndCancelsAtAnyReport)
{
    const Bytes original = sample(9 * MiB, 44);
    const Bytes added = sample(20 * MiB, 45);
    Bytes want = original;
    want.insert(want.begin() + 1000, added.begin(), added.end());
    auto edited = [&] {
        auto doc = std::make_unique<HexDocument>();
        doc->open(write("orig.bin", original));
        doc->insert(1000, added.data(), added.size());
        return doc;
    };

    std::vector<uint64_t> reports;
    {
        auto doc = edited();
        doc->saveAs(path("saved.bin"), [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(total, want.size());
            reports.push_back(done);
            return true;
        });
        EXPECT_EQ(fileBytes(path("saved.bin")), want);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), want.size());
    uint64_t before = 0;
    for (uint64_t done : reports) {
        EXPECT_GT(done, before);
        EXPECT_LE(done - before, 10 * MiB) << "no report for half of the new bytes";
        before = done;
    }

    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("saved.bin"))));
    const QStringList files = entries(dir.path());
    for (std::size_t stopAt = 0; stopAt < reports.size(); ++stopAt) {
        SCOPED_TRACE(stopAt);
        auto doc = edited();
        std::size_t calls = 0;
        EXPECT_THROW(doc->saveAs(path("saved.bin"), [&](uint64_t, uint64_t) { return calls++ < stopAt; }),
                     vkt::hex::Cancelled);
        EXPECT_EQ(calls, stopAt + 1);
        EXPECT_EQ(entries(dir.path()), files);
        EXPECT_EQ(doc->fileName(), path("orig.bin"));
        EXPECT_TRUE(doc->modified());
        EXPECT_EQ(content(*doc), want);
    }
}

#ifdef __linux__
// A file size limit makes writes past it fail as a full disk would: from inside the kernel copy
// (after a part of it went through) or from the buffer's writes of a rewrite, or from the second
// of two ranges an in-place save writes, whose first range is then put back as it was.
TEST_F(HexDocumentTest, ASaveThatRunsOutOfRoomLeavesTheFileAndTheDocumentAsTheyWere)
{
    const Bytes original = sample(3 * MiB, 46);
    const Bytes fill = sample(2 * MiB, 47);
    struct Case {
        const char* name;
        void (*edit)(HexDocument& doc, Bytes& want, const Bytes& fill);
        bool inPlace;
    } cases[] = {
        {"in the kernel copy, after a part of it",
         [](HexDocument& doc, Bytes& want, const Bytes&) {
             doc.erase(doc.size() - 1, 1);   // a size change: the file is rewritten, all by the kernel
             want.pop_back();
         },
         false},
        {"in the buffer's writes",
         [](HexDocument& doc, Bytes& want, const Bytes& bytes) {
             doc.erase(0, doc.size());
             doc.insert(0, bytes.data(), bytes.size());
             want = bytes;
         },
         false},
        {"in place, at the second range",
         [](HexDocument& doc, Bytes& want, const Bytes& bytes) {
             for (const std::size_t at : {std::size_t{100}, 2 * MiB}) {
                 doc.overwrite(at, bytes.data(), 1000);
                 std::copy_n(bytes.begin(), 1000, want.begin() + static_cast<std::ptrdiff_t>(at));
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write("orig.bin", original);
        HexDocument doc;
        doc.open(file);
        Bytes want = original;
        c.edit(doc, want, fill);
        const QStringList files = entries(dir.path());
        {
            FileSizeLimit limit(1 * MiB + 5);
            ASSERT_TRUE(limit.ok());
            try {
                doc.save();
                FAIL() << "the save succeeded";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(file), std::string::npos) << what;
                EXPECT_NE(what.find(std::strerror(EFBIG)), std::string::npos) << what;
                if (c.inPlace) {
                    EXPECT_NE(what.find("The file was left as it was."), std::string::npos) << what;
                }
            }
        }
        EXPECT_EQ(fileBytes(file), original);
        EXPECT_EQ(entries(dir.path()), files);
        EXPECT_TRUE(doc.modified());
        EXPECT_EQ(content(doc), want);

        // With room again the same document saves, the same way.
        doc.save();
        EXPECT_EQ(doc.lastSaveWasInPlace(), c.inPlace);
        EXPECT_EQ(fileBytes(file), want);
        EXPECT_FALSE(doc.modified());
    }
}
#endif

TEST_F(HexDocumentTest, AFailedSaveLeavesTheFileAndTheDocumentAsTheyWere)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const std::string file = write("sub/ten.bin", text("0123456789"));
    HexDocument doc;
    doc.open(file);
    const uint8_t x = 'x';
    doc.insert(0, &x, 1);

    // The folder is gone from under the file name (its bytes live on, moved): the rewrite
    // cannot create its file beside it.
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("sub"), QStringLiteral("moved")));
    try {
        doc.save();
        FAIL() << "the save succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(doc.fileName(), file);
    EXPECT_EQ(content(doc), text("x0123456789"));
    EXPECT_EQ(fileBytes(path("moved/ten.bin")), text("0123456789"));

    EXPECT_THROW(doc.saveAs(path("missing/other.bin")), std::runtime_error);
    EXPECT_EQ(doc.fileName(), file);
    EXPECT_TRUE(doc.modified());

    HexDocument empty;
    try {
        empty.save();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Filename specified");
    }
    EXPECT_THROW(doc.open(path("missing.bin")), std::runtime_error);
    EXPECT_EQ(content(doc), text("x0123456789"));   // a failed open keeps the document
}

TEST_F(HexDocumentTest, OffsetsPastFourGiBOnASparseFile)
{
    constexpr uint64_t Size = (uint64_t{5} << 30) + 7;
    constexpr uint64_t High = (uint64_t{1} << 32) + 0x1234;
    const std::string file = path("sparse.bin");
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(static_cast<qint64>(Size)));
        ASSERT_TRUE(f.seek(static_cast<qint64>(High)));
        f.write("HIGH", 4);
    }
    HexDocument doc;
    doc.open(file);
    EXPECT_EQ(doc.size(), Size);
    uint8_t got[6] = {};
    EXPECT_EQ(doc.read(High - 1, 6, got), 6u);
    EXPECT_EQ(Bytes(got, got + 6), (Bytes{0, 'H', 'I', 'G', 'H', 0}));
    EXPECT_EQ(doc.read(Size - 2, 6, got), 2u);

    const uint8_t ab[2] = {0xAB, 0xCD};
    doc.overwrite(Size - 2, ab, 2);
    doc.overwrite(High + 1, ab, 1);
    EXPECT_EQ(doc.byteAt(High + 1), 0xAB);
    doc.save();
    EXPECT_TRUE(doc.lastSaveWasInPlace());
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(static_cast<uint64_t>(f.size()), Size);
    ASSERT_TRUE(f.seek(static_cast<qint64>(High)));
    EXPECT_EQ(f.read(4), QByteArray("H\xABGH"));
    ASSERT_TRUE(f.seek(static_cast<qint64>(Size - 2)));
    EXPECT_EQ(f.read(2), QByteArray("\xAB\xCD"));

    doc.erase(High, 1);
    EXPECT_EQ(doc.size(), Size - 1);
    EXPECT_EQ(doc.byteAt(High), 0xAB);
    EXPECT_EQ(doc.byteAt(Size - 3), 0xAB);
}

} // namespace
