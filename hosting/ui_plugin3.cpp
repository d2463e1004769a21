/*
 * Sits between the panel and a plug-in's GUI object, turning panel events into plug-in calls and
 * plug-in requests into panel or audio-engine actions. The installed hooks create a host,
 * AttachGuiObject then asks the plug-in for its interfaces, and Open, layout, input and Close
 * reach it through the pointers kept there. Either pointer may stay null, so code tests it before
 * use. Pin values travel out through OnGuiPinChanged and in through setPin; messages leave by the
 * GUI-to-DSP queue and arrive as notifications. Calls into the plug-in go through Guarded or
 * GuardedVoid, which lets the cleanup after them run even when the plug-in throws.
 */
#include "hosting/ui_plugin3.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "types/conversions.h"
#include "core/cug.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "gui/context_menu.h"
#include "gui/skin_info.h"
#include "gui/wbm_gui_placeholder.h"
#include "hosting/plugin_host_services.h"
#include "hosting/program_bar.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/win/message_box.h"

namespace {

// The visual flags of every newer-SDK panel object (as the placeholder's).
constexpr uint32_t kSdk3VisualFlags = 0x832;
// Sizes a plug-in may ask for; larger answers are cut.
constexpr int32_t kMaxGuiExtent = 8192;
// The longest text a plug-in may hand over.
constexpr std::size_t kMaxPluginText = 4096;

// A plug-in call; an exception it throws ends the call with `fallback`.
template <typename F>
auto Guarded(F&& call, decltype(call()) fallback) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        return fallback;
    }
}

template <typename F>
void GuardedVoid(F&& call) {
    try {
        call();
    } catch (...) {
        // A plug-in's exception ends its call, not the GUI thread.
    }
}

// Asks a plug-in object for one of its interfaces; null when it refuses or throws.
template <typename T>
T* QueryPluginInterface(gmpi::IMpUnknown* object, const gmpi::MpGuid& iid) {
    // The result is handed out only on MP_OK, so a pointer written by a call that then fails or
    // throws is dropped.
    T* found = nullptr;
    if (Guarded([&] { return object->queryInterface(iid, reinterpret_cast<void**>(&found)); }, gmpi::MP_FAIL) !=
        gmpi::MP_OK)
        return nullptr;
    return found;
}

// Copies up to the terminator or kMaxPluginText units, whichever comes first; a text of 5000 units
// comes back as its first 4096. Null gives an empty string, so callers need no test of their own.
std::u16string TextFromPlugin(const char16_t* text) {
    std::u16string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; i < kMaxPluginText && text[i] != 0; ++i)
        out.push_back(text[i]);
    return out;
}

// Keeps the clipping of a device context and restores it.
class ClipKeeper {
public:
    // Takes the clipping rectangle at construction, so it must be created before the clipping is
    // changed. The device context has to outlive this object, because the destructor writes to it.
    explicit ClipKeeper(CDC* dc) : dc_(dc), saved_(dc->GetClipRegionRect()) {}
    ~ClipKeeper() {
        if (saved_) {
            CRgn region;
            region.CreateRectRgnIndirect(&*saved_);
            dc_->SelectClipRgn(&region);
        } else {
            // No clip region was in force at the start, so selecting null removes whatever was set
            // since.
            dc_->SelectClipRgn(nullptr);
        }
    }

private:
    CDC* dc_;
    std::optional<CRect> saved_;
};

gmpi::MpRect ToMpRect(const RECT& r) { return gmpi::MpRect{r.left, r.top, r.right, r.bottom}; }

} // namespace

// ---- ui_plugin3_base --------------------------------------------------------------

ui_plugin3_base::ui_plugin3_base(Module_Info3* type, CVisualOb* self) : type_(type), self_(self) {}

// Runs after the derived destructor's body, so the graphics interface has been released before the
// GUI interface. This class is the last base of both hosts, which means their visual part still
// exists during this release.
ui_plugin3_base::~ui_plugin3_base() {
    if (gui_ != nullptr)
        GuardedVoid([&] { gui_->release(); });
    gui_ = nullptr;
}

