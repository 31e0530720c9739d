#pragma once
// The link's worker thread: it owns the serial line for the program's life and runs one device
// routine at a time, so the window never waits on the line. The window asks it to stop or to
// move the port; the routine notices at its next check point.

#include "link/Host.h"
#include "link/Line.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace vkt {

class CallSink;

class LinkWorker : public QObject {
    Q_OBJECT
public:
    using LineFactory = std::function<std::unique_ptr<Line>()>;
    using Job = std::function<void(Line&, CheckPoint&)>;

    explicit LinkWorker(LineFactory factory, QObject* parent = nullptr);
    ~LinkWorker() override;

    // --- from the window's thread ---
    // Runs the job on the worker; false (and nothing runs) while another job runs.
    bool run(Job job);
    bool busy() const { return busy_; }
    // The running job returns at its next check point.
    void requestStop() { stop_ = true; }
    // The port the line is to use: a running job moves it at its next check point, an idle
    // line is moved at once (closed, renumbered, opened again if it was open).
    void setPortNumber(int number);
    // Runs the job and waits for it to end, serving the window's events meanwhile (a routine
    // may be waiting for an answer to a question). False when it did not end within `ms`.
    bool runAndWait(Job job, int ms);
    bool waitIdle(int ms);
    // What the window needs to know for Exit.
    bool prompting() const { return prompting_; }
    bool lineOpen() const { return lineOpen_; }

signals:
    // A port change could not open the new port.
    void portError(QString message);

private:
    class Point;
    void execute(Job job);
    Line& line();

    LineFactory factory_;
    QThread thread_;
    CallSink* onThread_ = nullptr;   // lives on the worker thread; jobs are posted to it
    std::unique_ptr<Line> line_;     // made and destroyed on the worker thread
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> wantedPort_{0};
    std::atomic<bool> prompting_{false};
    std::atomic<bool> lineOpen_{false};
};

} // namespace vkt
