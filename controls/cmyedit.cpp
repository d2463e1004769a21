/*
 * Hosts a native edit box inside a panel object and moves text between it and its source: a
 * parameter for CMyEdit, a bound text control for CMyEdit2 and CMyEdit3. Open creates the window
 * before loading the text, because SetText reaches the screen only when a window exists. Typing
 * just raises modified_; when the box loses the focus, OnKillFocus reads the text and passes it to
 * the class's Commit if that flag is set. The base class leaves the font, line mode and commit
 * target to virtuals, which CreateBox and the key and focus handlers call.
 */
#include "controls/cmyedit.h"

#include "controls/widget_support.h"
#include "core/generic_feature.h"
#include "platform/gfx/messages.h"

namespace {

constexpr UINT kEditId = 1;
constexpr uint32_t kEditTextFlags = 0x10010;
constexpr uint32_t kEditOtherFlags = 0x10004;
constexpr int32_t kDatatypeText = 1;
constexpr int32_t kAutoCharsText = 6;
constexpr int32_t kAutoCharsOther = 4;
constexpr const char16_t* kEditFontCategory = u"control_edit";

} // namespace

// ---- shared ------------------------------------------------------------------------

uint32_t CMyEditBase::BuildStyle() {
    uint32_t style = kEditStyle;
    // Read-only state and line mode are sampled here, when the window is created. A later
    // read-only change goes through SetReadOnly.
    if (HasFlags(kVisReadOnly))
        style |= ES_READONLY;
    if (IsMultiline())
        style |= kEditMultilineStyle;
    return style;
}

void CMyEditBase::CreateBox() {
    // A repeated Open keeps the existing window. With no ancestor or no live window to attach to,
    // no box is made, so the other methods test GetSafeHwnd before they use it.
    if (GetSafeHwnd() != nullptr)
        return;
    CWndOb* ancestor = GetParentWndOb();
    CWnd* parentWindow = ancestor ? ancestor->GetLiveWnd() : nullptr;
    if (parentWindow == nullptr)
        return;
    Create(BuildStyle(), GetRectInParentWindow(), parentWindow, kEditId);
    if (CFont* font = GetWidgetFont())
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), FALSE);
    // One pixel of margin on each side, matching the 2 pixels that SizeForChars adds to the width.
    SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(1, 1));
}

SIZE CMyEditBase::SizeForChars(int32_t chars, std::pair<int32_t, int32_t> charSize) {
    // For example, 6 characters of a 7 by 13 font give 6 * 7 + 2 = 44 wide and 13 high.
    return SIZE{chars * charSize.first + 2, charSize.second};
}

void CMyEditBase::SetReadOnly(bool readOnly) {
    // The flag is stored even without a window, so that BuildStyle can start a later box
    // read-only; an existing box needs the message.
    SetFlags(kVisReadOnly, readOnly);
    if (GetSafeHwnd() != nullptr)
        SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
}

void CMyEditBase::SetText(const CString& value) {
    if (GetSafeHwnd() != nullptr)
        SetWindowText(value);
    // Must come after SetWindowText: a single-line box answers that call with EN_CHANGE, which
    // OnChildNotify turns into modified_ = true, and text that was merely loaded would then be
    // committed as if typed.
    modified_ = false;
}

CString CMyEditBase::GetCommitText() {
    CString value;
    if (GetSafeHwnd() != nullptr)
        GetWindowText(value);
    // A text of 300 characters is cut to its first 255; one of exactly 255 passes unchanged.
    // Without a window the result is empty.
    if (value.GetLength() > kEditCommitLimit)
        value = value.Left(kEditCommitLimit);
    return value;
}

void CMyEditBase::OnChar(UINT ch, UINT, UINT) {
    // In a multi-line box Return is text, so it goes to the box and does not move the focus. Tab
    // still takes the path below.
    if (ch == VK_RETURN && IsMultiline()) {
        Default();
        modified_ = true;
        return;
    }
    HandleFocusKeys(ch);
    // Moving the focus can run OnKillFocus, which deletes a pop-up, so after these two keys return
    // without touching a member.
    if (ch == VK_RETURN || ch == VK_TAB)
        return;
    Default();
    modified_ = true;
}

