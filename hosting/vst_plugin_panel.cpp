/*
 * Builds and paints what a user sees of a hosted plug-in: its own editor in a child window, a
 * generic parameter table when it has none, or a notice when it did not load. CreatePanelControls
 * picks notice or contents for a panel view, and CreateViewContents stacks a program selector over
 * a scroller holding the editor or table. Selector pins and table cells are bound to parameter
 * fields through an automator, so values travel by handle and field number, not through the
 * classes here. The open or closed state of the editor lives in VstPluginHost, which therefore has
 * to outlive the editor client.
 */
#include "hosting/vst_plugin_panel.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "controls/cmybutton.h"
#include "controls/widget_support.h"
#include "gui/cgroup.h"
#include "gui/context_menu.h"
#include "gui/scroll_decorator.h"
#include "gui/skin_info.h"
#include "gui_bindings/cpatchseldecorator.h"
#include "gui_bindings/gui_patch_automator.h"
#include "gui_bindings/patch_automation_decorator.h"
#include "gui_bindings/ui_converters.h"
#include "controls/ui_sub_controls.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/program_bar.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/window_backend.h"
#include "platform/win/message_box.h"

namespace {

constexpr uint32_t kStackFlags = 0x81180;
constexpr DWORD kEditorWindowStyle = 0x50000000; // child and visible
// Editor sizes beyond this are a plug-in's mistake.
constexpr int32_t kMaxEditorExtent = 8192;

// The program selector's host-connect pin names, by pseudo-parameter.
constexpr const char16_t* kSelectorNames[] = {u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn",
                                              u"PatchCommands"};

// The position in kSelectorNames is the offset from kFirstHandle, so the table's order is part of
// the mapping: "ProgramNamesList" at position 2 gives kFirstHandle + 2. The loop bound has to
// follow the table's length. A name outside the table gives -1.
int32_t SelectorHandle(const CString& name) {
    for (int32_t i = 0; i < 5; ++i)
        if (name == CString(kSelectorNames[i]))
            return VstHostParameter::kFirstHandle + i;
    return -1;
}

// Turns a pin's notes into the parameter field it is bound to. Fields 1 and 7 are the ones
// BuildRow uses for a label and for a list's items; other notes, empty ones included, mean field
// 0, the value.
int32_t SelectorField(const CString& notes) {
    if (notes == CString(u"{FT_SHORT_NAME}"))
        return 1;
    if (notes == CString(u"{FT_ENUM_LIST}"))
        return 7;
    return 0;
}

} // namespace

// ---- CControlClient_vst2 -----------------------------------------------------------

CControlClient_vst2::CControlClient_vst2(VstPluginHost* host) : host_(host) { CWndOb::SetFlags(kVisOwned, true); }

