#include "sim/LogWriter.h"

namespace vkt::sim {

LogWriter::LogWriter(std::ostream& out) : out_(out), thread_([this] { run(); })
{
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::line(std::string text)
{
    push(std::move(text));
}

void LogWriter::entry(const TraceEntry& e)
{
    push(e);
}

void LogWriter::push(Item item)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = queue_.empty();
        queue_.push_back(std::move(item));
    }
    // The writer is woken once for a burst, not once a byte.
    if (first)
        wake_.notify_one();
}

void LogWriter::run()
{
    std::vector<Item> taken;
    for (;;) {
        bool ending = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            taken.swap(queue_);
            ending = ending_;
        }
        for (const Item& item : taken) {
            if (const auto* text = std::get_if<std::string>(&item))
                out_ << *text << '\n';
            else
                out_ << describe(std::get<TraceEntry>(item)) << '\n';
        }
        taken.clear();
        // Flushed whenever the queue runs dry, so a reader of the file sees what happened so far.
        out_.flush();
        if (ending) {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
        }
    }
}

} // namespace vkt::sim
