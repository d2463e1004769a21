/*
 * Exercises the module catalogue: how a ModuleRegistry gathers a module type from separately
 * registered GUI and DSP halves, from a complete Module_Info or from a stored archive. Halves meet
 * under one type id, so the tests register them in both orders and compare the merged Module_Info.
 * The archive tests store records and load them back, which checks how duplicates are handled and
 * who owns pins and entries. The shared document factories live outside the registry, so the
 * fixture swaps in its own for each test and puts the old ones back afterwards.
 */
#include "catalogue/module_registry.h"

#include <gtest/gtest.h>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue_fixtures.h"
#include "engine/ug_base.h"
#include "platform/win/message_box.h"

namespace {

// Distinct factories whose addresses tell which registration set them; none
// is called.
CUG* ContainerDocument(Module_Info*) { return nullptr; }
// The fixture installs this and GenericDocument as the shared factories, while ContainerDocument
// reaches a type only through the kContainerDsp record. The address found in an entry therefore
// tells which path set it.
CUG* GuiHostDocument(Module_Info*) { return nullptr; }
CUG* GenericDocument(Module_Info*) { return nullptr; }
ug_base* ContainerDsp() { return nullptr; }
ug_base* AutomatorDsp() { return nullptr; }
CVisualOb* ContainerGui(Module_Info*) { return nullptr; }
CVisualOb* AutomatorGui(Module_Info*) { return nullptr; }

// The id must equal the one in kContainerGui.info, because the id is what joins the two halves.
// 403 and 0 are the name and category string ids the merged entry must report.
const StaticModuleRecord kContainerDsp{
    0, "Container", 403, 0, ContainerDocument, ContainerDsp, 0x103, kContainerDspPins.pins, kContainerDspPins.count};
// This record layout has no place for a document factory, so an entry built from it alone gets the
// shared generic one.
const StaticModuleRecordNoGui kAutomatorDsp{
    "WB Patch Automator", 415, 292, AutomatorDsp, 0x40, kPatchAutomatorDspPins.pins, kPatchAutomatorDspPins.count};

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// registry.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        // The current factories must be read before SetSharedDocumentFactories replaces them, or
        // TearDown would have nothing to restore.
        savedGeneric_ = Module_Info::GenericDocumentFactory();
        savedGuiHost_ = Module_Info::GuiHostDocumentFactory();
        Module_Info::SetSharedDocumentFactories(GenericDocument, GuiHostDocument);
        // An archive creates the objects it loads through their runtime classes, so both classes
        // the archive tests read are registered first.
        CRuntimeClass::Register(RUNTIME_CLASS(InterfaceObject));
        CRuntimeClass::Register(RUNTIME_CLASS(Module_Info));
    }
    // Runs even after a fatal assertion has ended the test body, so a failed test does not leave
    // its factories to later ones.
    void TearDown() override { Module_Info::SetSharedDocumentFactories(savedGeneric_, savedGuiHost_); }

    void RegisterContainerGui() { registry.RegisterGuiModule(kContainerGui.info, kContainerGui.pins, ContainerGui); }
    void RegisterAutomatorGui() {
        registry.RegisterGuiModule(kPatchAutomatorGui.info, kPatchAutomatorGui.pins, AutomatorGui);
    }

    ModuleRegistry registry;
    MessageBoxCapture boxes;

private:
    DocumentFactory savedGeneric_ = nullptr;
    DocumentFactory savedGuiHost_ = nullptr;
};

} // namespace

