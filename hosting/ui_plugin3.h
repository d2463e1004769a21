// The panel objects that host the GUI part of a newer-SDK module plug-in:
// ui_plugin3, a painted object for "composited" GUI parts that draw into the
// panel's off-screen tile, and ui_plugin3_hwnd, a window-owning object for
// "HWND" GUI parts that make their own child window. Both are the GUI part's
// user-interface host and graphics host, own the module's GUI pins and pass
// pin changes, mouse input, painting, layout, context menus and the DSP
// half's "sdk" messages on to the plug-in.
//
// The plug-in is outside code: its interfaces may be missing, its answers
// (sizes, pointers, indexes) are checked, and no exception of its calls
// leaves these objects.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cpaintobject.h"
#include "gui/cwndob.h"
#include "gui_bindings/gui_pin.h"
#include "hosting/module_info3.h"
#include "platform/gfx/cwnd.h"
#include "platform/gmpi/gmpi_interface.h"

class IContextMenuBuilder;

// Notification from the CUG2 document object: an "sdk" message of the DSP half.
constexpr int32_t kNotifySdkMessage = 60;
// Context-menu items of the plug-in: command 41301 + the plug-in's index.
constexpr int32_t kPluginMenuFirst = 41301;
constexpr int32_t kPluginMenuLast = 41799;

// What both hosts share: the user-interface host, the GUI pins and the GUI
// plug-in interface.
class ui_plugin3_base : public gmpi::IMpUserInterfaceHost, public HasGuiPins, public Sdk3GuiHostObject {
public:
    ui_plugin3_base(Module_Info3* type, CVisualOb* self);
    // Releases the GUI interface.
    ~ui_plugin3_base() override;

    // gmpi::IMpUserInterfaceHost.
    std::int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    std::int32_t addRef() override { return gmpi::MP_OK; }
    std::int32_t release() override { return gmpi::MP_OK; }
    std::int32_t setPin(std::int32_t pinIndex, std::int32_t voice, std::int32_t size, const void* data) override;
    std::int32_t sendMessageToAudio(std::int32_t id, std::int32_t size, const void* messageData) override;
    std::int32_t reserved1(std::int32_t) override { return gmpi::MP_OK; }
    std::int32_t getHandle(std::int32_t* returnHandle) override;
    std::int32_t getHostId(std::int32_t maxChars, char16_t* returnString) override;
    std::int32_t getHostVersion(std::int32_t* returnValue) override;
    std::int32_t reserved2(std::int32_t* returnValue) override;
    std::int32_t resolveFilename(const char16_t* shortFilename, std::int32_t maxChars,
                                 char16_t* returnFullFilename) override;
    std::int32_t addContextMenuItem(const char16_t* menuText, std::int32_t index) override;
    std::int32_t getPinCount(std::int32_t* returnCount) override;

    // HasGuiPins: the pin's raw value goes to the plug-in (set pin, notify pin).
    void OnGuiPinChanged(int32_t pinIndex, int32_t voice) override;

    // Sdk3GuiHostObject.
    gmpi::IMpUserInterfaceHost* GetUserInterfaceHost() override { return this; }
    void AttachGuiObject(gmpi::IMpUnknown* object) override;
    CVisualOb* GetVisual() override { return self_; }
    void DiscardAfterFailure() override;

    // 0 when the type's GUI pin of that index has that datatype; else the
    // message "SDK3 Module '%s'. pin %d : XML file don't match InitPin()" and -1.
    int32_t CheckPin(int32_t pinIndex, int32_t direction, int32_t datatype);

    gmpi::IMpGuiPlugin* GetGuiPlugin() const { return gui_; }
    Module_Info3* GetModuleType() const { return type_; }

protected:
    // The graphics interface of the host's kind from the plug-in's object.
    virtual void AttachGraphics(gmpi::IMpUnknown* object) = 0;
    // The graphics host part for one of its identifiers, else null.
    virtual void* GraphicsHostFor(const gmpi::MpGuid& iid) = 0;
    // The skin font record of a style and the style's font handle.
    std::int32_t FontOfStyle(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont);
    // Items the plug-in adds during its populate call; then its choice.
    void PopulateContextMenu(IContextMenuBuilder* builder);
    bool OnPluginMenuCommand(int32_t id);
    // Notification 60 of the document object.
    bool OnSdkNotification(Notifier* notifier, int32_t code, void* data);
    // The plug-in's measure answer made sane (no negative or absurd size).
    static SIZE SaneSize(const gmpi::MpSize& size, int32_t maxWidth, int32_t maxHeight);

