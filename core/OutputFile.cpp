/*
 * Writes an output under a random name in the destination's folder, then moves it over the
 * destination with a rename. The calls run open(), then write() as often as needed, then commit(),
 * keepAsPartial() or discard(); the destructor discards what none of them ended. open_ says that a
 * new file exists which this object must still rename or remove. error_ holds the first failure,
 * after which write() and finishWriting() refuse.
 */
#include "core/OutputFile.h"

#include "core/FileGuard.h"
#include "core/FileReplace.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vkt {

namespace {

#ifndef _WIN32
QString systemReason(int error)
{
    return qt_error_string(error);
}
#endif

QString accessDenied()
{
#ifdef _WIN32
    return qt_error_string(ERROR_ACCESS_DENIED);
#else
    return systemReason(EACCES);
#endif
}

// Gives `from` the name `to`, replacing the file there; the system's reason when it cannot.
std::optional<QString> renameOver(const QString& from, const QString& to)
{
#ifdef _WIN32
    // The call takes wide, zero-terminated paths; the two strings keep them alive until it
    // returns.
    const std::wstring a = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring b = QDir::toNativeSeparators(to).toStdWString();
    if (!::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return qt_error_string(static_cast<int>(::GetLastError()));
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return systemReason(errno);
    // The new name must last too.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without this sync a power cut could undo the rename although the file's content is on the
    // disk. A folder that cannot be opened is passed over, since the rename itself has already
    // succeeded.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#endif
    return std::nullopt;
}

} // namespace

OutputFile::OutputFile(QString target) : target_(std::move(target)) {}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open()
{
    return open(QStringList());
}

bool OutputFile::open(const QStringList& inputs)
{
    // A second call while the new file is open counts as a failure of the output, so later writes
    // and the commit refuse as well.
    if (open_ || file_.isOpen())
        return fail(QStringLiteral("The output is already open"));
    if (target_.isEmpty())
        return fail(QStringLiteral("No file name"));
    if (const auto refusal = outputRefusal(target_, inputs))
        return fail(*refusal);

    destination_ = target_;
    const QFileInfo info(target_);
    if (info.exists()) {
        // A link stays a link: its file gets the new content.
        if (info.isSymLink())
            destination_ = info.canonicalFilePath();
        // A rename would replace a file that its owner made read-only.
        if (!QFileInfo(destination_).isWritable())
            return fail(accessDenied());
    }

    if (filesBesideRefused())
        return fail(accessDenied());
    const QFileInfo dest(destination_);
    // The folder of the destination, not of a link to it: a rename replaces a file in one step
    // only within one file system.
    const QDir folder = dest.dir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.new")
                                 .arg(dest.fileName())
                                 .arg(QRandomGenerator::global()->bounded(1000000000u));
        file_.setFileName(folder.filePath(name));
        // NewOnly makes the open fail when the name is taken, so no existing file is overwritten.
        // For "dump.bin" and the number 42 the name is ".dump.bin.42.new".
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            open_ = true;
            // Drops the reason of an earlier failed open(), which would otherwise make every write
            // refuse.
            error_.clear();
            return true;
        }
        // exists() follows links, so a link that leads nowhere needs its own test to count as a
        // taken name.
        const QFileInfo taken(file_.fileName());
        if (!taken.exists() && !taken.isSymLink())
            break;   // not a clash of names: the folder takes no new file
    }
    const QString reason = file_.errorString();
    file_.setFileName(QString());
    return fail(reason);
}

