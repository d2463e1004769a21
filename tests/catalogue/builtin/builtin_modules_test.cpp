/*
 * Checks what start-up registration leaves in the process-wide registries: archive class records,
 * module types and persistent parameter classes. One test runs the built-in list alone in a child
 * process; the others use a fixture that registers everything once and then look entries up by
 * name or id. They compare the entries with literal expectations and create objects through their
 * factories. The last test goes further and sends a hand-made record through an archive, to show
 * that the schema numbers checked earlier decide what can be loaded.
 */
#include "shell/builtin_modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/host_control_parameters.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/class_records.h"
#include "platform/classlib/cobject.h"
#include "platform/win/message_box.h"
#include "shell/vst_entry.h"
#include "tests/catalogue/builtin/builtin_rows.h"

namespace {

// What one archive class record must say: the name of its direct base class, its schema number and
// whether it is versionable. The class's own name is the key of the map that holds these.
struct ClassRecord {
    const char* base;
    unsigned schema;
    bool versionable;
};

// The archive class records: base named in the record and schema.
const std::map<std::string, ClassRecord> kClassRecords = [] {
    std::map<std::string, ClassRecord> records;
    const auto add = [&](const char* base, std::initializer_list<const char*> names) {
        // Assignment by key means that a name listed twice keeps only its later entry; the count
        // checked in the record test would then fall short.
        for (const char* name : names)
            records[name] = {base, 1, false};
    };
    add("CObject", {"CDocOb", "imbedded_file", "InterfaceObject", "CPatchManager", "PlugDescriptionDecorator",
                    "PlugDescriptionSelfContained", "CSkinBitmap", "SkinInfo", "SkinFontInfo", "Module_Info"});
    // Entered directly, because add gives schema 1 and not versionable. CContainer below is the
    // other such exception.
    records["CPlug2"] = {"CObject", 2, true};
    add("CDocOb", {"CLine2", "control_ob_base", "CUG"});
    add("CUG", {"CControlPlugs",
                "CFeedbackDelay",
                "CMidiAutomator",
                "CControl",
                "CPlugin",
                "CSwitch",
                "Ctl_Keyboard2",
                "Ctl_SelfDrawing2",
                "CUG_with_patches",
                "CStepSeq",
                "CUG2",
                "ui_animation_scaler_db",
                "ui_bool_splitter",
                "ui_bools_to_enum",
                "ui_conv_enum_int_text",
                "ui_conv_int_text_enum",
                "ui_enum_to_bools",
                "ui_float_scaler",
                "ui_incrementor",
                "ui_incrementor2",
                "ui_param_enum_in_B",
                "ui_system_command",
                "ui_text_to_float"});
    records["CContainer"] = {"CUG", 95, true};
    add("CControl", {"Ctl_Combo", "Ctl_Keyboard", "Ctl_LED", "Ctl_PeakMeter", "Ctl_PushButton", "Ctl_SelfDrawing",
                     "Ctl_Slider", "Ctl_Text", "Ctl_VoltMeter", "CPattSeq", "ui_control2"});
    add("Ctl_SelfDrawing", {"Ctl_Env_Edit", "Ctl_FreqAn", "Ctl_Soundfont_base", "Ctl_tty"});
    add("Ctl_Soundfont_base", {"Cosc_sf", "Ctl_SamplePlay2"});
    add("Ctl_SelfDrawing2", {"Ctl_WaveShape"});
    add("Ctl_WaveShape", {"Ctl_WaveShape2"});
    add("CUG_with_patches", {"Ctl_VST_Plugin"});
    add("CPattSeq", {"CDrumSeq", "CStepSeq2"});
    add("control_ob_base", {"control_ob"});
    add("CSkinBitmap", {"CAnimBitmap"});
    // CWnd, like CObject, is named here only as a base. It has no entry of its own, so the record
    // test fails if it turns up among the registered records.
    add("CWnd", {"CGraphicObject"});
    add("Module_Info", {"Module_Info3"});
    add("PlugDescriptionDecorator", {"CPlug4", "Plug_decorator_autoduplicate", "Plug_decorator_default",
                                     "Plug_decorator_namable", "Plug_decorator_sdk2"});
    add("CPlug4", {"CPlugIO4", "CPlugSdk2Dynamic"});
    add("CPlugin", {"CPlugin2"});
    return records;
}();

class BuiltinModules : public ::testing::Test {
protected:
    // Runs once, before the first test of this suite. The tests share the registries it fills, so
    // they should look entries up and not change them.
    static void SetUpTestSuite() {
        RegisterBuiltinModules();
        RegisterBuiltinModules(); // a second call changes nothing
        // What the plug-in's entry point registers before its first use.
        EnsureShellRegistrations();
    }
};

} // namespace

