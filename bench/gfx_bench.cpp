// The drawing layer's hot paths: filling and copying a 128 x 128 tile, text
// on it, and a window's paint pass.
#include <benchmark/benchmark.h>

#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"

namespace {

// A memory DC with its own bitmap selected for as long as the tile lives; the benchmarks draw
// straight into it, with no window involved.
struct Tile {
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    Tile() {
        dc.CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // A 40-byte header, one plane, 32 bits a pixel: a row is 128 * 4 = 512 bytes, the tile
        // 65536.
        info.bmiHeader = BITMAPINFOHEADER{40, 128, 128, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        old = dc.SelectObject(&bitmap);
    }
    // Runs before the members are destroyed, so the bitmap is out of the DC by the time it goes.
    ~Tile() { dc.SelectObject(old); }
};

void FillTile(benchmark::State& state) {
    Tile t;
    for (auto _ : state)
        t.dc.FillSolidRect(0, 0, 128, 128, RGB(10, 20, 30));
    // Items are pixels, 16384 per iteration.
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(FillTile);

void CopyTile(benchmark::State& state) {
    Tile a, b;
    for (auto _ : state)
        b.dc.BitBlt(0, 0, 128, 128, &a.dc, 0, 0, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(CopyTile);

void TextLine(benchmark::State& state) {
    Tile t;
    CFont font;
    // A negative height asks for 12-pixel characters, not a 12-pixel cell.
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    t.dc.SelectObject(&font);
    t.dc.SetBkMode(TRANSPARENT);
    for (auto _ : state)
        t.dc.TextOut(2, 2, u"Cutoff 1234.5 Hz");
    // The font is destroyed before the tile, so it must leave the DC first.
    t.dc.SelectStockObject(SYSTEM_FONT);
}
BENCHMARK(TextLine);

class Filler : public CWnd {
public:
    void OnPaint() override {
        CPaintDC dc(this);
        CRect c;
        GetClientRect(&c);
        dc.FillSolidRect(&c, RGB(1, 2, 3));
    }
};

void PaintWindow(benchmark::State& state) {
    Filler top;
    top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    for (auto _ : state) {
        // Marks the whole client area again each time, since painting validates it.
        top.Invalidate(FALSE);
        UpdateAllWindows();
    }
}
BENCHMARK(PaintWindow);

} // namespace

BENCHMARK_MAIN();
