// A whole connection against the simulated receiver on virtual time: handshake, loader upload,
// rate switch and identification, for both models, every rate and every failure on the way.

#include "link/Connect.h"
#include "link/SetBaudAndIdentify.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "support/SimBytes.h"
#include "support/SimSession.h"

#include <gtest/gtest.h>
#include <fstream>

using namespace vkt;
using vkt::test::faultsNamed;
using Lines = std::vector<std::string>;

namespace {

// Gives each test a simulated receiver about to be powered on and a folder holding valid loader
// files for both models. A test first adjusts the faults, files, address or stop check, then calls
// connect(), because the connection reads them as it runs. Afterwards it compares the result with
// what the session recorded: the host's log, boxes and button states, and the bytes the receiver
// took. The helpers cut that record down to the part after the handshake and to the bare text of
// the boxes.
struct Connection : test::SimSession {
    Connection(int modelIndex, sim::Faults faults = {}, int baudIndex = 3)
        : SimSession(modelIndex, baudIndex, faults)
    {
        rx.powerOnAt(500);
        // A connection that would wait forever is stopped after 120 000 ticks of virtual time, so
        // it fails its test instead of hanging it. A test that sets its own stopWhen replaces this
        // limit.
        check.stopWhen = [this] { return line.ticks() > 120'000; };
        writeLoader(sim::Loader6010File, sim::make6010Loader());
        writeLoader(sim::Loader3010File, sim::make3010Loader());
    }

    void writeLoader(const char* name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before connect() opens it. Opening truncates, so a second call replaces the
        // constructor's loader and empty bytes leave an empty file. Binary mode keeps the line
        // ends exactly as given.
        std::ofstream(options.folder + "/" + name, std::ios::binary) << bytes;
    }
    void removeLoader(const char* name) { std::remove((options.folder + "/" + name).c_str()); }

    // The log from the end of the handshake on.
    Lines afterHandshake() const
    {
        Lines lines = host.logLines;
        const auto ok = std::find(lines.begin(), lines.end(), "Connected OK.");
        // The "Connected OK." line itself is left out. The result is empty both when nothing was
        // logged after it and when it was never logged.
        return ok == lines.end() ? Lines{} : Lines(ok + 1, lines.end());
    }

    // Keeps only the text after the first '|', so an event "box:Title|Text" gives "Text".
    // Questions and other events are passed over.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const std::string& e : host.events)
            if (e.rfind("box:", 0) == 0)
                out.push_back(e.substr(e.find('|') + 1));
        return out;
    }
};

// The complete log of a good connection after the handshake, in order. Tests compare it whole, so
// an extra, missing or swapped line fails them.
Lines readyLog(size_t loaderBytes, const char* rate, const char* maker, const char* device)
{
    return {"Sending loader file...", "Loader length: " + std::to_string(loaderBytes) + " bytes", "Loader sent OK",
            std::string("Baud rate set to ") + rate + ".", maker, device};
}

} // namespace