// One object answers for several interfaces that lie at different addresses within it. Each
// pointer is therefore cast to its exact interface before it becomes a void pointer; returning
// plain `this` from a derived class would give the plug-in the wrong function table. No reference
// is counted, since addRef and release do nothing: the plug-in's references do not keep the host
// alive.
std::int32_t ui_plugin3_base::queryInterface(const gmpi::MpGuid& iid, void** returnInterface) {
    if (returnInterface == nullptr)
        return gmpi::MP_NOSUPPORTINTERFACE;
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_UI_HOST) {
        *returnInterface = static_cast<gmpi::IMpUserInterfaceHost*>(this);
        return gmpi::MP_OK;
    }
    if (void* graphicsHost = GraphicsHostFor(iid)) {
        *returnInterface = graphicsHost;
        return gmpi::MP_OK;
    }
    *returnInterface = nullptr;
    return gmpi::MP_NOSUPPORTINTERFACE;
}

// Accepts voices from 0 to kGuiPinVoices - 1 and sizes from 0 to kMaxSdkMessage. Null data is
// allowed only with size 0. A refused call leaves the pin untouched and answers -1.
std::int32_t ui_plugin3_base::setPin(std::int32_t pinIndex, std::int32_t voice, std::int32_t size, const void* data) {
    IGuiPin* pin = GetPin(pinIndex);
    if (pin == nullptr || size < 0 || size > kMaxSdkMessage || (size > 0 && data == nullptr) || voice < 0 ||
        voice >= kGuiPinVoices)
        return -1;
    pin->SetValueRaw(data, size, voice);
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::sendMessageToAudio(std::int32_t id, std::int32_t size, const void* messageData) {
    CWirebloomDocBase* document = self_ ? self_->GetDocument() : nullptr;
    WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr;
    // Without a running audio engine the message is dropped and still answered with MP_OK, before
    // the other arguments are looked at.
    if (master == nullptr || master->IsHalted())
        return gmpi::MP_OK;
    if (size < 0 || size > kMaxSdkMessage || (size > 0 && messageData == nullptr))
        return gmpi::MP_FAIL;
    my_msg_que_output_stream stream(master->GuiToDspQueue(), self_->GetDocObHandle(), FourCharCode("sdk"));
    // The first number is the length of what follows it: 4 bytes of id, 4 bytes of size and the
    // data. A message of 100 bytes is written as 108, id, 100 and then the 100 bytes. A change to
    // these fields must change the 8 as well.
    stream << static_cast<std::int32_t>(size + 8) << id << size;
    if (size > 0)
        stream.Write(messageData, size);
    stream.Send();
    return gmpi::MP_OK;
}

// Answers -1 as the handle when there is no visual object.
std::int32_t ui_plugin3_base::getHandle(std::int32_t* returnHandle) {
    if (returnHandle != nullptr)
        *returnHandle = self_ ? self_->GetDocObHandle() : -1;
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::getHostId(std::int32_t maxChars, char16_t* returnString) {
    if (returnString != nullptr)
        CopyTerminated(kGmpiHostId, returnString, maxChars);
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::getHostVersion(std::int32_t* returnValue) {
    if (returnValue != nullptr)
        *returnValue = kGmpiHostVersion;
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::reserved2(std::int32_t* returnValue) {
    if (returnValue != nullptr)
        *returnValue = 0;
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::resolveFilename(const char16_t* shortFilename, std::int32_t maxChars,
                                              char16_t* returnFullFilename) {
    if (shortFilename == nullptr || returnFullFilename == nullptr || maxChars < 1)
        return gmpi::MP_FAIL;
    const CString name = ToCString(TextFromPlugin(shortFilename));
    // The cast also yields null for a missing document. In that case, or when the document is no
    // ProgramFileHost, the name goes back as the plug-in gave it.
    auto* files = dynamic_cast<ProgramFileHost*>(self_ ? self_->GetDocument() : nullptr);
    const CString path = files ? files->ResolveFilePath(name, CString()) : name;
    CopyTerminated(path.View(), returnFullFilename, maxChars);
    return gmpi::MP_OK;
}

// Works only while PopulateContextMenu is running, because menu_ is null at other times. The index
// may run from 0 to 498 (41799 - 41301); index 5 becomes command 41306, which OnPluginMenuCommand
// turns back into 5.
std::int32_t ui_plugin3_base::addContextMenuItem(const char16_t* menuText, std::int32_t index) {
    if (menu_ == nullptr || menuText == nullptr || index < 0 || index > kPluginMenuLast - kPluginMenuFirst)
        return gmpi::MP_FAIL;
    menu_->AddItem(self_, kPluginMenuFirst + index, ToCString(TextFromPlugin(menuText)), 100, kMenuPlain);
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3_base::getPinCount(std::int32_t* returnCount) {
    if (returnCount != nullptr)
        *returnCount = GetPinCount();
    return gmpi::MP_OK;
}

// Fetches the pin's value as a raw copy and hands it to the plug-in. The value is set before the
// notification, so the plug-in can already read it when told of the change; if setPin throws,
// notifyPin is skipped.
void ui_plugin3_base::OnGuiPinChanged(int32_t pinIndex, int32_t voice) {
    IGuiPin* pin = GetPin(pinIndex);
    if (pin == nullptr || gui_ == nullptr)
        return;
    void* data = nullptr;
    int32_t size = 0;
    pin->GetValueRaw(data, size, voice);
    GuardedVoid([&] {
        gui_->setPin(pinIndex, voice, size, data);
        gui_->notifyPin(pinIndex, voice);
    });
    // The buffer belongs to this method and is freed once the calls are over, so the plug-in may
    // use the pointer only during setPin. The guard above makes sure this line is reached after an
    // exception.
    std::free(data);
}

// Asks the same object for both interfaces; AttachGraphics is virtual, so each kind of host
// requests its own graphics interface. A refusal leaves that pointer null and the host then skips
// the calls that need it.
void ui_plugin3_base::AttachGuiObject(gmpi::IMpUnknown* object) {
    if (object == nullptr)
        return;
    gui_ = QueryPluginInterface<gmpi::IMpGuiPlugin>(object, gmpi::MP_IID_GUI_PLUGIN);
    AttachGraphics(object);
}

void ui_plugin3_base::DiscardAfterFailure() {
    if (self_ != nullptr) {
        self_->DeleteOwnedChildren();
        // Both hosts pass themselves as self_, so this deletes the very object the method runs on.
        // Nothing may touch a member after it, and the caller must drop its pointer to the host.
        delete self_;
    }
}

// A missing type, an unknown pin index and a different datatype all end in the mismatch report.
// The direction is not compared.
int32_t ui_plugin3_base::CheckPin(int32_t pinIndex, int32_t /*direction*/, int32_t datatype) {
    InterfaceObject* pin = type_ ? type_->FindGuiPlug(pinIndex) : nullptr;
    if (pin != nullptr && pin->Datatype() == datatype)
        return 0;
    return ReportPinMismatch(type_, pinIndex);
}

// Both outputs are optional, and a plug-in may ask for only one. A style that exists but has no
// font object still gives MP_OK, with a null handle.
std::int32_t ui_plugin3_base::FontOfStyle(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont) {
    SkinInfo* skin = SkinForVisual(self_);
    SkinFontInfo* font = skin ? skin->FindFontStyle(ToCString(TextFromPlugin(styleName))) : nullptr;
    if (font == nullptr)
        return gmpi::MP_FAIL;
    if (returnInfo != nullptr)
        *returnInfo =
            gmpi::MpFontInfo{font->size, font->colour, font->background, font->flags, font->GetCharSize().second};
    if (returnFont != nullptr) {
        CFont* handle = font->GetFont();
        *returnFont = handle ? static_cast<void*>(handle->GetSafeHandle()) : nullptr;
    }
    return gmpi::MP_OK;
}

void ui_plugin3_base::PopulateContextMenu(IContextMenuBuilder* builder) {
    if (gui_ == nullptr || builder == nullptr)
        return;
    // The builder is lent for this one call. Clearing menu_ afterwards, also when the plug-in
    // throws, keeps addContextMenuItem from using a builder that may be gone.
    menu_ = builder;
    GuardedVoid([&] { gui_->populateContextMenu(); });
    menu_ = nullptr;
}

// True means the command is used up and the caller must not pass it to its base class. That holds
// for the whole plug-in range, even when there is no GUI interface to receive it.
bool ui_plugin3_base::OnPluginMenuCommand(int32_t id) {
    if (id < kPluginMenuFirst || id > kPluginMenuLast)
        return false;
    if (gui_ != nullptr)
        GuardedVoid([&] { gui_->onContextMenu(id - kPluginMenuFirst); });
    return true;
}

bool ui_plugin3_base::OnSdkNotification(Notifier* notifier, int32_t code, void* data) {
    if (code != kNotifySdkMessage)
        return false;
    // The document object is cast to Notifier before the comparison, so that both sides point to
    // the same base part. A message from another notifier is swallowed: the answer is true, but
    // the plug-in is not called.
    auto* owner = self_ ? dynamic_cast<Notifier*>(self_->GetDocOb()) : nullptr;
    if (notifier == nullptr || notifier != owner || data == nullptr || gui_ == nullptr)
        return true;
    const auto* payload = static_cast<const CUG2::SdkPayload*>(data);
    GuardedVoid([&] { gui_->receiveMessageFromAudio(payload->tag, payload->size, payload->bytes); });
    return true;
}

// Limits are first brought into 0 to 8192, which also keeps the lower bound of the second clamp
// from exceeding the upper one. With maxWidth 300, an answer of 500 becomes 300 and -5 becomes 0;
// with maxWidth -1 the width is 0.
SIZE ui_plugin3_base::SaneSize(const gmpi::MpSize& size, int32_t maxWidth, int32_t maxHeight) {
    const int32_t limitWidth = std::clamp(maxWidth, 0, kMaxGuiExtent);
    const int32_t limitHeight = std::clamp(maxHeight, 0, kMaxGuiExtent);
    return SIZE{std::clamp(size.width, 0, limitWidth), std::clamp(size.height, 0, limitHeight)};
}

// ---- ui_plugin3 -------------------------------------------------------------------

ui_plugin3::ui_plugin3(Module_Info3* type) : ui_plugin3_base(type, this) {
    CVisualOb::SetFlags(kSdk3VisualFlags, true);
}

ui_plugin3::~ui_plugin3() {
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->release(); });
    graphics_ = nullptr;
}

void ui_plugin3::AttachGraphics(gmpi::IMpUnknown* object) {
    graphics_ = QueryPluginInterface<gmpi::IMpGraphicsComposited>(object, gmpi::MP_IID_GRAPHICS_COMPOSITED);
}

void* ui_plugin3::GraphicsHostFor(const gmpi::MpGuid& iid) {
    if (iid == gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED)
        return static_cast<gmpi::IMpGraphicsHostComposited*>(this);
    return nullptr;
}

std::int32_t ui_plugin3::setCapture() {
    CPaintObject::SetCapture();
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3::getCapture(std::int32_t* returnValue) {
    if (returnValue != nullptr)
        *returnValue = CVisualOb::GetCapture() == this ? 1 : 0;
    return gmpi::MP_OK;
}

// Gives up the mouse capture only if this object holds it, so a plug-in cannot end another
// object's capture.
std::int32_t ui_plugin3::releaseCapture() {
    if (CVisualOb::GetCapture() == this)
        CVisualOb::ReleaseCapture();
    return gmpi::MP_OK;
}

// A null rectangle asks for a repaint of the whole client area.
std::int32_t ui_plugin3::invalidateRect(const gmpi::MpRect* rect) {
    if (rect == nullptr) {
        CPaintObject::InvalidateRect(GetClientRect());
        return gmpi::MP_OK;
    }
    CPaintObject::InvalidateRect(RECT{rect->left, rect->top, rect->right, rect->bottom});
    return gmpi::MP_OK;
}

// Reads x and y from a pair of integers and overwrites them in place with the screen position.
std::int32_t ui_plugin3::mapPointToScreen(std::int32_t* point) {
    if (point == nullptr)
        return gmpi::MP_FAIL;
    const POINT screen = LocalToScreen(point[0], point[1]);
    point[0] = screen.x;
    point[1] = screen.y;
    return gmpi::MP_OK;
}

std::int32_t ui_plugin3::getFont(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont) {
    return FontOfStyle(styleName, returnInfo, returnFont);
}

// The GUI interface is opened before the graphics interface. Close has a counterpart only for the
// graphics part.
void ui_plugin3::Open() {
    CPaintObject::Open();
    if (gui_ != nullptr)
        GuardedVoid([&] { gui_->open(); });
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->open(); });
}

void ui_plugin3::Close() {
    CPaintObject::Close();
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->close(); });
}

void ui_plugin3::Draw(CDC* dc) {
    if (graphics_ == nullptr || dc == nullptr)
        return;
    // Must precede the clip change below; its destructor restores the clipping on return, also
    // after the plug-in has altered it.
    ClipKeeper keep(dc);
    const RECT r = GetRect();
    // Expects the context's origin at the object's top left corner, so only width and height
    // count: a rectangle from (40, 20) to (140, 70) clips to 100 by 50.
    dc->IntersectClipRect(0, 0, r.right - r.left, r.bottom - r.top);
    GuardedVoid([&] { graphics_->paint(dc->GetSafeHdc()); });
}

SIZE ui_plugin3::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    gmpi::MpSize measured{0, 0};
    if (graphics_ != nullptr &&
        Guarded([&] { return graphics_->measure(maxWidth, maxHeight, &measured); }, gmpi::MP_FAIL) != gmpi::MP_OK)
        measured = gmpi::MpSize{0, 0};
    const SIZE size = SaneSize(measured, maxWidth, maxHeight);
    SetCachedSize(size);
    return size;
}

