// The built vktsim program: started as a child, talked to through the pseudo-terminal it prints,
// stopped by closing its standard input or by SIGTERM. Waits are bounded by a few seconds and
// never depend on tight timing.

#include "sim/LoaderFiles.h"
#include "sim/NorFlash.h"
#include "sim/SampleImage.h"

#include "link/SerialLine.h"
#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each test launches the simulator as a separate process and checks only what a user could see:
// its first output line, the bytes on its terminal, its exit status and the files it leaves. In
// the serial tests the path from firstLine goes to openRaw, promptPosix sends spaces until the
// prompt appears, and the dialogue follows with writeAll and readUntil. Flash files are read only
// after waitExit has returned, because they are written at the end of the run. The helpers share
// no state beyond the descriptor or path passed to them, and the waiting ones take a limit, so a
// silent simulator fails a test instead of hanging it.
extern char** environ;

namespace vkt::sim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A path given by the build wins. Otherwise the location comes from the running test's own
// executable, so the current directory does not matter.
std::filesystem::path vktsimPath()
{
#ifdef VKTSIM_PATH
    return VKTSIM_PATH;
#else
    // CMake puts vktsim in the build root, beside the test binaries.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vktsim";
#endif
}

// Sole owner of one descriptor, with -1 for none. Declaring the moves removes the copies, so two
// objects cannot close the same descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        // The exchange runs before reset closes anything, so moving an object onto itself keeps
        // its descriptor.
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// vktsim as a child with pipes on its standard input and output; killed and reaped if a test
// leaves it running.
class Vktsim {
public:
    // Starts the program at once. If this throws, the destructor does not run, but the Fd members
    // still close their pipe ends.
    explicit Vktsim(const std::vector<std::string>& args)
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write
        // end of its own standard input, closeStdin would never give it end of file.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        // The child's ends close here when the constructor returns. An outWrite left open in the
        // parent would stop firstLine from seeing end of file when the child exits.
        Fd inRead(in[0]), outWrite(out[1]);
        stdin_.reset(in[1]);
        stdout_.reset(out[0]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates made by dup2 do not carry close-on-exec, so descriptors 0 and 1 survive
        // into the program while the originals vanish.
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
        const std::string program = vktsimPath().string();
        // argv only borrows the characters, so program and args must stay alive and unchanged
        // until posix_spawn returns.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself, and pid_ has no defined value after a
        // failure.
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }

