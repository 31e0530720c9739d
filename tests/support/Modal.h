#pragma once
// Modal windows run their own event loop. These helpers act on such a window from inside that
// loop, so a test can open it the way the program does (exec) and still close it.

#include <QObject>
#include <QWidget>
#include <functional>

namespace vkt::test {

// Arms a timer that waits (up to two seconds) for a modal window to appear, then calls
// `inside` with it. `inside` must end the modal loop (close, reject, click) or the test hangs
// until the window is closed by the fallback, which closes it and records `timedOut`.
class WhenModal {
public:
    explicit WhenModal(std::function<void(QWidget*)> inside);
    ~WhenModal();
    bool seen() const { return seen_; }
    QString title() const { return title_; }
    QString className() const { return className_; }

private:
    void poll();
    std::function<void(QWidget*)> inside_;
    bool seen_ = false;
    QString title_;
    QString className_;
    int polls_ = 0;
    QObject context_;   // pending polls die with it
};

} // namespace vkt::test
