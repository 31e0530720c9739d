#pragma once
// What a tool window may ask of the main window, and nothing more: the message texts of the
// language in use, and the Write length field. The main window hands itself over when the windows
// are created; a tool window made on its own (a test) goes without.

#include <QString>

namespace vkt {

class MainWindowServices {
public:
    // Slot `slot` (a vkt::msg index) of the message table of the language in use.
    virtual QString message(int slot) const = 0;
    // Puts the text into the Write length field as typed; the field's own check runs when the
    // user leaves it.
    virtual void setWriteLength(const QString& text) = 0;

protected:
    ~MainWindowServices() = default;
};

} // namespace vkt
