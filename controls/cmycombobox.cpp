/*
 * Shows lists of text and integer pairs in native drop-down boxes and carries the chosen integer
 * to a parameter, a feature or a GUI pin. The shared base creates the window, fills it, selects by
 * value and turns the selection notification into OnChoice, which the derived boxes implement for
 * their own data source. The order is window, then list, then selection, since filling empties the
 * box. A painted entry shows the current text and can open a temporary box over itself; that box
 * deletes itself when it loses the focus, so code that may move the focus has to guard against
 * this.
 */
#include "controls/cmycombobox.h"

#include "controls/widget_support.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "core/generic_feature.h"
#include "gui/cmyview.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/messages.h"

namespace {

constexpr uint32_t kComboboxFlags = 0x10010;
constexpr uint32_t kComboBox23Flags = 0x10800;
constexpr const char16_t* kComboFontCategory = u"control_edit";

} // namespace

// ---- shared ------------------------------------------------------------------------

void CMyComboBase::FillList(const CString& enumList) {
    if (GetSafeHwnd() == nullptr)
        return;
    ResetContent();
    it_enum_list items(enumList);
    for (items.First(); !items.IsDone(); items.Next()) {
        const enum_entry* item = items.CurrentItem();
        const int index = AddString(item->text.GetString());
        // The value is stored under the index AddString returned, which is where the box really
        // put the row. It passes through 32 unsigned bits: -1 is kept as 0xFFFFFFFF, and the
        // readers narrow it the same way and get -1 back.
        SetItemData(index, static_cast<DWORD_PTR>(static_cast<uint32_t>(item->value)));
    }
}

// Picks the first row whose stored value matches, or row 0 if none does; an empty box stays
// without a selection. Setting the selection from code sends no CBN_SELCHANGE, so this never comes
// back through OnChoice.
void CMyComboBase::SelectValue(int32_t value) {
    if (GetSafeHwnd() == nullptr)
        return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (static_cast<int32_t>(static_cast<uint32_t>(GetItemData(i))) == value) {
            SetCurSel(i);
            return;
        }
    }
    SetCurSel(0);
}

bool CMyComboBase::GetSelectedValue(int32_t& value) const {
    if (GetSafeHwnd() == nullptr)
        return false;
    const int index = GetCurSel();
    // A box without a selection reports -1; the caller's variable is then left untouched.
    if (index < 0)
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(GetItemData(index)));
    return true;
}

void CMyComboBase::CreateBox(CFont* font) {
    if (GetSafeHwnd() != nullptr)
        return;
    CWndOb* ancestor = GetParentWndOb();
    CWnd* parentWindow = ancestor ? ancestor->GetLiveWnd() : nullptr;
    if (parentWindow == nullptr)
        return;
    RECT r = GetRectInParentWindow();
    // The height given to a drop-down box includes its opened list, so the room for the list is
    // added below the control's own rectangle. SetRect has to add the same amount.
    r.bottom += kComboDropHeight;
    Create(kComboStyle, r, parentWindow, kComboId);
    if (font)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), FALSE);
}

void CMyComboBase::OpenFilled(CFont* font, const CString& enumList, int32_t value) {
    CreateBox(font);
    FillList(enumList);
    SelectValue(value);
    SetFlags(kVisTooltip, true);
    CVisualOb::Open();
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

void CMyComboBase::OnLButtonDown(UINT flags, CPoint point) {
    RequestFocus();
    CWnd::SetFocus();
    CComboBox::OnLButtonDown(flags, point);
}

void CMyComboBase::OnChar(UINT ch, UINT repeat, UINT flags) {
    CComboBox::OnChar(ch, repeat, flags);
    HandleFocusKeys(ch);
}

// With widthChars_ at 10, a 7 x 13 character cell and an edge height of 2, this gives 70 x 21.
SIZE CMyComboBase::PreferredForFont(std::pair<int32_t, int32_t> charSize) const {
    return SIZE{widthChars_ * charSize.first, charSize.second + 4 * GetSystemMetrics(SM_CYEDGE)};
}

void CMyComboBase::SetRect(const RECT& rect) {
    CWndOb::SetRect(rect);
    if (GetSafeHwnd() == nullptr)
        return;
    RECT r = GetRectInParentWindow();
    r.bottom += kComboDropHeight;
    SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    CWnd::Invalidate(TRUE);
}

BOOL CMyComboBase::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        int32_t value = 0;
        if (GetSelectedValue(value))
            OnChoice(value);
        // The notification counts as handled even when no row is selected, so it does not go on to
        // the parent's own handling.
        return TRUE;
    }
    return CComboBox::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CMyComboBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    RelayToolTipMessage(message, wParam, lParam);
    return CComboBox::WindowProc(message, wParam, lParam);
}

