#pragma once
// A program started beside a test that runs the link or the window in the same process: the
// simulator, or a program that writes its files. A pipe feeds its standard input (closing it
// ends vktsim) and one takes its standard output; its standard error is the test's.
//
// Started with posix_spawn, not QProcess. Qt starts a child with a clone that shares the
// parent's memory until the exec, and the child's calls into the C library pass through the
// thread sanitizer's hooks with the parent thread's state. What they leave behind there makes
// the sanitizer miss the locks that thread takes later, and it then reports races on data
// those locks guard. The C library's own spawn makes no such calls.
// Header only: the stall benchmark uses it too, and it does not link the test support library.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vkt::test {

class SpawnedProgram {
public:
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args)
    {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            closeAll(in, out);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) {
            ::close(in[1]);
            ::close(out[0]);
            return;
        }
        pid_ = pid;
        input_ = in[1];
        output_ = out[0];
    }

    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    ~SpawnedProgram()
    {
        closeInput();
        if (!waitFinished(30000)) {
            kill();
            waitFinished(3000);
        }
        if (output_ >= 0)
            ::close(output_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line it writes, without its line end; nothing when no whole line came within `ms`
    // or its output ended first.
    std::optional<std::string> readLine(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (output_ < 0 || left.count() <= 0)
                return std::nullopt;
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(output_);
                output_ = -1;
                continue;
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    void closeInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    // True once it has ended (at once if it never started).
    bool waitFinished(int ms)
    {
        if (pid_ <= 0)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool running() { return !waitFinished(0); }

    void kill()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
    }

    // Its exit code once ended; -1 if a signal ended it.
    int exitCode() const { return exitCode_; }

private:
    static void closeAll(int (&a)[2], int (&b)[2])
    {
        for (int fd : {a[0], a[1], b[0], b[1]})
            if (fd >= 0)
                ::close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int exitCode_ = -1;
    std::string pending_;
};

// Runs a program to its end; its exit code, or -1 when it did not start, did not end within
// `ms` (it is then killed) or a signal ended it.
inline int runSpawned(const std::string& program, const std::vector<std::string>& args, int ms)
{
    SpawnedProgram p(program, args);
    if (!p.started())
        return -1;
    p.closeInput();
    if (!p.waitFinished(ms)) {
        p.kill();
        p.waitFinished(3000);
        return -1;
    }
    return p.exitCode();
}

} // namespace vkt::test
