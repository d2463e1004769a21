// CUG: the document object of one module instance: title, ordered plugs,
// structure-view rectangle, disabled flag and the link to its DSP twin while an
// engine exists. Every module document class derives from it. CUG2 is the
// generic document object of module types whose GUI object the type makes.
//
// [gui] All of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/cdocob.h"
#include "core/iplug.h"
#include "engine/document_twin.h"
#include "platform/threads/thread_role.h"

class CPlugIO4;
class InterfaceObject;
class Plug_decorator_sdk2;
class UPlug;
class ug_base;
class ug_container;
class my_input_stream;

class CUG : public CDocOb, public Refreshable, public PlugOwner, public DocumentTwin {
    DECLARE_SERIAL(CUG)
public:
    // The title variable and title pin are made when the GUI bindings are
    // installed; without them the title is kept as text alone.
    CUG();
    // With a type: titled with the type's name, one plug per GUI pin and then
    // per DSP pin of the type.
    explicit CUG(Module_Info* type);
    ~CUG() override;

    void Serialize(CArchive& ar) override;
    void Init(bool loading) override;
    void Delete() override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    CString GetTitle() override {
        WB_GUI_THREAD();
        return title_;
    }
    // A view's context command: the module's own command handling, whatever the view.
    void OnCommand(int32_t /*viewType*/, int32_t id) override { OnCommand(id); }
    // The module's command handling: no id handled here.
    virtual void OnCommand(int32_t /*id*/) {}
    void SetTitle(const CString& title) override;
    void ReloadType(bool flag) override;
    // What the GUI framework builds for this module on a view of the kind
    // (the GUI reads the plan; the document model builds no visual).
    struct VisualPlan {
        bool build = false;      // the module type appears on views of the kind
        bool frame = false;      // grab handles on the panel, the module frame elsewhere
        bool titleArea = false;  // a stacking group for the title inside the frame
        bool titleShown = false; // the title itself; else a label of three spaces
        CString font;            // "control_label" on the panel, "module_title" elsewhere
        WbRect rect;             // the module's rectangle for the kind
    };
    VisualPlan PlanVisuals(int32_t kind);

    // The document side of ConnectGuiPins: one entry per GUI pin that gets a
    // pin on the module's GUI object (neither a spare nor an IO plug), in plug
    // order, with what the pin is connected to.
    struct GuiPinPlan {
        enum class Source { Parameter, HostControl, DefaultText, None };
        IPlug* plug = nullptr;
        int32_t pinId = 0;
        int32_t datatype = 0;
        int32_t direction = 0;
        bool polyphonic = false;
        Source source = Source::None;
        int32_t parameterId = -1;   // Parameter: the patch parameter of this module
        int32_t parameterField = 0; // Parameter: the field the pin follows
        CString text;               // HostControl: the control's name; DefaultText: the pin's default
    };
    std::vector<GuiPinPlan> PlanGuiPins();

