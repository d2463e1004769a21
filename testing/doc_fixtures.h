// Archive fixture builders for the document model: one small builder per
// class, each writing the record that the class's reader reads, at the
// document version that GetDocumentVersion reports while it is written (set it
// as the reader will see it). Builders are CObjects that stand in for the real
// class in the archive (same class record), so they nest and refer to each
// other exactly as the real objects do: a plug's builder holds its chain and
// its wires, a wire's builder holds its two plugs, and a builder written twice
// becomes a back-reference.
//
// Test support only; never linked into the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/cdocob.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

// A stand-in for an object of the given class in a store-mode archive.
class FixtureObject : public CObject {
public:
    explicit FixtureObject(const CRuntimeClass* record) : record_(record) {}
    const CRuntimeClass* GetRuntimeClass() const override { return record_; }
    void Serialize(CArchive& ar) override { Write(ar); }
    virtual void Write(CArchive& ar) = 0;

private:
    const CRuntimeClass* record_;
};

// InterfaceObject: one pin description.
struct PinFixture : FixtureObject {
    PinFixture();
    void Write(CArchive& ar) override;

    int32_t direction = 0;
    CString name;
    CString defaultText;
    CString metadata;
    int32_t flags = 0;
    int32_t datatype = 5;
    int32_t plugIndex = 0;
    int32_t parameterId = -1;
    int32_t parameterField = 0;
    CString hostConnect;
};

// Module_Info: a module type with its pins and parameters.
struct ModuleTypeFixture : FixtureObject {
    ModuleTypeFixture();
    void Write(CArchive& ar) override;
    // Adds a DSP pin (plug index = its position) and answers it.
    PinFixture& AddDspPin(const CString& name, int32_t direction, int32_t datatype, int32_t flags = 0,
                          const CString& defaultText = CString(), const CString& metadata = CString());

    CString typeId;
    int32_t nameStringId = 0;
    int32_t categoryStringId = 0;
    int32_t flags = 0;
    std::vector<std::unique_ptr<PinFixture>> dspPins;
    std::vector<std::unique_ptr<PinFixture>> guiPins;
    struct Parameter {
        int32_t id;
        int32_t datatype;
        int32_t flags;
    };
    std::vector<Parameter> parameters;
};

// The description decorators; `inner` is the next link down (a decorator or a
// PinFixture).
struct DecoratorFixture : FixtureObject {
    enum class Kind { Plain, Namable, Default, AutoDuplicate, Sdk2 };
    DecoratorFixture(Kind kind, FixtureObject* inner);
    void Write(CArchive& ar) override;

    Kind kind;
    FixtureObject* inner;
    CString text;             // namable: the name; default: the value text
    int32_t index = 0;        // autoduplicate
    int32_t parameterId = -1; // sdk2, written above version 111379
};

struct WireFixture;

// CPlug4, or CPlugIO4 with direction, data type and partner.
struct PlugFixture : FixtureObject {
    explicit PlugFixture(FixtureObject* top, bool io = false);
    void Write(CArchive& ar) override;

    FixtureObject* top;
    std::vector<WireFixture*> wires;
    bool io;
    uint16_t direction = 0;
    uint16_t datatype = 5;
    PlugFixture* partner = nullptr;
};

// CPlug2, the plug of older projects.
struct Plug2Fixture : FixtureObject {
    Plug2Fixture(int16_t pinIndex, const CString& value);
    void Write(CArchive& ar) override;

    int16_t pinIndex;
    CString value;
    std::vector<WireFixture*> wires; // written above version 35
};

// The CDocOb part every document object starts with (above version 36).
struct DocObPart {
    ModuleTypeFixture* type = nullptr; // written above version 110000
    int32_t handle = -1;
    void Write(CArchive& ar) const;
};

// CLine2.
struct WireFixture : FixtureObject {
    WireFixture(FixtureObject* from, FixtureObject* to);
    void Write(CArchive& ar) override;

    DocObPart docOb;
    FixtureObject* from;
    FixtureObject* to;
};

