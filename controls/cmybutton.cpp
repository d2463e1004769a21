/*
 * Turns presses into data in three ways: a native push button holds a value at 1.0 while it is
 * down, a native bitmap button runs a file dialog and stores the name in a pin, and a painted
 * label acts as a momentary or latching switch. The native buttons get their window in Open, if an
 * ancestor has a live one, and then learn of input through window messages or the click reflected
 * by the parent. The label uses mouse capture to pair a release with its press. Parameter, file
 * host and handler may be absent; the steps that need them are then skipped.
 */
#include "controls/cmybutton.h"

#include "controls/widget_support.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "core/generic_feature.h"
#include "platform/gfx/messages.h"

namespace {

constexpr uint32_t kButtonFlags = 0x96004;
constexpr UINT kButtonId = 1;
constexpr const char16_t* kButtonFontCategory = u"control_edit";
constexpr UINT kBrowseUpBitmap = 171;
constexpr UINT kBrowseDownBitmap = 172;
constexpr int32_t kBrowseSize = 20;

CWnd* ParentWindowOf(CWndOb* object) {
    CWndOb* ancestor = object->GetParentWndOb();
    return ancestor ? ancestor->GetLiveWnd() : nullptr;
}

} // namespace

// ---- CMyButton ---------------------------------------------------------------------

CMyButton::CMyButton(const CString& caption) : caption_(caption) { SetFlags(kButtonFlags, true); }

CMyButton::~CMyButton() { Detach(); }

bool CMyButton::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    if (index != 0)
        return false;
    info.name = u"Position";
    info.word = 0;
    info.control = this;
    return true;
}

// An existing window is kept, so a second call creates nothing. Without a live parent window the
// object still opens, just without a native button.
void CMyButton::Open() {
    if (GetSafeHwnd() == nullptr) {
        if (CWnd* parent = ParentWindowOf(this)) {
            CButton::Create(caption_.GetString(), kPushButtonStyle, GetRectInParentWindow(), parent, kButtonId);
            SetFont(WidgetSkin(this)->GetCategoryFont(CString(kButtonFontCategory)), TRUE);
        }
    }
    CVisualOb::Open();
}

SIZE CMyButton::GetPreferredSize() {
    if (caption_.IsEmpty())
        return SIZE{20, 15};
    // The margins are 8 wide and 4 high in total: a caption measuring 40 x 13 gives 48 x 17.
    const SIZE extent = MeasureText(WidgetSkin(this)->GetCategoryFont(CString(kButtonFontCategory)), caption_);
    return SIZE{extent.cx + 8, extent.cy + 4};
}

SIZE CMyButton::CalcSize(int32_t, int32_t) {
    const SIZE size = GetPreferredSize();
    SetCachedSize(size);
    return size;
}

// The button's own value is set even when no parameter is attached, so the "Position" feature
// works alone.
void CMyButton::Press(bool down) {
    const float value = down ? 1.0f : 0.0f;
    if (generic_parameter* parameter = GetParameter())
        parameter->SetNormalised(value);
    SetValue(value);
}

LRESULT CMyButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN: {
        Press(true);
        return CButton::WindowProc(message, wParam, lParam);
    }
    case WM_LBUTTONUP: {
        // The base class goes first because the native button sends its click notification while
        // it handles this message; the value is still 1.0 then and drops to 0.0 afterwards.
        const LRESULT result = CButton::WindowProc(message, wParam, lParam);
        Press(false);
        return result;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            Press(true);
        return CButton::WindowProc(message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE)
            Press(false);
        return CButton::WindowProc(message, wParam, lParam);
    case WM_CHAR: HandleFocusKeys(static_cast<UINT>(wParam)); return CButton::WindowProc(message, wParam, lParam);
    case WM_SETFOCUS: {
        const LRESULT result = CButton::WindowProc(message, wParam, lParam);
        RequestFocus();
        return result;
    }
    default: return CButton::WindowProc(message, wParam, lParam);
    }
}

// ---- CMyBrowseButton2 --------------------------------------------------------------

CMyBrowseButton2::CMyBrowseButton2() {
    // Neither pin has a change delegate: their values are read at the moment of the click.
    fileName.Register(this, 0, nullptr);
    extension.Register(this, 1, nullptr);
}

