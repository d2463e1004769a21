// Writes projects record for record as the editor saves them, from the
// catalogue's module types: each module with the plugs a new module of its
// type has (stored input values as default decorators), wires, IO plug pairs
// across a container's boundary, and patch managers with their parameters.
// Every type a module uses is written into the project's module list.
//
// Test support and the demo tool only; never linked into the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "testing/doc_fixtures.h"

class IPlugDescriptionDecorator;
class InterfaceObject;
class Module_Info;

// The stored direction and datatype codes of the plugs the project fixtures
// write.
namespace project_codes {
inline constexpr int32_t kIn = 0;
inline constexpr int32_t kOut = 1;
inline constexpr int32_t kMidi = 2;
inline constexpr int32_t kAudio = 5;
} // namespace project_codes

// Raised when a module type, plug or pin the project needs is missing.
struct ProjectWriterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The catalogue's type for an id, or null. The default asks the registry.
using ProjectTypeLookup = std::function<Module_Info*(const CString& typeId)>;

// One patch parameter's record inside its patch manager's record, with a
// value block per program slot (see the Raw* helpers).
struct ParameterFixture {
    int32_t classId = 6; // persistence id: 0 enum, 1 text, 4 bool, 6 float, 8 int, 10 blob
    int32_t handle = 0;
    FixtureObject* boundPlug = nullptr;
    CString name;
    bool ignoreProgramChange = false;
    int32_t controller = -1;
    CString sysex;
    bool isPrivate = false;
    CString hostConnect;
    FixtureObject* owner = nullptr;
    int32_t parameterId = 0;
    bool polyphonic = false;
    std::vector<std::vector<BYTE>> values; // one per program slot, for each voice
    float minimum = 0.0f;                  // float and int ranges
    float maximum = 10.0f;
    CString metadata; // enum list, file extension

    void Write(CArchive& ar) const;
};

std::vector<BYTE> RawFloat(float value);
std::vector<BYTE> RawInt(int32_t value);
std::vector<BYTE> RawBool(bool value);
std::vector<BYTE> RawText(const CString& text);

// CPatchManager's project record.
struct PatchManagerFixture : FixtureObject {
    PatchManagerFixture();
    void Write(CArchive& ar) override;

    int32_t currentProgram = 0;
    int32_t midiChannel = -1;
    int32_t voiceAllocationMode = 0;
    std::vector<CString> names;
    std::vector<ParameterFixture> parameters;
};

class ProjectWriter {
public:
    // A module written into the project, with its plugs by name.
    struct Module {
        ModuleFixture* fixture = nullptr;
        Module_Info* type = nullptr;
        struct Plug {
            CString name;
            int32_t direction;
            PlugFixture* fixture;
        };
        std::vector<Plug> plugs;

        PlugFixture& Find(const CString& name, int32_t direction) const;
    };

    explicit ProjectWriter(ProjectTypeLookup lookup = {});

    Module_Info* Type(const CString& typeId);
    ModuleTypeFixture* TypeFixture(Module_Info* type);
    // A module of the catalogue's type inside `parent` (none: the top
    // container); `values` are the stored texts of inputs by name.
    Module AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                     const std::map<CString, CString>& values = {});
    Module AddModuleOfType(ModuleFixture* parent, Module_Info* type, const CString& title,
                           const std::map<CString, CString>& values = {});
    WireFixture& Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to);
    // The patch parameter its type describes first (a panel control's value,
    // a file-name pin's parameter), owned by the module, named after it and
    // holding `values` (one per program slot, or one for a parameter that
    // ignores program changes); the caller adds it to a patch manager.
    ParameterFixture ModuleParameter(const Module& module, int32_t classId, std::vector<std::vector<BYTE>> values);
    // An IO plug pair across the container's boundary: the outer plug on the
    // container, the inner one on its IO module, each naming the other; the
    // inner one is returned.
    PlugFixture& BoundaryPlug(ModuleFixture* container, Module& io, const CString& name, int32_t outerDirection,
                              int32_t datatype);
    // The module's spare IO plug (not yet added to it).
    PlugFixture* SparePlug(const Module& module);
    int32_t NextHandle() { return nextHandle_++; }

    template <typename T, typename... A>
    T* Make(A&&... args) {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = object.get();
        owned_.push_back(std::move(object));
        return raw;
    }

    // Every type a module used, then `extra`: the project's module list.
    std::vector<FixtureObject*> ModuleTypes(const std::vector<FixtureObject*>& extra = {}) const;
    // The module list, ended by null.
    void WriteModuleList(CArchive& ar) const;
    // The whole project file of an effect (one program, no panel, no
    // embedded files, vendor "Wirebloom tests", the fields the plug-in does
    // not keep empty) around the top container, in the current document
    // version, which it sets while it writes.
    std::vector<BYTE> WriteEffectProject(FixtureObject* top, const CString& uniqueId) const;
    // The whole project file around the top container, with these settings,
    // the files it carries and the module types of `extraTypes` listed after
    // those the modules use.
    std::vector<BYTE> WriteProject(FixtureObject* top, const ProjectSettings& settings,
                                   const std::vector<FixtureObject*>& embeddedFiles = {},
                                   const std::vector<FixtureObject*>& extraTypes = {}) const;

private:
    FixtureObject* ChainFixture(IPlugDescriptionDecorator* link);

    ProjectTypeLookup lookup_;
    std::vector<std::unique_ptr<FixtureObject>> owned_;
    std::vector<std::unique_ptr<ModuleTypeFixture>> types_;
    std::map<const Module_Info*, ModuleTypeFixture*> typeFixtures_;
    std::map<const InterfaceObject*, PinFixture*> pinFixtures_;
    int32_t nextHandle_ = 1;
};
