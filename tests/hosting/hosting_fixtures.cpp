/*
 * Builds archive records of plug-in hosting without creating the real objects. Each constructor
 * hands a runtime class to the base, and Write then puts out the fields in the order a loader
 * reads them. An embedded part is written by calling its Write directly, so its fields lie inline,
 * while a linked record goes to the archive as a pointer.
 */
#include "tests/hosting/hosting_fixtures.h"

#include "core/simple_modules.h"
#include "hosting/cplugin2.h"
#include "hosting/module_info3.h"
#include "core/plug_description_self_contained.h"

Module3TypeFixture::Module3TypeFixture() : FixtureObject(RUNTIME_CLASS(Module_Info3)) {}

void Module3TypeFixture::Write(CArchive& ar) {
    type.Write(ar);
    ar << sdk3Flags << graphicsApi << moduleFileName << hasGuiPart << hasDspPart;
}

Plugin2Fixture::Plugin2Fixture() : FixtureObject(RUNTIME_CLASS(CPlugin2)), module(RUNTIME_CLASS(CPlugin)) {}

void Plugin2Fixture::Write(CArchive& ar) {
    module.Write(ar);
    int bytes = truncateRect;
    // The byte budget spans all four values, low byte first: 12 writes three whole values and
    // nothing of the fourth.
    for (int32_t value : panelRect) {
        for (int i = 0; i < 4 && bytes > 0; ++i, --bytes)
            ar << static_cast<BYTE>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    }
}

SelfContainedFixture::SelfContainedFixture(int32_t index, bool extra, const CString& text, int32_t type, int32_t dir)
    : FixtureObject(RUNTIME_CLASS(PlugDescriptionSelfContained)),
      plugIndex(index),
      extraFlag(extra ? 1 : 0),
      name(text),
      datatype(type),
      direction(dir) {}

void SelfContainedFixture::Write(CArchive& ar) { ar << plugIndex << extraFlag << name << datatype << direction; }

DynamicPlugFixture::DynamicPlugFixture(FixtureObject* topLink)
    : FixtureObject(RUNTIME_CLASS(CPlugSdk2Dynamic)), top(topLink) {}

void DynamicPlugFixture::Write(CArchive& ar) {
    ar << top;
    ar.WriteCount(static_cast<DWORD>(wires.size()));
    for (WireFixture* wire : wires)
        ar << wire;
}
