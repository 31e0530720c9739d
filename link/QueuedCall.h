#pragma once
// Functions handed to another thread through that thread's event queue, as a queued call hands
// them. Qt orders such a hand-off with locks of its own; the thread sanitizer cannot see those in
// a Qt that was not built with it (Debian's is not) and would take everything the receiving
// thread reads of what the sender wrote for a race. So the hand-off is marked for it here: on the
// sending side once the call is complete, on the receiving side before anything of it is read.
// Builds without the thread sanitizer have no marks.

#include <QObject>

#include <functional>

namespace vkt {

// Runs the calls posted to it on the thread it lives on, in the order they were posted. A call
// still waiting when the sink goes is dropped.
class CallSink : public QObject {
public:
    using QObject::QObject;

    // From any thread.
    void post(std::function<void()> call);

protected:
    bool event(QEvent* e) override;
};

} // namespace vkt