void CMyEditBase::OnKillFocus(CWnd* newWnd) {
    CEdit::OnKillFocus(newWnd);
    CWndOb::OnKillFocus();
    // Read before Commit, so the value handed over does not depend on what the commit does to the
    // box.
    const CString value = GetCommitText();
    if (modified_)
        Commit(value);
    modified_ = false;
    // Only a pop-up removes itself here; a permanent box stays on the panel with its flag cleared.
    if (popup_ && CVisualOb::GetParent() != nullptr)
        CVisualOb::GetParent()->DeleteChild(this); // deletes this object: nothing follows
}

void CMyEditBase::OnSetFocus(CWnd* oldWnd) {
    CVisualOb::SetFocus();
    CEdit::OnSetFocus(oldWnd);
    // Selects the whole text, so that the first key typed replaces it.
    SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(-1));
    SendMessage(EM_SCROLLCARET, 0, 0);
}

void CMyEditBase::OnLButtonDown(UINT flags, CPoint point) {
    CEdit::OnLButtonDown(flags, point);
    RequestFocus();
}

BOOL CMyEditBase::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Catches edits that never reach OnChar, such as the Delete key or a paste from the context
    // menu.
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
        modified_ = true;
    return CEdit::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CMyEditBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    RelayToolTipMessage(message, wParam, lParam);
    return CEdit::WindowProc(message, wParam, lParam);
}

BOOL CMyEditBase::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    bool handled = false;
    // A notification recognised as a tooltip's is answered with the helper's own verdict; the rest
    // go to the edit box.
    if (AnswerToolTipNotify(lParam, result, handled))
        return handled;
    return CEdit::OnNotify(wParam, lParam, result);
}

INT_PTR CMyEditBase::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    return const_cast<CMyEditBase*>(this)->CWndOb::OnToolHitTest(point.x, point.y, info);
}

// ---- CMyEdit -----------------------------------------------------------------------

CMyEdit::CMyEdit(int32_t kind) : kind_(kind) {
    SetFlags(kind == kDatatypeText ? kEditTextFlags : kEditOtherFlags, true);
}

void CMyEdit::SetParameter(generic_parameter* parameter) {
    // Null leaves the kind and the tooltip flag as they were, but is still passed on to
    // ParamWatcher.
    if (parameter != nullptr) {
        SetFlags(kVisTooltip, true);
        kind_ = parameter->GetDatatype();
    }
    ParamWatcher::SetParameter(parameter);
}

void CMyEdit::OnValueChanged() {
    if (generic_parameter* parameter = GetParameter())
        SetText(parameter->GetValueText());
}

void CMyEdit::OnStateChanged() {
    generic_parameter* parameter = GetParameter();
    // Without a parameter the box is editable.
    SetReadOnly(parameter != nullptr && !parameter->IsEnabled());
}

void CMyEdit::CommitText() {
    // Unlike the commit on focus loss, this ignores modified_ and leaves it alone.
    // CMySpinButtonCtrl calls it when its arrows are used.
    if (generic_parameter* parameter = GetParameter())
        parameter->SetValueFromText(GetCommitText());
}

void CMyEdit::Commit(const CString& value) {
    if (generic_parameter* parameter = GetParameter())
        parameter->SetValueFromText(value);
}

CString CMyEdit::GetHint() {
    generic_parameter* parameter = GetParameter();
    return parameter ? parameter->GetHint() : CString();
}

CFont* CMyEdit::GetWidgetFont() { return WidgetSkin(this)->FindFontStyle(CString(kEditFontCategory))->GetFont(); }

