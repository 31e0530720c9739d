/*
 * Feeds each byte to the record reader and turns its events into answers, keeping a total of the
 * data bytes until the end record decides whether the loader starts.
 */
#include "sim/LoaderIntake6010.h"

#include "sim/FlashLoader.h"

namespace vkt::sim {

namespace {

constexpr std::string_view Ack = "*";
constexpr std::string_view Refused = "?";

} // namespace

void LoaderIntake6010::byteIn(uint8_t byte, Board& board)
{
    switch (reader_.push(byte)) {
    case RecordReader::Event::None:
        return;
    case RecordReader::Event::Record:
        loaded_ += reader_.data().size();
        acknowledge(board);
        return;
    case RecordReader::Event::Bad:
        // Nothing clears this, so sending the record again does not save the upload.
        spoilt_ = true;
        board.send(Refused);
        return;
    case RecordReader::Event::End:
        if (spoilt_ || loaded_ == 0) {
            board.send(Refused);
            return;
        }
        acknowledge(board);
        FlashLoader::start(board);
        return;
    }
}

void LoaderIntake6010::acknowledge(Board& board)
{
    ++records_;
    // A negative limit answers all records; with 2, the third and later stay unanswered, the end
    // record included.
    const int acked = board.faults().ackedRecords;
    if (acked < 0 || records_ <= acked)
        board.send(Ack);
}

} // namespace vkt::sim
