#pragma once
// The record format of the VKT6010 loader file, ours alone. A record is ':' and then, as pairs of
// hex digits, a count N, N data bytes and a check byte; a record with N = 0 ends the file. The
// program sends each line without its LF, so the monitor must see where a record ends from the
// record itself: the count says it. The check byte makes the bytes from the count on sum to 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace vkt::sim {

inline constexpr size_t MaxRecordData = 0xFF;

// One record without its line end; `data` is cut to MaxRecordData bytes.
std::string encodeRecord(std::string_view data);
std::string endRecord();

// Takes a loader's bytes one at a time, as the monitor gets them. Between records only ':' counts:
// CR, LF and line noise there are passed over.
class RecordReader {
public:
    enum class Event {
        None,     // nothing finished with this byte
        Record,   // a data record is complete; data() holds its bytes
        End,      // the end record is complete
        Bad,      // a record with a character that is no hex digit, or a wrong check byte
    };

    Event push(uint8_t byte);
    const std::string& data() const { return data_; }

private:
    bool inRecord_ = false;
    std::string digits_;
    std::string data_;
};

} // namespace vkt::sim