void ui_plugin3::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->arrange(ToMpRect(rect)); });
}

void ui_plugin3::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    // Focus is asked for before the plug-in sees the click, and also when there is no graphics
    // interface.
    RequestFocus();
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->onLButtonDown(static_cast<std::int32_t>(flags), x, y); });
}

void ui_plugin3::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->onLButtonUp(static_cast<std::int32_t>(flags), x, y); });
}

void ui_plugin3::OnMouseMove(UINT flags, int32_t x, int32_t y) {
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->onMouseMove(static_cast<std::int32_t>(flags), x, y); });
}

void ui_plugin3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    CPaintObject::AddContextMenuItems(builder, x, y);
    PopulateContextMenu(builder);
}

void ui_plugin3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    // The plug-in's command range is tried first; other commands go on to the base class.
    if (!OnPluginMenuCommand(id))
        CPaintObject::OnContextMenuCommand(id, x, y);
}

void ui_plugin3::OnNotify(Notifier* notifier, int32_t code, void* data) {
    if (!OnSdkNotification(notifier, code, data))
        CPaintObject::OnNotify(notifier, code, data);
}

// ---- ui_plugin3_hwnd --------------------------------------------------------------

ui_plugin3_hwnd::ui_plugin3_hwnd(Module_Info3* type) : ui_plugin3_base(type, this) {
    CWndOb::SetFlags(kSdk3VisualFlags, true);
}

