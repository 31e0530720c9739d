#pragma once
// The second check of a read that brings a whole firmware image: when the range starts with the
// header of an image of the connected model and holds the whole image, the image's own CRCs are
// worked out from the bytes as they are stored. The XOR byte of a block passes a block whose
// bytes were rotated, or a run of zeros; the CRCs do not.

#include <cstdint>
#include <span>
#include <vector>

namespace vkt {

struct ReceiverModel;

class ReadImageCheck {
public:
    enum class Verdict { NoImage, Right, Wrong };

    // `model` may be null: then there is never an image to check.
    ReadImageCheck(const ReceiverModel* model, int64_t rangeLength);

    // The stored bytes of the range, in order from its start.
    void take(std::span<const uint8_t> bytes);

    // Once the whole range was taken.
    Verdict verdict() const;

private:
    void decideOnHeader();

    const ReceiverModel* model_;
    int64_t range_;
    int64_t taken_ = 0;
    std::vector<uint8_t> header_;
    bool image_ = false;
    bool headerRight_ = false;
    uint32_t bodyStart_ = 0;
    uint32_t bodyEnd_ = 0;
    uint32_t storedCrc1_ = 0;
    uint32_t crc1_ = 0;
};

} // namespace vkt
