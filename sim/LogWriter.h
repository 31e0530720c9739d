#pragma once
// vktsim's byte log, written by a thread of its own: the thread that answers the program only
// hands entries over and never waits for the file or formats a line. A log written on the
// answering thread made the receiver late on a busy machine, and the program then sent its
// fillers into the next block.

#include "sim/Trace.h"

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vkt::sim {

class LogWriter {
public:
    // Writes to `out`, which must outlive the writer.
    explicit LogWriter(std::ostream& out);
    // Writes what is still queued, flushes, and ends the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queued; the line and the entries come out in the order they were handed over.
    void line(std::string text);
    void entry(const TraceEntry& e);

private:
    using Item = std::variant<std::string, TraceEntry>;
    void push(Item item);
    void run();

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> queue_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace vkt::sim
