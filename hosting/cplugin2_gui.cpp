// The panel side of CPlugin2: the owner-drawn panel object, the GUI
// dispatcher calls for painting, mouse, pins, wires and idle time, and the
// GUI host callback opcodes other than 1 and 2.
#include <bit>
#include <cstring>
#include <optional>

#include "catalogue/module_info_plugin.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "types/conversions.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "core/plug_decorators.h"
#include "engine/wb_audio_master.h"
#include "gui/cwndob.h"
#include "gui/skin_info.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/variable.h"
#include "hosting/cplugin2.h"
#include "core/plug_description_self_contained.h"
#include "hosting/plugin_host_services.h"
#include "hosting/program_bar.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"

namespace {

// Bits of guiFlags_: host opcode 4 switches the first one alone, opcode 13 replaces the whole
// word.
constexpr std::int32_t kGuiFlagResizableHolder = 0x1;
constexpr std::int32_t kGuiFlagPanelViewOnly = 0x2;
constexpr uint32_t kHolderResizable = 0x22;
constexpr std::int32_t kNotifyPlugsChangedCode = 7;
// The longest text a plug-in may hand over (names, values, lists).
constexpr std::size_t kMaxPluginText = 1 << 16;
// Buffer sizes a plug-in may state for a copy into its memory.
constexpr std::intptr_t kMaxPluginBuffer = 1 << 20;

// The plug-in's 8-bit text, bounded; empty for null.
CString TextFromPlugin(const char* text) {
    if (text == nullptr)
        return CString();
    // Reads at most kMaxPluginText bytes, so a text without a terminator cannot send the scan on
    // without end; a longer text is cut there.
    const std::size_t length = strnlen(text, kMaxPluginText);
    return CString::FromUtf8(std::string(text, length).c_str());
}

bool IsGuiPlug(IPlug* plug) { return plug->IsGuiPin(); }

// The variable a GUI pin's value lives in: the output's own variable, or the
// variable the input's control is bound to (null while unbound).
generic_feature* PinVariable(IPlug* plug) {
    // Direction 1 is an output, which owns its variable. An input only has a control, and its
    // value lives wherever that control is bound.
    if (plug->GetDirection() == 1)
        return plug->GetGuiVariable();
    generic_control* control = plug->GetGuiControl();
    if (control == nullptr || !control->IsBound())
        return nullptr;
    return control->GetFeature();
}

// The originator of a change made through the pin: its control for inputs
// (the control is told separately), none for outputs (every control told).
generic_control* PinOriginator(IPlug* plug) { return plug->GetDirection() == 1 ? nullptr : plug->GetGuiControl(); }

// False means the variable is not of this exact type and metadata pair and nothing was stored;
// true covers both a stored value and one that was already there.
template <typename T, typename M>
bool StoreIfKind(IPlug* plug, generic_feature* feature, const T& value) {
    auto* v = dynamic_cast<variable_base<T, M>*>(feature);
    if (v == nullptr)
        return false;
    // Set and SetAndNotifyAll do nothing for an equal value, but the extra OnChanged and
    // OnValueChanged calls below would still run, so equality has to end the call here. A NaN
    // never compares equal and is therefore told every time.
    if (v->Get() == value)
        return true;
    generic_control* originator = PinOriginator(plug);
    if (originator == nullptr) {
        // SetAndNotifyAll leaves out OnChanged, so it is called by hand, which here means after
        // the controls were told; in Set it comes before them.
        v->SetAndNotifyAll(value);
        feature->OnChanged();
    } else {
        // Set leaves out the originator, so the pin's own control would miss the new value without
        // the explicit OnValueChanged.
        v->Set(value, originator);
        originator->OnValueChanged();
    }
    return true;
}

// A panel object's rectangle as its size.
SIZE VisualSize(CVisualOb* visual) {
    const RECT r = visual->GetRect();
    return SIZE{r.right - r.left, r.bottom - r.top};
}

} // namespace

// ---- panel object -----------------------------------------------------------------