ui_plugin3_hwnd::~ui_plugin3_hwnd() {
    // Covers a host deleted without Close. The plug-in must be closed before its interface is
    // released, as the pointer is not usable afterwards.
    if (pluginOpen_ && graphics_ != nullptr)
        GuardedVoid([&] { graphics_->close(); });
    if (graphics_ != nullptr)
        GuardedVoid([&] { graphics_->release(); });
    graphics_ = nullptr;
}

void ui_plugin3_hwnd::AttachGraphics(gmpi::IMpUnknown* object) {
    graphics_ = QueryPluginInterface<gmpi::IMpGraphicsWindow>(object, gmpi::MP_IID_GRAPHICS_WINDOW);
}

void* ui_plugin3_hwnd::GraphicsHostFor(const gmpi::MpGuid& iid) {
    // Two identifiers lead to the same interface pointer.
    if (iid == gmpi::MP_IID_GRAPHICS_HOST_WINDOW || iid == gmpi::MP_IID_GRAPHICS_HOST_WINDOW2)
        return static_cast<gmpi::IMpGraphicsHostWinGdi*>(this);
    return nullptr;
}

std::int32_t ui_plugin3_hwnd::getFont(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont) {
    return FontOfStyle(styleName, returnInfo, returnFont);
}

void ui_plugin3_hwnd::PushRect() {
    if (graphics_ == nullptr)
        return;
    const RECT r = GetRectInParentWindow();
    GuardedVoid([&] { graphics_->setWindowRect(ToMpRect(r)); });
}

