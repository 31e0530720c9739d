#pragma once
// The program's side of one connection to the simulated receiver on virtual time: the receiver of
// the chosen model, its line, a recording host, the connect options with the model's flash
// address and a temporary folder for the loader files.

#include "link/Connect.h"
#include "sim/Faults.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/RecordingHost.h"

#include <QTemporaryDir>

#include <string>

namespace vkt::test {

// Model index 1 is the VKR3010, any other the VKT6010 (the order of the model table).
inline sim::Model simModel(int modelIndex) { return modelIndex == 1 ? sim::Model::VKR3010 : sim::Model::VKT6010; }
inline const char* flashAddress(int modelIndex) { return modelIndex == 1 ? "0xA0800000" : "0xB0000000"; }

struct SimSession {
    SimSession(int modelIndex, int baudIndex, sim::Faults faults = {})
        : modelIndex(modelIndex), rx(simModel(modelIndex), faults), line(rx)
    {
        options.baudIndex = baudIndex;
        options.address = flashAddress(modelIndex);
        options.folder = dir.path().toStdString();
    }

    ConnectResult connect() { return Connect(session, receiverModel(modelIndex), options); }

    QTemporaryDir dir;
    int modelIndex;
    sim::Receiver rx;
    sim::SimLine line;
    RecordingHost host;
    ScriptedCheck check;
    MessageTable msg = englishMessages();
    LinkSession session{line, host, check, msg};
    ConnectOptions options;
};

} // namespace vkt::test