void CPlugin2::CreateVisuals(CVisualOb* view, GuiObjectMap* arg) {
    // Only the panel view depends on the width, which stays 0 until the plug-in calls host opcode
    // 3; other views get their visuals regardless.
    if (view != nullptr && view->GetViewType() == kViewPanel && guiWidth_ == 0)
        return;
    OwnVisuals::CreateVisuals(view, arg);
}

void CPlugin2::CreatePanelControls(CVisualOb* frame, GuiObjectMap* /*arg*/) {
    if (frame == nullptr || guiWidth_ <= 0)
        return;
    // With the panel-only bit clear every kind of view gets the object; with it set, only the
    // panel view does. The width test above applies to both.
    if (frame->GetViewType() != kViewPanel && (guiFlags_ & kGuiFlagPanelViewOnly))
        return;
    if (guiFlags_ & kGuiFlagResizableHolder)
        frame->SetFlags(kHolderResizable, true);
    CreateVisual(frame);
}

void CPlugin2::Paint(CVisualOb* visual, CDC* dc) {
    if (visual == nullptr || dc == nullptr || !guiRecord_)
        return;
    const SIZE size = VisualSize(visual);
    std::int32_t block[2] = {size.cx, size.cy};
    // The plug-in draws on the same device context and may change its clipping, so the clip
    // rectangle is kept and put back after the call. It is saved as a rectangle, and when there
    // was none the clip region is removed instead.
    const std::optional<CRect> saved = dc->GetClipRegionRect();
    // The viewport origin is the object's top-left: its rectangle at (0, 0).
    dc->IntersectClipRect(0, 0, size.cx, size.cy);
    // The device context handle travels as the index and the object's width and height as two
    // 32-bit integers in the block.
    DispatchGui(SDK2_GUI_PAINT, reinterpret_cast<std::intptr_t>(dc->GetSafeHdc()), 0, block, 0.0f);
    if (saved) {
        CRgn region;
        region.CreateRectRgnIndirect(&*saved);
        dc->SelectClipRgn(&region);
    } else {
        dc->SelectClipRgn(nullptr);
    }
}

void CPlugin2::DispatchMouse(std::int32_t opcode, CVisualOb* visual, UINT flags, int32_t x, int32_t y) {
    if (visual == nullptr)
        return;
    const SIZE size = VisualSize(visual);
    std::int32_t block[2] = {size.cx, size.cy};
    // x and y fill the two integer arguments and the size block fills the pointer, so the flags
    // travel as the bit pattern of the float. Flags of 1 arrive as the float whose bits are 1, not
    // as 1.0f; the receiver has to take the bits back, not convert the number.
    DispatchGui(opcode, x, y, block, std::bit_cast<float>(static_cast<std::uint32_t>(flags)));
}

void CPlugin2::OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) {
    DispatchMouse(SDK2_GUI_LBUTTON_DOWN, visual, flags, x, y);
}

void CPlugin2::OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) {
    DispatchMouse(SDK2_GUI_LBUTTON_UP, visual, flags, x, y);
}

void CPlugin2::OnMouseMove(CVisualOb* visual, UINT flags, int32_t x, int32_t y) {
    DispatchMouse(SDK2_GUI_MOUSE_MOVE, visual, flags, x, y);
}

void CPlugin2::OnVisualOpened(CVisualOb* visual) {
    // The panel is listed before the plug-in hears of it, so callbacks made during the opened call
    // can already name it. OnVisualClosed does the reverse and removes it only after the closing
    // call.
    openPanels_.insert(visual);
    // The object sits in the third word, the one PanelFromBlock reads when the plug-in passes such
    // a block back.
    void* block[3] = {nullptr, nullptr, visual};
    DispatchGui(SDK2_GUI_PANEL_OPENED, 0, 0, block, 0.0f);
}

void CPlugin2::OnVisualClosed(CVisualOb* visual) {
    void* block[3] = {nullptr, nullptr, visual};
    DispatchGui(SDK2_GUI_PANEL_CLOSING, 0, 0, block, 0.0f);
    openPanels_.erase(visual);
}

