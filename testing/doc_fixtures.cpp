/*
 * Writes project records field by field into a store-mode archive. Each builder hands its class
 * record to FixtureObject, and the archive then calls back through Serialize into Write, which
 * writes its own fields and the objects it points to. Most layouts depend on the version
 * GetDocumentVersion reports at that moment, so it must be set before writing starts. A whole
 * project is WriteProjectHeader, the top container's ModuleFixture, then WriteProjectTrailer, all
 * into one archive, so that an object already stored is referred to instead of written again.
 */
#include "testing/doc_fixtures.h"

#include <string_view>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/embedded_file.h"
#include "core/plug_decorators.h"
#include "core/document_versions.h"
#include "core/simple_modules.h"
#include "platform/classlib/cfile.h"
#include "testing/control_fixtures.h"

namespace {

// Four int32 values with no count before them, so a rectangle written at the wrong version shifts
// every field after it.
void WriteRect(CArchive& ar, const int32_t (&rect)[4]) {
    for (int32_t value : rect)
        ar << value;
}

// The count takes WriteCount's form, not the plain int32 that ModuleTypeFixture::Write uses for
// its lists. The wires go in as pointers, so one that hangs on two plugs is stored in full at its
// first plug only.
void WriteWireList(CArchive& ar, const std::vector<WireFixture*>& wires) {
    ar.WriteCount(static_cast<DWORD>(wires.size()));
    for (WireFixture* wire : wires)
        ar << wire;
}

} // namespace

PinFixture::PinFixture() : FixtureObject(RUNTIME_CLASS(InterfaceObject)) {}

void PinFixture::Write(CArchive& ar) {
    // Nothing marks the fields in the stream: their order and integer widths are the format.
    ar << direction << name << defaultText << metadata << flags << datatype << plugIndex << parameterId
       << parameterField << hostConnect;
}

ModuleTypeFixture::ModuleTypeFixture() : FixtureObject(RUNTIME_CLASS(Module_Info)) {}

PinFixture& ModuleTypeFixture::AddDspPin(const CString& name, int32_t direction, int32_t datatype, int32_t flags,
                                         const CString& defaultText, const CString& metadata) {
    auto pin = std::make_unique<PinFixture>();
    pin->name = name;
    pin->direction = direction;
    pin->datatype = datatype;
    pin->flags = flags;
    pin->defaultText = defaultText;
    pin->metadata = metadata;
    // Taken before the push, so the first pin gets 0 and the third gets 2.
    pin->plugIndex = static_cast<int32_t>(dspPins.size());
    dspPins.push_back(std::move(pin));
    // The pin lives on the heap behind its unique_ptr, so this reference survives later growth of
    // the vector.
    return *dspPins.back();
}

// All three counts are int32 and are written even when zero. Pins are objects of their own, which
// plugs written later can refer back to; parameters are bare triples of numbers without a class
// record.
void ModuleTypeFixture::Write(CArchive& ar) {
    ar << typeId << nameStringId << categoryStringId << flags;
    ar << static_cast<int32_t>(dspPins.size());
    for (const auto& pin : dspPins)
        ar << pin.get();
    ar << static_cast<int32_t>(guiPins.size());
    for (const auto& pin : guiPins)
        ar << pin.get();
    ar << static_cast<int32_t>(parameters.size());
    for (const Parameter& parameter : parameters)
        ar << parameter.id << parameter.datatype << parameter.flags;
}

namespace {
const CRuntimeClass* DecoratorRecord(DecoratorFixture::Kind kind) {
    switch (kind) {
    case DecoratorFixture::Kind::Namable: return RUNTIME_CLASS(Plug_decorator_namable);
    case DecoratorFixture::Kind::Default: return RUNTIME_CLASS(Plug_decorator_default);
    case DecoratorFixture::Kind::AutoDuplicate: return RUNTIME_CLASS(Plug_decorator_autoduplicate);
    case DecoratorFixture::Kind::Sdk2: return RUNTIME_CLASS(Plug_decorator_sdk2);
    // Plain leaves the switch and takes the base decorator class below.
    case DecoratorFixture::Kind::Plain: break;
    }
    return RUNTIME_CLASS(PlugDescriptionDecorator);
}
} // namespace

// The record is picked from the argument k, because the base class is constructed before the
// member `kind` has a value.
DecoratorFixture::DecoratorFixture(Kind k, FixtureObject* innerLink)
    : FixtureObject(DecoratorRecord(k)), kind(k), inner(innerLink) {}

