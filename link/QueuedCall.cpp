/*
 * Carries a function to the thread a sink lives on, wrapped in an event of its own type. post
 * wraps and queues it; event, called by Qt on the receiving thread, unwraps and runs it.
 */
#include "link/QueuedCall.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define VKT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VKT_THREAD_SANITIZER 1
#endif
#endif

#ifdef VKT_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace vkt {

namespace {

void handedOver([[maybe_unused]] void* sink)
{
#ifdef VKT_THREAD_SANITIZER
    __tsan_release(sink);
#endif
}

void takenOver([[maybe_unused]] void* sink)
{
#ifdef VKT_THREAD_SANITIZER
    __tsan_acquire(sink);
#endif
}

// Registered with Qt at start-up, so the number clashes with no other registered type and the cast
// in event can rely on it.
const QEvent::Type CallEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> call) : QEvent(CallEventType), call(std::move(call)) {}
    std::function<void()> call;
};

} // namespace

void CallSink::post(std::function<void()> call)
{
    // postEvent takes ownership: Qt deletes the event after delivery, so it must come from new and
    // not be touched after posting.
    auto* e = new CallEvent(std::move(call));
    handedOver(this);
    QCoreApplication::postEvent(this, e);
}

bool CallSink::event(QEvent* e)
{
    // Before the event is looked at: it may be one of ours, made on another thread.
    takenOver(this);
    if (e->type() != CallEventType)
        return QObject::event(e);
    static_cast<CallEvent*>(e)->call();
    return true;
}

} // namespace vkt
