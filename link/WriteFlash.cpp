#include "link/WriteFlash.h"

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "core/NumberConversion.h"
#include "core/Settings.h"
#include "link/FlashRange.h"
#include "link/ReadFlash.h"
#include "link/ReceiverModel.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace vkt {

int64_t wholeBlocks(int64_t size)
{
    return size <= 0 ? 0 : (size + WriteBlockSize - 1) / WriteBlockSize * WriteBlockSize;
}

namespace {

constexpr uint8_t WriteCommand = 'W';
constexpr uint8_t Received = 'A';
constexpr uint8_t BlockWritten = 'W';
constexpr uint8_t Damaged = 'F';
constexpr uint8_t BlockFailed = 'T';
constexpr uint8_t Filler = 0xFF;

constexpr std::string_view ImageTitle = "VKTFlasher";
constexpr std::string_view CrcTitle = "CRC";
constexpr int32_t TwoMegabytes = 0x200000;
constexpr std::streamsize CrcPiece = 2000;
constexpr int QueueWaitMs = 2000;

using Block = std::array<uint8_t, WriteBlockSize>;

std::string lengthText(int64_t value) { return "0x" + hexDigits(static_cast<uint32_t>(value), 3); }

// Block `index` of the input; what lies past its end goes out as erased flash.
void takeBlock(std::span<const uint8_t> input, int64_t index, Block& block)
{
    block.fill(0xFF);
    const std::size_t from = static_cast<std::size_t>(index) * WriteBlockSize;
    if (from < input.size())
        std::memcpy(block.data(), input.data() + from, std::min<std::size_t>(WriteBlockSize, input.size() - from));
}

// The bytes a write of `size` sends: whole blocks.
QString fileName(const std::string& path) { return QString::fromStdString(path); }

bool sameAsPrepared(const std::optional<FileIdentity>& prepared, const std::optional<FileIdentity>& now)
{
    return !prepared || (now && now->sameFile(*prepared) && now->size == prepared->size &&
                         now->modified == prepared->modified);
}

std::string fileOffsetError(const MessageTable& msg, int64_t offset)
{
    return msg[msg::WrErr1] + " " + hexDigits(static_cast<uint32_t>(offset), 6) + "!!!";
}

// CRC 1 over the body; nothing when the body runs past the end of the file.
std::optional<uint32_t> bodyCrc(std::istream& file, uint32_t offset, uint32_t size)
{
    file.clear();
    file.seekg(offset);
    std::vector<char> piece(CrcPiece);
    uint32_t crc = Crc32Start;
    for (uint32_t left = size; left > 0;) {
        const auto want = static_cast<std::streamsize>(std::min<uint32_t>(left, CrcPiece));
        file.read(piece.data(), want);
        if (file.gcount() != want)
            return std::nullopt;
        crc = crc32mpeg2(crc, piece.data(), want);
        left -= static_cast<uint32_t>(want);
    }
    return crc;
}

enum class Reply { Came, None, Stopped };

// Waits for the loader's answer to a block, nudging it with filler bytes while it says nothing.
// A byte that is none of the loader's answers is no answer: late bytes of a read the loader was
// too slow to finish, or noise. Taken as a request to send the block again, each of them would
// send another copy, which the loader, still busy with the first, would count as the next block.
Reply waitForReply(LinkSession& s, uint8_t& byte)
{
    int empty = 0;
    int fillers = 0;
    for (;;) {
        // A pass takes every byte waiting, so a stream of them costs one poll, not one each.
        while (s.line.readChar(byte))
            if (byte == Received || byte == Damaged || byte == BlockFailed)
                return Reply::Came;
        if (fillers == MaxFillers)
            return Reply::None;
        s.line.pause(1);
        if (++empty >= FillerAfterPolls) {
            empty = 0;
            s.line.writeChar(Filler);
            ++fillers;
        }
        if (s.check.mustStop())
            return Reply::Stopped;
    }
}

// The answer cannot come before the block has left; the line's output queue counts every byte
// not yet on the wire (see Line::bytesQueued), so the filler rule starts only then.
bool waitForEmptyQueue(LinkSession& s)
{
    const int64_t deadline = s.line.ticks() + QueueWaitMs;
    while (s.line.bytesQueued() > 0 && s.line.ticks() < deadline) {
        if (s.check.mustStop())
            return false;
        s.line.pause(1);
    }
    return !s.check.mustStop();
}

enum class Confirm { Written, TimedOut, Stopped };

Confirm waitForWritten(LinkSession& s, int32_t polls)
{
    for (int32_t i = 0; i < polls; ++i) {
        uint8_t byte = 0;
        if (s.line.readChar(byte) && byte == BlockWritten)
            return Confirm::Written;
        s.line.pause(1);
        if (s.check.mustStop())
            return Confirm::Stopped;
    }
    return Confirm::TimedOut;
}

} // namespace

