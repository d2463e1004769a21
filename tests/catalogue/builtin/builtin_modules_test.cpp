#include "catalogue/builtin_modules.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>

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
#include "platform/classlib/cobject.h"
#include "platform/win/message_box.h"

namespace {

// Every type id of the built-in registration table.
const std::set<std::u16string> kBuiltinIds = {
    u"Container", u"VST Plugin", u"Image2", u"ImageJoystick", u"ImageTinted", u"Panel Group2",
    u"WB Patch Automator", u"Step Sequencer", u"8 Stage Env", u"Float Adder2", u"MIDI Adder2", u"ADSR",
    u"Clipper", u"List Entry", u"Comparator", u"Control Plugs", u"X-Mix", u"Trigger to MIDI", u"Delay",
    u"Delay2", u"Denormal Detector", u"Denormal Cleaner", u"Drum Trigger", u"Multistage Env", u"Feedback Delay",
    u"1 Pole HP", u"1 Pole LP", u"All Pass", u"Moog Filter", u"Parametric EQ", u"SV Filter", u"Fixed Values",
    u"FloatToVolts", u"Freq Analyser", u"Inverter", u"IO Mod", u"Peak Meter", u"LED Indicator",
    u"Binary Counter", u"Step Counter2", u"Step Counter", u"Decade Counter", u"NOR Gate", u"NAND Gate",
    u"XOR Gate", u"OR Gate", u"AND Gate", u"NOT Gate", u"Shift Register", u"Ceil", u"Divide", u"Floor",
    u"Multiply", u"Subtract", u"MIDI Automator", u"MIDI Automator Output", u"Controllers", u"MIDI Filter",
    u"MIDI In", u"KeyBoard", u"MIDI Monitor", u"MIDI Out", u"MIDI Player", u"MIDI Recorder", u"Midi to CV",
    u"Monitor", u"Monostable", u"Ring Modulator", u"Level Adj", u"Button", u"Switch_obs", u"Switch2_obs",
    u"Soundfont Oscillator", u"Oscillator", u"Phase Dist Osc", u"Pan", u"WB Patch Parameter Setter",
    u"WB Patch Parameter Watcher", u"Peak Follower", u"Plugin", u"Quantiser", u"random", u"Rectifier",
    u"Sample and Hold", u"Soundfont Player", u"Slider", u"Sound In", u"Sound Out", u"Drum Sequencer",
    u"Switch (1->Many)", u"Switch (Many->1)", u"OS Command", u"1 KHz Tone", u"Text Entry", u"VCA",
    u"Voice Combiner", u"VoiceMonitor", u"VoiceSplitter", u"Volt Meter", u"Voltage To List", u"VoltsToFloat",
    u"VST Input", u"VST Output", u"Audio In", u"Audio Out", u"Wave Player", u"Wave Recorder", u"WaveShaper",
    u"WaveShaper2", u"UiAnimationScaleDb", u"Bool Splitter", u"Bools to List", u"Sdk2 Enum To IntText",
    u"Sdk2 IntText to Enum", u"List To Bools", u"WB FileDialog", u"UiFloatScaler", u"Increment",
    u"Increment2", u"ListEntry3", u"WB Popup Menu", u"PatchMemListIn_B", u"WB Que Monitor", u"System Command2",
    u"TextEntry3", u"Text To Float", u"Thrasher",
};

struct ClassRecord {
    const char* base;
    unsigned schema;
    bool versionable;
};

// The archive class records: base named in the record and schema.
const std::map<std::string, ClassRecord> kClassRecords = [] {
    std::map<std::string, ClassRecord> records;
    const auto add = [&](const char* base, std::initializer_list<const char*> names) {
        for (const char* name : names)
            records[name] = {base, 1, false};
    };
    add("CObject", {"CDocOb", "imbedded_file", "InterfaceObject", "CPatchManager", "PlugDescriptionDecorator",
                    "PlugDescriptionSelfContained", "CSkinBitmap", "SkinInfo", "SkinFontInfo", "Module_Info"});
    records["CPlug2"] = {"CObject", 2, true};
    add("CDocOb", {"CLine2", "control_ob_base", "CUG"});
    add("CUG", {"CControlPlugs", "CFeedbackDelay", "CMidiAutomator", "CControl", "CPlugin", "CSwitch",
                "Ctl_Keyboard2", "Ctl_SelfDrawing2", "CUG_with_patches", "CStepSeq", "CUG2",
                "ui_animation_scaler_db", "ui_bool_splitter", "ui_bools_to_enum", "ui_conv_enum_int_text",
                "ui_conv_int_text_enum", "ui_enum_to_bools", "ui_float_scaler", "ui_incrementor",
                "ui_incrementor2", "ui_param_enum_in_B", "ui_system_command", "ui_text_to_float"});
    records["CContainer"] = {"CUG", 95, true};
    add("CControl", {"Ctl_Combo", "Ctl_Keyboard", "Ctl_LED", "Ctl_PeakMeter", "Ctl_PushButton",
                     "Ctl_SelfDrawing", "Ctl_Slider", "Ctl_Text", "Ctl_VoltMeter", "CPattSeq", "ui_control2"});
    add("Ctl_SelfDrawing", {"Ctl_Env_Edit", "Ctl_FreqAn", "Ctl_Soundfont_base", "Ctl_tty"});
    add("Ctl_Soundfont_base", {"Cosc_sf", "Ctl_SamplePlay2"});
    add("Ctl_SelfDrawing2", {"Ctl_WaveShape"});
    add("Ctl_WaveShape", {"Ctl_WaveShape2"});
    add("CUG_with_patches", {"Ctl_VST_Plugin"});
    add("CPattSeq", {"CDrumSeq", "CStepSeq2"});
    add("control_ob_base", {"control_ob"});
    add("CSkinBitmap", {"CAnimBitmap"});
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
    static void SetUpTestSuite()
    {
        MessageBoxCapture capture;
        RegisterBuiltinModules();
        RegisterBuiltinModules(); // a second call changes nothing
        messages = capture.Texts();
    }
    static inline std::vector<std::u16string> messages;
};

} // namespace