// The handle is only compared with the listed addresses and not followed before it matches, so a
// stale or invented value gives null rather than an access to freed memory.
CVisualOb* CPlugin2::PanelFromHandle(std::intptr_t handle) const {
    auto* visual = reinterpret_cast<CVisualOb*>(handle);
    return openPanels_.count(visual) != 0 ? visual : nullptr;
}

CVisualOb* CPlugin2::PanelFromBlock(const void* block) const {
    if (block == nullptr)
        return nullptr;
    void* const* words = static_cast<void* const*>(block);
    return PanelFromHandle(reinterpret_cast<std::intptr_t>(words[2]));
}

// ---- notices --------------------------------------------------------------------------

void CPlugin2::OnWireConnected(CLine2* wire) {
    CPlugin::OnWireConnected(wire);
    if (wire == nullptr)
        return;
    // Only the end that belongs to this module has an index of 0 or more. The loop stops at the
    // first such end, so a wire between two plugs of this same module is reported once, for its
    // from plug.
    for (IPlug* end : {wire->GetFromPlug(), wire->GetToPlug()}) {
        const int index = end ? IndexOfPlug(end) : -1;
        if (index >= 0) {
            DispatchGui(SDK2_GUI_WIRE_ADDED, index, 0, nullptr, 0.0f);
            return;
        }
    }
}

void CPlugin2::OnWireDisconnected(IPlug* plug) {
    CPlugin::OnWireDisconnected(plug);
    const int index = plug ? IndexOfPlug(plug) : -1;
    if (index >= 0)
        DispatchGui(SDK2_GUI_WIRE_REMOVED, index, 0, nullptr, 0.0f);
}

template <typename Matches>
void CPlugin2::DispatchPinChanged(Matches matches) {
    // One change gives at most one notice, for the first matching plug. Returning straight after
    // the dispatch also matters because the plug-in may add or delete pins from within that call,
    // which would upset a loop still running over them.
    for (int i = 0; i < GetPlugCount(); ++i) {
        if (matches(*plugs_[static_cast<std::size_t>(i)])) {
            DispatchGui(SDK2_GUI_PIN_CHANGED, i, 0, nullptr, 0.0f);
            return;
        }
    }
}

void CPlugin2::OnControlChanged(generic_control* control) {
    CPlugin::OnControlChanged(control);
    // Only the GUI control is compared, so a control that belongs to no plug of this module causes
    // no call to the plug-in.
    if (control != nullptr)
        DispatchPinChanged([&](auto& plug) { return plug.GetGuiControl() == control; });
}

void CPlugin2::OnVariableChanged(generic_feature* variable) {
    CPlugin::OnVariableChanged(variable);
    if (variable != nullptr)
        DispatchPinChanged([&](auto& plug) { return plug.GetGuiVariable() == variable; });
}

bool CPlugin2::OnIdle() {
    if (!idleRequested_)
        return false;
    // The answer is the plug-in's wish for further idle calls, and starts at 0 so that a call that
    // fails or throws ends them.
    std::intptr_t more = 0;
    if (!DispatchGui(SDK2_GUI_IDLE, 0, 0, nullptr, 0.0f, &more))
        return false;
    // A plug-in answering 0 stops its idle calls.
    if (more == 0)
        idleRequested_ = false;
    // The member is read again rather than the answer, because the plug-in can call host opcode 22
    // during its idle call. If it switches idle off there and still answers 1, the result is
    // false.
    return idleRequested_;
}

// ---- GUI host callback ------------------------------------------------------------

IPlug* CPlugin2::PlugAt(std::intptr_t index) const {
    // Valid indices run from 0 to the count less one. The test is made on the full-width value, so
    // the narrowing to int below cannot turn a large number into a valid index.
    if (index < 0 || index >= GetPlugCount())
        return nullptr;
    return GetPlug(static_cast<int>(index));
}

