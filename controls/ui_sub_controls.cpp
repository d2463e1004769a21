/*
 * Panel elements that draw text from their pins and write the user's choices back to pins. Taking
 * the focus can place an editing widget over the object, bound to the same features as its pins.
 * Menus go through one shared builder: an item gets a command id when added, and
 * OnContextMenuCommand later turns that id back into a value or a list position. The file dialog
 * reacts to its trigger pin, and ui_control2 takes its settings from the plug it is first wired
 * to.
 */
#include "controls/ui_sub_controls.h"

#include "catalogue/interface_object.h"
#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "controls/widget_support.h"
#include "core/cline2.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "types/enum_list.h"
#include "core/iplug.h"
#include "gui/context_menu.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/messages.h"

IMPLEMENT_SERIAL(ui_control2, CControl, 1)

namespace {

// Flags of the sub-controls: focusable, tooltip, stretch to the cell, owned,
// size kept when large enough.
constexpr uint32_t kSubControlFlags = 0x149B2;
constexpr int32_t kPinDatatypeMidi = 2;
constexpr int32_t kPinDatatypeEnum = 0;

// A combo box or edit box placed over the object while editing.
RECT RectAtOrigin(CVisualOb* object) {
    // Keeps the size and drops the position, because the widget becomes a child of the object:
    // (10, 20, 110, 40) gives (0, 0, 100, 20).
    const RECT r = object->GetRect();
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

} // namespace

// ---- ui_sub_control ---------------------------------------------------------------

ui_sub_control::ui_sub_control() { SetFlags(kSubControlFlags, true); }

// This has to happen here: once this destructor has ended, children_ is gone and the
// CreateChildIterator override no longer applies.
ui_sub_control::~ui_sub_control() { DeleteOwnedChildren(); }

void ui_sub_control::Repaint() { InvalidateRect(GetClientRect()); }

SIZE ui_sub_control::MeasureSample() {
    SkinInfo* skin = WidgetSkin(this);
    SkinFontInfo* font = skin ? skin->FindFontStyle(LowerCase(style.GetValue())) : nullptr;
    // The 6 added each way matches the 3 that Draw takes off each side, so a sample of 40 by 12
    // gives 46 by 18.
    const SIZE extent = MeasureText(font ? font->GetFont() : nullptr, CString(u"8888.8"));
    return SIZE{extent.cx + 6, extent.cy + 6};
}

// Ignores the space offered. ui_menu_popup uses this version, while the list and text entries
// override it and pass the limits to ClampSize.
SIZE ui_sub_control::CalcSize(int32_t, int32_t) {
    const SIZE size = MeasureSample();
    SetCachedSize(size);
    return size;
}

void ui_sub_control::Draw(CDC* dc) {
    const CString styleName = LowerCase(style.GetValue());
    SkinInfo* skin = WidgetSkin(this);
    SkinFontInfo* font = skin ? skin->FindFontStyle(styleName) : nullptr;
    // Colour and alignment are changed in both branches below; the matching RestoreDC undoes them
    // before the base class draws.
    const int saved = dc->SaveDC();
    RECT rect = GetClientRect();
    rect.left += 3;
    rect.top += 3;
    rect.right -= 3;
    rect.bottom -= 3;
    UINT align = DT_LEFT;
    if (font) {
        SkinFontScope scope(skin, dc, styleName, -1);
        // The fill covers the inset rectangle, so the 3-unit margin keeps what was there. It must
        // come before the text.
        if (!(font->flags & SkinFontInfo::kNoBackground))
            dc->FillSolidRect(&rect, static_cast<COLORREF>(font->background));
        // Centred wins when a style has both alignment flags.
        align = (font->flags & SkinFontInfo::kCentred) ? DT_CENTER
                : (font->flags & SkinFontInfo::kRight) ? DT_RIGHT
                                                       : DT_LEFT;
        // DrawText places text by its own format bits and expects the context's default alignment.
        dc->SetTextAlign(TA_LEFT);
        // Comes after the style scope, so that grey replaces a colour the style has set.
        if (greyed.GetValue())
            dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc->DrawText(GetDrawnText(), &rect, align | GetTextFormat());
        scope.Restore(dc);
    } else {
        dc->SetTextAlign(TA_LEFT);
        if (greyed.GetValue())
            dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc->DrawText(GetDrawnText(), &rect, align | GetTextFormat());
    }
    dc->RestoreDC(saved);
    CPaintObject::Draw(dc);
}

void ui_sub_control::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    // The parent goes first, so its items stand ahead of this object's own.
    if (CVisualOb* parent = GetParent())
        parent->AddContextMenuItems(builder, x, y);
    it_enum_list it{menuItems.GetValue().View()};
    // The id carries the item's value: 2 becomes 41303. Values from 0 to 498 fit the range that
    // OnContextMenuCommand accepts.
    for (it.First(); !it.IsDone(); it.Next())
        builder->AddItem(this, kSubControlMenuFirst + it.CurrentItem()->value, it.CurrentItem()->text, 101, 0);
}