    Module_Info3* type_ = nullptr;
    gmpi::IMpGuiPlugin* gui_ = nullptr;
    CVisualOb* self_ = nullptr;
    IContextMenuBuilder* menu_ = nullptr;
};

// A composited GUI part on the panel's off-screen tile.
class ui_plugin3 : public CPaintObject, public gmpi::IMpGraphicsHostComposited, public ui_plugin3_base {
public:
    explicit ui_plugin3(Module_Info3* type);
    // Releases the graphics interface.
    ~ui_plugin3() override;

    // gmpi::IMpUnknown of both interfaces.
    std::int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override {
        return ui_plugin3_base::queryInterface(iid, returnInterface);
    }
    std::int32_t addRef() override { return gmpi::MP_OK; }
    std::int32_t release() override { return gmpi::MP_OK; }

    // gmpi::IMpGraphicsHostComposited.
    std::int32_t setCapture() override;
    std::int32_t getCapture(std::int32_t* returnValue) override;
    std::int32_t releaseCapture() override;
    std::int32_t invalidateRect(const gmpi::MpRect* rect) override;
    std::int32_t mapPointToScreen(std::int32_t* point) override;
    std::int32_t getFont(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont) override;

    // CPaintObject / CVisualOb.
    void Open() override;
    void Close() override;
    void Draw(CDC* dc) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void SetRect(const RECT& rect) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;
    bool IsClickable() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;

    gmpi::IMpGraphicsComposited* GetGraphics() const { return graphics_; }

protected:
    void AttachGraphics(gmpi::IMpUnknown* object) override;
    void* GraphicsHostFor(const gmpi::MpGuid& iid) override;

private:
    gmpi::IMpGraphicsComposited* graphics_ = nullptr;
};

// An HWND GUI part in a child window of its own.
class ui_plugin3_hwnd : public CWnd, public CWndOb, public gmpi::IMpGraphicsHostWinGdi, public ui_plugin3_base {
public:
    explicit ui_plugin3_hwnd(Module_Info3* type);
    // Closes a window still open, releases the graphics interface.
    ~ui_plugin3_hwnd() override;

    std::int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override {
        return ui_plugin3_base::queryInterface(iid, returnInterface);
    }
    std::int32_t addRef() override { return gmpi::MP_OK; }
    std::int32_t release() override { return gmpi::MP_OK; }

    // gmpi::IMpGraphicsHostWinGdi.
    std::int32_t getFont(const char16_t* styleName, gmpi::MpFontInfo* returnInfo, void** returnFont) override;

    // CWndOb / CVisualOb.
    void Open() override;
    void Close() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void SetRect(const RECT& rect) override;
    bool IsClickable() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CWnd::OnNotify(wParam, lParam, result);
    }
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
    // A click into the plug-in's window first asks for the focus.
    void OnLButtonDown(UINT flags, CPoint point) override;

    gmpi::IMpGraphicsWindow* GetGraphics() const { return graphics_; }
    // The window the plug-in made, once it is open (a child of the panel's
    // window), else null.
    CWnd* GetPluginWindow() const { return pluginWindow_; }
    bool IsPluginOpen() const { return pluginOpen_; }

protected:
    void AttachGraphics(gmpi::IMpUnknown* object) override;
    void* GraphicsHostFor(const gmpi::MpGuid& iid) override;

private:
    // The object's rectangle in its window's coordinates to the plug-in.
    void PushRect();

    gmpi::IMpGraphicsWindow* graphics_ = nullptr;
    CWnd* pluginWindow_ = nullptr;
    bool pluginOpen_ = false;
};

// Installs the newer-SDK GUI hooks (placeholder, host objects, GUI factory)
// into Module_Info3. Run once at start-up (InstallSubsystemHooks).
void InstallSdk3GuiHosting();
