// Small common-control wrappers: CMySliderCtrl, a vertical track bar that
// follows and sets a parameter; CMySpinButtonCtrl, an up-down control that
// steps an integer parameter through a buddy edit box; CMyCpuLoadWnd, a plain
// window that draws a load bar.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cwndob.h"
#include "parameters/param_watcher.h"
#include "platform/gfx/controls.h"

class CMyEdit;

constexpr uint32_t kSliderStyle = 0x54000003;
constexpr UINT kSliderId = 33;
constexpr uint32_t kSpinStyle = 0x54000022;
constexpr UINT kSpinId = 1023;
constexpr UINT kLoadPaneId = 32805;

class CMySliderCtrl : public CSliderCtrl, public CWndOb, public ParamWatcher {
public:
    CMySliderCtrl();

    // The thumb: truncate(100 - normalised x 100 + 0.5), the top is 1.0.
    void OnValueChanged() override;
    void Open() override;
    SIZE GetPreferredSize() override { return SIZE{30, 56}; }
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSetFocus(CWnd* oldWnd) override;
    void OnKillFocus(CWnd* newWnd) override { CSliderCtrl::OnKillFocus(newWnd); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CSliderCtrl::OnNotify(wParam, lParam, result);
    }
};

class CMySpinButtonCtrl : public CSpinButtonCtrl, public CWndOb, public ParamWatcher {
public:
    CMySpinButtonCtrl() = default;

    void SetBuddyEdit(CMyEdit* edit) { buddy_ = edit; }
    CMyEdit* GetBuddyEdit() const { return buddy_; }
    // The value text as a base-10 integer becomes the position.
    void OnValueChanged() override;
    // Enabled with the parameter.
    void OnStateChanged() override;
    void Open() override;
    SIZE GetPreferredSize() override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnKillFocus(CWnd* newWnd) override { CSpinButtonCtrl::OnKillFocus(newWnd); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CSpinButtonCtrl::OnNotify(wParam, lParam, result);
    }

private:
    CMyEdit* buddy_ = nullptr;
};

class CMyCpuLoadWnd : public CWnd {
public:
    // Percent: equal: nothing; else store and invalidate without erasing.
    void SetLoad(float percent);
    float GetLoad() const { return load_; }
    void OnPaint() override;
    // The bar colour of a load: red trunc(load + 155), green trunc(255 - 2 load).
    static COLORREF BarColour(float load);

private:
    float load_ = 0.0f;
};

// Places a load window into a frame window's status bar pane 32805 (width
// 102, the window 2 pixels shorter than the pane). Nothing calls it.
bool PlaceCpuLoadWindow(CWnd* statusBar, CMyCpuLoadWnd* window);
