#pragma once
// An output written whole or not at all: the bytes go into a new file beside the target (same
// folder), and only commit() puts it under the target's name. Until then the old file under that
// name stays as it was, whatever happens to the writes: a full disk, a stop, a crash.
//
// There is no way in place: a stream whose end is not known cannot put the old bytes back, so a
// target whose folder takes no new file (no write right, a read-only file system) is refused by
// open() with the system's reason. An existing target that is a symbolic link to a regular file
// keeps its link: the new file goes beside the file the link leads to and replaces that one.
//
// Every write is checked; the first failure sticks and its reason is kept. The new file is on the
// disk before it takes the name, with the old file's owner (where the process may give it) and
// mode.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

namespace vkt {

class OutputFile {
public:
    explicit OutputFile(QString target);
    ~OutputFile();                      // discards the new file unless committed or kept
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses a target that exists and is not a regular file, or a read-only one, then creates the
    // new file beside it. False and errorString() when it cannot.
    bool open();
    // Refuses too a target that is the same file as one of `inputs` (by identity, not spelling).
    bool open(const QStringList& inputs);

    // Checked; the first failure sticks (later writes do nothing and return false).
    bool write(std::span<const uint8_t> bytes);
    bool write(const QByteArray& bytes);

    // Flush, sync to disk, give it the old file's owner and mode, rename over the target. False
    // (and the target untouched, the new file removed) on any failure.
    bool commit();
    // For a failed or stopped transfer: flush, sync and rename the new file to `target + ".partial"`
    // (replacing an older .partial); returns that path, or nothing when it could not (the new file
    // is then removed).
    std::optional<QString> keepAsPartial();
    // Removes the new file; the target stays as it was.
    void discard();

    QString errorString() const;        // the system's reason of the first failure
    const QString& target() const;
    bool failed() const { return !error_.isEmpty(); }
    qint64 bytesWritten() const { return written_; }
    // The new file while it is being written; empty before open() and after the end.
    QString newFileName() const;

    // The new file itself, open for reading and writing and unbuffered, for a writer that goes
    // back to patch what it wrote (a header filled in at the end). Such a writer uses it alone,
    // not write(), checks its own writes and says a failure with failWith() (or discards).
    QFile& file() { return file_; }
    // Records the failure (the first one sticks); always false.
    bool failWith(const QString& reason) { return fail(reason); }

private:
    bool fail(const QString& reason);
    bool finishWriting();               // flush and sync, keeping the first failure
    void removeNewFile();

    QString target_;
    QString destination_;               // the file the rename replaces: the target, or its link's target
    QFile file_;
    QString error_;
    qint64 written_ = 0;
    bool open_ = false;
};

} // namespace vkt
