/*
 * Puts a native slider, an up-down button and a painted load bar on screen. The first two follow a
 * parameter in both directions: OnValueChanged pushes its value to the window, and the WM_VSCROLL
 * that comes back through OnChildNotify carries the user's move. The slider then writes the
 * parameter itself, while the spin button has its buddy edit box commit its text. Their Open
 * methods create the window before setting a position, since OnValueChanged does nothing without
 * one. The load bar has no parameter: SetLoad stores a percentage and OnPaint draws it.
 */
#include "controls/cmysliderctrl.h"

#include "controls/cmyedit.h"
#include "controls/widget_support.h"
#include "types/conversions.h"
#include "core/generic_feature.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/messages.h"

namespace {

constexpr int32_t kSliderRange = 100;
constexpr int32_t kSliderTicks = 10;
constexpr int32_t kSpinDefaultLow = 1;
constexpr int32_t kSpinDefaultHigh = 128;
constexpr const char16_t* kSpinFontCategory = u"control_edit";

CWnd* ParentWindowOf(CWndOb* object) {
    CWndOb* ancestor = object->GetParentWndOb();
    return ancestor ? ancestor->GetLiveWnd() : nullptr;
}

} // namespace

// ---- CMySliderCtrl -----------------------------------------------------------------

CMySliderCtrl::CMySliderCtrl() { SetFlags(kVisCentreInCell, true); }

void CMySliderCtrl::OnValueChanged() {
    generic_parameter* parameter = GetParameter();
    if (parameter == nullptr || GetSafeHwnd() == nullptr)
        return;
    // A vertical slider has position 0 at the top, so the value is inverted to put the maximum
    // there. Adding 0.5 rounds to the nearest step: 0.25 gives 100 - 25 + 0.5 = 75.5, cut to
    // position 75.
    const auto position = static_cast<int32_t>(kSliderRange - parameter->GetNormalised() * kSliderRange + 0.5f);
    SendMessage(TBM_SETPOS, TRUE, position);
}

void CMySliderCtrl::Open() {
    // If no parent window is live, none is created; the object still opens and OnValueChanged
    // returns early.
    if (GetSafeHwnd() == nullptr) {
        if (CWnd* parent = ParentWindowOf(this)) {
            Create(kSliderStyle, GetRectInParentWindow(), parent, kSliderId);
            SendMessage(TBM_SETTICFREQ, kSliderTicks, 0);
            SetRange(0, kSliderRange, FALSE);
        }
    }
    CVisualOb::Open();
    OnValueChanged();
}

SIZE CMySliderCtrl::CalcSize(int32_t, int32_t) {
    const SIZE size = GetPreferredSize();
    SetCachedSize(size);
    return size;
}

BOOL CMySliderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_VSCROLL) {
        // Undoes the inversion in OnValueChanged: position 75 gives (100 - 75) / 100 = 0.25. The
        // message counts as handled even without a parameter.
        if (generic_parameter* parameter = GetParameter())
            parameter->SetNormalised(static_cast<float>(GetRangeMax() - GetPos()) / kSliderRange);
        return TRUE;
    }
    return CSliderCtrl::OnChildNotify(message, wParam, lParam, result);
}

void CMySliderCtrl::OnSetFocus(CWnd* oldWnd) {
    CSliderCtrl::OnSetFocus(oldWnd);
    RequestFocus();
}

// ---- CMySpinButtonCtrl -------------------------------------------------------------

void CMySpinButtonCtrl::OnValueChanged() {
    generic_parameter* parameter = GetParameter();
    if (parameter == nullptr || GetSafeHwnd() == nullptr)
        return;
    const int32_t position = StringToInt(parameter->GetValueText().View());
    // The message carries a 16-bit position in the low word. The cast keeps the high word zero for
    // negative values: -5 is sent as 0xFFFB, not sign-extended.
    SendMessage(UDM_SETPOS, 0, static_cast<LPARAM>(static_cast<uint16_t>(position)));
}

void CMySpinButtonCtrl::OnStateChanged() {
    generic_parameter* parameter = GetParameter();
    if (parameter != nullptr && GetSafeHwnd() != nullptr)
        EnableWindow(parameter->IsEnabled() ? TRUE : FALSE);
}