// The meaning of index, value and ptr changes with the opcode: a pin number, a panel handle, a
// size or a pointer. Commands answer 0 whether or not they did anything, so 0 does not tell the
// plug-in that a call succeeded.
std::intptr_t CPlugin2::PanelCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                      float opt) {
    switch (opcode) {
    case 0: Notify(kNotifyRepaint, nullptr); return 0;
    case 3:
        // The size is only stored. It takes effect when visuals are created or their size is asked
        // for; panel objects that are already open are not resized here.
        guiWidth_ = static_cast<std::int32_t>(index);
        guiHeight_ = static_cast<std::int32_t>(value);
        return 0;
    case 4:
        // Changes one bit and keeps the others: flags 2 with index 1 become 3, and index 0 brings
        // them back to 2. Opcode 13 with index 1 would leave just 1.
        guiFlags_ = index > 0 ? (guiFlags_ | kGuiFlagResizableHolder) : (guiFlags_ & ~kGuiFlagResizableHolder);
        return 0;
    case 5: return GetPlugCount();
    case 6: return SetPinFromText(index, static_cast<const char*>(ptr));
    case 7: return GetPinText(index);
    case 8: return AddDynamicPin(index, value, static_cast<const char*>(ptr));
    case 10: return GetFont(index, reinterpret_cast<const char*>(value), ptr);
    case 11: flagByte_ = index != 0; return 0;
    case 12: {
        // A window handle exists only for a panel object that is a CWndOb with a live window; in
        // every other case the answer is 0.
        auto* windowObject = dynamic_cast<CWndOb*>(PanelFromHandle(index));
        CWnd* window = windowObject ? windowObject->GetLiveWnd() : nullptr;
        return reinterpret_cast<std::intptr_t>(window ? window->GetSafeHwnd() : nullptr);
    }
    case 13: guiFlags_ = static_cast<std::int32_t>(index); return 0;
    case 14: return ReadPinValue(index, ptr);
    case 15: return WritePinValue(index, value, opt);
    case 16: return SetPinMetadata(index, static_cast<const char*>(ptr));
    case 17: return CopyEnumList(index, value, static_cast<char16_t*>(ptr));
    case 18:
        if (CVisualOb* panel = PanelFromBlock(ptr))
            panel->SetCapture();
        return 0;
    case 19:
        // Capture is released only by the panel that holds it, so a late or repeated call cannot
        // take it away from another object.
        if (CVisualOb* panel = PanelFromBlock(ptr); panel != nullptr && panel->GetCapture() == panel)
            panel->ReleaseCapture();
        return 0;
    case 20: {
        CVisualOb* panel = PanelFromBlock(ptr);
        return panel != nullptr && panel->GetCapture() == panel ? 1 : 0;
    }
    case 21: return CallAudioHost(ptr);
    case 22:
        // The flag is set before idle calls are requested, because OnIdle gives up at once while
        // it is false.
        idleRequested_ = index != 0;
        if (idleRequested_)
            RequestIdle();
        else
            CancelIdle();
        return 0;
    case 23: {
        auto* type = dynamic_cast<Module_Info_Plugin*>(GetType());
        // A size below 1 would leave no room even for the terminator, and the upper bound rejects
        // sizes that are not plausible; the buffer is then left as it was.
        if (type == nullptr || ptr == nullptr || value < 1 || value > kMaxPluginBuffer)
            return 0;
        CopyTerminated(type->GetFilePath().View(), static_cast<char16_t*>(ptr), value);
        return 0;
    }
    case 24: return ResolvePath(value, static_cast<char16_t*>(ptr));
    case 25: return 2;
    case 26: return DeleteDynamicPin(index);
    case 27: {
        // The parent is not itself listed as an open panel, so other opcodes do not accept it as a
        // panel handle. Opcode 28 does accept it, as the target of a mapping.
        CVisualOb* panel = PanelFromHandle(index);
        return reinterpret_cast<std::intptr_t>(panel ? panel->GetParent() : nullptr);
    }
    case 28: {
        CVisualOb* panel = PanelFromHandle(index);
        auto* other = reinterpret_cast<CVisualOb*>(value);
        // The other object must be one the plug-in may know: another open
        // panel object of this module, or an ancestor of this one.
        bool known = PanelFromHandle(value) != nullptr;
        // The walk starts at the panel itself and compares addresses only, so other is not
        // followed until it is known. A null target never matches, since the walk ends at null.
        for (CVisualOb* v = panel; v != nullptr && !known; v = v->GetParent())
            known = v == other;
        if (panel == nullptr || !known || ptr == nullptr)
            return 0;
        auto* point = static_cast<std::int32_t*>(ptr);
        // The point is two 32-bit integers, replaced in place: it goes in as coordinates of the
        // panel and comes back as coordinates of the other object.
        const POINT mapped = panel->MapPointTo(other, POINT{point[0], point[1]});
        point[0] = mapped.x;
        point[1] = mapped.y;
        return 0;
    }
    case 29: {
        CVisualOb* panel = PanelFromHandle(index);
        if (panel == nullptr || ptr == nullptr)
            return 0;
        auto* point = static_cast<std::int32_t*>(ptr);
        const POINT screen = panel->LocalToScreen(point[0], point[1]);
        point[0] = screen.x;
        point[1] = screen.y;
        return 0;
    }
    case 30: {
        CVisualOb* panel = PanelFromHandle(index);
        if (panel != nullptr && ptr != nullptr) {
            // Four 32-bit integers in the order of RECT: left, top, right, bottom.
            const auto* r = static_cast<const std::int32_t*>(ptr);
            panel->InvalidateRect(RECT{r[0], r[1], r[2], r[3]});
        }
        return 0;
    }
    case 31: {
        CWirebloomDocBase* document = GetDocument();
        return document != nullptr && document->IsLoaded() ? 1 : 0;
    }
    case 32: {
        IPlug* plug = PlugAt(index);
        return plug != nullptr && plug->HasEnabledConnection() ? 1 : 0;
    }
    default: return 0;
    }
}