// Going back to 0 makes a second pick of the same item a change again: picking 3 twice gives 3, 0,
// 3, 0. An item of value 0 leaves no pulse to see.
void ui_sub_control::PulseMenuSelection(int32_t value) {
    menuSelection.SetValue(value);
    menuSelection.SetValue(0);
}

void ui_sub_control::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    // Reverses the numbering of AddContextMenuItems, so 41303 pulses 2. Other ids belong to the
    // base class.
    if (id >= kSubControlMenuFirst && id <= kSubControlMenuLast) {
        PulseMenuSelection(id - kSubControlMenuFirst);
        return;
    }
    CPaintObject::OnContextMenuCommand(id, x, y);
}

// ---- ui_list_entry3 ---------------------------------------------------------------

ui_list_entry3::ui_list_entry3() {
    using L = ui_list_entry3;
    // The template argument names the class of the update delegate, which is ui_sub_control for
    // Repaint. Pins without a delegate, such as the hint and the menu items, are read when they
    // are needed.
    RegisterPin<ui_sub_control>(this, choice, 0, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, itemList, 1, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, style, 2, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, writeable, 3, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, greyed, 4, &ui_sub_control::Repaint);
    RegisterPin<L>(this, hint, 5, nullptr);
    RegisterPin<L>(this, menuItems, 6, nullptr);
    RegisterPin<L>(this, menuSelection, 7, nullptr);
}

CString ui_list_entry3::GetDrawnText() { return EnumTextFromValue(itemList.GetValue().View(), choice.GetValue()); }

SIZE ui_list_entry3::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    const SIZE most = MeasureSample();
    return ClampSize(maxWidth, maxHeight, most.cx, most.cy, 4, 4);
}

// Runs the base focus handling in any case, but opens a combo box only when "writeable" is set.
// The object keeps the box as an owned child, which the destructor deletes if it is still there.
void ui_list_entry3::SetFocus() {
    CPaintObject::SetFocus();
    if (!writeable.GetValue())
        return;
    auto* combo = new CMyComboBox3();
    combo->SetPopup(true);
    combo->CWndOb::SetRect(RectAtOrigin(this));
    // Bound before Open, so that the window is created with its value, style and list in place.
    combo->value.AttachTo(choice.GetFeature());
    combo->stylePin.AttachTo(style.GetFeature());
    combo->listOfValues.AttachTo(itemList.GetFeature());
    AddOwnedChild(combo);
    combo->Open();
    combo->RequestFocus();
    // A click drops the list down at once; focus gained another way, as by keyboard, leaves it
    // closed. The handle is checked because a message needs an existing window.
    if (openingByClick && combo->GetSafeHwnd() != nullptr)
        combo->SendMessage(CB_SHOWDROPDOWN, TRUE, 0);
}

void ui_list_entry3::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    // Set around the base call alone, so that a SetFocus made within it can tell a click from
    // other ways of gaining the focus.
    openingByClick = true;
    CPaintObject::OnLButtonDown(flags, x, y);
    openingByClick = false;
}

// ---- ui_menu_popup ----------------------------------------------------------------

ui_menu_popup::ui_menu_popup() {
    using P = ui_menu_popup;
    RegisterPin<ui_sub_control>(this, choice, 0, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, itemList, 1, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, style, 2, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, writeable, 3, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, greyed, 4, &ui_sub_control::Repaint);
    RegisterPin<P>(this, hint, 5, nullptr);
    RegisterPin<P>(this, menuItems, 6, nullptr);
    RegisterPin<P>(this, menuSelection, 7, nullptr);
    RegisterPin<ui_sub_control>(this, heading, 8, &ui_sub_control::Repaint);
    RegisterPin<P>(this, momentary, 9, nullptr);
}