CControlClient_vst2::~CControlClient_vst2() {
    CloseEditor();
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

// Asks the host whether an editor is open, so Close and the destructor can both come through here.
// host_ is a borrowed pointer and is still used during destruction.
void CControlClient_vst2::CloseEditor() {
    if (host_ != nullptr && host_->IsEditorOpen())
        host_->CloseEditor();
}

SIZE CControlClient_vst2::CalcSize(int32_t, int32_t) {
    if (host_ == nullptr)
        return SIZE{0, 0};
    // Right minus left and bottom minus top come from the plug-in, so each is held between 0 and
    // kMaxEditorExtent: a rectangle with right below left gets width 0, one 10000 wide gets 8192.
    const VstEditorRect r = host_->GetEditorRect();
    const SIZE size{std::clamp(r.right - r.left, 0, kMaxEditorExtent),
                    std::clamp(r.bottom - r.top, 0, kMaxEditorExtent)};
    SetCachedSize(size);
    return size;
}

// Works in steps that each need the one before: child window, window object, native handle,
// plug-in editor. A failure to make the window returns before the object is opened; a missing
// native handle leaves the object open without an editor.
void CControlClient_vst2::Open() {
    if (host_ == nullptr)
        return;
    // The window is made only when there is no handle yet, so opening again reuses an existing
    // one.
    if (GetSafeHwnd() == nullptr) {
        CWnd* parent = GetHostWnd();
        const RECT r = GetRectInParentWindow();
        if (parent == nullptr || !CreateEx(0, nullptr, u"", kEditorWindowStyle, r, parent, kWindowId))
            return;
    }
    CWndOb::Open();
    // The plug-in's editor goes into the native window that shows ours;
    // without a display there is none and the editor stays closed.
    void* native = GetNativeWindowHandle(this);
    // An editor that is already open is left alone, so the plug-in is not asked to open a second
    // one.
    if (native == nullptr || host_->IsEditorOpen())
        return;
    host_->OpenEditor(native);
}

// The plug-in's editor closes first, while the window it was opened in is still there.
void CControlClient_vst2::Close() {
    CloseEditor();
    CWndOb::Close();
}

// ---- VstLoadErrorNotice -----------------------------------------------------------

namespace {
// CalcSize and Draw both take their font from this style; measuring with another would make the
// drawn lines disagree with the size reported.
constexpr const char16_t* kNoticeFont = u"tty";
} // namespace

// Entry 0 is the fixed heading, which Draw relies on to colour it; the message's lines follow.
VstLoadErrorNotice::VstLoadErrorNotice(const CString& message) {
    SetFlags(kVisOwned, true);
    lines_.push_back(CString(u"LOAD ERROR"));
    std::u16string_view rest = message.View();
    while (!rest.empty()) {
        // Without a further line break, find answers npos and the minimum turns that into the
        // rest's length. For "a\nb" the first pass keeps "a" and drops 2 characters, the second
        // keeps "b" and drops 1, ending the loop. A blank line in the middle is kept as an empty
        // entry; a final line break adds none.
        const size_t end = std::min(rest.find(u'\n'), rest.size());
        lines_.push_back(CString(std::u16string(rest.substr(0, end))));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

SIZE VstLoadErrorNotice::CalcSize(int32_t, int32_t) {
    CFont* font = WidgetSkin(this)->FindFontStyle(CString(kNoticeFont))->GetFont();
    SIZE size{0, 0};
    for (const CString& line : lines_) {
        // An empty line is measured as a space so that it keeps the height of a text line. Draw
        // steps down by the same measure.
        const SIZE extent = MeasureText(font, line.IsEmpty() ? CString(u" ") : line);
        size.cx = std::max(size.cx, extent.cx);
        size.cy += extent.cy;
    }
    SetCachedSize(size);
    return size;
}

void VstLoadErrorNotice::Draw(CDC* dc) {
    if (dc == nullptr)
        return;
    SkinInfo* skin = WidgetSkin(this);
    SkinFontScope font(skin, dc, CString(kNoticeFont), -1);
    CFont* measured = skin->FindFontStyle(CString(kNoticeFont))->GetFont();
    int32_t y = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // The heading in the load error's red, the message in the style's colour.
        const COLORREF old = i == 0 ? dc->SetTextColor(kHeadingColour) : dc->GetTextColor();
        // For message lines `old` is the current colour, so putting it back changes nothing; after
        // the heading it returns the text to the style's colour.
        dc->TextOut(0, y, lines_[i]);
        dc->SetTextColor(old);
        y += MeasureText(measured, lines_[i].IsEmpty() ? CString(u" ") : lines_[i]).cy;
    }
    font.Restore(dc);
    CPaintObject::Draw(dc);
}

// ---- Ctl_VST_Plugin: panels -----------------------------------------------------------

bool Ctl_VST_Plugin::HasLoadError() const { return !host_.IsLoaded() && !host_.GetLoadError().IsEmpty(); }

// Only panel views are filtered; a null view and other view types go straight on to OwnVisuals.
void Ctl_VST_Plugin::CreateVisuals(CVisualOb* view, GuiObjectMap* arg) {
    // The panel is where the user of a packed plug-in looks: a plug-in that
    // did not load says so there even when its controls stay off the panel.
    if (view != nullptr && view->GetViewType() == kViewPanel && !ShowsControlsOnPanel() && !HasLoadError())
        return;
    OwnVisuals::CreateVisuals(view, arg);
}

// A panel view gets the notice or the contents directly in its frame, while other views go through
// CreateVisual. The load error is tested first, so a failed plug-in never reaches
// CreateViewContents from here.
void Ctl_VST_Plugin::CreatePanelControls(CVisualOb* frame, GuiObjectMap* /*arg*/) {
    if (frame == nullptr)
        return;
    if (frame->GetViewType() == kViewPanel) {
        if (HasLoadError())
            frame->AddOwnedChild(new VstLoadErrorNotice(host_.GetLoadError()));
        else
            CreateViewContents(frame);
        return;
    }
    CreateVisual(frame);
}

// Nests the visuals as decorator, stack, then selector and scroller, with the editor or table
// inside the scroller. The decorator is outermost because its automator makes the selector's
// connections.
void Ctl_VST_Plugin::CreateViewContents(CVisualOb* view) {
    if (view == nullptr)
        return;
    const int32_t kind = view->GetViewType();
    // These view types get no contents, and they return before the check below so that they do not
    // raise its message box.
    if (kind == 512 || kind == 2048 || kind == 0x8000)
        return;
    // One host has one editor, so this is checked before anything is added to the view; a refused
    // view stays empty.
    if (host_.IsEditorOpen()) {
        ShowMessageBox(u"Can't open VST Panel twice");
        return;
    }
    auto* decorator = new PatchAutomationDecorator_ui(this);
    view->AddOwnedChild(decorator);
    auto* stack = new CGroupStack;
    stack->SetSpacing(0, 0);
    stack->SetFlags(kStackFlags, true);
    decorator->AddOwnedChild(stack);

    CVisualOb* client = nullptr;
    // The table also serves when the plug-in is not loaded. It takes ownership of the automator
    // made here and shows the compact column set.
    if (host_.IsLoaded() && host_.HasEditor())
        client = new CControlClient_vst2(&host_);
    else
        client = new ControlClient_automation2(new GuiPatchAutomator(this), GetHandle(), true);
    auto* scroller = new ScrollDecorator;
    scroller->SetFitMode(kFitPanel);
    if (client != nullptr)
        scroller->AddOwnedChild(client);

    auto* selector = new CPatchSelDecorator;
    // The selector goes into the stack ahead of the scroller, so it stays outside the scrolled
    // area.
    stack->AddOwnedChild(selector);
    stack->AddOwnedChild(scroller);

    // Walks the selector's pins until GetPinProperties answers false and binds those flagged
    // IO_HOST_CONNECT. A pin named "ProgramNamesList" with the notes "{FT_ENUM_LIST}" is bound to
    // handle kFirstHandle + 2, field 7. Null names or notes are read as empty text.
    StaticPinRecord record{};
    for (int32_t pin = 0; CPatchSelDecorator::GetPinProperties(pin, &record); ++pin) {
        if (!(record.flags & IO_HOST_CONNECT))
            continue;
        IGuiPin* guiPin = selector->GetPin(pin);
        if (guiPin == nullptr)
            continue;
        const int32_t handle = SelectorHandle(CString(record.name ? record.name : u""));
        const int32_t field = SelectorField(CString(record.notes ? record.notes : u""));
        decorator->GetAutomator().ConnectPin(handle, field, guiPin, false);
    }
}

// Painting and OnLButtonDown pass the same editRect_ to the program bar's functions. Without a
// loaded plug-in only the heading is drawn, and mouse presses are ignored.
void Ctl_VST_Plugin::DrawProgramBar(CVisualOb* visual, CDC* dc) {
    if (dc == nullptr)
        return;
    if (host_.IsLoaded()) {
        PaintProgramBar(*this, visual, dc, editRect_);
        return;
    }
    SkinFontScope font(SkinForVisual(visual), dc, CString(u"tty"), -1);
    dc->SetTextColor(VstLoadErrorNotice::kHeadingColour);
    dc->TextOut(0, 20, u"LOAD ERROR");
    font.Restore(dc);
}

void Ctl_VST_Plugin::OnLButtonDown(CVisualOb* visual, UINT /*flags*/, int32_t x, int32_t y) {
    if (host_.IsLoaded())
        ProgramBarMouseDown(*this, visual, x, y, editRect_);
}

// The base class's items come first, then the plug-in's entries. They are added for `visual`,
// which OnVisualCreated has tied to this module.
void Ctl_VST_Plugin::AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t /*x*/,
                                         int32_t /*y*/) {
    if (builder == nullptr)
        return;
    CUG_with_patches::AddContextMenuItems(builder);
    for (const MenuEntry& entry : PluginMenuEntries())
        builder->AddItem(visual, entry.id, CString(entry.text), entry.order, kMenuPlain);
}

void Ctl_VST_Plugin::OnVisualCreated(CVisualOb* visual) {
    // Menu commands of the program bar come back to this module.
    if (visual != nullptr)
        visual->SetDocOb(this);
}

// ---- ControlClient_automation2 -----------------------------------------------------

namespace {

// One table column. In `mask`, bit 1 puts it in the full set and bit 2 in the compact set, so
// "Path" with 1 is full only and "Label" with 3 is in both. A null heading means no heading cell.
struct ColumnSpec {
    const char16_t* heading;
    int32_t width;
    int32_t mask;
};
constexpr ColumnSpec kColumnSpecs[ControlClient_automation2::kColumns] = {
    {u"Path", 180, 1},     {nullptr, 12, 3},    {u"Label", 160, 3}, {nullptr, 40, 3},
    {u"Value", 80, 3},     {u"Lo", 80, 1},      {u"Hi", 80, 1},     {u"Controller", 100, 3},
    {u"Ignore PC", 80, 1}, {u"Private", 60, 1}, {nullptr, 0, 3},    {nullptr, 0, 3},
    {nullptr, 0, 3},       {nullptr, 0, 3},     {nullptr, 0, 3},    {nullptr, 0, 3},
};
constexpr uint32_t kTableFlags = 0x110;
// The browse button shares the "Lo" column (shown only in the full set).
constexpr int32_t kColumnBrowse = 5;
// Columns 10 to 15 have width 0 in both sets. They hold the converters, which are placed like
// cells so that the table owns them along with the row they serve.
constexpr int32_t kColumnValueConverter = 10;
constexpr int32_t kColumnIgnorePcConverter = 11;
constexpr int32_t kColumnPrivateConverter = 12;
constexpr int32_t kColumnControllerConverter = 13;
constexpr int32_t kColumnLoConverter = 14;
constexpr int32_t kColumnHiConverter = 15;
constexpr int32_t kDatatypeText = 1;
constexpr int32_t kDatatypeBool = 4;
constexpr int32_t kDatatypeFloat = 6;
constexpr int32_t kDatatypeInt = 8;
constexpr int32_t kDatatypeBlob = 10;

// A parameter field's raw block as text (UTF-16 units), empty without data.
CString FieldText(IGuiHostParameter* parameter, int32_t field) {
    // The size is in bytes, hence the division by 2 for UTF-16 units; an odd last byte is dropped.
    // The block belongs to the caller, so it is copied into the text and then freed.
    int32_t size = 0;
    void* data = nullptr;
    parameter->GetFieldSize(field, 0, size);
    parameter->GetFieldData(field, 0, data);
    CString text;
    if (data != nullptr && size > 0)
        text = CString(std::u16string(static_cast<const char16_t*>(data), static_cast<std::size_t>(size) / 2));
    std::free(data);
    return text;
}

// Reads the first byte of the field; a field without data counts as false. The block is freed
// here, as in FieldText.
bool FieldBool(IGuiHostParameter* parameter, int32_t field) {
    void* data = nullptr;
    parameter->GetFieldData(field, 0, data);
    const bool value = data != nullptr && *static_cast<const uint8_t*>(data) != 0;
    std::free(data);
    return value;
}

// Stays -1 when the parameter sets nothing. That matches no kDatatype constant, so BuildRow then
// makes no value, "Lo" or "Hi" cell.
int32_t FieldDatatype(IGuiHostParameter* parameter, int32_t field) {
    int32_t datatype = -1;
    parameter->GetFieldDatatype(field, datatype);
    return datatype;
}

// "false" comes first and "true" second. The caller still has to attach `choice` to the integer
// side of a bool converter.
ui_list_entry3* BoolListCell() {
    auto* cell = new ui_list_entry3;
    cell->itemList.SetDefaultText(u"false,true");
    return cell;
}

} // namespace

// Widths are settled before the headings, since BuildHeadings skips columns of width 0. Without an
// automator, host or iterator the table ends up with headings only, so BuildRow can count on
// automator_ being set.
ControlClient_automation2::ControlClient_automation2(GuiPatchAutomator* automator, int32_t moduleHandle, bool compact)
    : automator_(automator) {
    const int32_t set = compact ? 2 : 1;
    for (int32_t column = 0; column < kColumns; ++column) {
        widths_[column] = (kColumnSpecs[column].mask & set) ? kColumnSpecs[column].width : 0;
        SetColumnWidth(column, widths_[column]);
    }
    userText.SetSilently(u"user 1");
    SetFlags(kTableFlags, true);
    BuildHeadings();

    IGuiHost* host = automator_ ? automator_->GetHost() : nullptr;
    IGuiHostParameterIterator* it = nullptr;
    if (host == nullptr || host->CreateParameterIterator(moduleHandle, it) != 0 || it == nullptr)
        return;
    // Ordered by long name; a second parameter of the same name replaces the first.
    std::map<std::u16string, IGuiHostParameter*> byName;
    bool done = false;
    // `done` is refreshed after First and after every Next, so an empty parameter list never
    // reaches CurrentItem.
    for (it->First(), it->IsDone(done); !done; it->Next(), it->IsDone(done)) {
        IGuiHostParameter* parameter = nullptr;
        it->CurrentItem(parameter);
        if (parameter != nullptr)
            byName[std::u16string(FieldText(parameter, 2).View())] = parameter;
    }
    it->Release();
    // Row 0 holds the headings, so the first parameter gets row 1. The tab index runs on from row
    // to row, giving one tab order for the whole table.
    int32_t tabIndex = 0;
    for (const auto& [name, parameter] : byName)
        BuildRow(parameter, ++rows_, tabIndex);
}

// Members are destroyed before the base class, so cells left to the base would outlive automator_
// while still connected through it.
ControlClient_automation2::~ControlClient_automation2() {
    // The cells go before the automator they are connected through.
    DeleteOwnedChildren();
}

void ControlClient_automation2::Place(CVisualOb* cell, int32_t row, int32_t column) {
    cell->SetFlags(kVisOwned, true);
    AddChildAt(cell, row, column);
}

// In the compact set this leaves "Label", "Value" and "Controller"; the knob's column is shown but
// has no heading.
void ControlClient_automation2::BuildHeadings() {
    for (int32_t column = 0; column < kColumns; ++column) {
        if (widths_[column] == 0 || kColumnSpecs[column].heading == nullptr)
            continue;
        auto* heading = new ui_text_entry3;
        heading->text.SetDefaultText(kColumnSpecs[column].heading);
        heading->style.SetDefaultText(u"properties_heading");
        Place(heading, 0, column);
    }
}

// Builds one parameter's cells and binds each to a field of its handle. Cells are made whichever
// column set is shown: those of a hidden column sit in a column of width 0 and, where they take a
// tab index, still take it. `tabIndex` is advanced for the next row.
void ControlClient_automation2::BuildRow(IGuiHostParameter* parameter, int32_t row, int32_t& tabIndex) {
    int32_t handle = -1;
    bool isPrivate = false;
    bool fourth = false;
    parameter->GetHandle(handle);
    parameter->IsPrivate(isPrivate);
    parameter->AlwaysReportsToHost(fourth);
    const int32_t datatype = FieldDatatype(parameter, 0);
    GuiPatchAutomator& automator = *automator_;
    auto connect = [&](int32_t field, IGuiPin* pin) { automator.ConnectPin(handle, field, pin, false); };

    // A true field 16 leaves out the path and label but not the other cells. Text and hint share
    // one field, so a name wider than its column can still be read in the hint.
    if (!FieldBool(parameter, 16)) {
        auto* path = new ui_text_entry3;
        connect(2, &path->text);
        connect(2, &path->hint);
        Place(path, row, 0);
        auto* label = new ui_text_entry3;
        connect(1, &label->text);
        connect(1, &label->hint);
        Place(label, row, 2);
    }
    // A parameter_vst gets a knob whatever its datatype or privacy. Others need to be public and
    // neither text nor blob, so a private float of another class has none.
    if (dynamic_cast<parameter_vst*>(parameter) != nullptr ||
        (!isPrivate && datatype != kDatatypeText && datatype != kDatatypeBlob)) {
        auto* knob = new CMyBmpCtrl3;
        if (IGuiPin* image = knob->GetPin(CMyBmpCtrl3::kPinFilename))
            image->SetDefaultText(u"knob_sm");
        if (IGuiPin* position = knob->GetPin(CMyBmpCtrl3::kPinAnimationPosition))
            connect(15, position);
        knob->SetTabIndex(tabIndex++);
        Place(knob, row, 3);
    }

    // A text cell fed by a converter in `converterColumn`, both bound by `bind`.
    auto convertedText = [&](int32_t column, int32_t converterColumn, int32_t field, bool floatValue) {
        auto* cell = new ui_text_entry3;
        if (floatValue) {
            auto* converter = new ui_conv_float_text;
            converter->decimals.SetDefaultText(u"3");
            connect(field, &converter->value);
            cell->text.AttachTo(&converter->text);
            Place(converter, row, converterColumn);
        } else {
            auto* converter = new ui_conv_int_text;
            connect(field, &converter->value);
            cell->text.AttachTo(&converter->text);
            Place(converter, row, converterColumn);
        }
        // Only the value column takes a tab index here; "Lo" and "Hi" cells do not.
        if (column == 4)
            cell->SetTabIndex(tabIndex++);
        Place(cell, row, column);
    };
    // Picks the cells by datatype. Being private removes the value cell, yet private float and
    // plain integer parameters still get "Lo" and "Hi".
    if (datatype == kDatatypeText) {
        if (!isPrivate) {
            auto* cell = new ui_text_entry3;
            connect(0, &cell->text);
            cell->SetTabIndex(tabIndex++);
            Place(cell, row, 4);
        }
    } else if (datatype == kDatatypeBool) {
        if (!isPrivate) {
            auto* cell = BoolListCell();
            // The list works with an integer choice and the parameter with a bool, so the
            // converter sits between them: its bool side is bound to field 0, its integer side to
            // the list.
            auto* converter = new ui_conv_bool_int;
            connect(0, &converter->boolSide);
            cell->choice.AttachTo(&converter->intSide);
            Place(converter, row, kColumnValueConverter);
            cell->SetTabIndex(tabIndex++);
            Place(cell, row, 4);
        }
    } else if (datatype == kDatatypeFloat) {
        if (!isPrivate)
            convertedText(4, kColumnValueConverter, 0, true);
        convertedText(5, kColumnLoConverter, 5, true);
        // Fields 5 and 6 hold the low and high limits, for integers as well as floats.
        convertedText(6, kColumnHiConverter, 6, true);
    } else if (datatype == kDatatypeInt && FieldDatatype(parameter, 7) == kDatatypeText) {
        if (!isPrivate) {
            auto* cell = new ui_list_entry3;
            connect(0, &cell->choice);
            connect(7, &cell->itemList);
            cell->SetTabIndex(tabIndex++);
            Place(cell, row, 4);
        }
    } else if (datatype == kDatatypeInt) {
        if (!isPrivate)
            convertedText(4, kColumnValueConverter, 0, false);
        convertedText(5, kColumnLoConverter, 5, false);
        convertedText(6, kColumnHiConverter, 6, false);
    }

    // A parameter that names a file gets a browse button for its extension.
    const CString extension = FieldText(parameter, 8);
    if (!extension.IsEmpty()) {
        auto* browse = new CMyBrowseButton2;
        browse->extension.SetDefaultText(extension);
        // The chosen file name is bound to field 0, the parameter's value.
        connect(0, &browse->fileName);
        browse->SetTabIndex(tabIndex++);
        Place(browse, row, kColumnBrowse);
    }

    // Parameters that always report to the host get no controller menu. For the others, field 3
    // supplies the menu's items and field 4 its choice, while the heading is field 11 turned into
    // text.
    if (!fourth) {
        auto* menu = new ui_menu_popup;
        connect(3, &menu->itemList);
        connect(4, &menu->choice);
        auto* converter = new ui_conv_automation_text;
        connect(11, &converter->id);
        menu->heading.AttachTo(&converter->text);
        Place(converter, row, kColumnControllerConverter);
        menu->SetTabIndex(tabIndex++);
        Place(menu, row, 7);
    }
    // Each tuple is the cell's column, its converter's column and the field: "Ignore PC" is column
    // 8 with field 9, "Private" column 9 with field 10. Every row gets both, private parameters
    // included.
    for (const auto& [column, converterColumn, field] :
         {std::tuple{8, kColumnIgnorePcConverter, 9}, std::tuple{9, kColumnPrivateConverter, 10}}) {
        auto* cell = BoolListCell();
        auto* converter = new ui_conv_bool_int;
        connect(field, &converter->boolSide);
        cell->choice.AttachTo(&converter->intSide);
        Place(converter, row, converterColumn);
        cell->SetTabIndex(tabIndex++);
        Place(cell, row, column);
    }
}

void ControlClient_automation2::Draw(CDC* dc) {
    if (dc == nullptr)
        return;
    // The background colour is saved before the fill and put back before the cells are drawn, so
    // they do not inherit white from here.
    const COLORREF old = dc->SetBkColor(0xFFFFFF);
    const RECT r = GetClientRect();
    dc->FillSolidRect(&r, 0xFFFFFF);
    dc->SetBkColor(old);
    CTableGroup::Draw(dc);
}