BOOL CMyComboBase::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    bool handled = false;
    // The helper's return value says whether to stop here; the flag it fills is then the answer
    // given to the sender.
    if (AnswerToolTipNotify(lParam, result, handled))
        return handled;
    return CComboBox::OnNotify(wParam, lParam, result);
}

INT_PTR CMyComboBase::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    return const_cast<CMyComboBase*>(this)->CWndOb::OnToolHitTest(point.x, point.y, info);
}

void CMyComboBase::OnKillFocus(CWnd* newWnd) {
    CComboBox::OnKillFocus(newWnd);
    CWndOb::OnKillFocus();
    if (popup_ && CVisualOb::GetParent() != nullptr)
        CVisualOb::GetParent()->DeleteChild(this); // deletes this object: nothing follows
}

// ---- CMyCombobox -------------------------------------------------------------------

CMyCombobox::CMyCombobox(const RECT& rect) {
    CWndOb::SetRect(rect);
    SetFlags(kComboboxFlags, true);
}

void CMyCombobox::OnValueChanged() {
    if (generic_parameter* parameter = GetParameter())
        SelectValue(StringToInt(parameter->GetValueText().View()));
}

// Refills the box and keeps the selected value, not the row: if value 5 moves from row 1 to row 3,
// row 3 is selected. The value must be read before FillList empties the box. If it is gone from
// the new list, row 0 is shown.
void CMyCombobox::OnListChanged() {
    generic_parameter* parameter = GetParameter();
    if (parameter == nullptr)
        return;
    int32_t kept = 0;
    const bool had = GetSelectedValue(kept);
    FillList(parameter->GetEnumList());
    if (had)
        SelectValue(kept);
}

CString CMyCombobox::GetHint() {
    generic_parameter* parameter = GetParameter();
    return parameter ? parameter->GetHint() : CString();
}

// Does not use OpenFilled because the parameter may be absent; the box then opens empty and
// without the tooltip flag.
void CMyCombobox::Open() {
    CreateBox(WidgetSkin(this)->GetCategoryFont(CString(kComboFontCategory)));
    if (generic_parameter* parameter = GetParameter()) {
        FillList(parameter->GetEnumList());
        SelectValue(StringToInt(parameter->GetValueText().View()));
        SetFlags(kVisTooltip, true);
    }
    CVisualOb::Open();
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

// Takes the offered width, but at most widthChars_ characters plus a scroll bar and at least the
// scroll bar. With 10 characters of 7 and a scroll bar of 17 the limit is 87: 200 becomes 87, 50
// stays 50, and 5 becomes 17. The offered height is ignored.
SIZE CMyCombobox::CalcSize(int32_t maxWidth, int32_t) {
    const auto charSize = WidgetSkin(this)->FindFontStyle(CString(kComboFontCategory))->GetCharSize();
    const int32_t scroll = GetSystemMetrics(SM_CXHSCROLL);
    int32_t width = maxWidth;
    const int32_t widest = widthChars_ * charSize.first + scroll;
    if (width > widest)
        width = widest;
    if (width < scroll)
        width = scroll;
    const SIZE size{width, charSize.second + 4 * GetSystemMetrics(SM_CYEDGE)};
    SetCachedSize(size);
    return size;
}

void CMyCombobox::OnLButtonDown(UINT flags, CPoint point) {
    CWnd::SetFocus();
    CComboBox::OnLButtonDown(flags, point);
    RequestFocus();
}

void CMyCombobox::OnChar(UINT ch, UINT repeat, UINT flags) {
    HandleFocusKeys(ch);
    CComboBox::OnChar(ch, repeat, flags);
}

// The value travels as decimal text, the form OnValueChanged parses: choosing the row with value 3
// writes "3".
void CMyCombobox::OnChoice(int32_t value) {
    if (generic_parameter* parameter = GetParameter())
        parameter->SetValueFromText(IntToString(value));
}

// ---- CMyComboBox2 ------------------------------------------------------------------

CMyComboBox2::CMyComboBox2() : list(this), style(this) { SetFlags(kComboBox23Flags, true); }

bool CMyComboBox2::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    switch (index) {
    case 0:
        info.name = u"List";
        info.word = 1;
        info.control = &list;
        return true;
    case 1:
        info.name = u"Style";
        info.text = GetFontCategoryList();
        info.control = &style;
        return true;
    default: return false;
    }
}

// A change of style is not handled here; the font is looked up in Open and the character size in
// GetPreferredSize.
void CMyComboBox2::OnControlChanged(generic_control* control) {
    if (control == &list)
        SelectValue(list.GetValue());
}

void CMyComboBox2::OnControlMetaDataChanged(generic_control* control) {
    if (control == &list && GetSafeHwnd() != nullptr)
        FillList(list.GetVariable()->GetMetaData().GetEnumList());
}

