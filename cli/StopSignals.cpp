#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace vkt {
namespace {

// Written by the handler, read by the routine's check points.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

#ifdef _WIN32

constexpr int Hangup = 1;   // Windows has no SIGHUP; its number elsewhere gives the exit code
std::atomic<bool> breakKey{false};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    int expected = 0;
    // The second press goes to the next handler: the system's, which ends the program.
    if (!caught.compare_exchange_strong(expected, SIGINT))
        return FALSE;
    breakKey = event == CTRL_BREAK_EVENT;
    return TRUE;
}

#else

constexpr int Hangup = SIGHUP;
constexpr int Caught[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[std::size(Caught)];

void onSignal(int signal)
{
    int expected = 0;
    caught.compare_exchange_strong(expected, signal);
}

#endif

} // namespace

StopSignals::StopSignals()
{
    caught = 0;
#ifdef _WIN32
    breakKey = false;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait the signal breaks returns early, so the check point comes sooner.
    // SA_RESETHAND: the second signal finds the system's handling again.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(Caught); ++i)
        sigaction(Caught[i], &action, &before[i]);
#endif
}

StopSignals::~StopSignals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    for (std::size_t i = 0; i < std::size(Caught); ++i)
        sigaction(Caught[i], &before[i], nullptr);
#endif
}

int StopSignals::received() const
{
    return caught.load();
}

std::string StopSignals::name() const
{
    switch (received()) {
#ifdef _WIN32
    case SIGINT: return breakKey ? "Ctrl+Break" : "Ctrl+C";
#else
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
#endif
    default: return "signal " + std::to_string(received());
    }
}

int StopSignals::exitCode(int signal)
{
    switch (signal) {
    case SIGINT: return 128 + 2;
    case SIGTERM: return 128 + 15;
    case Hangup: return 128 + 1;
    default: return 128 + signal;
    }
}

} // namespace vkt
