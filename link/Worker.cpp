#include "link/Worker.h"

#include "link/QueuedCall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <future>

namespace vkt {

// The check point a running job sees.
class LinkWorker::Point : public CheckPoint {
public:
    explicit Point(LinkWorker& w) : w_(w) {}
    bool mustStop() override
    {
        if (w_.stop_)
            return true;
        Line& line = w_.line();
        const int wanted = w_.wantedPort_;
        if (wanted > 0 && wanted != line.portNumber()) {
            if (!line.active()) {
                line.close();
                line.setPortNumber(wanted);
                return false;
            }
            // The line goes on at its rate and pacing on the new port.
            try {
                line.reopen(wanted);
            } catch (const LineError& e) {
                emit w_.portError(QString::fromStdString(e.what()));
                return true;
            }
            return false;
        }
        // A port closed under the routine, or unplugged, ends it.
        return !line.active();
    }
    void setPrompting(bool on) override { w_.prompting_ = on; }

private:
    LinkWorker& w_;
};

LinkWorker::LinkWorker(LineFactory factory, QObject* parent) : QObject(parent), factory_(std::move(factory))
{
    auto* anchor = new CallSink;
    anchor->moveToThread(&thread_);
    onThread_ = anchor;
    connect(&thread_, &QThread::finished, anchor, &QObject::deleteLater);
    thread_.start();
}

LinkWorker::~LinkWorker()
{
    stop_ = true;
    // The line belongs to the worker thread: close and destroy it there.
    std::promise<void> closed;
    onThread_->post([this, &closed] {
        line_.reset();
        closed.set_value();
    });
    closed.get_future().wait();
    thread_.quit();
    thread_.wait();
}

Line& LinkWorker::line()
{
    if (!line_)
        line_ = factory_();
    return *line_;
}

bool LinkWorker::run(Job job)
{
    if (busy_.exchange(true))
        return false;
    stop_ = false;
    onThread_->post([this, job = std::move(job)] { execute(job); });
    return true;
}

void LinkWorker::execute(Job job)
{
    Line& l = line();
    Point point(*this);
    // Apply a port chosen while the line was idle.
    const int wanted = wantedPort_;
    if (wanted > 0 && wanted != l.portNumber() && !l.active())
        l.setPortNumber(wanted);
    job(l, point);
    prompting_ = false;
    lineOpen_ = l.active();
    busy_ = false;
}

void LinkWorker::setPortNumber(int number)
{
    wantedPort_ = number;
    // An idle open port moves at once; a closed one takes the number when a routine starts.
    if (!busy_ && lineOpen_)
        run([](Line&, CheckPoint& check) { check.mustStop(); });
}

bool LinkWorker::waitIdle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (busy_) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Deliver what the finished job queued for the window.
    QCoreApplication::processEvents();
    return true;
}

bool LinkWorker::runAndWait(Job job, int ms)
{
    if (!waitIdle(ms) || !run(std::move(job)))
        return false;
    return waitIdle(ms);
}

} // namespace vkt