void CMyComboBox2::Open() {
    OpenFilled(WidgetSkin(this)->FindFontStyleByIndex(style.GetValue())->GetFont(),
               list.GetVariable()->GetMetaData().GetEnumList(), list.GetValue());
}

SIZE CMyComboBox2::GetPreferredSize() {
    return PreferredForFont(WidgetSkin(this)->FindFontStyleByIndex(style.GetValue())->GetCharSize());
}

// Storing the value can run other code that moves the focus, and a popup box would then delete
// itself in the middle of this method. The flag is therefore off until the focus is back on the
// box, and is restored from the copy so that an ordinary box does not become a popup.
void CMyComboBox2::OnChoice(int32_t value) {
    const bool popup = popup_;
    popup_ = false;
    // The value is narrowed to 16 bits, so list entries need values from -32768 to 32767.
    list.SetValue(static_cast<short>(value));
    CWnd::SetFocus();
    popup_ = popup;
}

// ---- CMyComboBox3 ------------------------------------------------------------------

CMyComboBox3::CMyComboBox3() {
    SetFlags(kComboBox23Flags, true);
    value.Register(this, 0, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::OnValuePinChanged));
    listOfValues.Register(this, 1, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::OnListPinChanged));
    stylePin.Register(this, 2, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::OnStylePinChanged));
}

void CMyComboBox3::OnValuePinChanged() { SelectValue(value.GetValue()); }

// The selection is set again because filling clears it. If the pin's value is not in the new list,
// row 0 is shown but the pin keeps its value.
void CMyComboBox3::OnListPinChanged() {
    FillList(listOfValues.GetValue());
    SelectValue(value.GetValue());
}

void CMyComboBox3::Open() {
    OpenFilled(WidgetSkin(this)->FindFontStyle(LowerCase(stylePin.GetValue()))->GetFont(), listOfValues.GetValue(),
               value.GetValue());
}

SIZE CMyComboBox3::GetPreferredSize() {
    return PreferredForFont(WidgetSkin(this)->FindFontStyle(stylePin.GetValue())->GetCharSize());
}

// Holds the popup flag off for the same reason as CMyComboBox2. The pin is passed as the
// originator of the change; the box already shows the chosen row, so nothing is selected here.
void CMyComboBox3::OnChoice(int32_t chosen) {
    const bool popup = popup_;
    popup_ = false;
    value.GetVariable()->Set(chosen, &value);
    CWnd::SetFocus();
    popup_ = popup;
}

// ---- CMyListEntry ------------------------------------------------------------------

CMyListEntry::CMyListEntry() : list(this) {}

bool CMyListEntry::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    switch (index) {
    case 0:
        info.name = u"List";
        info.word = 1;
        info.control = &list;
        return true;
    case 1:
        info.name = u"Style";
        info.text = GetFontCategoryList();
        info.control = &style;
        return true;
    default: return false;
    }
}

void CMyListEntry::OnControlChanged(generic_control* control) {
    if (control == &list)
        Redraw();
    else
        CMyTextLabel2::OnControlChanged(control);
}

// The text is looked up from the value at each drawing, so a changed value needs no more than a
// redraw.
void CMyListEntry::Draw(CDC* dc) {
    const CString enumList = list.GetVariable()->GetMetaData().GetEnumList();
    DrawText(dc, EnumTextFromValue(enumList.View(), list.GetValue()));
    CPaintObject::Draw(dc);
}

// Places a popup CMyComboBox2 over this entry. Both are attached to the same features, so a choice
// in the box goes straight to the value shown here. The host owns the box, which removes itself
// through OnKillFocus.
void CMyListEntry::OpenEditor() {
    CVisualOb* view = GetPanelView();
    CVisualOb* host = view ? view : GetParent();
    if (host == nullptr)
        return;
    auto* combo = new CMyComboBox2;
    RECT r = GetRect();
    if (GetParent() != nullptr && host != GetParent()) {
        // The rectangle is relative to the parent, so it is moved when the panel view is the host.
        // An entry at (10, 20) that maps to (110, 70) shifts by (100, 50) and keeps its size.
        const POINT origin = GetParent()->MapPointTo(host, POINT{r.left, r.top});
        OffsetRect(&r, origin.x - r.left, origin.y - r.top);
    }
    combo->CWndOb::SetRect(r);
    combo->SetPopup(true);
    combo->list.AttachTo(list.GetFeature());
    combo->style.AttachTo(style.GetFeature());
    combo->SetTabIndex(GetTabIndex());
    // The box must have its parent and its features before Open, which searches the ancestors for
    // a window and reads the list, value and style.
    host->AddOwnedChild(combo);
    combo->Open();
    combo->CWndOb::SetFocus();
    if (combo->GetSafeHwnd() != nullptr)
        combo->SendMessage(CB_SHOWDROPDOWN, TRUE, 0);
}