std::intptr_t CPlugin2::SetPinFromText(std::intptr_t pin, const char* text) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr || text == nullptr)
        return 0;
    const CString value = TextFromPlugin(text);
    // An ordinary pin keeps its value as text, so the text is stored as given. A GUI pin goes
    // through its typed variable, and for an unbound input there is none, so the text is dropped.
    if (!IsGuiPlug(plug)) {
        plug->SetValueText(value);
        return 0;
    }
    generic_feature* variable = PinVariable(plug);
    if (variable == nullptr)
        return 0;
    // Set with no originator stores a changed value, runs the variable's
    // change operation and tells every control (the pin's own included).
    SetVariableFromText(variable, plug->GetDataType(), value);
    return 0;
}

std::intptr_t CPlugin2::GetPinText(std::intptr_t pin) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr)
        return 0;
    CString text;
    if (IsGuiPlug(plug)) {
        generic_feature* variable = PinVariable(plug);
        if (variable != nullptr)
            VariableValueText(variable, plug->GetDataType(), text);
    } else {
        text = plug->GetValueText();
    }
    // The answer points into this member, which keeps the text alive after the return. The next
    // call for a valid pin overwrites it, so the plug-in has to copy the text first. An unbound
    // GUI input gives an empty text, an invalid pin gives 0.
    textBuffer_ = text.ToUtf8();
    return reinterpret_cast<std::intptr_t>(textBuffer_.c_str());
}

std::intptr_t CPlugin2::AddDynamicPin(std::intptr_t datatype, std::intptr_t direction, const char* name) {
    if (name == nullptr || datatype < 0 || datatype > 10)
        return 0;
    // Directions are seen from the GUI part: its output is the module's input.
    bool extra = false;
    // Direction 0 becomes plug direction 1 and 1 becomes 0. Any other number also gives plug
    // direction 1, but with extra set.
    std::int32_t plugDirection = 1;
    if (direction == 1)
        plugDirection = 0;
    else if (direction != 0)
        extra = true;
    // The count is read before AddPlug raises it: with three plugs present the description gets 3.
    auto* description = new PlugDescriptionSelfContained(GetPlugCount(), extra, TextFromPlugin(name),
                                                         static_cast<std::int32_t>(datatype), plugDirection);
    auto* plug = new CPlugSdk2Dynamic(this, description);
    AddPlug(plug);
    plug->AddDecorator(new Plug_decorator_sdk2);
    // Init comes last, when the plug is already in the module and carries its decorator.
    plug->Init(false);
    return 0;
}