TEST(Connection, BothModelsReachTheReadyStateAtEveryRate)
{
    // The position in this list is the baudIndex handed to the session: 0 is 19200 and 3, the
    // fixture's default, is 115200.
    const char* rates[] = {"19200", "38400", "57600", "115200"};
    for (int model : {0, 1}) {
        for (int baud = 0; baud < 4; ++baud) {
            SCOPED_TRACE(testing::Message() << "model " << model << " rate " << rates[baud]);
            // A new session for each pair, so no button state, log line or line setting carries
            // over from the round before.
            Connection c(model, {}, baud);
            const size_t loaderBytes = model == 1 ? sim::make3010Loader().size() : sim::make6010Loader().size();
            ASSERT_EQ(c.connect(), ConnectResult::Ready) << testing::PrintToString(c.host.logLines);
            EXPECT_EQ(c.afterHandshake(), readyLog(loaderBytes, rates[baud], "Flash manufacturer code: 01 - AMD",
                                                   "Flash device code: 2249 - 29LV160B (4 MB)"));
            // The host's side of the line must have switched too, not just the log line that names
            // the rate.
            EXPECT_EQ(c.line.baudRate(), std::stoi(rates[baud]));
            EXPECT_EQ(c.host.button(DeviceButton::Read), 1);
            EXPECT_EQ(c.host.button(DeviceButton::Write), 1);
            EXPECT_EQ(c.host.button(DeviceButton::Erase), 1);
            // A button reads 1 when enabled, 0 when disabled and -1 when the connection never
            // touched it. Sector erase is offered for model 0 only, and for model 1 its button is
            // left alone.
            EXPECT_EQ(c.host.button(DeviceButton::EraseSectors), model == 0 ? 1 : -1);
            EXPECT_EQ(c.host.button(DeviceButton::Connect), 0);
            EXPECT_FALSE(c.line.ctsFlow());
            EXPECT_EQ(c.rx.stage(), sim::Stage::Loader);
            EXPECT_TRUE(c.boxes().empty());
            // Every byte the receiver took arrived as it was sent.
            for (const sim::TraceEntry& e : c.rx.traceFromHost())
                EXPECT_NE(e.fate, sim::Fate::Garbled);
        }
    }
}