void ui_plugin3_hwnd::Open() {
    CWndOb::Open();
    if (gui_ != nullptr)
        GuardedVoid([&] { gui_->open(); });
    if (graphics_ == nullptr)
        return;
    CWndOb* owner = GetParentWndOb();
    CWnd* parentWindow = owner ? owner->GetLiveWnd() : nullptr;
    // The plug-in learns where its window goes before the window exists.
    PushRect();
    void* made = nullptr;
    const std::int32_t result = Guarded(
        [&] { return graphics_->open(parentWindow ? parentWindow->GetSafeHwnd() : nullptr, &made); }, gmpi::MP_FAIL);
    // Set whatever open answered, even after an exception, so that Close or the destructor still
    // makes the matching close call.
    pluginOpen_ = true;
    // Only a live child of the panel's window is taken as the plug-in's window.
    auto* window = static_cast<CWnd*>(made);
    // If a test fails, pluginWindow_ stays null although the plug-in counts as open; users of
    // GetPluginWindow must expect that.
    if (result == gmpi::MP_OK && window != nullptr && parentWindow != nullptr && IsWindow(window) &&
        parentWindow->IsChild(window))
        pluginWindow_ = window;
}

void ui_plugin3_hwnd::Close() {
    // A repeated Close ends here. Clearing pluginOpen_ below likewise keeps the destructor from
    // closing the plug-in a second time.
    if (!CWndOb::IsOpen())
        return;
    CWndOb::Close();
    if (graphics_ != nullptr && pluginOpen_)
        GuardedVoid([&] { graphics_->close(); });
    pluginOpen_ = false;
    pluginWindow_ = nullptr;
}