TEST_F(Catalogue, ContainerHalvesMergeInEitherOrder) {
    // Pairs an order with the factory it must leave: with the GUI half first, the DSP record comes
    // last and sets ContainerDocument; otherwise the GUI half comes last and sets the shared
    // GuiHostDocument.
    struct Case {
        bool guiFirst;
        DocumentFactory document;
    };
    // The later registration's document factory wins.
    for (const Case c : {Case{true, ContainerDocument}, Case{false, GuiHostDocument}}) {
        // Each pass needs its own registry, since the fixture's would still hold the entry merged
        // in the pass before.
        ModuleRegistry local;
        if (c.guiFirst) {
            local.RegisterGuiModule(kContainerGui.info, kContainerGui.pins, ContainerGui);
            local.RegisterStaticDspModule(&kContainerDsp);
        } else {
            local.RegisterStaticDspModule(&kContainerDsp);
            local.RegisterGuiModule(kContainerGui.info, kContainerGui.pins, ContainerGui);
        }
        ASSERT_EQ(local.Types().size(), 1u);
        const Module_Info* type = local.Find(u"Container");
        ASSERT_NE(type, nullptr);
        // The flags of the halves are combined: 0x103 from the DSP record and 0x80 from the GUI
        // half give 0x183 in either order.
        EXPECT_EQ(type->GetFlags(), 0x183);
        EXPECT_EQ(type->GetDocumentFactory(), c.document);
        EXPECT_EQ(type->GetDspFactory(), ContainerDsp);
        EXPECT_EQ(type->GetGuiFactory(), ContainerGui);
        EXPECT_EQ(type->NameText(), CString(u"Container"));
        EXPECT_EQ(type->GetNameStringId(), 403);
        EXPECT_EQ(type->GetCategoryStringId(), 0);
        ASSERT_EQ(type->GuiPins().size(), 4u);
        ASSERT_EQ(type->DspPins().size(), 4u);
        // Index 0 names a different pin in each map, so GUI and DSP pins must keep separate
        // numbering.
        EXPECT_EQ(type->GuiPlugAt(0)->NameRef(), CString(u"Controls on Parent"));
        EXPECT_EQ(type->GuiPlugAt(0)->GetDirection(), 1);
        EXPECT_EQ(type->GuiPlugAt(0)->Flags(), IO_GUI_PIN | IO_HIDE_WITH_SPARE_OPTION | IO_MINIMISED);
        EXPECT_EQ(type->DspPlugAt(0)->NameRef(), CString(u"Spare"));
        EXPECT_EQ(type->DspPlugAt(0)->Flags(),
                  IO_NON_LINEAR | IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO |
                      IO_IO_PLUG); // an audio input gains IO_NON_LINEAR
        EXPECT_TRUE(type->IsGuiDescribed());
        EXPECT_TRUE(type->IsDspDescribed());
        EXPECT_TRUE(type->IsCatalogueEntry());
        EXPECT_TRUE(type->Parameters().empty());
    }
}

TEST_F(Catalogue, PatchAutomatorHalvesMergeInEitherOrder) {
    // Unlike Container, both orders end with the same document factory. With the DSP half first,
    // the generic factory is filled in and then replaced by the GUI half; with the GUI half first,
    // the DSP half finds a factory in place and keeps it.
    for (const bool guiFirst : {true, false}) {
        ModuleRegistry local;
        if (guiFirst) {
            local.RegisterGuiModule(kPatchAutomatorGui.info, kPatchAutomatorGui.pins, AutomatorGui);
            local.RegisterStaticModuleNoGui(&kAutomatorDsp);
        } else {
            local.RegisterStaticModuleNoGui(&kAutomatorDsp);
            local.RegisterGuiModule(kPatchAutomatorGui.info, kPatchAutomatorGui.pins, AutomatorGui);
        }
        const Module_Info* type = local.Find(u"WB Patch Automator");
        ASSERT_NE(type, nullptr);
        // The DSP record supplies only 0x40; the remaining 0x2180 has to be there after either
        // order.
        EXPECT_EQ(type->GetFlags(), 0x21C0);
        // Form D fills only a missing document factory; form B always sets its own.
        EXPECT_EQ(type->GetDocumentFactory(), GuiHostDocument);
        EXPECT_EQ(type->GetDspFactory(), AutomatorDsp);
        EXPECT_EQ(type->GuiPins().size(), 16u);
        EXPECT_EQ(type->DspPins().size(), 5u);
        EXPECT_EQ(type->NameText(), CString(u"Patch Automator"));
        EXPECT_EQ(type->CategoryText(), CString(u"MIDI"));
        // The ids take precedence over the texts; this library's table has neither.
        EXPECT_EQ(type->GetNameStringId(), 415);
        EXPECT_EQ(type->GetCategoryStringId(), 292);
        EXPECT_TRUE(type->GetName().IsEmpty());
        EXPECT_TRUE(type->GetCategory().IsEmpty());
        EXPECT_EQ(type->GuiPlugAt(13)->ParameterField(), 7);
    }
}

