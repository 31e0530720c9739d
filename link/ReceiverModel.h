#pragma once
// The receivers the program serves, one row each: everything that differs between the models,
// from the names the user sees to the steps of the connection. A new model is a new row here and
// a file of its own steps (see link/Vkt6010.h and link/Vkr3010.h).

#include "link/LinkOptions.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vkt {

class Line;
struct LinkSession;
struct ReceiverModel;

// The model's dialogue with its boot monitor, after "READY>".
using DialogueStep = ConnectResult (*)(LinkSession& s);
// The loader upload, up to the loader's running (Ready); Connect then calls SetBaudAndIdentify.
using UploadStep = LinkResult (*)(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o);
// The four bytes that ask the loader for the chip's codes; `address` is the Address field's value.
using IdentificationStep = std::array<uint8_t, 4> (*)(int32_t address);
// The model's own bytes inside the Exit sequence, after its first '0'; `d` is the Delay.
using ExitStep = void (*)(Line& line, int d);

// How the merge window and `vktflash merge` join this model's files.
enum class MergeKind { InterleaveTwo, AppendThree };

struct ReceiverModel {
    std::string_view name;               // as the window's model list and the file check show it
    std::string_view commandName;        // --model of vktflash
    uint8_t imageMarker;                 // byte 8 of its firmware images: the top byte of its address
    std::string_view defaultAddress;     // where its images go
    const char* loaderFile;              // beside the program
    DialogueStep dialogue;
    UploadStep uploadLoader;
    IdentificationStep identificationCommand;
    bool identificationUsesAddress;      // the Address field is converted before identifying
    ExitStep exitSteps;
    bool sectorErase;                    // Erase sectors is offered
    bool twoMegabyteRule;                // a 2 MB chip refuses longer writes
    MergeKind merge;
};

// The models in the order of the window's model list.
std::span<const ReceiverModel> receiverModels();

// The row behind an index of the window's model list. An index that is no entry of the list (a
// stored Tuner outside it leaves the list with nothing chosen) gets the row the program has always
// used for it: it connects and uploads as to a VKT6010, identifies as a VKR3010 does and takes the
// VKR3010's address, without sector erase or the 2 MB rule.
const ReceiverModel& receiverModel(int listIndex);

// By --model name, letter case ignored; nullptr when no model has it.
const ReceiverModel* modelNamed(std::string_view commandName);
// By image marker; nullptr for a marker of no model.
const ReceiverModel* modelWithMarker(uint8_t marker);

// "vkt6010 or vkr3010": the --model names for usage texts.
std::string modelNameList(std::string_view separator, std::string_view last);

} // namespace vkt
