/*
 * Writes and reads the hex records of a loader file. The encoder sums the count and data bytes and
 * appends the negated sum; the reader gathers digits after a ':' until the count says the record
 * is whole, then checks that all pairs sum to 0.
 */
#include "sim/LoaderRecords.h"

namespace vkt::sim {

namespace {

constexpr char Start = ':';
constexpr std::string_view Hex = "0123456789ABCDEF";

void appendHex(std::string& out, uint8_t byte)
{
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
}

int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

uint8_t pairAt(const std::string& digits, size_t pair)
{
    // Both digits must be valid hex, which push ensures before storing them; the -1 of hexValue
    // would give a wrong byte here.
    return static_cast<uint8_t>(hexValue(digits[2 * pair]) * 16 + hexValue(digits[2 * pair + 1]));
}

} // namespace

std::string encodeRecord(std::string_view data)
{
    data = data.substr(0, MaxRecordData);
    std::string out(1, Start);
    uint8_t sum = static_cast<uint8_t>(data.size());
    appendHex(out, static_cast<uint8_t>(data.size()));
    for (char c : data) {
        appendHex(out, static_cast<uint8_t>(c));
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    // For the data 01 02 the sum is 02 + 01 + 02 = 5, so the check byte is FB and the record
    // ":020102FB".
    appendHex(out, static_cast<uint8_t>(-sum));
    return out;
}

std::string endRecord()
{
    // With no data both count and check byte are 0, giving ":0000".
    return encodeRecord({});
}

RecordReader::Event RecordReader::push(uint8_t byte)
{
    if (!inRecord_) {
        if (byte == Start) {
            inRecord_ = true;
            digits_.clear();
        }
        return Event::None;
    }
    // A ':' in here spoils the record too and does not open a new one; what follows is passed over
    // until the next ':'.
    if (hexValue(byte) < 0) {
        inRecord_ = false;
        return Event::Bad;
    }
    digits_ += static_cast<char>(byte);
    if (digits_.size() < 2)
        return Event::None;
    const size_t count = pairAt(digits_, 0);
    // The count, the data and the check byte: a count of 2 makes 4 pairs, complete at 8 digits.
    const size_t pairs = 1 + count + 1;
    if (digits_.size() < 2 * pairs)
        return Event::None;

    inRecord_ = false;
    uint8_t sum = 0;
    for (size_t i = 0; i < pairs; ++i)
        sum = static_cast<uint8_t>(sum + pairAt(digits_, i));
    if (sum != 0)
        return Event::Bad;
    // Replaced only by a record that passed its check, so a bad one leaves the previous data in
    // place.
    data_.clear();
    for (size_t i = 1; i <= count; ++i)
        data_ += static_cast<char>(pairAt(digits_, i));
    return count == 0 ? Event::End : Event::Record;
}

} // namespace vkt::sim
