// Archive fixture builders for the records of plug-in hosting: a newer-SDK
// module type (Module_Info3), the document module of an older-SDK module
// (CPlugin2), a pin added at run time (CPlugSdk2Dynamic with its
// PlugDescriptionSelfContained). They follow testing/doc_fixtures.h.
//
// Test support only; never linked into the plug-in.
#pragma once

#include <cstdint>

#include "testing/doc_fixtures.h"

// Module_Info3: the Module_Info record, then its own fields.
struct Module3TypeFixture : FixtureObject {
    Module3TypeFixture();
    void Write(CArchive& ar) override;

    ModuleTypeFixture type; // the Module_Info part (typeId, flags, pins, parameters)
    int32_t sdk3Flags = 0;
    int32_t graphicsApi = 0;
    CString moduleFileName;
    BYTE hasGuiPart = 0;
    BYTE hasDspPart = 1;
};

// CPlugin2: the CPlugin record, then the panel rectangle. `truncateRect`
// writes only that many bytes of the rectangle (a damaged record).
struct Plugin2Fixture : FixtureObject {
    Plugin2Fixture();
    void Write(CArchive& ar) override;

    ModuleFixture module; // the CPlugin part
    int32_t panelRect[4] = {0, 0, 0, 0};
    int truncateRect = 16;
};

// PlugDescriptionSelfContained.
struct SelfContainedFixture : FixtureObject {
    SelfContainedFixture(int32_t plugIndex, bool extraFlag, const CString& name, int32_t datatype, int32_t direction);
    void Write(CArchive& ar) override;

    int32_t plugIndex;
    BYTE extraFlag;
    CString name;
    int32_t datatype;
    int32_t direction;
};

// CPlugSdk2Dynamic: the CPlug4 record under its own class.
struct DynamicPlugFixture : FixtureObject {
    explicit DynamicPlugFixture(FixtureObject* top);
    void Write(CArchive& ar) override;

    FixtureObject* top;
    std::vector<WireFixture*> wires;
};