// The list registers every row itself, "VST Input" and "VST Output" among
// them, so that any user of the list gets every type, and shows no message
// while it does. Checked in a process of its own that
// calls the list and nothing else (a death test of the "threadsafe" style
// runs the binary afresh), so that no registration made by another test of
// this binary (the shell's entry point, a fixture) can stand in for it.
TEST(BuiltinList, AloneRegistersEveryRowWithoutAMessage) {
    // Must be set before EXPECT_EXIT, which reads it when it starts the child. This is a plain
    // TEST because the fixture's set-up would itself make the registrations that the child has to
    // do without.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The block runs in the child, and its verdict comes back only as the exit status. The fault
    // count is reduced to 0 or 1 because POSIX keeps just the low eight bits of a status, so 256
    // faults would otherwise read as success. The details go to stderr, which gtest prints when
    // the expectation fails.
    EXPECT_EXIT(
        {
            int faults = 0;
            {
                MessageBoxCapture capture;
                RegisterBuiltinModules();
                for (const std::u16string& text : capture.Texts()) {
                    std::fprintf(stderr, "message: %s\n", CString(text.c_str()).ToCp1252().c_str());
                    ++faults;
                }
            }
            for (const BuiltinTypeRow& row : BuiltinTypeRows()) {
                const std::string id = RowTypeId(row);
                // Counts a missing type and goes on, so that one run names every missing row and
                // not just the first.
                if (ModuleRegistry::Instance().Find(CString::FromCp1252(id)) == nullptr) {
                    std::fprintf(stderr, "not registered by the list: %s\n", id.c_str());
                    ++faults;
                }
            }
            std::exit(faults == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BuiltinModules, ExactlyTheArchiveClassRecordsWithTheirBasesAndSchemas) {
    // Guards the table itself: a name entered twice, or dropped by mistake, changes this count
    // even if the comparisons below still hold.
    EXPECT_EQ(kClassRecords.size(), 72u);
    std::set<std::string> registered;
    for (const CRuntimeClass* record : RegisteredClassRecords())
        registered.insert(record->m_lpszClassName);
    std::set<std::string> expected;
    for (const auto& [name, record] : kClassRecords)
        expected.insert(name);
    // Comparing whole sets catches both a class that is no longer registered and a new one that
    // has no entry in the table. The loop below could only find the first kind.
    EXPECT_EQ(registered, expected);
    for (const auto& [name, expected] : kClassRecords) {
        const CRuntimeClass* record = CRuntimeClass::FromName(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->m_lpszClassName, name.c_str());
        // Stops the test here because the next line reads the base's name through this pointer.
        ASSERT_NE(record->m_pBaseClass, nullptr) << name;
        EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, expected.base) << name;
        EXPECT_EQ(record->GetSchemaNumber(), expected.schema) << name;
        EXPECT_EQ(record->IsVersionable(), expected.versionable) << name;
        // Each record must be able to create its object, not just name the class.
        EXPECT_NE(record->m_pfnCreateObject, nullptr) << name;
    }
}

// One registry entry has to serve both sides: its own GUI and DSP pins, a document object for the
// editor side and an engine object for the DSP side.
TEST_F(BuiltinModules, ContainerMergesItsTwoHalves) {
    Module_Info* container = ModuleRegistry::Instance().Find(u"Container");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetFlags(), 0x183);
    EXPECT_EQ(container->NameText(), CString(u"Container"));
    EXPECT_EQ(container->GetNameStringId(), 403);
    // The counts are asserted, not just expected, because pin 0 of each side is read next.
    ASSERT_EQ(container->GuiPins().size(), 4u);
    ASSERT_EQ(container->DspPins().size(), 4u);
    EXPECT_EQ(container->GuiPlugAt(0)->NameRef(), CString(u"Controls on Parent"));
    EXPECT_EQ(container->GuiPlugAt(0)->GetDirection(), 1);
    EXPECT_EQ(container->DspPlugAt(0)->NameRef(), CString(u"Spare"));
    std::unique_ptr<CUG> document(container->CreateDocumentObject());
    // The factory returns a base pointer, so the cast is what shows that the concrete class is
    // right. The unique_ptr deletes the object when the test ends.
    EXPECT_NE(dynamic_cast<CContainer*>(document.get()), nullptr);
    std::unique_ptr<ug_base> dsp(container->CreateDspObject());
    EXPECT_NE(dynamic_cast<ug_container*>(dsp.get()), nullptr);
}

TEST_F(BuiltinModules, NamesAndCategories) {
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    struct Case {
        const char16_t* id;
        const char16_t* name;
        const char16_t* category;
    };
    // An empty string is an expected result here, not a gap: ADSR must report neither name nor
    // category, and VST Input no category.
    const Case cases[] = {
        {u"Oscillator", u"Oscillator", u"Waveform"},
        {u"Phase Dist Osc", u"Phase Dist Osc", u"Waveform"},
        {u"ADSR", u"", u""},
        {u"Image2", u"Image2", u"Sub-Controls"},
        {u"Panel Group2", u"Panel Group2", u"Controls"},
        {u"VST Input", u"VST Input", u""},
    };
    for (const Case& c : cases) {
        const Module_Info* type = registry.Find(c.id);
        ASSERT_NE(type, nullptr) << CString(c.id).ToUtf8();
        EXPECT_EQ(type->GetName(), CString(c.name)) << CString(c.id).ToUtf8();
        EXPECT_EQ(type->GetCategory(), CString(c.category)) << CString(c.id).ToUtf8();
    }
    // Ids are case-sensitive: "Oscillator" is found above, "oscillator" is not.
    EXPECT_EQ(registry.Find(u"oscillator"), nullptr);
    EXPECT_EQ(registry.Find(u"WB Que Monitor")->GuiPins().size(), 0u);
}

TEST_F(BuiltinModules, EveryDspFactoryWorksWithoutAnEngine) {
    for (const auto& [key, type] : ModuleRegistry::Instance().Types()) {
        // Types without a DSP factory have no engine object to create and are passed over.
        if (!type->GetDspFactory())
            continue;
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        // ASSERT ends the whole test at the first type that fails, since the object is used
        // straight away; the key in the message says which type it was.
        ASSERT_NE(dsp, nullptr) << key;
        EXPECT_TRUE(type->IsDspDescribed()) << key;
        // Each class makes new instances of itself (voice clones).
        std::unique_ptr<ug_base> clone(dsp->Create());
        ASSERT_NE(clone, nullptr) << key;
        // typeid on a reference to a polymorphic object gives its dynamic type. A class that
        // merely inherits Create from its parent would therefore produce the parent's type and
        // fail the comparison.
        const ug_base& original = *dsp;
        const ug_base& made = *clone;
        EXPECT_EQ(typeid(made), typeid(original)) << key;
    }
}

TEST_F(BuiltinModules, PersistenceRegistryAnswersById) {
    const PersistanceRegistry& registry = GetPersistanceRegistry();
    // The typed Create needs both the id and the class to match: id 0 answers for
    // PatchParameter<int, MetaData_enum> but gives null for the dsp_patch_parameter asked for
    // below.
    EXPECT_NE(registry.Create<PatchParameter_host_ProgramNamesList>(27), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<MpBlob, MetaData_none>>(28)), nullptr);
    EXPECT_NE((registry.Create<PatchParameter<int, MetaData_enum>>(0)), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<float, MetaData_ranged<float>>>(22)), nullptr);
    // An id names one class: a GUI-side id does not make a DSP-side parameter.
    EXPECT_EQ((registry.Create<dsp_patch_parameter<int, MetaData_enum>>(0)), nullptr);
    // Together with the next list this covers each id from 0 to 29, plus -1. A parameter class
    // registered under a new id in that range therefore fails the second loop until its id is
    // moved to this one.
    for (const std::int32_t id : {0, 1, 4, 6, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28}) {
        // CreateObject takes only the id and returns the common base type, so this checks that the
        // id is known, not which class it makes.
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_NE(made, nullptr) << id;
    }
    for (const std::int32_t id : {2, 3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 29, -1}) {
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_EQ(made, nullptr) << id;
    }
}