std::intptr_t CPlugin2::GetFont(std::intptr_t panel, const char* style, void* record) {
    CVisualOb* visual = PanelFromHandle(panel);
    SkinInfo* skin = visual ? SkinForVisual(visual) : nullptr;
    if (skin == nullptr || record == nullptr)
        return 0;
    SkinFontInfo* font = skin->FindFontStyle(TextFromPlugin(style));
    if (font == nullptr)
        return 0;
    // The record must have room for five 32-bit integers, 20 bytes. They are filled before the
    // font handle is fetched, so they are valid even when the answer is 0 for want of a handle.
    auto* words = static_cast<std::int32_t*>(record);
    words[0] = font->size;
    words[1] = font->colour;
    words[2] = font->background;
    words[3] = font->flags;
    words[4] = font->GetCharSize().second;
    CFont* handle = font->GetFont();
    return reinterpret_cast<std::intptr_t>(handle ? handle->GetSafeHandle() : nullptr);
}

// Only an invalid pin answers 1. A 0 does not prove that anything was written: an unbound input,
// or a datatype not handled below, leaves out unchanged.
std::intptr_t CPlugin2::ReadPinValue(std::intptr_t pin, void* out) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr)
        return 1;
    if (out == nullptr)
        return 0;
    const std::int32_t datatype = plug->GetDataType();
    if (IsGuiPlug(plug)) {
        generic_feature* variable = PinVariable(plug);
        if (variable == nullptr)
            return 0;
        // Both the variable's kind and the pin's datatype must agree before anything is copied.
        // The width depends on the type: 2 bytes for an enum, 1 for a bool, 4 for float and int.
        // memcpy puts no alignment demand on the plug-in's pointer.
        if (auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(variable); v && datatype == 0) {
            const std::int16_t value = v->Get();
            std::memcpy(out, &value, sizeof value);
        } else if (auto* b = dynamic_cast<variable_base<bool, MetaData_none>*>(variable); b && datatype == 4) {
            const std::uint8_t value = b->Get() ? 1 : 0;
            std::memcpy(out, &value, sizeof value);
        } else if (auto* f = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(variable);
                   f && datatype == 6) {
            const float value = f->Get();
            std::memcpy(out, &value, sizeof value);
        } else if (auto* i = dynamic_cast<variable_base<int, MetaData_none>*>(variable); i && datatype == 8) {
            const std::int32_t value = i->Get();
            std::memcpy(out, &value, sizeof value);
        }
        return 0;
    }
    const CString text = plug->GetValueText();
    // For ordinary pins enum and bool are written as 4 bytes as well, unlike the 2 and 1 bytes of
    // GUI pins, so a buffer for either kind of pin needs 4 bytes.
    if (datatype == 0 || datatype == 4 || datatype == 8) {
        const std::int32_t value = StringToInt(text.Str(), 10);
        std::memcpy(out, &value, sizeof value);
    } else if (datatype == 6) {
        const float value = static_cast<float>(StringToDouble(text.Str()));
        std::memcpy(out, &value, sizeof value);
    }
    return 0;
}

std::intptr_t CPlugin2::WritePinValue(std::intptr_t pin, std::intptr_t value, float opt) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr)
        return 0;
    const std::int32_t datatype = plug->GetDataType();
    if (IsGuiPlug(plug)) {
        generic_feature* variable = PinVariable(plug);
        if (variable == nullptr)
            return 0;
        switch (datatype) {
        // Only the low 16 bits count: 0x10005 stores 5 and 0xFFFF stores -1.
        case 0: StoreIfKind<short, MetaData_enum>(plug, variable, static_cast<short>(value & 0xFFFF)); break;
        case 4: StoreIfKind<bool, MetaData_none>(plug, variable, value != 0); break;
        // A float arrives in opt and value is ignored; the integer kinds do the opposite.
        case 6: StoreIfKind<float, MetaData_ranged<float>>(plug, variable, opt); break;
        case 8: StoreIfKind<int, MetaData_none>(plug, variable, static_cast<int>(value)); break;
        default: break;
        }
        return 0;
    }
    // Ordinary pins hold text, so the number is formatted first. Other datatypes, text included,
    // are left unchanged.
    if (datatype == 0 || datatype == 4 || datatype == 8)
        plug->SetValueText(IntToString(static_cast<std::int32_t>(value)));
    else if (datatype == 6)
        plug->SetValueText(FormatFloat(opt));
    return 0;
}