SIZE ui_plugin3_hwnd::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    gmpi::MpSize measured{0, 0};
    // Handled as in ui_plugin3: a failed measure counts as zero, and the result is cut to the
    // limits before it is cached.
    if (graphics_ != nullptr &&
        Guarded([&] { return graphics_->measure(maxWidth, maxHeight, &measured); }, gmpi::MP_FAIL) != gmpi::MP_OK)
        measured = gmpi::MpSize{0, 0};
    const SIZE size = SaneSize(measured, maxWidth, maxHeight);
    SetCachedSize(size);
    return size;
}

void ui_plugin3_hwnd::SetRect(const RECT& rect) {
    // The base class must store the rectangle first, because PushRect reads the position back from
    // it. Before opening nothing is pushed, since Open does so itself.
    CWndOb::SetRect(rect);
    if (pluginOpen_)
        PushRect();
}

void ui_plugin3_hwnd::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    CWndOb::AddContextMenuItems(builder, x, y);
    PopulateContextMenu(builder);
}

void ui_plugin3_hwnd::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    if (!OnPluginMenuCommand(id))
        CWndOb::OnContextMenuCommand(id, x, y);
}

void ui_plugin3_hwnd::OnNotify(Notifier* notifier, int32_t code, void* data) {
    if (!OnSdkNotification(notifier, code, data))
        CWndOb::OnNotify(notifier, code, data);
}

void ui_plugin3_hwnd::OnLButtonDown(UINT flags, CPoint point) {
    RequestFocus();
    CWnd::OnLButtonDown(flags, point);
}

// ---- installation -----------------------------------------------------------------

namespace {

CVisualOb* MakePlaceholder(Module_Info3&) { return new wbm_gui_placeholder; }

// The flag picks the kind of graphics interface the host will later request. The caller receives a
// new object, which DiscardAfterFailure can delete if setting up the plug-in fails.
Sdk3GuiHostObject* MakeHost(Module_Info3& type, bool windowOwning) {
    if (windowOwning)
        return new ui_plugin3_hwnd(&type);
    return new ui_plugin3(&type);
}

// The stored GUI-object factory: the type's own GUI instance.
CVisualOb* MakeGuiObject(Module_Info* type) {
    // A null type or one of another module kind gives null here, and so no GUI object.
    auto* sdk3 = dynamic_cast<Module_Info3*>(type);
    return sdk3 ? sdk3->CreateGuiInstance() : nullptr;
}

} // namespace

void InstallSdk3GuiHosting() {
    // Held by reference, so the assignments reach the shared hook table. Running this again only
    // stores the same pointers.
    Sdk3GuiHooks& hooks = GetSdk3GuiHooks();
    hooks.makePlaceholder = &MakePlaceholder;
    hooks.makeHost = &MakeHost;
    hooks.guiFactory = &MakeGuiObject;
}