TEST_F(Catalogue, FormDDescribesParametersOnlyForFlag10000) {
    // Only Value, with IO_PARAMETER_BOUND, is tied to a parameter here. IO_PATCH_PARAMETER alone
    // leaves Bound at parameter id -1, and Gui has neither flag.
    static const StaticPinRecord pins[] = {
        {u"Bound", 0, 6, u"1.5", nullptr, IO_IGNORE_PROGRAM_CHANGE | IO_PATCH_PARAMETER, nullptr},
        {u"Value", 1, 6, u"2", nullptr, IO_AUTO_RENAME | IO_PARAMETER_BOUND | IO_POLYPHONIC, nullptr},
        {u"Gui", 0, 6, nullptr, nullptr, IO_GUI_PIN, nullptr},
    };
    // The category id 7 beside a name id of -1 shows that the category is skipped too, since the
    // entry must still report 0.
    static const StaticModuleRecordNoGui record{"D Type", -1, 7, nullptr, 0, pins, 3};
    registry.RegisterStaticModuleNoGui(&record);
    const Module_Info* type = registry.Find(u"D Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetDocumentFactory(), GenericDocument);
    EXPECT_EQ(type->GetNameStringId(), 0); // a negative name id leaves both ids
    EXPECT_EQ(type->GetCategoryStringId(), 0);
    EXPECT_EQ(type->FindDspPlug(0)->ParameterId(), -1);
    EXPECT_EQ(type->FindDspPlug(1)->ParameterId(), 0);
    // A GUI pin that arrives through a DSP table gains IO_DSP_LISTED_GUI_PIN on top of the flags
    // in its record.
    EXPECT_EQ(type->FindDspPlug(2)->Flags(), IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    ASSERT_EQ(type->Parameters().size(), 1u);
    const ModuleParameterInfo* parameter = type->FindParameter(0);
    EXPECT_EQ(parameter->name, CString(u"Value"));
    EXPECT_EQ(parameter->flags, 0x1400000);
    EXPECT_EQ(parameter->datatype, 6);
    EXPECT_EQ(parameter->defaultText, CString(u"2"));
    EXPECT_EQ(parameter->automation, -1);
}

TEST_F(Catalogue, FormCDescribesParametersForBoundValuePins) {
    // Name and Value both carry IO_PARAMETER_BOUND, but Name addresses one field of the parameter
    // through its last text, which yields field 1. The single parameter must end up described by
    // Value, which has no field text.
    static const StaticPinRecord pins[] = {
        {u"Name", 1, 1, nullptr, nullptr, IO_GUI_PIN | IO_PARAMETER_BOUND, u"{FT_SHORT_NAME}"},
        {u"Value", 1, 0, u"3", u"a,b", IO_IGNORE_PROGRAM_CHANGE | IO_GUI_PIN | IO_PARAMETER_BOUND | IO_POLYPHONIC_GATE,
         nullptr},
        {u"List Out", 0, 0, nullptr, nullptr, IO_GUI_PIN, nullptr},
    };
    static const StaticModuleRecord record{0, "C Type", 196, 32829, GenericDocument, nullptr, 0x100, pins, 3};
    registry.RegisterStaticDspModule(&record);
    const Module_Info* type = registry.Find(u"C Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->FindDspPlug(0)->ParameterId(), 0);
    EXPECT_EQ(type->FindDspPlug(0)->ParameterField(), 1);
    ASSERT_EQ(type->Parameters().size(), 1u);
    const ModuleParameterInfo* parameter = type->ParameterAt(0);
    EXPECT_EQ(parameter->name, CString(u"Value"));
    EXPECT_EQ(parameter->flags, 0x1800002);
    // The u"a,b" metadata of the Value pin stays with the pin and is not copied to the parameter.
    EXPECT_TRUE(parameter->metadata.IsEmpty());
    EXPECT_EQ(type->ParameterAt(1), nullptr);
}

TEST_F(Catalogue, CompleteTypeRegisteredTwiceIsReportedAndDropped) {
    RegisterContainerGui();
    // An entry made by FindOrCreate has no description yet, but its id counts as taken: a complete
    // type with that id is refused, not merged into it.
    Module_Info* placeholder = registry.FindOrCreate("Placeholder");
    Module_Info* first = registry.Find(u"Container");

    // The result is true for a dropped duplicate as well as for an added type, so only the message
    // box tells them apart. The new objects are handed over and not deleted here, whatever the
    // outcome.
    EXPECT_TRUE(registry.RegisterModule(new Module_Info(CString(u"Container"))));
    EXPECT_TRUE(registry.RegisterModule(new Module_Info(CString(u"Placeholder"))));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"RegisterModule Error. Module found twice. Container",
                                                          u"RegisterModule Error. Module found twice. Placeholder"}));
    EXPECT_EQ(registry.Find(u"Container"), first);
    EXPECT_EQ(registry.Find(u"Placeholder"), placeholder);

    // An empty id is refused with false and without a message box, so both counts stay at 2.
    EXPECT_FALSE(registry.RegisterModule(new Module_Info(CString())));
    EXPECT_EQ(registry.Types().size(), 2u);
    EXPECT_EQ(boxes.Texts().size(), 2u);

    EXPECT_TRUE(registry.RegisterModule(new Module_Info(CString(u"Fresh"))));
    EXPECT_NE(registry.Find(u"Fresh"), nullptr);
}