// CUG and the classes whose record is the CUG record plus a tail: CUG2,
// CPlugin, control_ob_base, control_ob, CMidiAutomator, CControlPlugs, CSwitch,
// CFeedbackDelay, CContainer.
struct ModuleFixture : FixtureObject {
    explicit ModuleFixture(const CRuntimeClass* record);
    void Write(CArchive& ar) override;
    void WriteContainerTail(CArchive& ar, int32_t version);

    DocObPart docOb;
    std::vector<FixtureObject*> plugs; // PlugFixture above 110000, else Plug2Fixture
    CString title;
    uint16_t disabled = 0;
    int32_t rect[4] = {0, 0, 0, 0}; // structure rectangle, written above 36
    // CUG2, control_ob_base, control_ob and the panel controls
    // (PanelControlRecordHasRect): the panel rectangle.
    int32_t panelRect[4] = {0, 0, 0, 0};
    // CPlugin at version 110999 or lower: the plug-in type id.
    CString pluginTypeId;
    // control_ob: the int32 triples before the closing -1.
    std::vector<int32_t> triples;
    // Ctl_VST_Plugin: the hosted library's file name; the plug-in's state
    // after it is written empty (no chunk, programs, values or controllers).
    CString hostedLibrary;

    // CContainer: its tail after the CUG record, written at the reader's
    // version gates (panelRect above serves as its panel rectangle).
    struct ContainerTail {
        bool panelOption = false;
        FixtureObject* patchManager = nullptr; // a null object when none
        std::vector<FixtureObject*> children;  // modules and wires
        int32_t panelWindowRect[4] = {30, 30, 530, 330};
        int32_t structureWindowRect[4] = {0, 0, 500, 400};
        int32_t panelOrigin[2] = {0, 0};
        int32_t structureOrigin[2] = {0, 0};
        int32_t viewFlags = 0;
        CString skin = CString(u"default");
        std::vector<CString> programNames; // versions 50 to 95269
        int32_t currentProgram = 0;
        bool sparePlugOption = false;
        int32_t panelGroupPosition[2] = {-99999, -99999};
    } container;
};

// imbedded_file: name, size, bytes (a declared size may differ from the bytes,
// to make a damaged record).
struct EmbeddedFileFixture : FixtureObject {
    EmbeddedFileFixture(const CString& name, std::vector<BYTE> bytes);
    void Write(CArchive& ar) override;

    CString name;
    std::vector<BYTE> bytes;
    int32_t declaredSize = -1; // -1: the number of bytes
};

// An archive over memory: `write` fills it in store mode; the bytes come back.
std::vector<BYTE> WriteFixtureArchive(const std::function<void(CArchive&)>& write);

class Module_Info;
class InterfaceObject;
// The record of a registered module type, as a project's module list stores
// it: texts, flags, DSP and GUI pins and parameters copied from the
// catalogue. Each pin's fixture is entered in `pinFixtures`, so plugs can
// name their pin by reference.
std::unique_ptr<ModuleTypeFixture> ModuleTypeFixtureFrom(const Module_Info& type,
                                                         std::map<const InterfaceObject*, PinFixture*>& pinFixtures);

// The document's settings in a project header. The defaults are
// placeholders a loader test can tell apart from a field left unread.
struct ProjectSettings {
    CString uniqueId;                          // the plug-in's id
    std::function<void(CArchive&)> skins = {}; // writes the skin list (testing/skin_fixtures.h); empty: no skins
    CString about = u"About";
    int32_t panelWidth = 640;
    int32_t panelHeight = 480;
    int32_t pluginFlags = 3; // CWirebloomDocVST::kFlag*
    int32_t programs = 24;
    CString vendor = u"Vendor";
    // The fields the plug-in reads past (notes, texts and numbers that it
    // does not keep): placeholders, or, when true, empty texts and zeros.
    bool blankUnkept = false;
};

// The project archive's fields before its top container, as the editor
// writes them at document version `v`: the embedded files, the document's
// texts and settings, and the skins flag with what `settings.skins` writes.
void WriteProjectHeader(CArchive& ar, int32_t v, const std::vector<FixtureObject*>& embeddedFiles,
                        const ProjectSettings& settings);
// The fields after the top container: the module list (versions above
// 110000) with `moduleTypes`, ended by null.
void WriteProjectTrailer(CArchive& ar, int32_t v, const std::vector<FixtureObject*>& moduleTypes);
