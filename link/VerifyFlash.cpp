/*
 * Writes a file to the flash and checks the result by reading the range back. WriteFlashAndVerify
 * loads the input once and hands the same bytes to WriteFlash and then to VerifyFlash, which
 * collects the read-back in memory through a callback and compares it byte by byte. plannedBytes
 * prepares the same input, cut to the plan's length, for a comparison. Failures of the comparison
 * go to both the log and an error box, a stop to neither.
 */
#include "link/VerifyFlash.h"

#include "link/ForwardingHost.h"
#include "link/ReadFlash.h"

#include <algorithm>
#include <cstdio>

namespace vkt {
namespace {

constexpr const char* VerifyStart = "Verifying...";
constexpr const char* VerifyOk = "Verify OK";

// The read's progress bar and address label reach the user; its log lines and its box do not:
// the verify reports the outcome in its own words.
class ReadBackHost : public ForwardingHost {
public:
    using ForwardingHost::ForwardingHost;

    void log(const std::string&) override {}
    void messageBox(const std::string&, const std::string&) override {}
    void iconBox(const std::string&, const std::string&, BoxMark) override {}
};

std::string addressText(uint32_t address) { return "0x" + hexDigits(address, 8); }

void reportFailure(Host& host, const std::string& line)
{
    host.log(line);
    host.iconBox(std::string(ApplicationTitle), line, BoxMark::Error);
}

} // namespace

std::string verifyDifferenceLine(uint32_t address, uint8_t flash, uint8_t file, int64_t count)
{
    const std::string differ = count == 1 ? " byte differs)" : " bytes differ)";
    return "Verify failed at address " + addressText(address) + ": flash 0x" + hexDigits(flash, 2) + " file 0x" +
           hexDigits(file, 2) + " (" + std::to_string(count) + differ;
}

VerifyResult VerifyFlash(LinkSession& s, int32_t address, int delay, std::span<const uint8_t> expected)
{
    s.host.log(VerifyStart);
    const int64_t started = s.line.ticks();
    std::vector<uint8_t> flash;
    flash.reserve(expected.size());
    ReadBackHost quiet(s.host);
    // The read runs on the caller's line, check point and messages; only the host is swapped, so a
    // stop request still reaches it.
    LinkSession readBack{s.line, quiet, s.check, s.msg};
    ReadOptions o;
    o.address = address;
    o.length = static_cast<int32_t>(expected.size());
    o.delay = delay;
    const ReadResult read = ReadFlash(readBack, o, [&flash](std::span<const uint8_t> bytes) {
        // Blocks are appended in the order they come, so the size of `flash` also tells how far
        // the read got.
        flash.insert(flash.end(), bytes.begin(), bytes.end());
        return true;
    });

    // Addresses from 0x80000000 up are negative as int32_t; as unsigned they add and print as
    // expected.
    const uint32_t start = static_cast<uint32_t>(address);
    if (read == ReadResult::Stopped)
        return VerifyResult::Stopped;
    // A read that reports Complete but delivered another number of bytes counts as failed too; the
    // comparison below relies on both buffers having the same size.
    if (read != ReadResult::Complete || flash.size() != expected.size()) {
        // The address is that of the first byte not received: a start of 0xB0000000 with 0xC00
        // bytes collected gives 0xB0000C00.
        reportFailure(s.host, "Verify failed at address " +
                                  addressText(start + static_cast<uint32_t>(flash.size())) + ": flash not read");
        return VerifyResult::ReadFailed;
    }

    std::optional<std::size_t> first;
    int64_t count = 0;
    // The loop does not stop at the first difference, because the report also gives the number of
    // differing bytes.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (flash[i] != expected[i]) {
            if (!first)
                first = i;
            ++count;
        }
    if (!first) {
        const int64_t elapsed = std::max<int64_t>(s.line.ticks() - started, 0);
        s.host.log(VerifyOk + s.msg[msg::Time] + std::to_string(elapsed / 60000) + " min " +
                   std::to_string(elapsed % 60000 / 1000) + " s.");
        return VerifyResult::Same;
    }
    reportFailure(s.host, verifyDifferenceLine(start + static_cast<uint32_t>(*first), flash[*first],
                                               expected[*first], count));
    return VerifyResult::Differ;
}

std::optional<std::vector<uint8_t>> plannedBytes(const WritePlan& plan, std::string& why)
{
    // Must come before the casts below: a negative size would turn into a huge unsigned one.
    if (plan.size < 0) {
        why = "Nothing to compare: the length is negative";
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = writeInput(plan, why);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() < static_cast<std::size_t>(plan.size)) {
        why = "Cannot read file " + plan.path + ": it holds fewer than the " + std::to_string(plan.size) +
              " bytes to compare";
        return std::nullopt;
    }
    // A file longer than the plan is cut here; the check above rules out that resize would pad a
    // short one with zeros.
    bytes->resize(static_cast<std::size_t>(plan.size));
    return bytes;
}

WriteVerifyResult WriteFlashAndVerify(LinkSession& s, const WritePlan& plan, const PollLimitReader& limit,
                                      std::optional<int> verifyDelay)
{
    // Starts as a failed write with no verify, which is what the caller gets when the input cannot
    // be read.
    WriteVerifyResult result;
    // Read whole before the write: what goes out is what the flash must hold.
    std::string why;
    const std::optional<std::vector<uint8_t>> sent = writeInput(plan, why);
    if (!sent) {
        s.host.errorBox(why);
        return result;
    }
    result.write = WriteFlash(s, plan, *sent, limit);
    if (result.write == WriteResult::Complete && verifyDelay) {
        // Only what both the file and the plan cover is compared: 5000 bytes in the file and a
        // plan of 4096 give 4096. A negative size becomes 0 before the cast.
        const std::size_t compared = std::min(sent->size(), static_cast<std::size_t>(std::max(plan.size, 0)));
        result.verify = VerifyFlash(s, plan.address, *verifyDelay, std::span(sent->data(), compared));
    } else if (result.write == WriteResult::Complete) {
        // The loader's 'W' says a block was programmed, not that the flash holds it: bits that
        // were 0 before stay 0.
        s.host.log(NotReadBackLine);
    }
    return result;
}

} // namespace vkt
