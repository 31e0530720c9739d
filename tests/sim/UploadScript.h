#pragma once
// The program's side of the loader upload and of the loader's start, with its waits and limits,
// for the simulator tests: the VKT6010 file sent line by line with a wait for '*' in place of
// each LF, the VKR3010 file announced by its length and streamed, the "m..." and "OK" waits.

#include "SimHost.h"

#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace vkt::sim::test {

inline int lineEnds(std::string_view file)
{
    return static_cast<int>(std::count(file.begin(), file.end(), '\n'));
}

// "9002" LF, then the file with every LF replaced by a wait of up to 2000 ms for '*' (what comes
// before it is passed over). How many lines got their '*'; it stops at the first that did not.
inline int send6010Loader(SimHost& host, std::string_view file)
{
    host.send("9002\n", 10);
    host.drain();
    int acked = 0;
    for (char c : file) {
        if (c != '\n') {
            host.line.writeChar(static_cast<uint8_t>(c));
            continue;
        }
        if (!host.waitFor("*", 2000))
            return acked;
        ++acked;
    }
    return acked;
}

// After the last line: up to 2000 ms for "m...".
inline bool awaitAnnouncement(SimHost& host)
{
    host.line.pause(10);
    return host.waitFor("m...", 2000);
}

// CR, then up to 1500 ms for "OK" in whatever arrives.
inline bool greet(SimHost& host)
{
    host.send("\r");
    return host.waitForText("OK", 1500);
}

enum class Upload3010 { NoBracket, NoSpace, Sent };

// From the monitor's prompt or its identity on: '4' LF, up to 1000 polls each for ']' and for the
// space, the length in decimal and LF, then the file byte by byte, then the quiet time before CR.
inline Upload3010 send3010Loader(SimHost& host, std::string_view file)
{
    host.line.pause(150);
    host.drain();
    host.send("4\n");
    bool bracket = false;
    for (int polls = 0; polls < 1000 && !bracket; ++polls) {
        uint8_t byte = 0;
        bracket = host.line.readChar(byte) && byte == ']';
        if (!bracket)
            host.line.pause(1);
    }
    if (!bracket)
        return Upload3010::NoBracket;
    bool space = false;
    for (int polls = 0; polls < 1000 && !space; ++polls)
        space = host.nextByte(1) == ' ';
    if (!space)
        return Upload3010::NoSpace;
    host.send(std::to_string(file.size()), 1);
    host.send("\n", 10);
    host.drain();
    for (char c : file) {
        host.line.writeChar(static_cast<uint8_t>(c));
        uint8_t ignored = 0;
        host.line.readChar(ignored);
    }
    host.line.pause(250);
    host.line.purgeRead();
    return Upload3010::Sent;
}

// Up to the monitor's state where the loader upload starts: the service dialogue (VKT6010) or the
// identity (VKR3010).
inline bool toLoaderWait(SimHost& host, Model model)
{
    if (!host.prompt())
        return false;
    if (model == Model::VKT6010)
        return runServiceDialogue(host) == AtAnswers{true, true, true};
    host.line.pause(10);
    host.drain();
    host.send("1", 2);
    host.send("\r");
    host.readFor(30);
    return host.line.receiver().stage() == Stage::AwaitLoader;
}

// The rate the loader starts at: where the monitor left the line.
inline int monitorRate(Model model)
{
    return model == Model::VKT6010 ? 38400 : 19200;
}

// A receiver with its flash loader running and greeted, as the program leaves it before the rate
// code. `ok` is false when any step failed.
struct LoaderBench {
    explicit LoaderBench(Model model, Faults faults = {}, Timing timing = {}) : rx(model, faults, timing)
    {
        rx.powerOnAt(0);
        line.open();
        ok = toLoaderWait(host, model);
        if (model == Model::VKT6010) {
            const std::string file = make6010Loader();
            ok = ok && send6010Loader(host, file) == lineEnds(file) && awaitAnnouncement(host);
        } else {
            ok = ok && send3010Loader(host, make3010Loader()) == Upload3010::Sent;
        }
        ok = ok && greet(host) && rx.stage() == Stage::Loader;
        line.purgeReadWrite();
    }

    Receiver rx;
    SimLine line{rx};
    SimHost host{line};
    bool ok = false;
};

} // namespace vkt::sim::test
