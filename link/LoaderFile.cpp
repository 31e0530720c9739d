/*
 * Prepares a loader upload and waits for its output to drain. The file is read before anything
 * else happens, so one that cannot be opened leaves the line's input and the progress bar as they
 * were.
 */
#include "link/LoaderFile.h"

#include <fstream>
#include <iterator>

namespace vkt {

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string loaderPath(const std::string& folder, const char* name) { return folder + "/" + name; }

std::optional<std::string> openLoader(LinkSession& s, const std::string& path, const char* failText)
{
    std::optional<std::string> data = readWholeFile(path);
    if (!data) {
        s.host.messageBox(ApplicationTitle, failText);
        return std::nullopt;
    }
    s.line.purgeRead();
    s.host.showProgress();
    s.host.setProgressMax(static_cast<int64_t>(data->size()));
    s.host.log(s.msg[msg::Sending]);
    s.host.log(formatCount(s.msg[msg::LdrLen], static_cast<long long>(data->size())));
    return data;
}

bool waitForEmptyQueue(LinkSession& s)
{
    // The deadline is set once, so a slowly draining queue gets AckWaitMs in all, not for each
    // byte. An empty queue returns true without asking mustStop.
    const int64_t deadline = s.line.ticks() + AckWaitMs;
    while (s.line.bytesQueued() > 0) {
        if (s.line.ticks() >= deadline || s.check.mustStop())
            return false;
        s.line.pause(1);
    }
    return true;
}

} // namespace vkt
