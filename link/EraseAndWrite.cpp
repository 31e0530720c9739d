/*
 * Rewrites flash that has to be erased first while keeping what shares the erased area.
 * eraseRegionFor widens the write's range to whole sectors or the whole chip, and
 * eraseAndWriteText words the question from that region. EraseAndWrite builds one image of the
 * region in memory, old bytes below and the file on top, then erases, writes and verifies from
 * that image. Its returns before the erase leave the flash as it was. For a restore, restorePlanOf
 * turns a backup's file name into a WritePlan of the same kind.
 */
#include "link/EraseAndWrite.h"

#include "core/FileGuard.h"
#include "link/FlashRange.h"
#include "link/ReadFlash.h"
#include "link/ReceiverModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vkt {
namespace {

std::string sectorList(const SectorFlags& flags)
{
    std::string list;
    int count = 0;
    for (std::size_t i = 0; i < SectorCount; ++i)
        if (flags[i] == 1)
            list += (count++ ? ", " : "") + std::to_string(i);
    return (count == 1 ? "sector " : "sectors ") + list;
}

// Sector offsets count from the start of the window an address lies in, so the boot window needs
// its own base.
uint32_t windowBase(const ReceiverModel& model, uint32_t address)
{
    return address >= BootWindow ? BootWindow : flashBase(model);
}

} // namespace

std::optional<EraseRegion> eraseRegionFor(const ReceiverModel& model, uint32_t chipSize, FlashSpan write,
                                          std::string& why)
{
    if (write.length == 0) {
        why = "Nothing to write: the length is 0";
        return std::nullopt;
    }
    // This check has to come before the subtraction of the base below: an address under the base
    // would wrap to a huge unsigned offset.
    if (const auto outside = flashRangeRefusal(model, chipSize, write.address, write.length)) {
        why = *outside;
        return std::nullopt;
    }
    EraseRegion region;
    region.chipSize = chipSize;
    const uint32_t base = windowBase(model, write.address);
    if (!model.sectorErase) {
        region.wholeChip = true;
        region.span = {base, chipSize};
        return region;
    }
    // The end is held in 64 bits so that adding the length can't wrap. Both ranges are half-open:
    // with two sectors of 0x10000 bytes at offsets 0 and 0x10000, a write of 0x800 bytes at 0xFC00
    // ends at 0x10400 and takes both, while one ending at exactly 0x10000 takes the first alone.
    const uint64_t from = write.address - base, to = from + write.length;
    for (std::size_t i = 0; i < SectorCount; ++i) {
        const FlashSector& sector = SectorTable[i];
        if (sector.offset() < to && sector.offset() + uint64_t{sector.size} > from) {
            // A length of 0 marks that no sector has been taken yet, so the first one touched sets
            // the start. Adding up sizes gives the true span only while SectorTable runs in
            // ascending order without gaps.
            if (region.span.length == 0)
                region.span.address = base + sector.offset();
            region.span.length += sector.size;
            region.sectors[i] = 1;
        }
    }
    return region;
}

bool readsRegionFirst(const EraseRegion& region, FlashSpan write, bool backup)
{
    return backup || region.span != write;
}

std::string eraseAndWriteText(const EraseRegion& region, FlashSpan write, const ReceiverModel& model, int baud,
                              bool backup)
{
    const FlashSpan& span = region.span;
    const std::string what = region.wholeChip
                                 ? "the whole flash of the " + std::string(model.name) + " (" +
                                       flashRangeText(span.address, span.length) + ")"
                                 : sectorList(region.sectors) + " (" + flashRangeText(span.address, span.length) + ")";
    const bool read = readsRegionFirst(region, write, backup);
    // Read, write and compare each move the whole region, not just the file. For 4 MB at 38400
    // baud, three passes are 12582912 bytes at 3840 a second, about 54 and a half minutes.
    const int passes = read ? 3 : 2;
    const bool several = !region.wholeChip && std::count(region.sectors.begin(), region.sectors.end(), 1) > 1;
    const std::string is = several ? " are" : " is";
    return "Erase first: " + what + is + (read ? " read into the backups folder, erased" : " erased") +
           ", written" + (span == write ? "" : " with the file laid over it") +
           " and read back to compare: about " + transferTimeText(int64_t{passes} * span.length, baud) + " at " +
           std::to_string(baud) + " baud, besides the erase itself.";
}