    ~Vktsim()
    {
        // After a successful waitExit pid_ is -1 and there is nothing left to reap. The test also
        // matters because kill with -1 addresses every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The first line it prints, or "" if none comes within `limit`.
    std::string firstLine(std::chrono::milliseconds limit)
    {
        std::string line;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd p{stdout_.get(), POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop look at the limit again, so it is overrun
            // by little more than one slice.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char c;
            // One byte at a time, so nothing after the newline is taken from the pipe. End of
            // file, as when the program exits without printing, leaves at once instead of using up
            // the limit.
            if (::read(stdout_.get(), &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        // An unfinished line is dropped too: text without its newline counts as no line.
        return "";
    }

    // This is the only write end, so closing it gives the child end of file.
    void closeStdin() { stdin_.reset(); }
    // Call this only before waitExit has returned a status, since pid_ must still name the child.
    void terminate() { ::kill(pid_, SIGTERM); }

    // Exit status, or nullopt if it has not ended within `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            // WNOHANG gives 0 while the child runs. Once it is reaped the number may be reused, so
            // pid_ is cleared to keep the destructor from killing a stranger.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is reported as a shell does it: an unhandled SIGTERM (15)
                // gives 143, so an expected 0 after terminate() proves the program handled the
                // signal and exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    Fd stdin_;
    Fd stdout_;
};

// Opens the terminal in raw mode, so that echo, line editing and CR/LF translation do not alter
// the dialogue. Any failure gives an empty Fd, which callers detect by get() being negative.
Fd openRaw(const std::string& path, speed_t speed)
{
    // O_NONBLOCK is what lets readAll stop when nothing is pending. O_NOCTTY keeps the terminal
    // from becoming the test's controlling terminal.
    Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios tio{};
    if (fd.get() < 0 || ::tcgetattr(fd.get(), &tio) != 0)
        return Fd();
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0)
        return Fd();
    return fd;
}

// Changes only the rate of an open terminal, keeping its other settings by reading them first. A
// failed ASSERT leaves this function but not the calling test, which goes on with the failure
// recorded.
void setSpeed(int fd, speed_t speed)
{
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
}

// Takes what is pending now and returns, possibly with "". The descriptor must be non-blocking, or
// the read after the last byte would wait.
std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The program's prompting: a space every 100 ms until the input ends with the prompt.
bool promptPosix(int fd, std::chrono::milliseconds limit, std::string& got)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (::write(fd, " ", 1) != 1)
            return false;
        std::this_thread::sleep_for(100ms);
        // Text accumulates over the rounds, so a prompt split between two reads is still
        // recognised.
        got += readAll(fd);
        // The size test comes first because size() - 6 would wrap round on shorter text.
        if (got.size() >= 6 && got.compare(got.size() - 6, 6, "READY>") == 0)
            return true;
    }
    return false;
}

// Reads until `done` says the text is complete, for at most `limit`.
template <typename Done>
std::string readUntil(int fd, Done done, std::chrono::milliseconds limit)
{
    std::string got;
    // The predicate is asked before each wait, so complete text returns immediately. On a timeout
    // the partial text comes back, and the caller's comparison reports it. The result can also be
    // longer than asked for, since readAll takes everything pending.
    for (const auto end = Clock::now() + limit; !done(got) && Clock::now() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            got += readAll(fd);
    }
    return got;
}

// The predicate owns its copy of the text, so it may outlive the argument. It matches anywhere,
// not just at the end.
auto holds(std::string text)
{
    return [text = std::move(text)](const std::string& got) { return got.find(text) != std::string::npos; };
}

auto atLeast(size_t count)
{
    return [count](const std::string& got) { return got.size() >= count; };
}

// A single attempt: a short write counts as failure and the rest is not sent later.
bool writeAll(int fd, std::string_view bytes)
{
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// A file that cannot be opened gives "", so it shows up as a failed comparison. Linux translates
// no line ends, which makes this usable for binary flash files as well.
std::string fileText(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Reads the whole file again every 20 ms while the simulator is running, so it depends on log
// lines reaching the file before the program ends.
bool waitForLog(const std::string& path, const std::string& needle, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (fileText(path).find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Each test has its own temporary directory, so logs and flash files do not mix. The Vktsim
// objects are local to the test bodies and are gone before the directory is removed.
class VktsimProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(vktsimPath()))
            << vktsimPath() << " not found: build the vktsim target";
        ASSERT_TRUE(dir.isValid());
    }
    std::string logPath() const { return dir.filePath("vktsim.log").toStdString(); }
    QTemporaryDir dir;
};

TEST_F(VktsimProgram, PrintsItsDeviceAndAnswersASpaceAfterPowerOn)
{
    // Taken before the launch, so the time measured below includes the whole power-on delay. Only
    // the lower bound is checked, which a slow machine cannot break.
    const auto started = Clock::now();
    Vktsim sim({"--model", "vkr3010", "--power-on-after", "300", "--log", logPath()});
    const std::string path = sim.firstLine(5s);
    ASSERT_TRUE(std::regex_match(path, std::regex("/dev/pts/[0-9]+"))) << "first line: " << path;

    Fd port = openRaw(path, B19200);
    ASSERT_GE(port.get(), 0) << path;
    std::string got;
    ASSERT_TRUE(promptPosix(port.get(), 5s, got)) << got;
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_EQ(got, "\r\nBOOT v1.2\r\nREADY>");

    // The same dialogue as in process: '1' CR brings the identity.
    ASSERT_EQ(::write(port.get(), "1", 1), 1);
    std::this_thread::sleep_for(2ms);
    ASSERT_EQ(::write(port.get(), "\r", 1), 1);
    std::string reply;
    // The full reply is 40 bytes: CR LF, 35 characters of identity, CR LF and '#'.
    for (auto end = Clock::now() + 5s; reply.size() < 40 && Clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
        reply += readAll(port.get());
    }
    EXPECT_EQ(reply, "\r\nPHILIPS BOOT MONITOR VKR3010 REV2.0\r\n#");

    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(5s), 0);
    const std::string log = fileText(logPath());
    // The first space goes out well inside the 300 ms before power-on, so the log must show one
    // that was lost.
    EXPECT_NE(log.find("host->rx  0x20 ' '  at 19200  lost"), std::string::npos) << log;
    EXPECT_NE(log.find("host->rx  0x31 '1'  at 19200  ok"), std::string::npos) << log;
    EXPECT_NE(log.find("rx->host  0x23 '#'  at 19200  ok"), std::string::npos) << log;
}

TEST_F(VktsimProgram, ReadsTheRateTheProgramSetOnItsEnd)
{
    Vktsim sim({"--model", "vkt6010", "--power-on-after", "0", "--log", logPath()});
    const std::string path = sim.firstLine(5s);
    Fd port = openRaw(path, B38400);
    ASSERT_GE(port.get(), 0) << path;

    ASSERT_EQ(::write(port.get(), " ", 1), 1);
    // The terminal is at 38400 while the receiver listens at 19200, and the simulator must notice
    // this from the terminal settings alone.
    EXPECT_TRUE(waitForLog(logPath(), "host->rx  0x20 ' '  at 38400  garbled, taken at 19200", 5s))
        << fileText(logPath());
    std::this_thread::sleep_for(50ms);
    // A garbled space must not count as a key press, so no prompt may appear.
    EXPECT_EQ(readAll(port.get()), "");

    // The rate changes on the same open descriptor, and the simulator has to pick it up without a
    // reopen.
    setSpeed(port.get(), B19200);
    std::string got;
    EXPECT_TRUE(promptPosix(port.get(), 5s, got)) << got;

    sim.terminate();
    EXPECT_EQ(sim.waitExit(5s), 0);
}

// A test ends the simulator right after the program's last write: what the program sent before
// still reaches the receiver and its log, even at line pace, where the bytes are still crossing
// the wire (200 bytes at 19200 baud take about 100 ms).
TEST_F(VktsimProgram, BytesSentJustBeforeTheEndStillReachTheLog)
{
    Vktsim sim({"--model", "vkt6010", "--power-on-after", "0", "--pace", "--line-rate", "--log", logPath()});
    const std::string path = sim.firstLine(5s);
    Fd port = openRaw(path, B19200);
    ASSERT_GE(port.get(), 0) << path;
    std::string got;
    ASSERT_TRUE(promptPosix(port.get(), 5s, got)) << got;

    // 'Z' occurs only as the last of the 200 bytes, so finding it in the log shows that the tail
    // arrived.
    ASSERT_TRUE(writeAll(port.get(), std::string(199, 'x') + "Z"));
    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(10s), 0);
    const std::string log = fileText(logPath());
    EXPECT_NE(log.find("host->rx  0x5A 'Z'"), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

TEST_F(VktsimProgram, ServesTheProgramsOwnSerialLine)
{
    Vktsim sim({"--model", "vkt6010", "--power-on-after", "0"});
    const std::string path = sim.firstLine(5s);
    ASSERT_FALSE(path.empty());

    // The callback ignores the port number and refers to path, which is declared earlier and so
    // outlives line.
    vkt::SerialLine line([&](int) { return path; });
    line.open();
    ASSERT_TRUE(line.active());
    std::string got;
    // The same prompting as promptPosix, but through SerialLine's own calls.
    for (auto end = Clock::now() + 5s; !got.ends_with("READY>") && Clock::now() < end;) {
        line.writeChar(' ');
        line.pause(100);
        got += line.readText();
    }
    EXPECT_TRUE(got.ends_with("READY>")) << got;

    // Reopened, as the program does when the user moves the port, it still answers.
    line.close();
    line.open();
    line.purgeRead();
    line.writeText("0\r");
    got.clear();
    for (auto end = Clock::now() + 5s; got.find('@') == std::string::npos && Clock::now() < end;) {
        line.pause(20);
        got += line.readText();
    }
    // An exact comparison, so text left over from the prompting would fail it.
    EXPECT_EQ(got, "\r\n@");
    line.close();

    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(5s), 0);
}

// The whole VKR3010 connection as the program holds it, over the pseudo-terminal in real time.
TEST_F(VktsimProgram, TakesTheVkr3010LoaderAndIdentifiesTheChipAtTheNewRate)
{
    Vktsim sim({"--model", "vkr3010", "--power-on-after", "0", "--chip", "0x20:0x005B", "--log", logPath()});
    const std::string path = sim.firstLine(5s);
    Fd port = openRaw(path, B19200);
    ASSERT_GE(port.get(), 0) << path;
    std::string got;
    ASSERT_TRUE(promptPosix(port.get(), 5s, got)) << got;

    ASSERT_TRUE(writeAll(port.get(), "1"));
    std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(writeAll(port.get(), "\r"));
    ASSERT_EQ(readUntil(port.get(), atLeast(40), 5s).size(), 40u);

    ASSERT_TRUE(writeAll(port.get(), "4\n"));
    ASSERT_EQ(readUntil(port.get(), holds("] "), 5s), "\r\n] ");
    ASSERT_TRUE(writeAll(port.get(), "12\n"));
    std::this_thread::sleep_for(10ms);
    // The 12 announced above and the one given to make3010Loader belong together; change both or
    // neither.
    ASSERT_TRUE(writeAll(port.get(), make3010Loader(12)));
    EXPECT_TRUE(readUntil(port.get(), holds("m...\r\n"), 5s).ends_with("m...\r\n"));
    ASSERT_TRUE(writeAll(port.get(), "\r"));
    ASSERT_EQ(readUntil(port.get(), holds("OK"), 5s), "\r\nOK");

    ASSERT_TRUE(writeAll(port.get(), "\x0F"));
    // The echo still comes at 19200, so it must be read before setSpeed. The log lines checked at
    // the end show the same order.
    ASSERT_EQ(readUntil(port.get(), atLeast(1), 5s), "\x0F");
    setSpeed(port.get(), B115200);
    // The explicit length keeps the zero bytes; without it the string would stop after 0x80.
    ASSERT_TRUE(writeAll(port.get(), std::string("\xA0\x80\0\0", 4)));
    // The answer follows from --chip: maker 0x20, then device 0x005B with its high byte first.
    EXPECT_EQ(readUntil(port.get(), atLeast(3), 5s), std::string("\x20\x00\x5B", 3));

    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(5s), 0);
    const std::string log = fileText(logPath());
    EXPECT_NE(log.find("rx->host  0x0F      at 19200  ok"), std::string::npos) << log;
    EXPECT_NE(log.find("host->rx  0xA0      at 115200  ok"), std::string::npos) << log;
    EXPECT_NE(log.find("rx->host  0x5B '['  at 115200  ok"), std::string::npos) << log;
}