TEST_F(Catalogue, IdsMatchExactly) {
    registry.FindOrCreate("Oscillator");
    EXPECT_NE(registry.Find(u"Oscillator"), nullptr);
    EXPECT_EQ(registry.Find(u"oscillator"), nullptr);
    EXPECT_EQ(registry.Find(u"Oscillator "), nullptr);
    EXPECT_TRUE(registry.IsRegistered("Oscillator"));
    EXPECT_FALSE(registry.IsRegistered("OSCILLATOR"));
    EXPECT_EQ(registry.CreateDocumentObject(u"Unknown"), nullptr);
    // Ids compare in their Windows-1252 form.
    registry.FindOrCreate("Caf\xE9");
    // Byte 0xE9 in Windows-1252 and U+00E9 are the same letter, so the narrow and the wide
    // spelling must reach one entry.
    EXPECT_NE(registry.Find(u"Caf\u00E9"), nullptr);
}

TEST_F(Catalogue, NamesComeFromTheStringTableOrTheStoredTexts) {
    registry.RegisterGuiModule(kImage2Gui.info, kImage2Gui.pins, nullptr);
    registry.RegisterGuiModule(kPanelGroup2Gui.info, kPanelGroup2Gui.pins, nullptr);
    const Module_Info* image = registry.Find(u"Image2");
    EXPECT_EQ(image->GetName(), CString(u"Image2"));
    EXPECT_EQ(image->GetCategory(), CString(u"Sub-Controls"));
    EXPECT_EQ(registry.Find(u"Panel Group2")->GetName(), CString(u"Panel Group2"));
    EXPECT_EQ(registry.Find(u"Panel Group2")->GetCategory(), CString(u"Controls"));
    EXPECT_EQ(registry.Find(u"Panel Group2")->GetFlags(), 0x80);

    static const StaticModuleRecord oscillator{0, "Osc", 32819, 32820, nullptr, nullptr, 0, nullptr, 0};
    static const StaticModuleRecord adsr{0, "Env", 402, 144, nullptr, nullptr, 0, nullptr, 0};
    registry.RegisterStaticDspModule(&oscillator);
    registry.RegisterStaticDspModule(&adsr);
    // Ids 32819 and 32820 are found in the string table, so these texts come from there and not
    // from the type id.
    EXPECT_EQ(registry.Find(u"Osc")->GetName(), CString(u"Oscillator"));
    EXPECT_EQ(registry.Find(u"Osc")->GetCategory(), CString(u"Waveform"));
    // Id 402 has no text in the table; the name is then empty and does not fall back to the type
    // id.
    EXPECT_TRUE(registry.Find(u"Env")->GetName().IsEmpty());
}