void CMyBrowseButton2::Open() {
    if (GetSafeHwnd() == nullptr) {
        if (CWnd* parent = ParentWindowOf(this)) {
            CButton::Create(u"", kBrowseButtonStyle, GetRectInParentWindow(), parent, kButtonId);
            // The third bitmap is the one for the focused state; passing the up image again makes
            // focus leave the look unchanged.
            LoadBitmaps(kBrowseUpBitmap, kBrowseDownBitmap, kBrowseUpBitmap);
        }
    }
    CVisualOb::Open();
}

SIZE CMyBrowseButton2::CalcSize(int32_t, int32_t) {
    const SIZE size{kBrowseSize, kBrowseSize};
    SetCachedSize(size);
    return size;
}

void CMyBrowseButton2::OnClicked() {
    if (busy_)
        return;
    // Blocks a second click that arrives while the dialog is still running. Each path after this
    // point must reach the line that clears the flag, or the button stays dead.
    busy_ = true;
    CString path = fileName.GetValue();
    const CString ext = extension.GetValue();
    auto* host = dynamic_cast<ProgramFileHost*>(GetDocument());
    // The path goes in as the current name and comes back as the chosen one. With any result other
    // than 1 the pin keeps its old value.
    if (host != nullptr && host->BrowseForFile(true, ext, path) == 1)
        fileName.SetValue(path);
    busy_ = false;
}

BOOL CMyBrowseButton2::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        return TRUE;
    }
    return CBitmapButton::OnChildNotify(message, wParam, lParam, result);
}

void CMyBrowseButton2::OnChar(UINT ch, UINT repeat, UINT flags) {
    HandleFocusKeys(ch);
    CBitmapButton::OnChar(ch, repeat, flags);
}

// ---- CMyTextButton -----------------------------------------------------------------

CMyTextButton::CMyTextButton(const CString& text, const RECT& rect, bool transparent, uint32_t offColour,
                             uint32_t onColour, TextButtonHandler* handler)
    : CMyTextLabel(text, rect, transparent), offColour_(offColour), onColour_(onColour), handler_(handler) {}

void CMyTextButton::OnValueChanged() {
    // Exactly 0.5 still counts as off.
    if (generic_parameter* parameter = GetParameter())
        SetTextColour(parameter->GetNormalised() > 0.5f ? onColour_ : offColour_);
}

void CMyTextButton::OnContextMenuCommand(int32_t id, int32_t, int32_t) {
    if (handler_)
        handler_->OnCommand(id);
}

// A latching button toggles: 0.0 becomes 1.0, and any other value, such as 0.3, becomes 0.0. A
// momentary one goes to 1.0. The handler is told 1.0 in both modes, even when the toggle switches
// off.
void CMyTextButton::Press() {
    if (generic_parameter* parameter = GetParameter())
        parameter->SetNormalised(latching_ && parameter->GetNormalised() != 0.0f ? 0.0f : 1.0f);
    if (handler_)
        handler_->OnPress(1.0f);
}

// A latching button keeps its value here, and its handler gets no 0.0.
void CMyTextButton::Release() {
    if (latching_)
        return;
    if (generic_parameter* parameter = GetParameter())
        parameter->SetNormalised(0.0f);
    if (handler_)
        handler_->OnPress(0.0f);
}

void CMyTextButton::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    if (!HasFlags(kVisReadOnly)) {
        // The capture brings the button-up message here even if the pointer has left the label. A
        // read-only label takes no capture, so its button-up goes to the base class and never
        // reaches Release.
        SetCapture();
        Press();
    }
    HandleLButtonDown(flags, x, y);
}

void CMyTextButton::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (GetCapture() != this) {
        CMyTextLabel::OnLButtonUp(flags, x, y);
        return;
    }
    ReleaseCapture();
    Release();
}

void CMyTextButton::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_SPACE)
        Press();
    else
        CMyTextLabel::OnKeyDown(key, repeat, flags);
}

void CMyTextButton::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (key == VK_SPACE)
        Release();
    else
        CMyTextLabel::OnKeyUp(key, repeat, flags);
}
