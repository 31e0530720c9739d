#include "cli/DeviceDefaults.h"

#include "core/NumberConversion.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "link/LinkOptions.h"
#include "link/PortName.h"

namespace vkt {

DeviceDefaults deviceDefaults(const ProfileFile& settings)
{
    const int models = static_cast<int>(receiverModels().size());
    const MainSettings saved = loadSettings(settings, {PortCount, BaudRowCount, 0, models});
    const MainSettings window;
    DeviceDefaults d;
    d.port = "COM" + std::to_string((saved.portIndex >= 0 ? saved.portIndex : window.portIndex) + 1);
    d.baudIndex = saved.baudIndex >= 0 ? saved.baudIndex : window.baudIndex;
    d.delay = *tryStrToInt(window.delay);
    try {
        const int delay = checkedDelay(saved.delay);
        if (delay >= 0)
            d.delay = delay;
    } catch (const ConvertError& e) {
        // A text that is no number at all has always meant the window's default; a number too
        // large to wait for is the user's own choice, and is not quietly replaced.
        if (tryStrToInt(saved.delay))
            d.delayRefusal = e.what();
    }
    d.model = &receiverModel(saved.tunerIndex >= 0 ? saved.tunerIndex : window.tunerIndex);
    // The window's first start shows the VKT6010 address whatever the model; a command line
    // without saved settings takes the model's own.
    d.address = settings.find("RW", "Address") ? saved.address : std::string(d.model->defaultAddress);
    return d;
}

} // namespace vkt