TEST_F(Catalogue, GuiTypeWithoutPins) {
    registry.RegisterGuiModule(kQueMonitorGui.info, kQueMonitorGui.pins, nullptr);
    const Module_Info* type = registry.Find(u"WB Que Monitor");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->GuiPins().empty());
    EXPECT_TRUE(type->DspPins().empty());
    // Whether a type is described is tracked apart from its pin maps, so empty maps do not make it
    // undescribed.
    EXPECT_TRUE(type->IsDescribed());
    EXPECT_EQ(type->CategoryText(), CString(u"Special"));
}

TEST_F(Catalogue, ClearDescriptionsEmptiesTheMapsAndTheyFillAgain) {
    static const StaticPinRecord pins[] = {{u"A", 1, 6, u"1", nullptr, IO_PARAMETER_BOUND, nullptr}};
    static const StaticModuleRecordNoGui record{"T", 0, 0, nullptr, 0, pins, 1};
    RegisterContainerGui();
    // This returns the entry the GUI registration made, so the GUI map is filled before the clear.
    // The record's own id, T, does not have to match the entry it is applied to.
    Module_Info* type = registry.FindOrCreate("Container");
    type->DescribeFromTableNoGui(record);
    EXPECT_FALSE(type->Parameters().empty());
    type->ClearDescriptions();
    EXPECT_TRUE(type->GuiPins().empty());
    EXPECT_TRUE(type->DspPins().empty());
    EXPECT_TRUE(type->Parameters().empty());
    // If clearing left the type marked as already described, this second call could be skipped and
    // the maps would stay empty.
    type->DescribeFromTableNoGui(record);
    EXPECT_EQ(type->DspPins().size(), 1u);
    EXPECT_EQ(type->Parameters().size(), 1u);
}

TEST_F(Catalogue, FileTypeTable) {
    registry.InitFileTypes(u"/plugins/");
    // Row order matters: the extension * appears twice, first as the default row and last as
    // Embeddable Files, so only the position tells the two apart.
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"*", u"default"},           {u"wav", u"Wave Files"},  {u"wb1", u"Wirebloom Files"}, {u"mid", u"MIDI Files"},
        {u"sf2", u"SoundFont Files"}, {u"dll", u"Plugin"},      {u"fxb", u"VST Bank"},        {u"fxp", u"VST Inst"},
        {u"bmp", u"Image Files"},     {u"png", u"Image Files"}, {u"*", u"Embeddable Files"},
    };
    ASSERT_EQ(registry.FileTypes().size(), expected.size());
    // The first row's folder serves as the reference: the test requires one shared, non-empty
    // folder without fixing its text.
    const CString folder = registry.FileTypes()[0].folder;
    EXPECT_FALSE(folder.IsEmpty());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(registry.FileTypes()[i].extension.Str(), expected[i].first);
        EXPECT_EQ(registry.FileTypes()[i].description.Str(), expected[i].second);
        EXPECT_EQ(registry.FileTypes()[i].folder, folder);
    }

    // Lookup ignores case, so WAV finds the wav row and the table stays at 11 rows.
    EXPECT_EQ(registry.FileTypeForExtension(u"WAV").description, CString(u"Wave Files"));
    EXPECT_EQ(registry.FileTypes().size(), 11u);
    // An unknown extension appends a row, here the twelfth, with a description built from the
    // extension and the shared folder. The returned reference is read before the next lookups,
    // since a lookup can grow the table.
    const FileTypeRow& added = registry.FileTypeForExtension(u"xyz");
    EXPECT_EQ(added.extension, CString(u"xyz"));
    EXPECT_EQ(added.description, CString(u"xyz Files"));
    EXPECT_EQ(added.folder, folder);
    EXPECT_EQ(registry.FileTypes().size(), 12u);
    registry.FileTypeForExtension(u"xyz");
    registry.FileTypeForExtension(u"XYZ");
    EXPECT_EQ(registry.FileTypes().size(), 12u);
}

