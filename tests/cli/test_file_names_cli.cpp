// File names as the system gives them: a word of the command line whose bytes are no valid UTF-8
// would, decoded, name another file (every bad byte becomes U+FFFD). vktflash refuses such a word
// before any command runs, for the file commands and the device commands alike, and takes every
// other word as exactly the file its bytes name.

#include "cli/FileArguments.h"
#include "support/RunProgram.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

using namespace vkt::test;

namespace {

TEST(FileArguments, WordsThatDoNotSurviveDecodingAreFound)
{
    const struct {
        std::vector<std::string> words;
        std::optional<std::size_t> bad;
    } cases[] = {
        {{"make-template", "t.bin"}, std::nullopt},
        {{"make-template", "t\xC3\xA9.bin", "\xE2\x82\xAC"}, std::nullopt},   // é and €
        {{"make-template", "t\xFF.bin"}, 1},
        {{"compare", "a.bin", "a\xFF.bin"}, 2},
        {{"x", "\xC0\xAF"}, 1},           // an overlong '/'
        {{"x", "\xED\xA0\x80"}, 1},       // a surrogate
        {{"x", "t\xC3"}, 1},              // cut short
        {{"x", "t\xEF\xBF\xBD.bin"}, std::nullopt},   // U+FFFD itself is valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(vkt::undecodableWord(c.words), c.bad);
    }
    EXPECT_EQ(vkt::shownWord("t\xFF.bin"), "t\\xFF.bin");
    EXPECT_EQ(vkt::shownWord("\xC3\xA9\xC3"), "\xC3\xA9\\xC3");
}

// Names beyond ASCII and beyond any one code page, passed as text: each names its own file. On
// Windows the words went through the ANSI code page, which turned '\u0142' into 'l' (another file).
TEST(FileNames, NamesBeyondOneCodePageNameTheirOwnFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("z\u0142oty \u0444\u0430\u0439\u043B \u20AC.bin"));
    const QString lookAlike = dir.filePath(QStringLiteral("zloty ???? \u20AC.bin"));
    ProgramRun r = runProgram(vktflashPath(), {QStringLiteral("make-template"), name});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_FALSE(QFileInfo::exists(lookAlike));
    r = runProgram(vktflashPath(), {QStringLiteral("compare"), name, name});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(name).fileName()});
}

// The programs below get their words as bytes, which only a POSIX system passes: a Windows
// command line is UTF-16 text, in which no word can be undecodable.
#ifndef _WIN32
struct RawRun {
    int exitCode = -1;
    std::string err;
};

// Runs vktflash with the words as bytes (QProcess would encode them from text) in `folder`.
RawRun runRaw(const QString& folder, const std::vector<std::string>& args)
{
    const std::string program = vktflashPath().toStdString();
    const std::string errFile = QFile::encodeName(folder).toStdString() + "/stderr.txt";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    RawRun run;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile err(QString::fromStdString(errFile));
    if (err.open(QIODevice::ReadOnly))
        run.err = err.readAll().toStdString();
    QFile::remove(QString::fromStdString(errFile));
    return run;
}

bool exists(const std::string& name)
{
    struct stat st{};
    return ::lstat(name.c_str(), &st) == 0;
}

QByteArray readRaw(const std::string& name)
{
    QFile f(QFile::decodeName(QByteArray::fromStdString(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The reproductions: a name with the byte 0xFF stood for the unrelated file whose name has
// U+FFFD in its place; that file is never touched and never read, and no command runs.
TEST(FileNames, NamesThatAreNoValidTextAreRefusedBeforeAnyCommandRuns)
{
    ASSERT_TRUE(QFileInfo(vktflashPath()).isExecutable());
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    const std::string replacement = folder + "t\xEF\xBF\xBD.bin";   // t<U+FFFD>.bin
    const std::string raw = folder + "t\xFF.bin";
    {
        QFile f(QFile::decodeName(QByteArray::fromStdString(replacement)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an unrelated file");
    }
    const std::vector<std::vector<std::string>> cases = {
        {"make-template", raw},
        {"compare", raw, replacement},
        {"compare", replacement, raw},
        {"check", raw},
        {"merge", "--model", "vkt6010", replacement, replacement, raw},
        {"unpack", replacement, raw},
        {"--port", folder + "no-port", "read", "0xB0000000", "0x400", raw},
        {"--port", folder + "no-port\xFF", "id"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RawRun r = runRaw(dir.path(), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\xFF"), std::string::npos) << r.err;
        EXPECT_EQ(readRaw(replacement), "an unrelated file");
        EXPECT_FALSE(exists(raw));
    }
}

// A name in valid UTF-8 beyond ASCII is the file of exactly those bytes.
TEST(FileNames, ValidNamesBeyondAsciiNameTheirOwnFile)
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    const std::string name = folder + "szabl\xC3\xB3n \xE2\x82\xAC.bin";
    RawRun r = runRaw(dir.path(), {"make-template", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(exists(name));
    r = runRaw(dir.path(), {"compare", name, name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}
#endif

} // namespace
