// vktsim: the simulated receiver on a pseudo-terminal, for running the program against it.

#include "sim/LoaderFiles.h"
#include "sim/PseudoTerminal.h"
#include "sim/PtyServer.h"
#include "sim/Receiver.h"
#include "sim/ServeOptions.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int)
{
    stopRequested = 1;
}

const char* modelName(vkt::sim::Model model)
{
    return model == vkt::sim::Model::VKR3010 ? "VKR3010" : "VKT6010";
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
    if (!options->loaderFolder.empty()) {
        if (!writeLoaderFiles(options->loaderFolder, error)) {
            std::cerr << "vktsim: " << error << "\n";
            return 1;
        }
        for (const char* name : {Loader6010File, Loader3010File})
            std::cout << (std::filesystem::path(options->loaderFolder) / name).string() << "\n";
        return 0;
    }

    std::ofstream log;
    if (!options->logPath.empty()) {
        log.open(options->logPath, std::ios::out | std::ios::trunc);
        if (!log) {
            std::cerr << "vktsim: cannot write " << options->logPath << "\n";
            return 1;
        }
    }

    // Signals are taken only inside the wait, so a stop request is never missed between checks.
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

    try {
        PseudoTerminal pty;
        const auto start = std::chrono::steady_clock::now();
        Receiver receiver(options->model, options->faults, Timing{options->pace, 0, options->lineRate});
        if (options->programMs)
            receiver.flash().times.blockProgram = *options->programMs * NsPerMs;
        if (!options->flashPath.empty()) {
            bool found = false;
            if (!receiver.flash().loadFile(options->flashPath, found, error)) {
                std::cerr << "vktsim: " << error << "\n";
                return 1;
            }
        }
        if (log.is_open()) {
            log << "vktsim " << modelName(options->model) << " on " << pty.slavePath() << ", power on at "
                << options->powerOnAfterMs << " ms" << (options->pace ? ", paced" : "") << (options->lineRate ? ", line rate" : "") << std::endl;
            // Written out whenever the line goes quiet, not byte by byte: a flush per byte made the
            // receiver late on a long transfer.
            receiver.setTraceObserver([&log](const TraceEntry& e) { log << describe(e) << '\n'; });
        }
        receiver.powerOnAt(options->powerOnAfterMs);

        std::cout << pty.slavePath() << std::endl;

        const auto flushLog = [&log] {
            if (log.is_open())
                log.flush();
        };
        const ServeEnd end = servePty(receiver, pty, start, options->watchStdin, stopRequested, waitMask, flushLog);
        if (log.is_open())
            log << "vktsim ends: " << end.reason << std::endl;
        // Kept however serving ended, so a test can look at what the program left in the flash.
        if (!options->flashPath.empty() && !receiver.flash().saveFile(options->flashPath, error)) {
            std::cerr << "vktsim: " << error << "\n";
            return 1;
        }
        if (!end.ok) {
            std::cerr << "vktsim: " << end.reason << "\n";
            return 1;
        }
    } catch (const std::system_error& e) {
        std::cerr << "vktsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