void ui_menu_popup::ShowPopup() {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    // The builder is shared, so items of an earlier menu must be cleared first.
    builder.Reset();
    it_enum_list it{itemList.GetValue().View()};
    int32_t position = 0;
    // Ids are built from positions, not values, so list values may be negative or large. The
    // position also advances over items with empty text, which are not shown: if the second is
    // empty, the third still gets 41553, as FindIndex expects.
    for (it.First(); !it.IsDone(); it.Next(), ++position) {
        if (!it.CurrentItem()->text.IsEmpty())
            builder.AddItem(this, kPopupItemFirst + position, it.CurrentItem()->text, 100, 0);
    }
    CVisualOb::SetContextTarget(this);
    const POINT corner = LocalToScreen(0, 0);
    builder.Show(corner.x, corner.y, GetHostWnd());
}

void ui_menu_popup::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    CPaintObject::OnLButtonDown(flags, x, y);
    ShowPopup();
}

void ui_menu_popup::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CPaintObject::OnKeyUp(key, repeat, flags);
    // A key release does not auto-repeat, so holding the key down opens one menu.
    if (key == VK_RETURN || key == VK_SPACE || key == VK_UP || key == VK_DOWN)
        ShowPopup();
}

void ui_menu_popup::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    // Tested before the base class, whose range includes these ids: it would take 41553 for menu
    // item value 252. Hence "Menu Items" values must stay below 250 in this class, and list
    // positions from 0 to 248 can be picked.
    if (id >= kPopupItemFirst && id <= kSubControlMenuLast) {
        it_enum_list it{itemList.GetValue().View()};
        if (!it.FindIndex(id - kPopupItemFirst))
            return;
        // The position leads to the item, and the item's own value goes to the pin. In momentary
        // mode it falls back to 0 straight away, as PulseMenuSelection does for the other menu.
        choice.SetValue(it.CurrentItem()->value);
        if (momentary.GetValue())
            choice.SetValue(0);
        return;
    }
    ui_sub_control::OnContextMenuCommand(id, x, y);
}

// ---- ui_text_entry3 ---------------------------------------------------------------

ui_text_entry3::ui_text_entry3() {
    using T = ui_text_entry3;
    RegisterPin<ui_sub_control>(this, text, 0, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, style, 1, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, multiline, 2, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, writeable, 3, &ui_sub_control::Repaint);
    RegisterPin<ui_sub_control>(this, greyed, 4, &ui_sub_control::Repaint);
    RegisterPin<T>(this, hint, 5, nullptr);
    RegisterPin<T>(this, menuItems, 6, nullptr);
    RegisterPin<T>(this, menuSelection, 7, nullptr);
    RegisterPin<T>(this, mouseDown, 8, nullptr);
}

SIZE ui_text_entry3::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    const SIZE most = MeasureSample();
    return ClampSize(maxWidth, maxHeight, most.cx, most.cy, 4, 4);
}

// Works like the list entry's SetFocus with an edit box, which also follows the "multiline" pin
// that decides how Draw formats the text.
void ui_text_entry3::SetFocus() {
    CPaintObject::SetFocus();
    if (!writeable.GetValue())
        return;
    auto* edit = new CMyEdit3();
    edit->SetPopup(true);
    edit->CWndOb::SetRect(RectAtOrigin(this));
    edit->text.AttachTo(text.GetFeature());
    edit->style.AttachTo(style.GetFeature());
    edit->multiline.AttachTo(multiline.GetFeature());
    AddOwnedChild(edit);
    edit->Open();
    edit->RequestFocus();
}

void ui_text_entry3::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    CPaintObject::OnLButtonDown(flags, x, y);
    // Stays true until OnLButtonUp clears it, so watchers can follow the length of the press.
    mouseDown.SetAndNotifyAll(true);
}

void ui_text_entry3::OnLButtonUp(UINT, int32_t, int32_t) { mouseDown.SetAndNotifyAll(false); }

// ---- ui_file_dialog ---------------------------------------------------------------

ui_file_dialog::ui_file_dialog() {
    // Set here as well because this class does not derive from ui_sub_control.
    SetFlags(kSubControlFlags, true);
    using F = ui_file_dialog;
    RegisterPin<F>(this, fileName, 0, nullptr);
    RegisterPin<F>(this, fileExtension, 1, nullptr);
    // The trigger alone has a delegate; the other pins are read when the dialog is about to open.
    RegisterPin(this, trigger, 2, &F::OnTrigger);
    RegisterPin<F>(this, saveMode, 3, nullptr);
}

