/*
 * Checks a firmware image while its bytes stream past, keeping only the header and a running CRC.
 * The take() call that completes the header runs decideOnHeader() once, which either fixes the
 * body's bounds or leaves image_ false for good. Later calls feed the CRC with whatever part of
 * their bytes lies in the body, so the bytes must come in order and without gaps.
 */
#include "link/ReadImageCheck.h"

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "link/ReceiverModel.h"

#include <algorithm>

namespace vkt {

ReadImageCheck::ReadImageCheck(const ReceiverModel* model, int64_t rangeLength)
    : model_(model), range_(rangeLength), crc1_(Crc32Start)
{
}

void ReadImageCheck::take(std::span<const uint8_t> bytes)
{
    if (!model_)
        return;
    const int64_t at = taken_;
    taken_ += static_cast<int64_t>(bytes.size());
    if (header_.size() < image::HeaderBytes) {
        const std::size_t want = std::min(image::HeaderBytes - header_.size(), bytes.size());
        header_.insert(header_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(want));
        if (header_.size() == image::HeaderBytes)
            decideOnHeader();
    }
    // No early return after the header is complete: the same call may already carry the first body
    // bytes. With a body from 100 to 1500, a call of 1024 bytes at offset 1024 adds only the 476
    // bytes up to 1500.
    if (!image_)
        return;
    // The part of these bytes that lies in the body.
    const int64_t from = std::max<int64_t>(at, bodyStart_);
    const int64_t to = std::min<int64_t>(taken_, bodyEnd_);
    if (from < to)
        crc1_ = crc32mpeg2(crc1_, bytes.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from)));
}

void ReadImageCheck::decideOnHeader()
{
    if (image::modelMarker(header_) != model_->imageMarker)
        return;
    const int32_t length = image::imageLength(image::sizeField(header_));
    // Added in 64 bits, so that a huge size field cannot wrap round to a small end and pass the
    // range test.
    const int64_t bodyEnd = int64_t{image::bodyOffset(header_)} + image::sizeField(header_);
    // The file check's floor for what counts as an image; the range must hold all of it.
    if (length <= ImageLengthFloor || length > range_ || bodyEnd > range_)
        return;
    image_ = true;
    headerRight_ = image::headerCrc(header_) == image::storedCrc2(header_);
    bodyStart_ = image::bodyOffset(header_);
    bodyEnd_ = static_cast<uint32_t>(bodyEnd);
    storedCrc1_ = image::storedCrc1(header_);
}

ReadImageCheck::Verdict ReadImageCheck::verdict() const
{
    // A read that ended inside the body has only part of the CRC, so it counts as no image, not as
    // a wrong one.
    if (!image_ || taken_ < bodyEnd_)
        return Verdict::NoImage;
    return headerRight_ && crc1_ == storedCrc1_ ? Verdict::Right : Verdict::Wrong;
}

} // namespace vkt
