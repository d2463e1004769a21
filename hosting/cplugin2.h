// CPlugin2: the document module of an older-SDK module whose library exports
// makeModule. It keeps the module's panel rectangle and the GUI record that
// makeModule returns for kind 2, and carries the "sdk" messages between the
// plug-in's GUI part and its DSP half. On the panel it is one owner-drawn
// painted object of the size the plug-in asks for; painting, mouse input,
// pin changes, wires and idle time go to the plug-in's GUI dispatcher, and
// the GUI host callback answers the plug-in (pins, dynamic pins, fonts,
// capture, coordinates, paths, calls to the audio host).
//
// The plug-in is outside code: every pointer it hands back (panel objects,
// buffers, records) is checked, and no exception of its calls leaves here.
//
// [gui]
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "controls/owner_drawn.h"
#include "controls/visual_builder.h"
#include "core/simple_modules.h"
#include "platform/sdk2/sdk2_interface.h"

class Module_Info_Plugin;

class CPlugin2 : public CPlugin, public hasOwnerDrawn, public OwnVisuals {
    DECLARE_SERIAL(CPlugin2)
public:
    // The archive's creation function.
    CPlugin2() : hasOwnerDrawn(this, false) {}
    explicit CPlugin2(Module_Info* type) : CPlugin(type), hasOwnerDrawn(this, false) {}
    // GUI dispatcher 1.
    ~CPlugin2() override;
    static CUG* CreateForType(Module_Info* type) { return new CPlugin2(type); }
    // makeModule with kind 2: the document module keeps the GUI record when it
    // carries the magic "WBPM".
    static bool InstantiateGui(Module_Info_Plugin& type, CUG* document);

    // The CPlugin record, then the panel rectangle (four int32).
    void Serialize(CArchive& ar) override;
    // Base initialisation, then the GUI part; GUI dispatcher 0 with the
    // loading flag.
    void Init(bool loading) override;
    WbRect GetRect(int32_t kind) override { return GetRectWithPanel(kind, panelRect_); }
    void SetRect(int32_t kind, const WbRect& rect) override { SetRectWithPanel(kind, rect, panelRect_); }
    // "sdk" from the DSP half becomes GUI dispatcher 6.
    void OnDspMsg(int32_t messageId, my_input_stream& stream) override;

    // The panel view gets visuals only while the plug-in asked for a width.
    void CreateVisuals(CVisualOb* view, GuiObjectMap* arg) override;
    // The owner-drawn painted object, when the width is positive and the
    // view is the panel view or GUI flag bit 1 is clear.
    void CreatePanelControls(CVisualOb* frame, GuiObjectMap* arg) override;
    bool ShowsTitleOnPanel() override { return true; }
    // GUI dispatcher 11 / 12 with the module's plug index.
    void OnWireConnected(CLine2* wire) override;
    void OnWireDisconnected(IPlug* plug) override;
    // A GUI pin's control or variable changed: GUI dispatcher 7.
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;
    // GUI dispatcher 10 while idle calls are requested.
    bool OnIdle() override;

    // hasOwnerDrawn: the panel object.
    void Paint(CVisualOb* visual, CDC* dc) override;
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnVisualOpened(CVisualOb* visual) override;
    void OnVisualClosed(CVisualOb* visual) override;
    SIZE GetVisualSize() override { return SIZE{guiWidth_, guiHeight_}; }

    std::int32_t GetGuiFlags() const { return guiFlags_; }
    SIZE GetGuiSize() const { return SIZE{guiWidth_, guiHeight_}; }
    bool GetFlagByte() const { return flagByte_; }
    bool IsIdleRequested() const { return idleRequested_; }

    // A GUI dispatcher call; skipped (false) while there is no GUI record.
    bool DispatchGui(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt,
                     std::intptr_t* result = nullptr);
    // The plug-in's calls to its GUI host: 1 the module's handle, 2 an "sdk"
    // message to the DSP half, the others the panel side (cplugin2_gui.cpp);
    // unknown opcodes answer 0.
    virtual std::intptr_t GuiHostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                          float opt);
    // The kind-2 host callback handed to the library.
    static std::intptr_t GuiHostCallbackEntry(void* record, std::int32_t opcode, std::intptr_t index,
                                              std::intptr_t value, void* ptr, float opt);

    Sdk2GuiRecord* GetGuiRecord() const { return guiRecord_; }
    void SetGuiRecord(Sdk2GuiRecord* record) { guiRecord_ = record; }

protected:
    // "sdk" to the DSP half through the GUI-to-DSP queue; dropped while the
    // module has no DSP object or the engine is halted.
    std::intptr_t SendToDsp(std::intptr_t count, std::intptr_t value, const void* bytes);

private:
    // The GUI host opcodes of the panel side.
    std::intptr_t PanelCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt);
    std::intptr_t SetPinFromText(std::intptr_t pin, const char* text);
    std::intptr_t GetPinText(std::intptr_t pin);
    std::intptr_t AddDynamicPin(std::intptr_t datatype, std::intptr_t direction, const char* name);
    std::intptr_t GetFont(std::intptr_t panel, const char* style, void* record);
    std::intptr_t ReadPinValue(std::intptr_t pin, void* out);
    std::intptr_t WritePinValue(std::intptr_t pin, std::intptr_t value, float opt);
    std::intptr_t SetPinMetadata(std::intptr_t pin, const char* text);
    std::intptr_t CopyEnumList(std::intptr_t pin, std::intptr_t size, char16_t* buffer);
    std::intptr_t CallAudioHost(const void* call);
    std::intptr_t ResolvePath(std::intptr_t size, char16_t* name);
    std::intptr_t DeleteDynamicPin(std::intptr_t pin);
    // A panel object the plug-in names: one of this module's open panel
    // objects, else null.
    CVisualOb* PanelFromHandle(std::intptr_t handle) const;
    // The panel object of the three-word block of opcodes 8 and 9.
    CVisualOb* PanelFromBlock(const void* block) const;
    IPlug* PlugAt(std::intptr_t index) const;
    // GUI dispatcher "pin changed" for the first plug whose GUI side `matches`
    // accepts (defined and used in cplugin2_gui.cpp).
    template <typename Matches>
    void DispatchPinChanged(Matches matches);
    // GUI dispatcher 3, 4 or 5 for a mouse event on the panel object.
    void DispatchMouse(std::int32_t opcode, CVisualOb* visual, UINT flags, int32_t x, int32_t y);

    std::set<CVisualOb*> openPanels_;
    bool idleRequested_ = false;

    WbRect panelRect_;
    std::int32_t guiFlags_ = 0; // bit 0: visual flags 0x22 on the panel's holder; bit 1: panel view only
    std::int32_t guiWidth_ = 0; // 0 or less: no panel object
    std::int32_t guiHeight_ = 0;
    Sdk2GuiRecord* guiRecord_ = nullptr;
    bool flagByte_ = false;  // GUI host opcode 11
    std::string textBuffer_; // the last answer of GUI host opcode 7
    std::vector<std::uint8_t> messageBuffer_;
};