TEST(Connection, IdentificationNamesTheChipAndMarksA2MegabyteFlash)
{
    struct Case {
        int model;
        const char* fault;
        const char* maker;
        const char* device;
        // When set, the host must get the "2MB" event exactly once; otherwise it must not get it
        // at all.
        bool twoMegabytes;
        const char* chip;   // as the host is told it, for the erase question
    } cases[] = {
        {0, "chip-2mb", "Flash manufacturer code: 20 - STM (Thomson)", "Flash device code: 005B - M29W800AB (2 MB)", true,
         "STM (Thomson) M29W800AB (2 MB)"},
        {1, "chip-unknown", "Flash manufacturer code: C2 - Unknown", "Flash device code: 00A8 - Unknown", false, ""},
        // A longer reply: the first three bytes count, the rest stays waiting.
        {1, "chip-id-bytes=5", "Flash manufacturer code: 01 - AMD", "Flash device code: 2249 - 29LV160B (4 MB)", false,
         "AMD 29LV160B (4 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Connection con(c.model, faultsNamed({c.fault}));
        ASSERT_EQ(con.connect(), ConnectResult::Ready);
        const Lines log = con.afterHandshake();
        // Guards the log.size() - 2 below, which would wrap around on a shorter log.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], c.maker);
        EXPECT_EQ(log.back(), c.device);
        EXPECT_EQ(std::count(con.host.events.begin(), con.host.events.end(), "2MB"), c.twoMegabytes ? 1 : 0);
        // The host is told the chip exactly once, even when it is unknown: the list then holds one
        // empty string and is not itself empty.
        EXPECT_EQ(con.host.chips, std::vector<std::string>{c.chip});
    }
}

TEST(Connection, IdentificationCommandFollowsModelAndAddress)
{
    using Cmd = std::array<uint8_t, 4>;
    // Model 0 gets the same command whatever the address. The others start with A0 and take their
    // second byte from the address: 0xA0A00000 gives A0 A0, 0xB0000000 gives A0 00. An unset model
    // (-1) follows the second form.
    EXPECT_EQ(identificationCommand(receiverModel(0), "0xA0A00000"), (Cmd{0xB0, 0, 0, 0}));
    EXPECT_EQ(identificationCommand(receiverModel(1), "0xA0A00000"), (Cmd{0xA0, 0xA0, 0, 0}));
    EXPECT_EQ(identificationCommand(receiverModel(1), "0xB0000000"), (Cmd{0xA0, 0x00, 0, 0}));
    EXPECT_EQ(identificationCommand(receiverModel(-1), "0xA0800000"), (Cmd{0xA0, 0x80, 0, 0}));

    // On the wire, after the echoed rate code, at the new rate.
    Connection c(1);
    c.options.address = "0xA0A00000";
    ASSERT_EQ(c.connect(), ConnectResult::Ready);
    const std::string seen = c.rx.receivedBytes();
    // The length of 5 is needed because the text holds zero bytes; without it the string would end
    // after the second A0 and the match would prove less.
    EXPECT_NE(seen.find(std::string("\x0F\xA0\xA0\x00\x00", 5)), std::string::npos);
}

TEST(Connection, FailuresOfUploadAndIdentification)
{
    struct Case {
        const char* name;
        int model;
        std::vector<const char*> faults;
        // Only this many lines are compared, counted from the end, so a case need not list what
        // came before the failure.
        Lines lastLog;                  // the end of the log
        std::vector<std::string> boxes;
        int readEnabled;                // -1: never touched
    } cases[] = {
        {"6010 loader never starts", 0, {"silent-loader"}, {"Loader sent OK", "Loader doesn't work correctly. Reset tuner!!!"}, {}, -1},
        {"6010 monitor stops acknowledging", 0, {"stop-acks=2"}, {"Loader length: " + std::to_string(sim::make6010Loader().size()) + " bytes", "Loader doesn't work correctly. Reset tuner!!!"}, {}, -1},
        {"no OK", 1, {"no-ok"}, {"Loader sent OK", "Loader doesn't work correctly. Reset tuner!!!"}, {}, -1},
        {"no echo", 0, {"no-echo"}, {"Loader sent OK"}, {"No answer: baud rate not set!!!"}, -1},
        {"wrong echo", 1, {"wrong-echo"}, {"Loader sent OK"}, {"Wrong answer!!!  9A"}, -1},
        {"short identification", 0, {"short-chip-id"}, {"Baud rate set to 115200."}, {"ERROR: Data not recived!!!"}, 1},
        {"3010 no ']'", 1, {"no-bracket"}, {"Connected OK.", "Error: Loader not send!!! (])"}, {}, -1},
        {"3010 no space", 1, {"no-space"}, {"Connected OK.", "Error: Loader not send!!!"}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Faults f;
        for (const char* name : c.faults) {
            std::string error;
            // A misspelt fault name ends the test here; otherwise the case would run without its
            // fault. The faults of one case add up in f.
            ASSERT_TRUE(sim::applyFault(name, f, error)) << error;
        }
        Connection con(c.model, f);
        EXPECT_EQ(con.connect(), ConnectResult::Failed);
        const Lines& log = con.host.logLines;
        ASSERT_GE(log.size(), c.lastLog.size());
        // The size check above keeps this iterator from going before the start of the log.
        EXPECT_EQ(Lines(log.end() - static_cast<long>(c.lastLog.size()), log.end()), c.lastLog);
        EXPECT_EQ(con.boxes(), c.boxes);
        // The short identification is the one case expecting 1: Read is already enabled when the
        // identification fails, although connect() still returns Failed.
        EXPECT_EQ(con.host.button(DeviceButton::Read), c.readEnabled);
        // After a failed upload Connect is not offered again; the port stays open for Exit.
        EXPECT_EQ(con.host.button(DeviceButton::Connect), 0);
        EXPECT_TRUE(con.line.active());
    }
}

TEST(Connection, MissingOrEmptyLoaders)
{
    {
        Connection c(0);
        c.removeLoader(sim::Loader6010File);
        EXPECT_EQ(c.connect(), ConnectResult::Failed);
        EXPECT_EQ(c.boxes(), std::vector<std::string>{"Can't open loader file (flsh6010.ldr)!!"});
        // The two models report a missing file differently. Here a log line follows the box, while
        // the VKR3010 cases below show the box and log nothing.
        EXPECT_EQ(c.afterHandshake(), Lines{"Loader doesn't work correctly. Reset tuner!!!"});
    }
    // An empty file and an absent one must give the same result and the same box.
    for (bool empty : {false, true}) {
        Connection c(1);
        if (empty)
            c.writeLoader(sim::Loader3010File, "");
        else
            c.removeLoader(sim::Loader3010File);
        EXPECT_EQ(c.connect(), ConnectResult::Failed);
        EXPECT_EQ(c.boxes(), std::vector<std::string>{"Loader (flsh3010.ldr) not found!!!"});
        EXPECT_TRUE(c.afterHandshake().empty());
        // Asked for its length, the monitor got nothing.
        EXPECT_EQ(c.rx.receivedBytes().substr(c.rx.receivedBytes().size() - 2), "4\n");
    }
}

TEST(Connection, Vkt6010LoaderLineEnds)
{
    // Four files, with LF or CRLF between lines and with or without an end on the last line; each
    // must load and run.
    struct Case {
        bool crLf;
        bool lastLineEnd;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crlf " << c.crLf << " last end " << c.lastLineEnd);
        Connection con(0);
        sim::Loader6010Options o;
        o.crLf = c.crLf;
        o.lastLineEnd = c.lastLineEnd;
        const std::string file = sim::make6010Loader(o);
        con.writeLoader(sim::Loader6010File, file);
        ASSERT_EQ(con.connect(), ConnectResult::Ready) << testing::PrintToString(con.host.logLines);
        // The file went out without its LFs, CRs included.
        std::string expected;
        for (char ch : file)
            if (ch != '\n')
                expected += ch;
        const std::string seen = con.rx.receivedBytes();
        // "9002\n" is five characters long, so start is the first byte after it, where the file
        // begins.
        const size_t start = seen.find("9002\n") + 5;
        // Compares just the length of the loader, since the rate switch and identification bytes
        // follow it in the same record.
        EXPECT_EQ(seen.substr(start, expected.size()), expected);
    }
}

TEST(Connection, Vkr3010AnnouncesTheLoaderLengthInDecimal)
{
    Connection c(1);
    // Twelve bytes tell decimal from hexadecimal, which would announce C. "4\n12\n" is five
    // characters, so the loader itself starts at ask + 5.
    c.writeLoader(sim::Loader3010File, sim::make3010Loader(12));
    ASSERT_EQ(c.connect(), ConnectResult::Ready);
    const std::string seen = c.rx.receivedBytes();
    const size_t ask = seen.find("4\n");
    ASSERT_NE(ask, std::string::npos);
    EXPECT_EQ(seen.substr(ask, 5), "4\n12\n");
    EXPECT_EQ(seen.substr(ask + 5, 12), sim::make3010Loader(12));
    EXPECT_EQ(c.afterHandshake()[1], "Loader length: 12 bytes");
}

TEST(Connection, StopDuringTheUploadEndsItAtOnce)
{
    Connection c(0, faultsNamed({"stop-acks=3"}));
    // Takes the place of the fixture's time limit. The count covers the whole log, handshake lines
    // included, so the stop comes once the upload is under way.
    c.check.stopWhen = [&] { return c.rx.stage() == sim::Stage::Upload && c.line.ticks() > 0 && c.host.logLines.size() >= 4; };
    EXPECT_EQ(c.connect(), ConnectResult::Stopped);
    // Neither "Loader sent OK" nor the reset message may follow: a stop is not reported as a
    // failed loader.
    EXPECT_EQ(c.afterHandshake().size(), 2u);   // Sending, Loader length
}

// The loader may say a lot before its "m...": every pass of the wait takes all that is waiting, so
// a long banner arrives well within the two seconds.
TEST(Connection, Vkt6010LoaderWithALongBannerIsFoundRunning)
{
    Connection c(0, faultsNamed({"long-banner=2500"}));
    ASSERT_EQ(c.connect(), ConnectResult::Ready) << testing::PrintToString(c.host.logLines);
    // The device code is the last line of a complete connection, so finding it there shows that
    // identification finished after the banner.
    EXPECT_EQ(c.host.logLines.back().rfind("Flash device code:", 0), 0u);
}