std::intptr_t CPlugin2::SetPinMetadata(std::intptr_t pin, const char* text) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr || text == nullptr || !IsGuiPlug(plug))
        return 0;
    const CString metadata = TextFromPlugin(text);
    const std::int32_t datatype = plug->GetDataType();
    generic_feature* variable = PinVariable(plug);
    if (variable == nullptr)
        return 0;
    // For an input this is the metadata of the variable its control is bound to, so a new list
    // reaches the other controls of that variable too. The file extension below is accepted from
    // outputs only.
    if (datatype == 0) {
        if (auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(variable))
            v->GetMetaData().SetEnumList(metadata);
    } else if (datatype == 1 && plug->GetDirection() == 1) {
        if (auto* v = dynamic_cast<variable_base<CString, MetaData_filename>*>(variable))
            v->GetMetaData().SetFileExtension(metadata);
    }
    return 0;
}

std::intptr_t CPlugin2::CopyEnumList(std::intptr_t pin, std::intptr_t size, char16_t* buffer) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr)
        return 0;
    const CString list = plug->GetEffectiveEnumList();
    // Meant for two calls: size 0 asks for the needed length with the terminator, so a list "a,b"
    // answers 4, and the second call passes a buffer of that size. The copy itself answers 0, the
    // same as a rejected buffer.
    if (size == 0)
        return static_cast<std::intptr_t>(list.GetLength()) + 1;
    if (buffer == nullptr || size < 0 || size > kMaxPluginBuffer)
        return 0;
    CopyToWideBuffer(list.View(), buffer, static_cast<int>(size));
    return 0;
}

// Runs on the GUI side, mostly holding a GUI-side lock: the application answers
// there without calling its host, which may be waiting for that lock.
std::intptr_t CPlugin2::CallAudioHost(const void* call) {
    CWirebloomDocBase* document = GetDocument();
    WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr;
    if (master == nullptr || call == nullptr)
        return 0;
    const auto* c = static_cast<const Sdk2AudioHostCall*>(call);
    return master->CallHost(c->opcode, static_cast<std::int32_t>(c->index), c->value, c->ptr, c->opt);
}

std::intptr_t CPlugin2::ResolvePath(std::intptr_t size, char16_t* name) {
    if (name == nullptr || size < 1 || size > kMaxPluginBuffer)
        return 0;
    std::u16string text;
    // The name ends at its terminator or at the stated size, whichever comes first, so an
    // unterminated buffer is not read past its end. It is copied out because the result is written
    // over the same buffer.
    for (std::intptr_t i = 0; i < size && name[i] != 0; ++i)
        text.push_back(name[i]);
    // A document that cannot resolve file names leaves the plug-in's name as it was.
    auto* files = dynamic_cast<ProgramFileHost*>(GetDocument());
    if (files == nullptr)
        return 0;
    const CString path = files->ResolveFilePath(ToCString(text), CString());
    CopyTerminated(path.View(), name, size);
    return 0;
}

std::intptr_t CPlugin2::DeleteDynamicPin(std::intptr_t pin) {
    IPlug* plug = PlugAt(pin);
    if (plug == nullptr)
        return 0;
    // The plug pointer is not used after this call. The container, if there is one, is told only
    // afterwards, so that it finds the pin list already changed.
    DeletePlug(plug);
    if (CContainer* parent = GetParent())
        parent->Notify(kNotifyPlugsChangedCode, static_cast<CUG*>(this));
    return 0;
}