TEST_F(Catalogue, ModuleInfoReadFromAnArchive) {
    const PinFields out = Pin(1, u"Out", 5, 0);
    // The fourth argument is the pin index. In is stored first but has index 1, and Duplicate
    // claims index 1 too, so loading must place pins by index and keep the first claimant.
    PinFields in = Pin(0, u"In", 6, 1, IO_PATCH_PARAMETER, 3);
    in.defaultText = u"0";
    const PinFields lateDuplicate = Pin(0, u"Duplicate", 6, 1);
    const PinFields gui = Pin(0, u"Gui", 4, 0, IO_GUI_PIN);
    const FixtureRecord outPin = PinRecord(out);
    const FixtureRecord inPin = PinRecord(in);
    const FixtureRecord duplicatePin = PinRecord(lateDuplicate);
    const FixtureRecord guiPin = PinRecord(gui);
    ModuleInfoFields fields;
    fields.typeId = u"Stored Type";
    fields.nameStringId = 32819;
    fields.categoryStringId = 32820;
    fields.flags = 0x1100;
    fields.dspPins = {&inPin, &outPin, &duplicatePin};
    fields.guiPins = {&guiPin};
    // Two entries use id 3. The first, with datatype 6, must win over the second, with datatype 1,
    // which leaves two parameters.
    fields.parameters = {{3, 6, 0x1000000}, {3, 1, 0}, {0, 4, 2}};
    const FixtureRecord info = ModuleInfoRecord(fields);

    // The dropped pin is referred to again after the entry: it must still be there.
    LoadArchive archive(StoreArchive([&](CArchive& ar) { ar << &info << &duplicatePin; }));
    Module_Info* type = nullptr;
    archive.ar >> type;
    InterfaceObject* again = nullptr;
    archive.ar >> again;
    ASSERT_NE(type, nullptr);
    std::unique_ptr<Module_Info> owned(type);

    EXPECT_EQ(type->GetTypeId(), CString(u"Stored Type"));
    EXPECT_EQ(type->GetName(), CString(u"Oscillator"));
    EXPECT_EQ(type->GetCategory(), CString(u"Waveform"));
    EXPECT_EQ(type->GetFlags(), 0x1100);
    // Read straight from the archive and not through a registry, the entry stays outside the
    // catalogue and has no document factory, so it cannot create a document object.
    EXPECT_FALSE(type->IsCatalogueEntry());
    EXPECT_EQ(type->GetDocumentFactory(), nullptr);
    EXPECT_EQ(type->CreateDocumentObject(), nullptr);
    ASSERT_EQ(type->DspPins().size(), 2u);
    EXPECT_EQ(type->FindDspPlug(0)->NameRef(), CString(u"Out"));
    EXPECT_EQ(type->FindDspPlug(1)->NameRef(), CString(u"In"));
    EXPECT_EQ(type->FindDspPlug(1)->ParameterId(), 3);
    ASSERT_EQ(type->GuiPins().size(), 1u);
    EXPECT_EQ(type->FindGuiPlug(0)->NameRef(), CString(u"Gui"));
    ASSERT_EQ(type->Parameters().size(), 2u);
    EXPECT_EQ(type->FindParameter(3)->datatype, 6);
    EXPECT_EQ(type->FindParameter(3)->flags, 0x1000000);
    EXPECT_EQ(type->FindParameter(0)->flags, 2);
    EXPECT_EQ(type->FindParameter(0)->automation, -1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->NameRef(), CString(u"Duplicate"));
}