// Acts on the change from true to false, found by comparing with lastTrigger. A rise, or a
// repeated false, opens nothing.
void ui_file_dialog::OnTrigger() {
    const bool now = trigger.Get();
    if (!now && lastTrigger) {
        CString name = fileName.GetValue();
        const CString extension = fileExtension.GetValue();
        auto* host = dynamic_cast<ProgramFileHost*>(GetDocument());
        // The current name goes in and the chosen one comes back in the same variable. The pin is
        // written on result 1 alone, so any other outcome keeps the old name.
        if (host && host->BrowseForFile(!saveMode.GetValue(), extension, name) == 1)
            fileName.SetValue(name);
    }
    // Updated even when no dialog could be shown, so the next one needs a new press and release.
    lastTrigger = now;
}

// ---- ui_control2 ------------------------------------------------------------------

void ui_control2::OnWireConnected(CLine2* wire) {
    CControl::OnWireConnected(wire);
    IPlug* own = nullptr;
    IPlug* other = nullptr;
    // Finds which end of the wire is this control's. The "from" end is tested first, so it counts
    // as the own end if both belong here.
    if (wire->GetFromPlug() && wire->GetFromPlug()->GetOwner() == this) {
        own = wire->GetFromPlug();
        other = wire->GetToPlug();
    } else if (wire->GetToPlug() && wire->GetToPlug()->GetOwner() == this) {
        own = wire->GetToPlug();
        other = wire->GetFromPlug();
    }
    // A plug adopts settings from its first wire only; a second one must not overwrite what the
    // first brought. MIDI plugs are left out.
    if (!own || !other || other == own || own->GetWires().size() != 1 || own->GetDataType() == kPinDatatypeMidi)
        return;
    // Range and file extension are not taken from an enum plug.
    if (other->GetDataType() != kPinDatatypeEnum) {
        SetRange(other->GetRange());
        SetFileExtension(other->GetFileExtension());
    }
    NotifyParameterChanged(false);
    const CString text = other->GetValueText();
    // An empty text leaves the control's present values alone; any other is handed on for all
    // programs.
    if (!text.IsEmpty())
        SetAllProgramsFromText(text);
    // Passes the setting on to this control's own plug, if it has one of that name. It is never
    // switched off here.
    if (other->IgnoresProgramChange()) {
        if (IPlug* ignore = FindPlugByName(u"Ignore Program Change"))
            ignore->SetValueText(u"1");
    }
}

// ---- ui_image_menu ----------------------------------------------------------------

void ui_image_menu::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    // Read before the base call, which may release the capture. A release without the capture,
    // such as after a press elsewhere, shows no menu.
    const bool held = CVisualOb::GetCapture() == this;
    CMyBmpCtrl3::OnLButtonUp(flags, x, y);
    if (!held)
        return;
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Reset();
    it_enum_list it{menuList.GetValue().View()};
    // Here the id is the item's bare value, with no offset, which is why the command handler looks
    // it up with FindValue.
    for (it.First(); !it.IsDone(); it.Next())
        builder.AddItem(this, it.CurrentItem()->value, it.CurrentItem()->text, 100, 0);
    CVisualOb::SetContextTarget(this);
    // Opens at the mouse point, whereas ui_menu_popup uses its top left corner.
    const POINT corner = LocalToScreen(x, y);
    builder.Show(corner.x, corner.y, GetHostWnd());
}

void ui_image_menu::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    it_enum_list it{menuList.GetValue().View()};
    // The list is asked first, so an id equal to one of its values never reaches the image
    // control's own commands.
    if (it.FindValue(id)) {
        menuChoice.SetValue(id);
        return;
    }
    CMyBmpCtrl3::OnContextMenuCommand(id, x, y);
}

// ---- factories --------------------------------------------------------------------

CVisualOb* CreateListEntry3(Module_Info*) { return new ui_list_entry3(); }
// The type argument is not used, here or in the other factories; the constructor has registered
// the pins by the time the object is returned.
CVisualOb* CreateMenuPopup(Module_Info*) { return new ui_menu_popup(); }
CVisualOb* CreateTextEntry3(Module_Info*) { return new ui_text_entry3(); }
CVisualOb* CreateFileDialog(Module_Info*) { return new ui_file_dialog(); }