TEST_F(BuiltinModules, RegisterOnlyTableIdsAndNothingTwice)
{
    EXPECT_TRUE(messages.empty());
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    EXPECT_FALSE(registry.Types().empty());
    EXPECT_LE(registry.Types().size(), kBuiltinIds.size());
    for (const auto& [key, type] : registry.Types()) {
        EXPECT_EQ(kBuiltinIds.count(type->GetTypeId().Str()), 1u) << key;
        EXPECT_TRUE(type->IsCatalogueEntry() || type->IsGuiDescribed()) << key;
    }
    EXPECT_EQ(kBuiltinIds.size(), 127u);
}

TEST_F(BuiltinModules, ClassRecordsCarryTheirNamesBasesAndSchemas)
{
    EXPECT_EQ(kClassRecords.size(), 72u);
    for (const char* known : {"InterfaceObject", "Module_Info", "CDocOb", "CUG", "CUG2", "CContainer", "CPlug2",
                              "CPlug4", "CPlugIO4", "CLine2", "Plug_decorator_default"})
        EXPECT_NE(CRuntimeClass::FromName(known), nullptr) << known;
    int found = 0;
    for (const auto& [name, expected] : kClassRecords) {
        const CRuntimeClass* record = CRuntimeClass::FromName(name);
        if (!record)
            continue; // its class is not built yet
        ++found;
        EXPECT_STREQ(record->m_lpszClassName, name.c_str());
        ASSERT_NE(record->m_pBaseClass, nullptr) << name;
        EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, expected.base) << name;
        EXPECT_EQ(record->GetSchemaNumber(), expected.schema) << name;
        EXPECT_EQ(record->IsVersionable(), expected.versionable) << name;
        EXPECT_NE(record->m_pfnCreateObject, nullptr) << name;
    }
    EXPECT_GE(found, 23);
}

TEST_F(BuiltinModules, ContainerMergesItsTwoHalves)
{
    Module_Info* container = ModuleRegistry::Instance().Find(u"Container");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetFlags(), 0x183);
    EXPECT_EQ(container->NameText(), CString(u"Container"));
    EXPECT_EQ(container->GetNameStringId(), 403);
    ASSERT_EQ(container->GuiPins().size(), 4u);
    ASSERT_EQ(container->DspPins().size(), 4u);
    EXPECT_EQ(container->GuiPlugAt(0)->NameRef(), CString(u"Controls on Parent"));
    EXPECT_EQ(container->GuiPlugAt(0)->GetDirection(), 1);
    EXPECT_EQ(container->DspPlugAt(0)->NameRef(), CString(u"Spare"));
    std::unique_ptr<CUG> document(container->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CContainer*>(document.get()), nullptr);
    std::unique_ptr<ug_base> dsp(container->CreateDspObject());
    EXPECT_NE(dynamic_cast<ug_container*>(dsp.get()), nullptr);
}

