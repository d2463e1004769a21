// CPlugin2: the document module of an older-SDK module whose library exports
// makeModule. It keeps the module's panel rectangle and the GUI record that
// makeModule returns for kind 2, and carries the "sdk" messages between the
// plug-in's GUI part and its DSP half. Its panel object, painting, mouse
// input and the rest of the GUI host callback belong to the panel side of
// plug-in hosting.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/simple_modules.h"
#include "platform/sdk2/sdk2_interface.h"

class Module_Info_Plugin;

class CPlugin2 : public CPlugin {
    DECLARE_SERIAL(CPlugin2)
public:
    // The archive's creation function.
    CPlugin2() = default;
    explicit CPlugin2(Module_Info* type) : CPlugin(type) {}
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

    // A GUI dispatcher call; skipped (false) while there is no GUI record.
    bool DispatchGui(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt,
                     std::intptr_t* result = nullptr);
    // The plug-in's calls to its GUI host. Here: 1 (the module's handle) and
    // 2 (an "sdk" message to the DSP half); the panel side answers the rest.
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

    WbRect panelRect_;
    std::int32_t guiFlags_ = 0;  // bit 0: visual flags 0x22 on the panel's holder; bit 1: panel view only
    std::int32_t guiWidth_ = 0;  // 0 or less: no panel object
    std::int32_t guiHeight_ = 0;
    Sdk2GuiRecord* guiRecord_ = nullptr;
    bool flagByte_ = false;      // GUI host opcode 11
    std::string textBuffer_;     // the last answer of GUI host opcode 7
    std::vector<std::uint8_t> messageBuffer_;
};