WriteChecks writeCheckBytes(std::span<const uint8_t> block)
{
    WriteChecks checks{};
    for (std::size_t i = 0; i < block.size(); ++i)
        checks[i % 4] ^= block[i];
    return checks;
}

bool AutoSizeFromImage(Host& host, const MessageTable& msg, std::istream& file, int64_t fileLength,
                       WriteFields& fields)
{
    std::array<uint8_t, image::HeaderLength> header{};
    file.clear();
    file.seekg(0);
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    // The image names its model; the address is that model's, whatever model is chosen.
    const ReceiverModel* imageModel = modelWithMarker(image::modelMarker(header));
    if (!imageModel) {
        host.iconBox(std::string(ImageTitle), msg[msg::WrongF], BoxMark::Error);
        return false;
    }
    fields.address = imageModel->defaultAddress;
    const int32_t length = image::imageLength(image::sizeField(header));
    if (length <= fileLength && length > image::BlockSize) {
        fields.length = lengthText(length);
        return true;
    }
    if (!host.iconQuestion(std::string(ImageTitle), msg[msg::SetMax], BoxMark::Warning))
        return false;
    fields.length = lengthText(image::maxWriteSize(fileLength));
    return true;
}

bool CheckImageCrc(Host& host, const MessageTable& msg, std::istream& file)
{
    std::array<uint8_t, image::Crc2At + 4> header{};
    file.clear();
    file.seekg(0);
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    const auto goOn = [&] { return host.iconQuestion(std::string(CrcTitle), msg[msg::Continue], BoxMark::Warning); };
    if (image::headerCrc(header) != image::storedCrc2(header) && !goOn())
        return false;
    const std::optional<uint32_t> crc = bodyCrc(file, image::bodyOffset(header), image::sizeField(header));
    if (crc && *crc == image::storedCrc1(header)) {
        host.log("CRC - OK");
        return true;
    }
    return goOn();
}

std::optional<WritePlan> PrepareWrite(Host& host, const MessageTable& msg, const ReceiverModel& model,
                                      const std::string& path, WriteFields& fields)
{
    // A FIFO would hold the program at the open, a folder or a device has no length to size by.
    if (const auto refused = inputRefusal(fileName(path))) {
        host.errorBox("Cannot open file " + path + ". " + refused->toStdString() + ".");
        return std::nullopt;
    }
    const FileStatus status = fileStatus(fileName(path));
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        host.errorBox("Cannot open file " + path);
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const int64_t fileLength = static_cast<int64_t>(file.tellg());
    file.seekg(0);
    if (fileLength < WriteBlockSize) {
        host.iconBox(std::string(ImageTitle), msg[msg::ToSmall], BoxMark::Error);
        return std::nullopt;
    }
    if (fields.autoSize && !AutoSizeFromImage(host, msg, file, fileLength, fields)) {
        host.log(msg[msg::WrErr2]);
        return std::nullopt;
    }
    WritePlan plan;
    plan.path = path;
    if (status.kind == FileKind::Regular)
        plan.input = status.identity;
    try {
        plan.size = strToInt(fields.length);
        plan.address = strToInt(fields.address);
    } catch (const ConvertError& e) {
        host.errorBox(e.what());
        return std::nullopt;
    }
    if (plan.size > TwoMegabytes && model.twoMegabyteRule && fields.twoMegabyteMark) {
        host.iconBox(std::string(ImageTitle), msg[msg::TwoMb], BoxMark::Error);
        return std::nullopt;
    }
    // The loader takes the length in three bytes; a negative one would be read as a range the
    // program never sends.
    if (plan.size < 0 || plan.size > MaxTransferLength) {
        host.messageBox(ApplicationTitle, WrongValueText);
        return std::nullopt;
    }
    // The loader would take the address bits above the chip's size away: a range past the chip's
    // end lands at its start.
    if (const auto outside = flashRangeRefusal(model, flashChipSize(fields.twoMegabyteMark),
                                               static_cast<uint32_t>(plan.address), wholeBlocks(plan.size))) {
        host.iconBox(std::string(ImageTitle), *outside + "!!!", BoxMark::Error);
        return std::nullopt;
    }
    if (fields.checkCrc && !CheckImageCrc(host, msg, file)) {
        host.log(msg[msg::WrErr2]);
        return std::nullopt;
    }
    if (plan.size > fileLength) {
        host.iconBox(std::string(ImageTitle), msg[msg::ToSmall], BoxMark::Error);
        return std::nullopt;
    }
    return plan;
}

