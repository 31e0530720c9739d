#pragma once
// The hourglass while the window thread does a long piece of work of its own (a pack, a merge,
// a comparison, a hex file's load or save). Nestable: the cursor comes back when the last one goes.

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