void CMyEdit::Open() {
    CreateBox();
    CVisualOb::Open();
    // Runs after CreateBox, so that the read-only state is also sent to a box that already
    // existed.
    OnStateChanged();
    if (GetParameter() != nullptr)
        OnValueChanged();
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

SIZE CMyEdit::GetPreferredSize() {
    // An explicit width wins over the kind. Otherwise text gets 6 characters and other datatypes
    // 4, so a 7-pixel average width gives 4 * 7 + 2 = 30 pixels.
    const int32_t chars = widthChars_ != -1 ? widthChars_ : (kind_ == kDatatypeText ? kAutoCharsText : kAutoCharsOther);
    return SizeForChars(chars, WidgetSkin(this)->FindFontStyle(CString(kEditFontCategory))->GetCharSize());
}

SIZE CMyEdit::CalcSize(int32_t, int32_t) {
    // The size limits passed in are ignored: the size depends only on the character count and the
    // font.
    const SIZE size = GetPreferredSize();
    SetCachedSize(size);
    return size;
}

// ---- CMyEdit2 ----------------------------------------------------------------------

CMyEdit2::CMyEdit2() : text(this), style(this), multiline(this) { SetFlags(kEditTextFlags, true); }

bool CMyEdit2::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    switch (index) {
    case 0:
        info.name = u"Text";
        info.word = 1;
        info.control = &text;
        return true;
    case 1:
        info.name = u"Style";
        info.word = 0;
        info.text = GetFontCategoryList();
        info.control = &style;
        return true;
    // Any other index leaves info untouched. The multiline control is not listed here.
    default: return false;
    }
}

void CMyEdit2::OnControlChanged(generic_control* control) {
    // Only the text is pushed to an open box; style is read when a box is created or measured.
    if (control == &text)
        SetText(text.GetValue());
}

CFont* CMyEdit2::GetWidgetFont() { return WidgetSkin(this)->FindFontStyleByIndex(style.GetValue())->GetFont(); }

void CMyEdit2::Commit(const CString& value) { text.SetValue(value); }

void CMyEdit2::Open() {
    CreateBox();
    CVisualOb::Open();
    SetText(text.GetValue());
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

SIZE CMyEdit2::GetPreferredSize() {
    const int32_t chars = widthChars_ != -1 ? widthChars_ : kAutoCharsText;
    return SizeForChars(chars, WidgetSkin(this)->FindFontStyleByIndex(style.GetValue())->GetCharSize());
}

// ---- CMyEdit3 ----------------------------------------------------------------------

CMyEdit3::CMyEdit3() : text(this), style(this), multiline(this) { SetFlags(kEditTextFlags, true); }

void CMyEdit3::OnControlChanged(generic_control* control) {
    if (control == &text)
        SetText(text.GetValue());
}

uint32_t CMyEdit3::BuildStyle() {
    uint32_t result = CMyEditBase::BuildStyle();
    // Alignment comes from the font category, not from a control of its own. Centred wins if both
    // flags are set, and with neither the box keeps the default left alignment. The name is
    // lowered before the lookup, as it is for the font and the size.
    const int32_t fontFlags = WidgetSkin(this)->FindFontStyle(LowerCase(style.GetValue()))->flags;
    if (fontFlags & SkinFontInfo::kCentred)
        result |= ES_CENTER;
    else if (fontFlags & SkinFontInfo::kRight)
        result |= ES_RIGHT;
    return result;
}

CFont* CMyEdit3::GetWidgetFont() { return WidgetSkin(this)->FindFontStyle(LowerCase(style.GetValue()))->GetFont(); }

void CMyEdit3::Commit(const CString& value) { text.SetValue(value); }

void CMyEdit3::Open() {
    CreateBox();
    CVisualOb::Open();
    SetText(text.GetValue());
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

SIZE CMyEdit3::GetPreferredSize() {
    const int32_t chars = widthChars_ != -1 ? widthChars_ : kAutoCharsText;
    return SizeForChars(chars, WidgetSkin(this)->FindFontStyle(LowerCase(style.GetValue()))->GetCharSize());
}
