#pragma once
// The checks every file tool makes before it reads or writes a file, on every platform:
//
//   FileIdentity     the file itself (device and inode, or volume and file index), with its size
//                    and modification time, so a change of the file can be told
//   fileStatus       what a path names now: nothing, a regular file, a folder, or something else
//   inputRefusal     an input that is no regular file: a FIFO would block the read forever, a
//                    device has no end
//   outputRefusal    an output that exists and is not a regular file (written beside and renamed,
//                    it would replace a device node), or that is the same file as an input, by
//                    identity, not by the spelling of the path: links and "./" count
//   syncToDisk       the written bytes on the disk, before a tool reports success
//   keepOwner        a file written beside the old one takes the old one's owner where allowed
//
// Refusals are sentences without the final stop, for the tools to put behind their own words.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

class QFileDevice;

namespace vkt {

struct FileIdentity {
    uint64_t device = 0;    // the device, or the volume's serial number
    uint64_t index = 0;     // the inode, or the file index within the volume
    int64_t size = 0;
    int64_t modified = 0;   // in nanoseconds (100 ns steps on Windows)

    bool sameFile(const FileIdentity& other) const { return device == other.device && index == other.index; }
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Missing, Regular, Directory, Special };

struct FileStatus {
    FileKind kind = FileKind::Missing;
    FileIdentity identity;   // when the path names something
};

// Follows symbolic links. A path that cannot be looked at counts as missing: opening it then
// fails with the system's reason.
FileStatus fileStatus(const QString& path);

// The identity of an open file; nothing when the system cannot say.
std::optional<FileIdentity> openFileIdentity(const QFileDevice& file);

inline const QString NotRegularInput = QStringLiteral("It is not a regular file");
inline const QString NotRegularOutput = QStringLiteral("It exists and is not a regular file");
inline const QString SameFileAsInput = QStringLiteral("The output file is the same file as the input");

// Why `path` must not be read; nothing when it may be (a missing file is left to the open).
std::optional<QString> inputRefusal(const QString& path);

// Why `output` must not be written while `inputs` are read; nothing when it may be.
std::optional<QString> outputRefusal(const QString& output, const QStringList& inputs = {});

// Flushes the file's buffer and has the system put its bytes on the disk; the system's reason
// when it cannot.
std::optional<QString> syncToDisk(QFileDevice& file);

// Gives the new file `replacement`, about to take the name `oldPath`, the owner and group of
// the file now under that name, where the process may (an administrator may; others keep their
// own), and then its whole mode again, which the change of owner cuts short. Nothing to do on
// Windows, where a new file takes the folder's rights.
void keepOwner(QFileDevice& replacement, const QString& oldPath);

// Opens `file` (named already) for reading, unbuffered. On Windows the file may then still be
// renamed or deleted by name while it is open, as on POSIX systems: a document that keeps the
// file open for its undo steps does not stop a save from putting a new file in its place. False
// with the system's reason in `file`'s error string.
bool openForReadingSharingDeletion(QFile& file);

#ifdef _WIN32
// For a replacement on Windows, which renames no file over one that is open: moves the file
// `path` to a free name beside it ("<name>.replaced-" and a random number) and returns that name, or
// nothing with the system's reason in `reason` (a file another program holds open without
// sharing deletion cannot move).
std::optional<QString> moveAside(const QString& path, QString& reason);

// Gives `aside` its old name `path` again; false when the system refuses.
bool moveBack(const QString& aside, const QString& path);
#endif

// A path kept as a std::string: the system's own bytes for the name on POSIX systems, UTF-8 on
// Windows, whose file names are UTF-16 text (the ANSI code page would turn a character it lacks
// into a look-alike, which can name another file).
QString pathFromStd(const std::string& path);
std::string pathToStd(const QString& path);

} // namespace vkt