void DecoratorFixture::Write(CArchive& ar) {
    // The inner link goes first, so a chain is stored from the inside out: for a namable over a
    // default over a pin, the pin's fields come first, then the default text, then the name.
    ar << inner;
    switch (kind) {
    case Kind::Namable:
    case Kind::Default: ar << text; break;
    case Kind::AutoDuplicate: ar << index; break;
    case Kind::Sdk2:
        // The gate is exclusive: version 111379 stores no id, 111380 does.
        if (GetDocumentVersion() > 111379)
            ar << parameterId;
        break;
    case Kind::Plain: break;
    }
}

PlugFixture::PlugFixture(FixtureObject* topLink, bool ioPlug)
    : FixtureObject(ioPlug ? RUNTIME_CLASS(CPlugIO4) : RUNTIME_CLASS(CPlug4)), top(topLink), io(ioPlug) {}

void PlugFixture::Write(CArchive& ar) {
    ar << top;
    // Plugs list wires and wires name their plugs, so writing one plug can pull in everything
    // connected to it. The recursion ends because an object met again becomes a back-reference.
    WriteWireList(ar, wires);
    // Direction and data type are 16 bits wide here, while a pin's are 32. A plug without a
    // partner stores a null object, so the field is present either way.
    if (io)
        ar << direction << datatype << static_cast<CObject*>(partner);
}

Plug2Fixture::Plug2Fixture(int16_t index, const CString& text)
    : FixtureObject(RUNTIME_CLASS(CPlug2)), pinIndex(index), value(text) {}

void Plug2Fixture::Write(CArchive& ar) {
    // The cast keeps the bit pattern, so an index of -1 is stored as 65535.
    ar << static_cast<WORD>(pinIndex) << value;
    if (GetDocumentVersion() > 35)
        WriteWireList(ar, wires);
}

// Three layouts: above 110000 the type and the handle, below 59 a single null object, and from 59
// to 110000 nothing at all. Callers leave the part out altogether at version 36 or lower.
void DocObPart::Write(CArchive& ar) const {
    const int32_t version = GetDocumentVersion();
    if (version > 110000)
        ar << static_cast<CObject*>(type) << handle;
    if (version < 59)
        ar << static_cast<CObject*>(nullptr);
}

WireFixture::WireFixture(FixtureObject* fromPlug, FixtureObject* toPlug)
    : FixtureObject(RUNTIME_CLASS(CLine2)), from(fromPlug), to(toPlug) {}

void WireFixture::Write(CArchive& ar) {
    if (GetDocumentVersion() > 36)
        docOb.Write(ar);
    ar << from << to;
}

ModuleFixture::ModuleFixture(const CRuntimeClass* record) : FixtureObject(record) {}

// The list of children has three forms: up to version 9 a WriteCount count, from 10 to 95320 an
// int32 count, and from 95321 no count but a closing null. Version 95300, for example, writes the
// patch manager, an int32 count and the children, without the panel option byte.
void ModuleFixture::WriteContainerTail(CArchive& ar, int32_t version) {
    const ContainerTail& c = container;
    if (version <= 9) {
        ar.WriteCount(static_cast<DWORD>(c.children.size()));
        for (FixtureObject* child : c.children)
            ar << child;
    } else {
        if (version > 95269) {
            if (version > 111340)
                ar << static_cast<BYTE>(c.panelOption ? 1 : 0);
            ar << c.patchManager;
        }
        if (version < 95321)
            ar << static_cast<int32_t>(c.children.size());
        for (FixtureObject* child : c.children)
            ar << child;
        // Without a count, this null is what ends the list, so `children` must hold no null
        // pointer of its own at these versions.
        if (version >= 95321)
            ar << static_cast<CObject*>(nullptr);
    }
    // This is the module's own panelRect, not a field of the container tail.
    if (version > 94950)
        WriteRect(ar, panelRect);
    WriteRect(ar, c.panelWindowRect);
    WriteRect(ar, c.structureWindowRect);
    if (version > 27)
        ar << c.panelOrigin[0] << c.panelOrigin[1] << c.structureOrigin[0] << c.structureOrigin[1];
    if (version > 8)
        ar << c.viewFlags;
    if (version > 47)
        ar << c.skin;
    // Program names exist from version 50 to 95269 only, and the current program number comes and
    // goes with them.
    if (version > 49 && version < 95270) {
        ar.WriteCount(static_cast<DWORD>(c.programNames.size()));
        for (const CString& name : c.programNames)
            ar << name;
        ar << c.currentProgram;
    }
    if (version > 94950) {
        ar << static_cast<BYTE>(c.sparePlugOption ? 1 : 0);
        if (version > 110000)
            ar << c.panelGroupPosition[0] << c.panelGroupPosition[1];
    }
}

