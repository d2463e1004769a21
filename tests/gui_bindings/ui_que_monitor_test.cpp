// The queue monitor: its gauges painted into an off-screen bitmap for empty,
// partly full, full and overflowing rings, with and without an engine; its
// size, hint and flags; the readings of a real queue.
#include <gtest/gtest.h>

#include "core/cdocob.h"
#include "core/cwirebloomdocbase.h"
#include "engine/inter_thread_que.h"
#include "gui_bindings/ui_que_monitor.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "tests/gui_bindings/document_object.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);

// A 20 x 80 bitmap painted by DrawQueGauges.
struct Gauges {
    Gauges(const QueReading* left, const QueReading& right) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(20, 80, 1, 32, nullptr);
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 20, 80, RGB(9, 9, 9));
        DrawQueGauges(&dc, RECT{0, 0, 20, 80}, left, right);
    }
    ~Gauges() { dc.SelectObject(old); }
    // The colour of a column's pixels from top to bottom, as runs.
    std::vector<std::pair<COLORREF, int>> Column(int x) {
        std::vector<std::pair<COLORREF, int>> runs;
        for (int y = 0; y < 80; ++y) {
            const COLORREF c = dc.GetPixel(x, y);
            if (runs.empty() || runs.back().first != c)
                runs.emplace_back(c, 0);
            ++runs.back().second;
        }
        return runs;
    }
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
};

using Runs = std::vector<std::pair<COLORREF, int>>;

} // namespace

TEST(UiQueMonitor, GaugesFollowTheFreeSpace) {
    // h = 80, q = 20: a bar from 20 + 60 * free / capacity down to the bottom.
    struct Row {
        QueReading reading;
        Runs column;
    };
    const Row rows[] = {
        {{false, 1000, 1000}, {{kBlack, 79}, {kCyan, 1}}},         // empty: one row
        {{false, 0, 1000}, {{kBlack, 20}, {kCyan, 60}}},           // full: up to the top quarter
        {{false, 500, 1000}, {{kBlack, 50}, {kCyan, 30}}},         // half
        {{true, 0, 1000}, {{kRed, 19}, {kBlack, 1}, {kCyan, 60}}}, // overflow: red band above
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reading.freeSpace);
        Gauges both(&row.reading, row.reading);
        EXPECT_EQ(both.Column(3), row.column);  // left half: GUI to DSP
        EXPECT_EQ(both.Column(15), row.column); // right half: DSP to GUI
    }
}

TEST(UiQueMonitor, WithoutAnEngineOnlyTheRightGauge) {
    const QueReading full{false, 0, 1000};
    Gauges right(nullptr, full);
    EXPECT_EQ(right.Column(0), (Runs{{kBlack, 80}}));
    EXPECT_EQ(right.Column(9), (Runs{{kBlack, 80}}));
    EXPECT_EQ(right.Column(10), (Runs{{kBlack, 20}, {kCyan, 60}}));
    EXPECT_EQ(right.Column(19), (Runs{{kBlack, 20}, {kCyan, 60}}));
}

TEST(UiQueMonitor, ReadsAQueueAndKeepsItsSize) {
    interThreadQue queue(1000);
    QueReading reading = ReadQue(queue);
    EXPECT_FALSE(reading.overflow);
    EXPECT_EQ(reading.capacity, queue.Fifo().Capacity());
    const int32_t empty = reading.freeSpace;
    const int32_t word = 7;
    queue.Write(sizeof(word), &word);
    queue.Commit();
    reading = ReadQue(queue);
    EXPECT_LT(reading.freeSpace, empty);

    ui_que_monitor monitor;
    EXPECT_EQ(monitor.GetFlags() & 0x8C404u, 0x8C404u);
    EXPECT_EQ(monitor.GetHint(), CString(u"cat"));
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{500, 500}, std::pair{10, 10}}) {
        const SIZE size = monitor.CalcSize(w, h);
        EXPECT_EQ(size.cx, 20);
        EXPECT_EQ(size.cy, 80);
    }
    EXPECT_TRUE(monitor.OnIdle()); // stays in the idle list
    EXPECT_EQ(monitor.GetPinCount(), 0);
}

namespace {

class IdleDocument : public CWirebloomDocBase {
public:
    bool AddIdleClient(IdleClient* client) override {
        clients.push_back(client);
        return true;
    }
    void RemoveIdleClient(IdleClient* client) override { std::erase(clients, client); }
    std::vector<IdleClient*> clients;
};

} // namespace

TEST(UiQueMonitor, JoinsTheIdleListWhileOpen) {
    IdleDocument document;
    DocumentObject owner(&document);
    {
        ui_que_monitor monitor;
        monitor.SetDocOb(&owner);
        monitor.Open();
        ASSERT_EQ(document.clients.size(), 1u);
        EXPECT_EQ(document.clients[0], static_cast<IdleClient*>(&monitor));
        // Outside the plug-in's document there is no application: black.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap bitmap;
        bitmap.CreateBitmap(20, 80, 1, 32, nullptr);
        CBitmap* old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 20, 80, RGB(9, 9, 9));
        monitor.SetRect(RECT{0, 0, 20, 80});
        monitor.Draw(&dc);
        EXPECT_EQ(dc.GetPixel(15, 79), RGB(0, 0, 0));
        dc.SelectObject(old);
        monitor.Close();
    }
    EXPECT_TRUE(document.clients.empty());
}