// An empty span succeeds without touching the file. bytesWritten() also counts the part of a
// failed call that did get through.
bool OutputFile::write(std::span<const uint8_t> bytes)
{
    if (!open_ || failed())
        return false;
#ifdef _WIN32
    // A write that stops short is tried again: the next one says why.
    while (!bytes.empty()) {
        const qint64 n = file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        if (n <= 0)
            return fail(file_.errorString());
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        written_ += n;
    }
#else
    // Straight to the descriptor: the system's own reason, and nothing held back in a buffer.
    while (!bytes.empty()) {
        // May take fewer bytes than offered: if 4096 of 10000 go out, the loop offers the
        // remaining 5904.
        const ssize_t n = ::write(file_.handle(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure, since trying again could loop for ever.
        if (n <= 0)
            return fail(n < 0 ? systemReason(errno) : QStringLiteral("The system wrote nothing"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        written_ += n;
    }
#endif
    return true;
}

bool OutputFile::write(const QByteArray& bytes)
{
    return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
}

// Leaves the file open, because commit() still needs the descriptor to set mode and owner.
bool OutputFile::finishWriting()
{
    if (!open_ || failed())
        return false;
    if (const auto why = syncToDisk(file_))
        return fail(*why);
    return true;
}

bool OutputFile::commit()
{
    if (!finishWriting()) {
        removeNewFile();
        return false;
    }
    // The old file's mode first, then its owner: a change of owner clears the set-id bits, which
    // keepOwner gives back.
#ifndef _WIN32
    struct stat old{};
    // With no regular file at the destination there is nothing to copy, and the new file keeps the
    // mode it was created with.
    if (::stat(QFile::encodeName(destination_).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The mask drops the file type and keeps permissions, set-id and sticky bits: 0100644
        // becomes 0644.
        if (::fchmod(file_.handle(), old.st_mode & 07777) != 0) {
            fail(systemReason(errno));
            removeNewFile();
            return false;
        }
        keepOwner(file_, destination_);
    }
#endif
    // The name is saved for the rename and for the removal if that fails. The file is closed first
    // because Windows does not normally rename a file that is open this way.
    const QString name = file_.fileName();
    file_.close();
    if (const auto why = renameOver(name, destination_)) {
        fail(*why);
        QFile::remove(name);
        open_ = false;
        return false;
    }
    file_.setFileName(QString());
    open_ = false;
    return true;
}

// Unlike commit(), this does not copy the old file's mode and owner. The path is built from
// target_, so for a linked target it lies beside the link, not beside the file the link leads to.
std::optional<QString> OutputFile::keepAsPartial()
{
    if (!open_)
        return std::nullopt;
    // After a failed write the new file may lack bytes that were taken as written: not kept.
    const QString partial = target_ + QStringLiteral(".partial");
    if (!finishWriting()) {
        removeNewFile();
        return std::nullopt;
    }
    if (const auto refusal = outputRefusal(partial)) {
        fail(*refusal);
        removeNewFile();
        return std::nullopt;
    }
    const QString name = file_.fileName();
    file_.close();
    // From here on the object no longer owns the file, so neither discard() nor the destructor can
    // remove a kept partial.
    file_.setFileName(QString());
    open_ = false;
    if (const auto why = renameOver(name, partial)) {
        fail(*why);
        QFile::remove(name);
        return std::nullopt;
    }
    return partial;
}

// Does nothing after a commit or a kept partial, which lets the destructor call it in every case.
void OutputFile::discard()
{
    if (open_)
        removeNewFile();
}

void OutputFile::removeNewFile()
{
    // Taken before the name is cleared below. It is empty when commit() is called without an open
    // file, and then nothing is removed.
    const QString name = file_.fileName();
    file_.close();
    if (!name.isEmpty())
        QFile::remove(name);
    file_.setFileName(QString());
    open_ = false;
}

// Returns false so that callers can record and leave in one statement. The reason must not be
// empty, because failed() tests the text itself.
bool OutputFile::fail(const QString& reason)
{
    if (error_.isEmpty())
        error_ = reason;
    return false;
}

QString OutputFile::errorString() const
{
    return error_;
}

const QString& OutputFile::target() const
{
    return target_;
}

QString OutputFile::newFileName() const
{
    return open_ ? file_.fileName() : QString();
}

} // namespace vkt