std::optional<std::vector<uint8_t>> writeInput(const WritePlan& plan, std::string& why)
{
    QFile file(fileName(plan.path));
    if (const auto refused = inputRefusal(file.fileName())) {
        why = "Cannot open file " + plan.path + ". " + refused->toStdString() + ".";
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        why = "Cannot open file " + plan.path + ". " + file.errorString().toStdString() + ".";
        return std::nullopt;
    }
    const auto changed = [&] {
        why = "The file " + plan.path + " has changed since the write was prepared; nothing was written.";
        return std::nullopt;
    };
    const std::optional<FileIdentity> opened = openFileIdentity(file);
    if (!sameAsPrepared(plan.input, opened))
        return changed();
    const int64_t fileSize = opened ? opened->size : file.size();
    const int64_t wanted = std::min(wholeBlocks(plan.size), fileSize);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<int64_t>(wanted, 0)));
    for (std::size_t got = 0; got < bytes.size();) {
        const qint64 n = file.read(reinterpret_cast<char*>(bytes.data() + got), static_cast<qint64>(bytes.size() - got));
        if (n <= 0) {
            why = "Cannot read file " + plan.path + " (" + std::to_string(got) + " of " + std::to_string(bytes.size()) +
                  " bytes read): " + (n < 0 ? file.errorString().toStdString() : std::string("it ended early")) +
                  "; nothing was written.";
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    // Written to while it was read: the bytes may be half old, half new.
    if (!sameAsPrepared(plan.input ? plan.input : opened, openFileIdentity(file)))
        return changed();
    return bytes;
}

WriteResult WriteFlash(LinkSession& s, const WritePlan& plan, const PollLimitReader& limit)
{
    std::string why;
    const std::optional<std::vector<uint8_t>> input = writeInput(plan, why);
    if (!input) {
        s.host.errorBox(why);
        return WriteResult::Failed;
    }
    return WriteFlash(s, plan, *input, limit);
}

WriteResult WriteFlash(LinkSession& s, const WritePlan& plan, std::span<const uint8_t> input,
                       const PollLimitReader& limit)
{
    Line& line = s.line;
    // Late bytes of the operation before would be taken for the first block's answers: the line
    // goes quiet first, and only what comes after the command answers it.
    if (waitForQuietLine(line, s.check, blockQuietMs(line, 1)) == QuietLine::Stopped)
        return WriteResult::Stopped;
    line.writeChar(WriteCommand);
    const int32_t writtenPolls = limit();
    s.host.log(s.msg[msg::WrStast]);
    const int64_t started = line.ticks();
    sendNumber(line, static_cast<uint32_t>(plan.address));
    s.host.setProgressMax(plan.size);
    sendNumber(line, static_cast<uint32_t>(plan.size));
    s.host.showAddress(true);
    line.readText();

    const auto finish = [&](WriteResult result) {
        s.host.showAddress(false);
        return result;
    };
    if (s.check.mustStop())
        return finish(WriteResult::Stopped);

    Block block{};
    takeBlock(input, 0, block);
    int64_t offset = 0;
    std::string packet(WriteBlockSize + 4, '\0');
    while (offset < plan.size) {
        const WriteChecks checks = writeCheckBytes(block);
        std::copy(block.begin(), block.end(), packet.begin());
        std::copy(checks.begin(), checks.end(), packet.begin() + WriteBlockSize);
        line.writeText(packet);
        if (!waitForEmptyQueue(s))
            return finish(WriteResult::Stopped);

        uint8_t reply = 0;
        switch (waitForReply(s, reply)) {
        case Reply::Stopped: return finish(WriteResult::Stopped);
        case Reply::None:
            s.host.log(fileOffsetError(s.msg, offset));
            s.host.messageBox(ApplicationTitle, s.msg[msg::WrErr2]);
            return finish(WriteResult::Failed);
        case Reply::Came: break;
        }

        if (reply == Received) {
            offset += WriteBlockSize;
            takeBlock(input, offset / WriteBlockSize, block);
            switch (waitForWritten(s, writtenPolls)) {
            case Confirm::Stopped: return finish(WriteResult::Stopped);
            case Confirm::TimedOut:
                s.host.log(s.msg[msg::WrErr3]);
                s.host.messageBox(ApplicationTitle, s.msg[msg::WrErr2]);
                return finish(WriteResult::Failed);
            case Confirm::Written: break;
            }
            s.host.setProgressPosition(offset);
            s.host.setAddress(static_cast<uint32_t>(offset));
            if (s.check.mustStop())
                return finish(WriteResult::Stopped);
        } else if (reply == Damaged) {
            s.host.log("Transmission error!!!");
        } else if (reply == BlockFailed) {
            s.host.log(fileOffsetError(s.msg, offset));
            s.host.messageBox(ApplicationTitle, s.msg[msg::WrErr2]);
            return finish(WriteResult::Failed);
        }
        if (s.check.mustStop())
            return finish(WriteResult::Stopped);
    }
    // A size that is no whole number of blocks ends past it, with every block confirmed.
    s.host.log(completionLine(s.msg, msg::WrOk, started, line.ticks()));
    s.host.setProgressPosition(plan.size);
    return finish(WriteResult::Complete);
}

} // namespace vkt