// Writes the part common to all modules, then a tail chosen by comparing the class record. A
// record that matches no branch ends after the structure rectangle.
void ModuleFixture::Write(CArchive& ar) {
    const int32_t version = GetDocumentVersion();
    if (version > 36)
        docOb.Write(ar);
    // The plug count changes form at this version: 110000 still uses WriteCount, 110001 an int32.
    if (version > 110000) {
        ar << static_cast<int32_t>(plugs.size());
    } else {
        ar.WriteCount(static_cast<DWORD>(plugs.size()));
    }
    for (FixtureObject* plug : plugs)
        ar << plug;
    ar << title << disabled;
    if (version > 36)
        WriteRect(ar, rect);
    const CRuntimeClass* record = GetRuntimeClass();
    if (record == RUNTIME_CLASS(CUG2)) {
        WriteRect(ar, panelRect);
    } else if (record == RUNTIME_CLASS(CPlugin)) {
        // Above version 110999 a CPlugin record has no tail, so pluginTypeId is ignored there.
        if (version <= 110999)
            ar << pluginTypeId;
    } else if (record == RUNTIME_CLASS(CContainer)) {
        WriteContainerTail(ar, version);
    } else if (PanelControlRecordHasRect(record, version)) {
        WriteRect(ar, panelRect);
    } else if (std::string_view(record->m_lpszClassName) == "Ctl_VST_Plugin") {
        // Named, not referenced: the tests below the hosting layer link no hosting code.
        ar << hostedLibrary;
        if (version > DocVersion::kHostedUniqueId)
            ar << int32_t{0};
        ar << int32_t{0} << int32_t{0} << int32_t{0} << int32_t{0}; // chunk flag, parameters, programs, current
        if (version > DocVersion::kHostedControllerIds)
            ar << int32_t{0};
        // This gate includes its version, while the two above it exclude theirs.
        if (version >= DocVersion::kHostedPanelRect)
            WriteRect(ar, panelRect);
    } else if (record == RUNTIME_CLASS(control_ob_base) || record == RUNTIME_CLASS(control_ob)) {
        ar << static_cast<CObject*>(nullptr);
        WriteRect(ar, panelRect);
        if (record == RUNTIME_CLASS(control_ob)) {
            for (int32_t value : triples)
                ar << value;
            // The triples have no count: the -1 closes them and is written even when there are
            // none.
            ar << int32_t{-1};
        }
    }
}

EmbeddedFileFixture::EmbeddedFileFixture(const CString& fileName, std::vector<BYTE> content)
    : FixtureObject(RUNTIME_CLASS(imbedded_file)), name(fileName), bytes(std::move(content)) {}

void EmbeddedFileFixture::Write(CArchive& ar) {
    // Zero counts as a declared size; only a negative value falls back to the real one. With
    // declaredSize 100 and ten bytes, the record claims 100 and ten follow.
    ar << name << (declaredSize >= 0 ? declaredSize : static_cast<int32_t>(bytes.size()));
    // An empty vector may have a null data pointer, so nothing is passed to Write then.
    if (!bytes.empty())
        ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

std::vector<BYTE> WriteFixtureArchive(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // The archive buffers what it is given, so it must be closed before Detach takes the
        // bytes, or the tail would be missing.
        ar.Close();
    }
    return file.Detach();
}

