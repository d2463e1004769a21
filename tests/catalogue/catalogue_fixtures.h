#pragma once
// Archive fixtures for catalogue records, written with the class library's
// store mode: each fixture object stores the record that the class's reader
// reads, under the class's own name and schema.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

// Writes a record under another class's name: the archive stores the name and
// schema of this object's class record with its first object.
class FixtureRecord : public CObject {
public:
    FixtureRecord(const char* className, UINT schema, std::function<void(CArchive&)> write)
        : record_(RecordFor(className, schema)), write_(std::move(write)) {}
    const CRuntimeClass* GetRuntimeClass() const override { return record_; }
    void Serialize(CArchive& ar) override { write_(ar); }

private:
    // One record per class name, so that later objects of the class are stored
    // as objects of an already-seen class.
    static const CRuntimeClass* RecordFor(const char* className, UINT schema) {
        static std::map<std::string, CRuntimeClass> records;
        auto [it, inserted] = records.try_emplace(className);
        if (inserted)
            it->second = CRuntimeClass{it->first.c_str(), sizeof(FixtureRecord), schema, nullptr, nullptr};
        return &it->second;
    }

    const CRuntimeClass* record_;
    std::function<void(CArchive&)> write_;
};

struct PinFields {
    std::int32_t direction = 0;
    CString name;
    CString defaultText;
    CString metadata;
    std::int32_t flags = 0;
    std::int32_t datatype = 0;
    std::int32_t plugIndex = 0;
    std::int32_t parameterId = -1;
    std::int32_t parameterField = 0;
    CString hostConnect;
};

// The fields a test usually varies; the rest keep their defaults.
inline PinFields Pin(std::int32_t direction, const char16_t* name, std::int32_t datatype, std::int32_t plugIndex,
                     std::int32_t flags = 0, std::int32_t parameterId = -1) {
    PinFields pin;
    pin.direction = direction;
    pin.name = name;
    pin.datatype = datatype;
    pin.plugIndex = plugIndex;
    pin.flags = flags;
    pin.parameterId = parameterId;
    return pin;
}

inline FixtureRecord PinRecord(const PinFields& pin) {
    return FixtureRecord("InterfaceObject", 1, [pin](CArchive& ar) {
        ar << pin.direction << pin.name << pin.defaultText << pin.metadata << pin.flags << pin.datatype << pin.plugIndex
           << pin.parameterId << pin.parameterField << pin.hostConnect;
    });
}

struct ParameterFields {
    std::int32_t id;
    std::int32_t datatype;
    std::int32_t flags;
};

struct ModuleInfoFields {
    CString typeId;
    std::int32_t nameStringId = 0;
    std::int32_t categoryStringId = 0;
    std::int32_t flags = 0;
    std::vector<const CObject*> dspPins; // the same object twice stores a back reference
    std::vector<const CObject*> guiPins;
    std::vector<ParameterFields> parameters;
};

inline FixtureRecord ModuleInfoRecord(const ModuleInfoFields& info) {
    return FixtureRecord("Module_Info", 1, [info](CArchive& ar) {
        ar << info.typeId << info.nameStringId << info.categoryStringId << info.flags;
        ar << static_cast<std::int32_t>(info.dspPins.size());
        for (const CObject* pin : info.dspPins)
            ar << pin;
        ar << static_cast<std::int32_t>(info.guiPins.size());
        for (const CObject* pin : info.guiPins)
            ar << pin;
        ar << static_cast<std::int32_t>(info.parameters.size());
        for (const ParameterFields& p : info.parameters)
            ar << p.id << p.datatype << p.flags;
    });
}

// The bytes an archive in store mode writes for `write`.
inline std::vector<BYTE> StoreArchive(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Detach();
}

// An archive in load mode over the bytes; keeps its file alive.
struct LoadArchive {
    explicit LoadArchive(std::vector<BYTE> bytes) : file(std::move(bytes)), ar(&file, CArchive::load) {}
    CMemFile file;
    CArchive ar;
};