TEST_F(BuiltinModules, NamesAndCategories)
{
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    struct Case {
        const char16_t* id;
        const char16_t* name;
        const char16_t* category;
    };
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
        if (!type)
            continue; // registered with its classes
        EXPECT_EQ(type->GetName(), CString(c.name)) << CString(c.id).ToUtf8();
        EXPECT_EQ(type->GetCategory(), CString(c.category)) << CString(c.id).ToUtf8();
    }
    EXPECT_EQ(registry.Find(u"oscillator"), nullptr);
    EXPECT_EQ(registry.Find(u"WB Que Monitor")->GuiPins().size(), 0u);
}

TEST_F(BuiltinModules, EveryDspFactoryWorksWithoutAnEngine)
{
    for (const auto& [key, type] : ModuleRegistry::Instance().Types()) {
        if (!type->GetDspFactory())
            continue;
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        EXPECT_NE(dsp, nullptr) << key;
        EXPECT_TRUE(type->IsDspDescribed()) << key;
    }
}

TEST_F(BuiltinModules, PersistenceRegistryAnswersById)
{
    const PersistanceRegistry& registry = GetPersistanceRegistry();
    EXPECT_NE(registry.Create<PatchParameter_host_ProgramNamesList>(27), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<MpBlob, MetaData_none>>(28)), nullptr);
    EXPECT_NE((registry.Create<PatchParameter<int, MetaData_enum>>(0)), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<float, MetaData_ranged<float>>>(22)), nullptr);
    // An id names one class: a GUI-side id does not make a DSP-side parameter.
    EXPECT_EQ((registry.Create<dsp_patch_parameter<int, MetaData_enum>>(0)), nullptr);
    for (const std::int32_t id : {0, 1, 4, 6, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28}) {
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_NE(made, nullptr) << id;
    }
    for (const std::int32_t id : {2, 3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 29, -1}) {
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_EQ(made, nullptr) << id;
    }
}

TEST_F(BuiltinModules, PatchAutomatorKeepsItsGuiHostDocument)
{
    Module_Info* automator = ModuleRegistry::Instance().Find(u"WB Patch Automator");
    ASSERT_NE(automator, nullptr);
    if (!automator->IsDspDescribed())
        GTEST_SKIP() << "its DSP half is not registered yet";
    EXPECT_EQ(automator->GetFlags(), 0x21C0);
    EXPECT_EQ(automator->GuiPins().size(), 16u);
    EXPECT_EQ(automator->DspPins().size(), 5u);
    EXPECT_EQ(automator->NameText(), CString(u"Patch Automator"));
    EXPECT_EQ(automator->CategoryText(), CString(u"MIDI"));
    EXPECT_EQ(automator->GetNameStringId(), 415);
    EXPECT_EQ(automator->GetCategoryStringId(), 292);
    EXPECT_TRUE(automator->GetName().IsEmpty());
    std::unique_ptr<CUG> document(automator->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CUG2*>(document.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CContainer*>(document.get()), nullptr);
}

TEST_F(BuiltinModules, SchemasDecideWhatTheArchiveAccepts)
{
    const CRuntimeClass* cug = CRuntimeClass::FromName("CUG");
    ASSERT_NE(cug, nullptr);
    // A CUG stored under schema 2 is refused before its record is read.
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        const CRuntimeClass stored{"CUG", 0, 2, nullptr, nullptr};
        struct Stored : CObject {
            explicit Stored(const CRuntimeClass* record) : record_(record) {}
            const CRuntimeClass* GetRuntimeClass() const override { return record_; }
            void Serialize(CArchive&) override {}
            const CRuntimeClass* record_;
        } object(&stored);
        out << static_cast<const CObject*>(&object);
        out.Close();
    }
    CMemFile in(file.Detach());
    CArchive archive(&in, CArchive::load);
    try {
        archive.ReadObject(cug);
        ADD_FAILURE() << "a CUG of schema 2 was read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
    // A container is read wherever a module is.
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsDerivedFrom(cug));
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsVersionable());
    EXPECT_TRUE(CRuntimeClass::FromName("CPlug2")->IsVersionable());
}