// The map receives plain pointers to pins that the returned fixture owns, so its entries are valid
// only while that fixture lives. Calling this twice for one type redirects the entries to the
// newer fixture.
std::unique_ptr<ModuleTypeFixture> ModuleTypeFixtureFrom(const Module_Info& type,
                                                         std::map<const InterfaceObject*, PinFixture*>& pinFixtures) {
    auto fixture = std::make_unique<ModuleTypeFixture>();
    fixture->typeId = type.GetTypeId();
    fixture->nameStringId = type.GetNameStringId();
    fixture->categoryStringId = type.GetCategoryStringId();
    fixture->flags = type.GetFlags();
    auto copyPins = [&pinFixtures](const Module_Info::PinMap& pins, std::vector<std::unique_ptr<PinFixture>>& out) {
        for (const auto& [index, pin] : pins) {
            auto copy = std::make_unique<PinFixture>();
            copy->direction = pin->GetDirection();
            copy->name = pin->NameRef();
            copy->defaultText = pin->DefaultRef();
            copy->metadata = pin->MetadataRef();
            copy->flags = pin->Flags();
            copy->datatype = pin->Datatype();
            // The catalogue's plug index is copied as it is, unlike AddDspPin, which counts
            // positions.
            copy->plugIndex = pin->PlugIndex();
            copy->parameterId = pin->ParameterId();
            copy->parameterField = pin->ParameterField();
            copy->hostConnect = pin->HostConnectRef();
            // Moving the unique_ptr into the vector below does not move the pin, so the address
            // entered here stays right.
            pinFixtures[pin.get()] = copy.get();
            out.push_back(std::move(copy));
        }
    };
    copyPins(type.DspPins(), fixture->dspPins);
    copyPins(type.GuiPins(), fixture->guiPins);
    for (const auto& [id, parameter] : type.Parameters())
        fixture->parameters.push_back({parameter->id, parameter->datatype, parameter->flags});
    return fixture;
}

// The layout follows `v`, while embedded objects and whatever the skins callback writes may ask
// GetDocumentVersion, so both must give the same version.
void WriteProjectHeader(CArchive& ar, int32_t v, const std::vector<FixtureObject*>& embeddedFiles,
                        const ProjectSettings& settings) {
    const bool blank = settings.blankUnkept;
    const auto text = [blank](const char16_t* placeholder) { return blank ? CString() : CString(placeholder); };
    const auto number = [blank](int32_t placeholder) { return blank ? int32_t{0} : placeholder; };
    ar << v;
    if (v > 82) {
        ar.WriteCount(static_cast<DWORD>(embeddedFiles.size()));
        for (FixtureObject* file : embeddedFiles)
            ar << static_cast<CObject*>(file);
    }
    if (v > 15 && v < 49)
        ar << text(u"title");
    if (v > 20 && v < 48) {
        // A raw run of 180 zero bytes without a length, found in versions 21 to 47 only.
        BYTE blocks[180] = {};
        ar.Write(blocks, sizeof blocks);
    }
    ar << text(u"notes");
    if (v >= 9)
        ar << number(6);
    if (v >= 111000)
        ar << number(7);
    if (v > 19 && v < 94960)
        ar << number(8);
    if (v > 44)
        ar << number(9);
    // All fields down to the skins flag need a version above 55, so the gates inside only refine
    // that: version 57 stores the id and the panel size, but neither `about` nor the text.
    if (v > 55) {
        ar << settings.uniqueId;
        if (v > 61)
            ar << text(u"text");
        if (v > 57)
            ar << number(12) << settings.about;
        if (v > 63)
            ar << int32_t{0}; // no mono input
        if (v > 56)
            ar << settings.panelWidth << settings.panelHeight;
        if (v > 68)
            ar << settings.pluginFlags << settings.programs;
        if (v > 70)
            ar << settings.vendor;
        if (v > 85)
            ar << text(u"text");
        if (v > 68 && v < 94400)
            ar << text(u"text");
        if (v > 68)
            ar << text(u"text");
        // An empty callback tests false. Otherwise the flag goes first and the callback must write
        // the complete skin list after it.
        if (settings.skins) {
            ar << int32_t{1};
            settings.skins(ar);
        } else {
            ar << int32_t{0}; // no skins
        }
    }
    if (v > 95272)
        ar << static_cast<BYTE>(number(21));
}

// Versions 11 to 15 get one text, versions above 110000 the module list, and those between
// nothing. A type that a module has already stored through its DocObPart appears in the list as a
// back-reference.
void WriteProjectTrailer(CArchive& ar, int32_t v, const std::vector<FixtureObject*>& moduleTypes) {
    if (v > 10 && v < 16)
        ar << CString(u"text");
    if (v > 110000) {
        for (FixtureObject* type : moduleTypes)
            ar << static_cast<CObject*>(type);
        ar << static_cast<CObject*>(nullptr); // the end of the module list
    }
}
