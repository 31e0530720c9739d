#pragma once
// Gives a small file new content, whole, in the safest way the folder and the file allow:
//  - an existing path that is no regular file (a device, a FIFO, a folder, a socket) is never
//    written; a symbolic link is followed and its target written;
//  - where the folder takes a new file, the content goes into one beside the target, which gets
//    the old file's owner, group and mode, is synced and renamed over the target;
//  - else (a folder the user may not write, the old owner that the process may not give) the
//    file is written in place and synced; on any failure its old bytes are put back.
// Success is reported only after the content is on the disk.

#include <string>
#include <string_view>

namespace vkt {

struct ReplaceResult {
    bool ok = false;
    bool inPlace = false;     // written into the old file, not renamed over it
    std::string reason;       // the system's reason when not ok
};

ReplaceResult replaceFileContent(const std::string& path, std::string_view content);

// For tests: while one lives, every folder refuses new files, so a replace takes the in-place
// way (and an OutputFile cannot be opened). Root passes every permission check, so a read-only
// folder alone does not show that way.
class RefuseFilesBeside {
public:
    RefuseFilesBeside();
    ~RefuseFilesBeside();
    RefuseFilesBeside(const RefuseFilesBeside&) = delete;
    RefuseFilesBeside& operator=(const RefuseFilesBeside&) = delete;
};

// Whether a RefuseFilesBeside lives.
bool filesBesideRefused();

} // namespace vkt