// The VKR3010 dialogue up to the loader's "OK", at 19200.
bool toVkr3010Loader(int port)
{
    // Runs the steps in order and gives up at the first that fails, without saying which. The port
    // must already be open at 19200.
    std::string got;
    if (!promptPosix(port, 5s, got) || !writeAll(port, "1"))
        return false;
    std::this_thread::sleep_for(2ms);
    if (!writeAll(port, "\r") || readUntil(port, atLeast(40), 5s).size() != 40)
        return false;
    if (!writeAll(port, "4\n") || readUntil(port, holds("] "), 5s) != "\r\n] ")
        return false;
    if (!writeAll(port, "12\n"))
        return false;
    std::this_thread::sleep_for(10ms);
    if (!writeAll(port, make3010Loader(12)) || !readUntil(port, holds("m...\r\n"), 5s).ends_with("m...\r\n"))
        return false;
    return writeAll(port, "\r") && readUntil(port, holds("OK"), 5s) == "\r\nOK";
}

// The chip comes from the file, and what the loader did to it goes back to the file at the end.
TEST_F(VktsimProgram, FlashFileIsLoadedAtTheStartAndWrittenBackAtTheEnd)
{
    const std::string flash = dir.filePath("flash.bin").toStdString();
    std::string content(1024, '\0');
    // The factor 31 is odd, so any 256 neighbouring bytes all differ, and a shifted read would not
    // match. The sequence starts 7, 38, 69.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 + 7);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the simulator starts.
    std::ofstream(flash, std::ios::binary) << content;

    Vktsim sim({"--model", "vkr3010", "--power-on-after", "0", "--flash", flash, "--line-rate"});
    const std::string path = sim.firstLine(5s);
    Fd port = openRaw(path, B19200);
    ASSERT_GE(port.get(), 0) << path;
    ASSERT_TRUE(toVkr3010Loader(port.get()));

    // 'R', the address 0xA0800000 and the length 0x00000400, high bytes first: nine bytes asking
    // for 1024. That address is the start of the chip, so the block must equal the file's content.
    ASSERT_TRUE(writeAll(port.get(), std::string("R\xA0\x80\0\0\0\0\x04\0", 9)));
    // 1024 data bytes and one check byte, of which only the presence is tested here.
    const std::string block = readUntil(port.get(), atLeast(1025), 5s);
    ASSERT_EQ(block.size(), 1025u);
    EXPECT_EQ(block.substr(0, 1024), content);
    ASSERT_TRUE(writeAll(port.get(), "+"));

    ASSERT_TRUE(writeAll(port.get(), std::string("C\xA0\x80\0\0", 5)));
    EXPECT_EQ(readUntil(port.get(), atLeast(1), 5s).size(), 1u);

    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(5s), 0);
    const std::string saved = fileText(flash);
    // The file began with 1024 bytes but is written back as the whole 4 MB chip.
    ASSERT_EQ(saved.size(), 0x400000u);
    // The 'C' command erased the block at that address: 0x8000 bytes now read 0xFF, the file's own
    // content among them.
    EXPECT_EQ(saved.substr(0, 0x8000), std::string(0x8000, '\xFF'));
}

