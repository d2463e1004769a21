// "WB Que Monitor": two vertical gauges, refreshed at every idle step, of how
// full the GUI-to-DSP queue (left, only while an engine runs unhalted) and
// the DSP-to-GUI queue (right) are.
//
// [gui] It reads the queues' counters, which the audio thread
// writes without locks (a gauge may be one write behind).
#pragma once

#include <cstdint>

#include "types/notifier.h"
#include "gui_bindings/ui_module_base.h"
#include "platform/gfx/gdi_types.h"

class CDC;
class interThreadQue;

// What one gauge shows of a queue.
struct QueReading {
    bool overflow = false; // writes spill into the overflow blocks
    int32_t freeSpace = 0;
    int32_t capacity = 1;
};
QueReading ReadQue(const interThreadQue& queue);

// Fills the rectangle black, then draws the left gauge (when given) and the
// right gauge.
void DrawQueGauges(CDC* dc, const RECT& client, const QueReading* guiToDsp, const QueReading& dspToGui);

class ui_que_monitor : public CPaintObject, public HasGuiPins, public IdleClient {
public:
    ui_que_monitor();
    ~ui_que_monitor() override;

    void Open() override;
    bool OnIdle() override;
    CString GetHint() override { return CString(u"cat"); }
    SIZE CalcSize(int32_t, int32_t) override { return SIZE{20, 80}; }
    void Draw(CDC* dc) override;

private:
    bool registered_ = false;
};

CVisualOb* CreateQueMonitor(Module_Info* type);
