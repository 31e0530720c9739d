// vktsim: the simulated receiver on a pseudo-terminal, for running the program against it.

#include "sim/LoaderFiles.h"
#include "sim/LogWriter.h"
#include "sim/PseudoTerminal.h"
#include "sim/PtyServer.h"
#include "sim/Receiver.h"
#include "sim/SampleImage.h"
#include "sim/ServeOptions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int)
{
    stopRequested.store(true);
}

const char* modelName(vkt::sim::Model model)
{
    return model == vkt::sim::Model::VKR3010 ? "VKR3010" : "VKT6010";
}

// The thread that answers the program runs ahead of the machine's other work where the system
// allows it (root, or a raised RLIMIT_NICE); elsewhere it keeps its priority and runs all the same.
bool raiseThisThreadsPriority()
{
#ifdef __linux__
    const id_t self = static_cast<id_t>(::gettid());   // on Linux the nice value is a thread's
#else
    const id_t self = 0;
#endif
    return ::setpriority(PRIO_PROCESS, self, -10) == 0;
}

// --write-loaders and --write-sample-image write their file and end without serving: the exit
// status then, nullopt when serving is asked for.
std::optional<int> writeFilesOnly(const vkt::sim::ServeOptions& options)
{
    using namespace vkt::sim;
    std::string error;
    if (!options.loaderFolder.empty()) {
        if (!writeLoaderFiles(options.loaderFolder, error)) {
            std::cerr << "vktsim: " << error << "\n";
            return 1;
        }
        for (const char* name : {Loader6010File, Loader3010File})
            std::cout << (std::filesystem::path(options.loaderFolder) / name).string() << "\n";
        return 0;
    }
    if (!options.samplePath.empty()) {
        if (!writeSampleFile(options.model, options.samplePath, error)) {
            std::cerr << "vktsim: " << error << "\n";
            return 1;
        }
        std::cout << options.samplePath << "\n";
        return 0;
    }
    return std::nullopt;
}

// Blocks SIGINT and SIGTERM and sets their handler; returns the mask to wait with, which lets
// them in. Signals are taken only inside the wait, so a stop request is never missed between checks.
sigset_t takeStopSignals()
{
    sigset_t stopSignals;
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    return waitMask;
}

// The chip's content at the start: the model's sample image unless --pattern, then --flash's
// file if there is one. False and the reason in `error` when that file cannot be read.
bool loadFlash(vkt::sim::Receiver& receiver, const vkt::sim::ServeOptions& options, std::string& error)
{
    using namespace vkt::sim;
    if (options.programMs)
        receiver.flash().times.blockProgram = *options.programMs * NsPerMs;
    if (!options.patternContent) {
        const std::string sample = sampleFlash(options.model, receiver.flash().size());
        receiver.flash().load(std::span(reinterpret_cast<const uint8_t*>(sample.data()), sample.size()));
    }
    if (!options.flashPath.empty()) {
        bool found = false;
        if (!receiver.flash().loadFile(options.flashPath, found, error))
            return false;
    }
    return true;
}

// The log's first line: the model, the device and how the receiver is switched on.
std::string logHead(const vkt::sim::ServeOptions& options, const std::string& device)
{
    std::ostringstream head;
    head << "vktsim " << modelName(options.model) << " on " << device << ", power on ";
    if (options.powerOnAfterPromptMs)
        head << *options.powerOnAfterPromptMs << " ms after the first prompt";
    else
        head << "at " << options.powerOnAfterMs << " ms";
    head << (options.pace ? ", paced" : "") << (options.lineRate ? ", line rate" : "");
    return head.str();
}

// Plays the receiver on a new pseudo-terminal until a stop signal, the end of standard input or a
// fault of the line; returns the exit status.
int serve(const vkt::sim::ServeOptions& options, std::ofstream& log, const sigset_t& waitMask)
{
    using namespace vkt::sim;
    std::string error;
    PseudoTerminal pty;
    const auto start = std::chrono::steady_clock::now();
    Receiver receiver(options.model, options.faults, Timing{options.pace, 0, options.lineRate});
    if (!loadFlash(receiver, options, error)) {
        std::cerr << "vktsim: " << error << "\n";
        return 1;
    }
    std::unique_ptr<LogWriter> writer;
    if (log.is_open()) {
        writer = std::make_unique<LogWriter>(log);
        writer->line(logHead(options, pty.slavePath()));
        receiver.setTraceObserver([&writer](const TraceEntry& e) { writer->entry(e); });
    }
    if (options.powerOnAfterPromptMs)
        receiver.powerOnAfterFirstByte(*options.powerOnAfterPromptMs);
    else
        receiver.powerOnAt(options.powerOnAfterMs);
    if (!raiseThisThreadsPriority() && writer)
        writer->line("(the answering thread keeps its priority: the system does not allow a higher one)");

    std::cout << pty.slavePath() << std::endl;

    const ServeEnd end = servePty(receiver, pty, start, options.watchStdin, stopRequested, waitMask);
    receiver.setTraceObserver({});
    // Kept however serving ended, so a test can look at what the program left in the flash;
    // saved before the log is finished, which on a busy machine may still have a backlog.
    const bool saved = options.flashPath.empty() || receiver.flash().saveFile(options.flashPath, error);
    if (writer) {
        writer->line("vktsim ends: " + end.reason);
        writer.reset();
    }
    if (!saved) {
        std::cerr << "vktsim: " << error << "\n";
        return 1;
    }
    if (!end.ok) {
        std::cerr << "vktsim: " << end.reason << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vkt::sim;

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<ServeOptions> options = parseServeOptions(args, error);
    if (!options) {
        std::cerr << "vktsim: " << error << "\n\n" << serveUsage();
        return 2;
    }
    if (options->help) {
        std::cout << serveUsage();
        return 0;
    }
    if (const std::optional<int> status = writeFilesOnly(*options))
        return *status;

    std::ofstream log;
    if (!options->logPath.empty()) {
        log.open(options->logPath, std::ios::out | std::ios::trunc);
        if (!log) {
            std::cerr << "vktsim: cannot write " << options->logPath << "\n";
            return 1;
        }
    }

    const sigset_t waitMask = takeStopSignals();
    try {
        return serve(*options, log, waitMask);
    } catch (const std::system_error& e) {
        std::cerr << "vktsim: " << e.what() << "\n";
        return 1;
    }
}