TEST_F(BuiltinModules, PatchAutomatorKeepsItsGuiHostDocument) {
    Module_Info* automator = ModuleRegistry::Instance().Find(u"WB Patch Automator");
    ASSERT_NE(automator, nullptr);
    ASSERT_TRUE(automator->IsDspDescribed());
    EXPECT_EQ(automator->GetFlags(), 0x21C0);
    EXPECT_EQ(automator->GuiPins().size(), 16u);
    EXPECT_EQ(automator->DspPins().size(), 5u);
    EXPECT_EQ(automator->NameText(), CString(u"Patch Automator"));
    EXPECT_EQ(automator->CategoryText(), CString(u"MIDI"));
    EXPECT_EQ(automator->GetNameStringId(), 415);
    EXPECT_EQ(automator->GetCategoryStringId(), 292);
    // NameText and GetName differ for this type: the first gives "Patch Automator", while the
    // second must be empty.
    EXPECT_TRUE(automator->GetName().IsEmpty());
    std::unique_ptr<CUG> document(automator->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CUG2*>(document.get()), nullptr);
    // Rules out a container document, which the CUG2 check alone would not show if CContainer
    // derived from CUG2.
    EXPECT_EQ(dynamic_cast<CContainer*>(document.get()), nullptr);
}

TEST_F(BuiltinModules, SchemasDecideWhatTheArchiveAccepts) {
    const CRuntimeClass* cug = CRuntimeClass::FromName("CUG");
    ASSERT_NE(cug, nullptr);
    // A CUG stored under schema 2 is refused before its record is read.
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        // Carries the name of a real class but schema 2, where the table above expects 1 for CUG.
        // The name is therefore found on loading and the schema is what fails.
        const CRuntimeClass stored{"CUG", 0, 2, nullptr, nullptr};
        // Reports the made-up record as its own class, so the archive writes that name and schema.
        // Serialize writes nothing, as loading should stop before any contents are read.
        struct Stored : CObject {
            explicit Stored(const CRuntimeClass* record) : record_(record) {}
            const CRuntimeClass* GetRuntimeClass() const override { return record_; }
            void Serialize(CArchive&) override {}
            const CRuntimeClass* record_;
        } object(&stored);
        out << static_cast<const CObject*>(&object);
        // Closed before the buffer is detached, so that everything the archive still holds has
        // reached the file.
        out.Close();
    }
    CMemFile in(file.Detach());
    CArchive archive(&in, CArchive::load);
    try {
        // Must throw. If it returns, the next line records a failure; if it throws, the cause is
        // checked too, so that an archive error of another kind, such as a premature end of file,
        // does not pass for the refusal.
        archive.ReadObject(cug);
        ADD_FAILURE() << "a CUG of schema 2 was read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
    // A container is read wherever a module is.
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsDerivedFrom(cug));
    // CContainer and CPlug2 are the two entries marked versionable in the table above; CUG is not,
    // which is why its differing schema is refused outright.
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsVersionable());
    EXPECT_TRUE(CRuntimeClass::FromName("CPlug2")->IsVersionable());
}