void CMySpinButtonCtrl::Open() {
    if (GetSafeHwnd() == nullptr) {
        if (CWnd* parent = ParentWindowOf(this)) {
            Create(kSpinStyle, GetRectInParentWindow(), parent, kSpinId);
            if (buddy_ != nullptr && buddy_->GetSafeHwnd() != nullptr)
                SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(static_cast<CWnd*>(buddy_)), 0);
            OnStateChanged();
            if (generic_parameter* parameter = GetParameter()) {
                // The range goes in before the position, because the up-down control limits a
                // position to its current range.
                SetRange32(parameter->GetMinimum(), parameter->GetMaximum());
                OnValueChanged();
            } else {
                // Without a parameter the button runs from 1 to 128 and starts at 1.
                SetRange32(kSpinDefaultLow, kSpinDefaultHigh);
                SetPos(kSpinDefaultLow);
            }
        }
    }
    CVisualOb::Open();
}

SIZE CMySpinButtonCtrl::GetPreferredSize() {
    const auto [width, height] = WidgetSkin(this)->FindFontStyle(CString(kSpinFontCategory))->GetCharSize();
    // Enforces a minimum of 18 by 20: a 7 by 13 character yields 18 by 20, while 24 by 30 is kept.
    return SIZE{width < 19 ? 18 : width, height < 21 ? 20 : height};
}

BOOL CMySpinButtonCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_VSCROLL) {
        // The new value is taken from the buddy's text, not from the button's position. Without a
        // buddy the message is simply consumed.
        if (buddy_ != nullptr)
            buddy_->CommitText();
        return TRUE;
    }
    return CSpinButtonCtrl::OnChildNotify(message, wParam, lParam, result);
}

void CMySpinButtonCtrl::OnLButtonDown(UINT flags, CPoint point) {
    // Asks for the focus before the press is handled, so the object that held it can finish before
    // the first step.
    RequestFocus();
    CSpinButtonCtrl::OnLButtonDown(flags, point);
}

// ---- CMyCpuLoadWnd -----------------------------------------------------------------

COLORREF CMyCpuLoadWnd::BarColour(float load) {
    // Shifts from green towards red as load rises: 0 gives red 155, green 255; 50 gives 205 and
    // 155; 100 gives 255 and 55. The mask wraps instead of clamping, so this relies on a load from
    // 0 to 100.
    const auto red = static_cast<uint32_t>(static_cast<int32_t>(load + 155.0f)) & 0xFFu;
    const auto green = static_cast<uint32_t>(static_cast<int32_t>(255.0f - 2.0f * load)) & 0xFFu;
    return RGB(red, green, 0);
}

void CMyCpuLoadWnd::SetLoad(float percent) {
    if (percent == load_)
        return;
    load_ = percent;
    // No background erase is needed, since OnPaint fills the whole client area; this avoids
    // flicker.
    if (GetSafeHwnd() != nullptr)
        Invalidate(FALSE);
}

void CMyCpuLoadWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // One pixel per percent, fraction dropped. A load of 37.8 colours columns 0 to 36, leaves
    // column 37 in the face colour as a gap and paints 38 to 99 black. From 99 up there is no
    // black part.
    const auto n = static_cast<int32_t>(load_);
    const RECT bar{0, 7, n, 15};
    dc.FillSolidRect(&bar, BarColour(load_));
    if (n + 1 < 100) {
        const RECT rest{n + 1, 7, 100, 15};
        dc.FillSolidRect(&rest, RGB(0, 0, 0));
    }
}

bool PlaceCpuLoadWindow(CWnd* statusBar, CMyCpuLoadWnd* window) {
    if (statusBar == nullptr || window == nullptr || statusBar->GetSafeHwnd() == nullptr)
        return false;
    RECT pane;
    statusBar->GetClientRect(&pane);
    // Wide enough for the 100 columns that OnPaint uses, plus 2 pixels.
    pane.right = pane.left + 102;
    const RECT r{pane.left, pane.top + 1, pane.right, pane.bottom - 1};
    // The class gets no background brush, so OnPaint has to cover the whole area itself.
    const char16_t* windowClass = AfxRegisterWndClass(CS_PARENTDC, LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
    return window->CreateEx(0, windowClass, u"", WS_CHILD | WS_VISIBLE, r, statusBar, kLoadPaneId) != FALSE;
}
