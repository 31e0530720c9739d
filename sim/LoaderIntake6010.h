#pragma once
// The VKT6010 monitor after "9002" LF: it takes the loader a record at a time, answers each whole
// record with '*' (a spoilt one with '?'), and on the end record starts the loader, unless a record
// was spoilt or none carried any bytes.

#include "sim/Firmware.h"
#include "sim/LoaderRecords.h"

namespace vkt::sim {

class LoaderIntake6010 : public Firmware {
public:
    void byteIn(uint8_t byte, Board& board) override;
    Stage stage() const override { return Stage::Upload; }

private:
    void acknowledge(Board& board);

    RecordReader reader_;
    int records_ = 0;
    size_t loaded_ = 0;
    bool spoilt_ = false;
};

} // namespace vkt::sim