TEST_F(VktsimProgram, MissingFlashFileStartsFromThePatternAndIsWrittenOnSigterm)
{
    const std::string flash = dir.filePath("new.bin").toStdString();
    Vktsim sim({"--model", "vkt6010", "--power-on-after", "0", "--flash", flash, "--chip", "0x20:0x005B", "--pattern"});
    // Waiting for the line shows that the program is up. A SIGTERM arriving before it is handled
    // would end it with 143 instead of 0.
    ASSERT_FALSE(sim.firstLine(5s).empty());
    sim.terminate();
    EXPECT_EQ(sim.waitExit(5s), 0);
    const std::string saved = fileText(flash);
    const std::vector<uint8_t> pattern = NorFlash::pattern(NorFlash::Size2MB);
    EXPECT_EQ(saved, std::string(pattern.begin(), pattern.end()));
}

// Without --pattern the chip starts with the model's sample firmware, then erased flash.
TEST_F(VktsimProgram, TheChipStartsWithTheModelsSampleImage)
{
    struct Case {
        const char* model;
        Model m;
        const char* chip;
        uint32_t size;
    } cases[] = {{"vkt6010", Model::VKT6010, "0x01:0x2249", NorFlash::Size4MB},
                 {"vkr3010", Model::VKR3010, "0x20:0x005B", NorFlash::Size2MB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string flash = dir.filePath(QString("%1.bin").arg(c.model)).toStdString();
        Vktsim sim({"--model", c.model, "--power-on-after", "0", "--flash", flash, "--chip", c.chip});
        ASSERT_FALSE(sim.firstLine(5s).empty());
        sim.terminate();
        EXPECT_EQ(sim.waitExit(5s), 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(fileText(flash) == sampleFlash(c.m, c.size)) << "not the sample image";
    }
}

TEST_F(VktsimProgram, WritesTheSampleFirmwareFileAndEnds)
{
    for (const auto& [model, m] : {std::pair{"vkt6010", Model::VKT6010}, std::pair{"vkr3010", Model::VKR3010}}) {
        SCOPED_TRACE(model);
        const std::string file = dir.filePath(QString("sample-%1.bin").arg(model)).toStdString();
        Vktsim sim({"--model", model, "--write-sample-image", file});
        // In this mode the first line is the file written, not a terminal, and the program ends
        // without its input being closed.
        EXPECT_EQ(sim.firstLine(5s), file);
        EXPECT_EQ(sim.waitExit(5s), 0);
        EXPECT_TRUE(fileText(file) == sampleFlash(m, SampleFileLength));
    }
    // A folder in the way is never replaced.
    Vktsim refused({"--write-sample-image", dir.path().toStdString()});
    EXPECT_EQ(refused.firstLine(5s), "");
    EXPECT_EQ(refused.waitExit(5s), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path().toStdString()));
}

TEST_F(VktsimProgram, WritesItsLoaderFilesAndEnds)
{
    const std::string folder = dir.path().toStdString();
    Vktsim sim({"--write-loaders", folder});
    EXPECT_EQ(sim.firstLine(5s), folder + "/flsh6010.ldr");
    EXPECT_EQ(sim.waitExit(5s), 0);
    EXPECT_EQ(fileText(folder + "/flsh6010.ldr"), make6010Loader());
    EXPECT_EQ(fileText(folder + "/flsh3010.ldr"), make3010Loader());

    // A well-formed request that cannot be carried out ends with 1, unlike wrong usage, which
    // gives 2. The missing folder is not created.
    Vktsim nowhere({"--write-loaders", folder + "/missing"});
    EXPECT_EQ(nowhere.firstLine(5s), "");
    EXPECT_EQ(nowhere.waitExit(5s), 1);
}

TEST_F(VktsimProgram, WrongUsageIsRefusedWithExitCodeTwo)
{
    // The first element spells out its type because the list's type cannot be deduced from bare
    // braces. The cases cover an unknown name, missing values, a maker above one byte, trailing
    // text and a negative number.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--fault", "no-such-fault"},
                                                 {"--chip", "0x20"},
                                                 {"--chip", "0x100:0x005B"},
                                                 {"--write-loaders"},
                                                 {"--write-sample-image"},
                                                 {"--power-on-after-prompt", "soon"},
                                                 {"--flash"},
                                                 {"--program-ms", "2ms"},
                                                 {"--program-ms", "-1"}}) {
        Vktsim sim(args);
        EXPECT_EQ(sim.firstLine(5s), "") << args[0];
        EXPECT_EQ(sim.waitExit(5s), 2) << args[0];
    }
}

} // namespace
} // namespace vkt::sim