TEST_F(Catalogue, ModuleListMergesWithoutDuplicatesOrDanglingEntries) {
    RegisterContainerGui();
    Module_Info* builtin = registry.Find(u"Container");
    // Both stored types refer to this one pin record, so deleting the duplicate type must not take
    // the surviving type's pin with it.
    const FixtureRecord pin = PinRecord(Pin(1, u"Out", 5, 0));
    ModuleInfoFields fresh{u"Project Type", 0, 0, 0x100, {&pin}, {}, {}};
    ModuleInfoFields clash{u"Container", 0, 0, 0x100, {&pin}, {}, {}};
    const FixtureRecord freshRecord = ModuleInfoRecord(fresh);
    const FixtureRecord clashRecord = ModuleInfoRecord(clash);
    // Each object appears twice: as a new object, then as a back reference.
    LoadArchive archive(StoreArchive([&](CArchive& ar) {
        // The null object marks the end of the list for LoadModuleList.
        ar << &freshRecord << &clashRecord << &freshRecord << &clashRecord << static_cast<CObject*>(nullptr);
    }));
    registry.LoadModuleList(archive.ar);

    Module_Info* added = registry.Find(u"Project Type");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsCatalogueEntry());
    EXPECT_EQ(registry.Find(u"Container"), builtin);
    // The clashing type is met twice but set aside once. It must stay alive during the load,
    // because the archive refers back to it after it has been rejected.
    ASSERT_EQ(registry.ArchiveDuplicates().size(), 1u);
    EXPECT_EQ(registry.ArchiveDuplicates()[0]->GetTypeId(), CString(u"Container"));
    EXPECT_FALSE(registry.ArchiveDuplicates()[0]->IsCatalogueEntry());

    registry.DeleteArchiveDuplicates();
    EXPECT_TRUE(registry.ArchiveDuplicates().empty());
    EXPECT_EQ(registry.Types().size(), 2u);
    // Both surviving entries are intact (the sanitizer checks the reads).
    EXPECT_EQ(registry.Find(u"Project Type")->DspPins().size(), 1u);
    EXPECT_EQ(registry.Find(u"Container")->GuiPins().size(), 4u);
    // Unlike RegisterModule, loading a list sets clashes aside without a message box.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(Catalogue, KeptDuplicateOutlivesDeleteArchiveDuplicates) {
    RegisterContainerGui();
    ModuleInfoFields clash{u"Container", 0, 0, 0, {}, {}, {}};
    const FixtureRecord clashRecord = ModuleInfoRecord(clash);
    LoadArchive archive(StoreArchive([&](CArchive& ar) { ar << &clashRecord << static_cast<CObject*>(nullptr); }));
    registry.LoadModuleList(archive.ar);
    ASSERT_EQ(registry.ArchiveDuplicates().size(), 1u);
    Module_Info* duplicate = registry.ArchiveDuplicates()[0].get();
    // Keeping takes the duplicate off the list, so it works once: the second call no longer finds
    // it and returns false.
    EXPECT_TRUE(registry.KeepArchiveDuplicate(duplicate));
    EXPECT_FALSE(registry.KeepArchiveDuplicate(duplicate));
    registry.DeleteArchiveDuplicates();
    // This read would touch freed memory if the kept duplicate had still been deleted with the
    // list.
    EXPECT_EQ(duplicate->GetTypeId(), CString(u"Container"));
}

TEST_F(Catalogue, StoredPinListedTwiceHasOneOwner) {
    const FixtureRecord pin = PinRecord(Pin(1, u"Out", 5, 0));
    // The same stored description twice in one list, in the other list, and in
    // a second type.
    ModuleInfoFields first{u"First", 0, 0, 0, {&pin, &pin}, {&pin}, {}};
    ModuleInfoFields second{u"Second", 0, 0, 0, {&pin}, {}, {}};
    const FixtureRecord firstRecord = ModuleInfoRecord(first);
    const FixtureRecord secondRecord = ModuleInfoRecord(second);
    LoadArchive archive(StoreArchive([&](CArchive& ar) { ar << &firstRecord << &secondRecord; }));
    Module_Info* a = nullptr;
    Module_Info* b = nullptr;
    archive.ar >> a >> b;
    std::unique_ptr<Module_Info> ownedA(a), ownedB(b);
    ASSERT_EQ(a->DspPins().size(), 1u);
    ASSERT_EQ(a->GuiPins().size(), 1u);
    ASSERT_EQ(b->DspPins().size(), 1u);
    // The archive shares one stored description by reference, but each map deletes its own pins,
    // so each needs a separate object with the same content.
    EXPECT_NE(a->FindDspPlug(0), a->FindGuiPlug(0));
    EXPECT_NE(a->FindDspPlug(0), b->FindDspPlug(0));
    EXPECT_EQ(b->FindDspPlug(0)->NameRef(), CString(u"Out"));
    // Deleting both entries frees each description once (checked by the sanitizer).
}

