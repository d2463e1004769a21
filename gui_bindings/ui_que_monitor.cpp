/*
 * Shows the fill of two queues as vertical bars. Open registers the object with the document for
 * idle calls, OnIdle merely invalidates the rectangle, and Draw then takes fresh readings and
 * paints them, so no reading is kept between paints. Without a document or DSP application the
 * area is just black.
 */
#include "gui_bindings/ui_que_monitor.h"

#include "core/cwirebloomdocbase.h"
#include "engine/inter_thread_que.h"
#include "engine/wb_audio_master.h"
#include "platform/gfx/cdc.h"

QueReading ReadQue(const interThreadQue& queue) {
    QueReading reading;
    reading.overflow = !queue.InFifoMode();
    reading.freeSpace = queue.Fifo().FreeSpace();
    reading.capacity = queue.Fifo().Capacity();
    return reading;
}

namespace {

// The top quarter is the overflow lamp, and below it the cyan part is the used share. With height
// 80, q is 20; half the capacity free puts the bar's top at 20 + 60 / 2 = 50, so 30 rows are
// filled. Positions count from 0, so the rectangle's top must be 0.
void DrawGauge(CDC* dc, RECT rect, const QueReading& reading) {
    const int32_t h = rect.bottom - rect.top;
    const int32_t q = h >> 2;
    if (reading.overflow) {
        RECT band = rect;
        band.bottom = q - 1;
        dc->FillSolidRect(&band, RGB(255, 0, 0));
    }
    const int64_t capacity = reading.capacity > 0 ? reading.capacity : 1;
    rect.top = q + static_cast<int32_t>(static_cast<int64_t>(h - q) * reading.freeSpace / capacity);
    rect.bottom = h;
    // A queue with everything free would give a bar of no height; one row keeps it visible.
    if (rect.top == rect.bottom && reading.freeSpace > 0)
        rect.top -= 1;
    dc->FillSolidRect(&rect, RGB(0, 255, 255));
}

} // namespace

void DrawQueGauges(CDC* dc, const RECT& client, const QueReading* guiToDsp, const QueReading& dspToGui) {
    dc->FillSolidRect(&client, RGB(0, 0, 0));
    if (guiToDsp) {
        RECT left = client;
        left.right = left.right / 2;
        DrawGauge(dc, left, *guiToDsp);
    }
    RECT right = client;
    right.left = right.right / 2;
    DrawGauge(dc, right, dspToGui);
}

ui_que_monitor::ui_que_monitor() { SetFlags(0x8C404, true); }

ui_que_monitor::~ui_que_monitor() {
    // The object may be destroyed without Open having registered it, so only a registration that
    // took place is undone.
    if (registered_) {
        if (CWirebloomDocBase* document = GetDocument())
            document->RemoveIdleClient(this);
    }
}

void ui_que_monitor::Open() {
    if (CWirebloomDocBase* document = GetDocument()) {
        document->AddIdleClient(this);
        registered_ = true;
    }
    CPaintObject::Open();
}

bool ui_que_monitor::OnIdle() {
    InvalidateRect(GetClientRect());
    return true;
}

void ui_que_monitor::Draw(CDC* dc) {
    const RECT client = GetClientRect();
    CWirebloomDocBase* document = GetDocument();
    IDspApplication* application = document ? document->GetDspApplication() : nullptr;
    if (application) {
        WbAudioMaster* master = document->GetRunningEngine();
        QueReading left;
        const bool showLeft = master && !master->IsHalted();
        if (showLeft)
            left = ReadQue(master->GuiToDspQueue());
        DrawQueGauges(dc, client, showLeft ? &left : nullptr, ReadQue(application->GetDspToGuiQueue()));
    } else {
        dc->FillSolidRect(&client, RGB(0, 0, 0));
    }
    CPaintObject::Draw(dc);
}

CVisualOb* CreateQueMonitor(Module_Info*) { return new ui_que_monitor(); }
