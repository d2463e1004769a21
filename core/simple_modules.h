// The small module document classes that add little to CUG: "MIDI Automator",
// "Control Plugs", "Feedback Delay" (a pair of DSP objects), the base of
// module plug-in modules, and the older panel classes that projects may still
// contain (control_ob_base, control_ob, CSwitch).
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cug.h"

class CMidiAutomator : public CUG {
    DECLARE_SERIAL(CMidiAutomator)
public:
    CMidiAutomator() = default;
    explicit CMidiAutomator(Module_Info* type) : CUG(type) {}
    static CUG* CreateForType(Module_Info* type) { return new CMidiAutomator(type); }
};

// Its plugs are made by its panel control; it offers no named feature and
// ignores every DSP-to-GUI message.
class CControlPlugs : public CUG {
    DECLARE_SERIAL(CControlPlugs)
public:
    CControlPlugs() = default;
    explicit CControlPlugs(Module_Info* type) : CUG(type) {}
    static CUG* CreateForType(Module_Info* type) { return new CControlPlugs(type); }
    bool GetFeatureInfo(int32_t, FeatureInfo&) override { return false; }
    void OnDspMsg(int32_t, my_input_stream&) override {}
};

// Builds a pair of DSP objects: the input half from the type, and an output
// half from which the wires leaving "Audio Out" and "Delay Time Out" start.
class CFeedbackDelay : public CUG {
    DECLARE_SERIAL(CFeedbackDelay)
public:
    // Makes the output half for an input half: builds its plugs from the
    // document module, makes the halves partners and redirects the input
    // half's "Audio Out" and "Delay Time Out" to it. Installed by the module
    // that provides the delay pair.
    using OutputHalfFactory = ug_base* (*)(ug_base* inputHalf, DocumentTwin* document);
    static void SetOutputHalfFactory(OutputHalfFactory factory);

    CFeedbackDelay() = default;
    explicit CFeedbackDelay(Module_Info* type) : CUG(type) {}
    static CUG* CreateForType(Module_Info* type) { return new CFeedbackDelay(type); }

    ug_base* CreateDspObject() override;
    void BuildDsp(ug_container* container, ug_container* scope) override;
    ug_base* GetOutputHalf() const { return outputHalf_; }

private:
    ug_base* outputHalf_ = nullptr; // owned by the DSP container once added
};

// The document module of module plug-in types: keeps the type id and counts as
// disabled while its type is not described.
class CPlugin : public CUG {
    DECLARE_SERIAL(CPlugin)
public:
    CPlugin() = default;
    explicit CPlugin(Module_Info* type);
    static CUG* CreateForType(Module_Info* type) { return new CPlugin(type); }

    void Serialize(CArchive& ar) override;
    bool IsDisabled() override;
    const CString& GetPluginTypeId() const { return pluginTypeId_; }

private:
    CString pluginTypeId_;
};

// Older panel objects, read so that projects holding them still load.
class control_ob_base : public CUG {
    DECLARE_SERIAL(control_ob_base)
public:
    control_ob_base() = default;
    void Serialize(CArchive& ar) override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;

protected:
    // Reads the CUG part, the unused document-object reference and the panel
    // rectangle.
    void SerializeBase(CArchive& ar);

private:
    WbRect panelRect_{0, 0, 20, 20};
};

class control_ob : public control_ob_base {
    DECLARE_SERIAL(control_ob)
public:
    control_ob() = default;
    // The base record, then int32 triples up to a single -1 (discarded).
    void Serialize(CArchive& ar) override;
    bool GetFeatureInfo(int32_t, FeatureInfo&) override { return false; }
};

class CSwitch : public CUG {
    DECLARE_SERIAL(CSwitch)
public:
    CSwitch() = default;
};