namespace {

// A DSP class whose pin list exercises the description step of form A.
class ListingModule : public ug_base {
public:
    static inline int alive = 0;
    ListingModule() { ++alive; }
    ~ListingModule() override { --alive; }
    ug_base* Create() override { return new ListingModule; }
    // The list receives objects made with new that its holder must delete. They hold addresses of
    // this module's members, which are valid only while the module lives.
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&in_, PinValueType::SampleBlockPointer, u"In", 0, 5, u"0", u"", 0));
        list.push_back(new InterfaceObject(&gain_, PinValueType::Float, u"Gain", 0, 6, u"0.5", u"10,0,10,0",
                                           IO_IGNORE_PROGRAM_CHANGE | IO_KEEPS_VALUE | IO_PATCH_PARAMETER));
        list.push_back(new InterfaceObject(&gain_, PinValueType::Float, u"Gui In", 0, 6, u"", u"",
                                           IO_GUI_PIN | IO_PATCH_PARAMETER));
        list.push_back(
            new InterfaceObject(&gain_, PinValueType::Float, u"Name", 1, 1, u"", u"", IO_GUI_PIN | IO_PATCH_PARAMETER));
        list.push_back(new InterfaceObject(&gain_, PinValueType::Float, u"Out", 1, 5, u"", u"", 0));
    }

private:
    USampBlock* in_ = nullptr;
    float gain_ = 0;
};

ug_base* MakeListingModule() { return new ListingModule; }

} // namespace

TEST_F(Catalogue, CompleteTypeLearnsItsPinsFromOneDspObject) {
    auto* type = new Module_Info("Listing", 402, 144, nullptr, &MakeListingModule, 0x100);
    // Constructing the Module_Info only stores the factory; no DSP object is made before
    // registration asks for the pins.
    EXPECT_EQ(ListingModule::alive, 0);
    ASSERT_TRUE(registry.RegisterModule(type));
    // After registration the flags hold 0x1000 besides the 0x100 passed in, and the null document
    // factory has been replaced by the shared generic one.
    EXPECT_EQ(type->GetFlags(), 0x1100);
    EXPECT_EQ(type->GetDocumentFactory(), GenericDocument);
    EXPECT_TRUE(type->IsDspDescribed());
    EXPECT_TRUE(type->IsCatalogueEntry());
    ASSERT_EQ(type->DspPins().size(), 5u);
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(type->DspPlugAt(i)->PlugIndex(), i);
        // The DSP object that listed the pins does not outlive the description step, so the kept
        // descriptions must not point into it.
        EXPECT_EQ(type->DspPlugAt(i)->GetStorage(), nullptr);
    }
    EXPECT_EQ(type->FindDspPlug(0)->Flags(), IO_NON_LINEAR);
    EXPECT_EQ(type->FindDspPlug(2)->Flags(), IO_GUI_PIN | IO_PATCH_PARAMETER | IO_DSP_LISTED_GUI_PIN);
    EXPECT_EQ(type->FindDspPlug(2)->ParameterId(), 0);
    // One parameter: the bound value pin; a GUI input bound to a parameter
    // describes none.
    ASSERT_EQ(type->Parameters().size(), 1u);
    // Gain describes parameter 0 first, with datatype 6; Name then overwrites it with datatype 1,
    // which is why the last values are expected.
    const ModuleParameterInfo* parameter = type->FindParameter(0);
    EXPECT_EQ(parameter->name, CString(u"Name")); // the later pin with id 0 fills the same description
    EXPECT_EQ(parameter->flags, 0x1000000);
    EXPECT_EQ(parameter->datatype, 1);

    // Without a DSP factory there is no object to list pins, yet the type must still count as
    // described, with an empty map.
    auto* silent = new Module_Info("No Pins", 0, 0, nullptr, nullptr, 0);
    registry.RegisterModule(silent);
    EXPECT_TRUE(silent->IsDspDescribed());
    EXPECT_TRUE(silent->DspPins().empty());
    EXPECT_EQ(silent->CreateDspObject(), nullptr);

    // The caller owns the object that CreateDspObject returns and has to delete it.
    ug_base* made = type->CreateDspObject();
    EXPECT_NE(dynamic_cast<ListingModule*>(made), nullptr);
    delete made;
}