    virtual bool ShowsTitleOnPanel();
    // With an automatic enum list: the names of the wired auto-duplicate plugs,
    // "," separated, or "<none>"; otherwise the text unchanged.
    virtual CString GetAutoEnumList(IPlug* plug, const CString& text);
    virtual void BuildDsp(ug_container* container, ug_container* scope);
    virtual ug_base* CreateDspObject();
    virtual void DeletePlug(IPlug* plug);
    virtual void OnPlugsChanged();
    virtual void SendPlugValueToDsp(IPlug* plug);
    virtual void OnPlugNotify(IPlug* plug, IPlug* other, int32_t code);
    virtual void OnWireConnected(CLine2* wire);
    virtual void OnWireDisconnected(IPlug* plug);
    // GUI-side modules store their own member variable (output pin) or control
    // (input pin) into the decorator; CUG has none.
    virtual void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator);
    virtual void ReleaseDspObject() { dsp_ = nullptr; }
    virtual bool IsDisabled();
    virtual void UpdateDspStatusText();

    // has_features: feature 0 is the title variable, "Short Name".
    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    // Every variable change of the module goes to OnFeatureChanged.
    void OnVariableChanged(generic_feature* variable) override { OnFeatureChanged(variable); }
    // The title variable changed (through a control bound to it): the title
    // and the title pin take the text, the document is marked modified, the
    // module's observers hear code 10 and the parent's code 7. Any other
    // feature is ignored.
    virtual void OnFeatureChanged(generic_feature* feature);
    // The title variable and the text output pin that carries the title; null
    // while the GUI bindings are not installed.
    generic_feature* GetTitleVariable() const { return titleVariable_; }
    generic_feature* GetTitlePin() const { return titlePin_; }
    // ui_msg_target: "refr" and "pat2".
    void OnDspMsg(int32_t messageId, my_input_stream& stream) override;
    void Refresh() override {}

    // Plugs.
    IPlug* CreatePlug(InterfaceObject* description);
    void CreatePlugsForType();
    void AddPlug(IPlug* plug);
    void InsertPlugOrdered(IPlug* plug);
    IPlug* GetPlug(int index) const;
    int GetPlugCount() const { return static_cast<int>(plugs_.size()); }
    const std::vector<IPlug*>& Plugs() const { return plugs_; }
    int IndexOfPlug(IPlug* plug) const;
    IPlug* FindPlugById(int32_t pinId) const;
    IPlug* FindPlugByName(const CString& name) const;
    IPlug* FindNthPlug(int32_t direction, int32_t datatype, int n) const;
    int DspIndexOfPlug(IPlug* plug) const;
    UPlug* GetDspPlug(IPlug* plug) override;
    // Only a container has a spare-plug option.
    bool HidesSparePlugPins() const override { return false; }
    CPlugIO4* FindSpareIOPlug();
    void DisconnectAllPlugs();
    void RefreshAutoEnumPlugs();

    // "/Sub/Module": the titles of the enclosing containers below the top one.
    CString GetPath();
    void SetDocumentModified();
    void RequestIdle();
    void CancelIdle();
    void NotifyDspClones(int32_t code, int32_t value);
    bool HighlightWiresTo(CUG* module);

    ug_base* GetDspObject() const { return dsp_; }
    bool GetDisabledFlag() const { return disabled_; }
    void SetDisabledFlag(bool disabled) { disabled_ = disabled; }

    // DocumentTwin: what the engine reads of this module.
    Module_Info* GetModuleType() const override { return GetType(); }
    int32_t GetModuleHandle() const override { return GetHandle(); }
    CString GetModuleTitle() override { return GetTitle(); }
    std::vector<DocumentPlugFacts> GetPlugFacts() override;
    CString GetPlugEnumList(int32_t direction, int n) override;
    void ConnectHostControl(const CString& name, UPlug* plug) override;
    std::atomic<bool>& RefreshMark() override { return refreshMark_; }
    CObject* GetArchiveObject() override { return this; }

    // [gui]
    bool GetRefreshMark() const {
        WB_GUI_THREAD();
        return refreshMark_;
    }
    void SetRefreshMark(bool on) {
        WB_GUI_THREAD();
        refreshMark_ = on;
    }

protected:
    // Reads plugs, title, disabled flag and rectangle.
    void SerializeCUG(CArchive& ar);
    // For a module keeping a panel rectangle of its own: the panel kind reads
    // or writes that rectangle (a change tells the observers), other kinds
    // are the CUG's.
    WbRect GetRectWithPanel(int32_t kind, const WbRect& panelRect);
    void SetRectWithPanel(int32_t kind, const WbRect& rect, WbRect& panelRect);

    // The title variable and pin, when the GUI bindings are installed.
    void MakeTitleBinding();
    // title_ := text, and the title variable and pin take it (silently, or
    // with variable::Set and no originator).
    void StoreTitle(const CString& text, bool silently);

    ug_base* dsp_ = nullptr;
    std::vector<IPlug*> plugs_;
    CString title_;
    // The title as the binding framework's variable and pin, kept equal to
    // title_; owned.
    generic_feature* titleVariable_ = nullptr;
    generic_feature* titlePin_ = nullptr;
    bool disabled_ = false;
    // Set by the audio thread (ug_base::RequestGuiRefresh), cleared by the GUI
    // thread when it handles the refresh.
    std::atomic<bool> refreshMark_{false};
    WbRect structureRect_;
};

// A module whose GUI object the module type makes; adds a panel rectangle.
class CUG2 : public CUG {
    DECLARE_SERIAL(CUG2)
public:
    CUG2() = default;
    explicit CUG2(Module_Info* type) : CUG(type) {}
    void Serialize(CArchive& ar) override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    // "sdk": tag, byte count and bytes for the module's GUI object (code 60).
    void OnDspMsg(int32_t messageId, my_input_stream& stream) override;

    // The payload of an "sdk" message as the observers receive it.
    struct SdkPayload {
        int32_t tag;
        int32_t size;
        const uint8_t* bytes;
    };

private:
    WbRect panelRect_;
};