WriteVerifyResult EraseAndWrite(LinkSession& s, const EraseAndWriteJob& job)
{
    WriteVerifyResult result;
    std::string why;
    const std::optional<std::vector<uint8_t>> input = writeInput(job.plan, why);
    if (!input) {
        s.host.errorBox(why);
        return result;
    }
    const FlashSpan region = job.region.span;
    // The plan holds addresses as int32_t, so 0xB0000000 is negative there; the cast brings the
    // same bits back. The length counts whole blocks, as the last block is sent in full.
    const FlashSpan write{static_cast<uint32_t>(job.plan.address), static_cast<uint32_t>(wholeBlocks(job.plan.size))};
    const uint64_t offset = uint64_t{write.address} - region.address;
    // The first test must stay first: below the region's start the offset has wrapped and means
    // nothing. The sum is 64-bit and can't wrap past the second test, which guards the fill and
    // copy into the image.
    if (write.address < region.address || offset + write.length > region.length) {
        s.host.errorBox("The write's range " + flashRangeText(write.address, write.length) + " lies outside the erased " +
                        flashRangeText(region.address, region.length) + "; nothing was written.");
        return result;
    }

    // Without a read the region equals the write's range, so the fill and copy below cover every
    // byte of this image.
    std::vector<uint8_t> image(region.length, 0xFF);
    QString backupPath;
    if (readsRegionFirst(job.region, write, job.backup.keep)) {
        BackupPlace place = job.backup;
        // With the setting off, this point is reached only when the region exceeds the write's
        // range, so forcing the file changes just that case. The job itself stays as it was.
        place.keep = true;
        std::optional<TakenBackup> taken = TakeBackup(s, place, region.address, region.length, "the erase and write");
        if (!taken) {
            // TakeBackup returns nothing for a failure and a stop alike; the check tells them
            // apart. The erase result is left untouched, since no erase was tried.
            result.write = s.check.mustStop() ? WriteResult::Stopped : WriteResult::Failed;
            return result;
        }
        image = std::move(taken->bytes);
        backupPath = taken->path;
    }
    // The file over the old bytes; past its end the write's last block holds erased flash.
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), write.length, uint8_t{0xFF});
    // A file of 1500 bytes in a 2048-byte range leaves the last 548 at 0xFF, not at the old bytes.
    std::copy_n(input->begin(), std::min<std::size_t>(input->size(), write.length),
                image.begin() + static_cast<std::ptrdiff_t>(offset));

    const auto sayBackup = [&] {
        if (!backupPath.isEmpty())
            s.host.log("What the flash held before is in " + QDir::toNativeSeparators(backupPath).toStdString() +
                       "; to put it back: " + restoreCommand(backupPath));
    };
    // Binds one kind of limit to a reader without arguments, which calls job.limits only when the
    // step asks. The kind is captured by value because the parameter is gone by then; the job
    // outlives every reader made here.
    const auto limit = [&job](PollLimit which) -> PollLimitReader { return [&job, which] { return job.limits(which); }; };
    const EraseResult erased =
        job.region.wholeChip
            ? EraseWholeChip(s, limit(PollLimit::ChipErase))
            : EraseSectors(s, job.region.sectors, limit(PollLimit::SectorErase), job.region.chipSize);
    result.erase = erased;
    if (erased != EraseResult::Done) {
        // A time-out and a refusal both count as a failed write. The backup is named even here, as
        // an erase that was cut short may already have destroyed something.
        result.write = erased == EraseResult::Stopped ? WriteResult::Stopped : WriteResult::Failed;
        sayBackup();
        return result;
    }
    // From here the write covers the whole region, and its bytes come from the image rather than
    // from the plan's file alone. Writing only the original range would leave the rest of the
    // region erased.
    WritePlan whole = job.plan;
    whole.address = static_cast<int32_t>(region.address);
    whole.size = static_cast<int32_t>(region.length);
    result.write = WriteFlash(s, whole, image, limit(PollLimit::WriteBlock));
    if (result.write == WriteResult::Complete)
        result.verify = VerifyFlash(s, whole.address, job.delay, image);
    if (!result.ok())
        sayBackup();
    return result;
}

std::optional<RestorePlan> restorePlanOf(const std::string& path, const ReceiverModel& model, uint32_t chipSize,
                                         std::string& why)
{
    // Named as the write names its file (see writeInput).
    const QString file = QString::fromStdString(path);
    // Only the file's own name is parsed, so a backup moved to another folder can still be
    // restored.
    const std::optional<BackupName> name = parseBackupName(QFileInfo(file).fileName());
    if (!name) {
        why = "The name of " + path +
              " is not a backup's (MODEL-CHIP-ADDRESS-LENGTH-DATE-TIME.bin, as the backups folder holds them)";
        return std::nullopt;
    }
    if (name->model != model.name) {
        why = "The backup " + path + " was taken of a " + name->model + ", not of the " + std::string(model.name);
        return std::nullopt;
    }
    const FileStatus status = fileStatus(file);
    if (status.kind != FileKind::Regular) {
        why = "Cannot open file " + path + ". " +
              (status.kind == FileKind::Missing ? std::string("It does not exist") : NotRegularInput.toStdString());
        return std::nullopt;
    }
    // Catches a truncated or extended file before its bytes could be laid at addresses that the
    // name promises.
    if (status.identity.size != int64_t{name->length}) {
        why = "The backup " + path + " holds " + std::to_string(status.identity.size) + " bytes; its name says " +
              std::to_string(name->length);
        return std::nullopt;
    }
    // A length of 1500 leaves 476 over and is refused; 4194304 is 4096 blocks. The upper limit is
    // tested before the length is narrowed to the plan's int32_t.
    if (name->length % WriteBlockSize != 0 || name->length > uint32_t(MaxTransferLength)) {
        why = "The backup " + path + " is not a whole number of 1024-byte blocks";
        return std::nullopt;
    }
    if (const auto outside = flashRangeRefusal(model, chipSize, name->address, name->length)) {
        why = *outside;
        return std::nullopt;
    }
    RestorePlan restore;
    restore.name = *name;
    restore.plan.path = path;
    restore.plan.address = static_cast<int32_t>(name->address);
    restore.plan.size = static_cast<int32_t>(name->length);
    restore.plan.input = status.identity;
    return restore;
}

std::string restoreQuestionText(const BackupName& name)
{
    return "This is a backup of 0x" + hexDigits(name.address, 8) + "\u2013" + "0x" + hexDigits(name.lastAddress(), 8) +
           " taken on " + backupTakenText(name.taken).toStdString() + ": restore it?";
}

// Complements restorePlanOf, which knows the chip's size but not its name: two chips of equal size
// pass there and are told apart here. An empty connectedChip differs from any named chip and is
// refused.
std::optional<std::string> restoreChipRefusal(const BackupName& name, const std::string& connectedChip)
{
    if (name.chip == connectedChip)
        return std::nullopt;
    return "The backup was taken of a " + name.chip + " flash chip; this receiver has a " +
           (connectedChip.empty() ? std::string("chip that was not identified") : connectedChip) +
           ": nothing was erased";
}

} // namespace vkt
