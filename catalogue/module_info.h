// Module_Info: one module type of the catalogue - its type id, display texts,
// flag word, the factories of its document, DSP and GUI objects, its pin
// descriptions on the GUI side and on the DSP side, and its parameter
// descriptions. The registry (catalogue/module_registry.h) owns the entries.
//
// Built on the thread that loads the library and changed afterwards only on the
// GUI thread; the audio thread never touches it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_records.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class CArchive;

// The description of one patch parameter of a module type; patch managers
// create their parameters from it.
struct ModuleParameterInfo {
    std::int32_t id = 0;
    std::int32_t flags = 0x1000000; // persistent
    std::int32_t automation = -1;   // none
    CString name;
    CString defaultText;
    CString metadata;
    std::int32_t datatype = 0; // PinDatatype
};

class Module_Info : public CObject {
    DECLARE_SERIAL(Module_Info)
public:
    using PinMap = std::map<std::int32_t, std::unique_ptr<InterfaceObject>>;
    using ParameterMap = std::map<std::int32_t, std::unique_ptr<ModuleParameterInfo>>;

    // The archive's creation function: an empty entry, not a catalogue entry.
    Module_Info();
    // A placeholder made by ModuleRegistry::FindOrCreate; the registrations fill it.
    explicit Module_Info(const CString& typeId);
    // A complete built-in type (registration form A). The flags gain 0x1000; a
    // null document factory selects the generic one; one DSP object is made
    // and asked for its pins.
    Module_Info(const char* typeId, std::int32_t nameStringId, std::int32_t categoryStringId,
                DocumentFactory documentFactory, DspFactory dspFactory, std::int32_t flags);
    Module_Info(const Module_Info&) = delete;
    Module_Info& operator=(const Module_Info&) = delete;
    ~Module_Info() override;

    // Reads the record the editor wrote. A pin or parameter whose index or id
    // is already in its map is dropped; the first stays.
    void Serialize(CArchive& ar) override;
    virtual CString GetTypeId() const { return typeId_; }
    virtual CVisualOb* CreateGuiObject();
    virtual ug_base* CreateDspObject();
    virtual CUG* CreateDocumentObject();
    // The string resource of the id when it is not 0 (empty when the table
    // lacks it), else the stored text.
    virtual CString GetCategory() const;
    virtual CString GetName() const;
    // The module plug-in file of the type; empty for built-in types.
    virtual CString GetPluginFile() const { return CString(); }
    // 0 built-in, 1 older module SDK, 2 newer module SDK.
    virtual std::int32_t GetPluginKind() const { return 0; }

    bool IsDescribed() const { return guiDescribed_ || dspDescribed_; }
    bool IsGuiDescribed() const { return guiDescribed_; }
    bool IsDspDescribed() const { return dspDescribed_; }
    bool HasNoGraphics() const { return (flags_ & 0x2000) != 0; }
    std::int32_t GetFlags() const { return flags_; }
    std::int32_t GetNameStringId() const { return nameStringId_; }
    std::int32_t GetCategoryStringId() const { return categoryStringId_; }
    const CString& NameText() const { return nameText_; }
    const CString& CategoryText() const { return categoryText_; }
    CString GetHelpUrl() const { return helpUrl_; }
    DocumentFactory GetDocumentFactory() const { return documentFactory_; }
    DspFactory GetDspFactory() const { return dspFactory_; }
    GuiFactory GetGuiFactory() const { return guiFactory_; }

    InterfaceObject* FindDspPlug(std::int32_t plugIndex) const;
    InterfaceObject* FindGuiPlug(std::int32_t plugIndex) const;
    // The n-th description in plug-index order, or null past the end.
    InterfaceObject* DspPlugAt(std::int32_t n) const;
    InterfaceObject* GuiPlugAt(std::int32_t n) const;
    const PinMap& DspPins() const { return dspPins_; }
    const PinMap& GuiPins() const { return guiPins_; }

    ModuleParameterInfo* FindParameter(std::int32_t id) const;
    ModuleParameterInfo* ParameterAt(std::int32_t n) const;
    ModuleParameterInfo* FindOrCreateParameter(std::int32_t id);
    const ParameterMap& Parameters() const { return parameters_; }
    // Takes the parameter's name, flags (masked with 0xE20002, then persistent),
    // datatype and default text from a parameter-bound pin.
    void AddParameterFromPlug(const InterfaceObject& pin);

    // Asks a DSP object for its pins, keeps them in the DSP pin map and deletes
    // the object. Nothing happens for a null object.
    void DescribeDspPlugs(ug_base* dspObject);
    // Registration form B: the GUI side from an info record and a pin callback.
    void DescribeGuiFromCallbacks(const GuiModuleInfoRecord& info, GuiPinCallback pins, GuiFactory guiFactory);
    // Registration form C: the DSP side (or a GUI-side type) from a static table.
    void DescribeFromTable(const StaticModuleRecord& record);
    // Registration form D: a DSP side that keeps the document factory it has.
    void DescribeFromTableNoGui(const StaticModuleRecordNoGui& record);
    // Deletes every pin and parameter description.
    void ClearDescriptions();

    bool IsUsed() const { return used_; }
    void SetUsed(bool used) { used_ = used; }
    // The entry is the one the registry holds for its id.
    bool IsCatalogueEntry() const { return catalogueEntry_; }
    void SetCatalogueEntry(bool on) { catalogueEntry_ = on; }

    // The two shared document factories: a plain CUG, and a CUG2 that hosts a
    // GUI object. The document model installs them before the built-in types
    // register; until then entries have no document factory.
    static void SetSharedDocumentFactories(DocumentFactory generic, DocumentFactory guiHost);
    static DocumentFactory GenericDocumentFactory();
    static DocumentFactory GuiHostDocumentFactory();

protected:
    void SetTypeId(const CString& typeId) { typeId_ = typeId; }
    void SetNameText(const CString& text) { nameText_ = text; }
    void SetCategoryText(const CString& text) { categoryText_ = text; }
    void SetHelpUrl(const CString& text) { helpUrl_ = text; }
    void SetFlags(std::int32_t flags) { flags_ = flags; }
    void SetDocumentFactory(DocumentFactory factory) { documentFactory_ = factory; }
    void SetDspFactory(DspFactory factory) { dspFactory_ = factory; }
    void SetGuiFactory(GuiFactory factory) { guiFactory_ = factory; }
    // The two described marks; the newer module SDK's types keep in them
    // whether the type has a GUI part and a DSP part.
    void SetGuiDescribed(bool on) { guiDescribed_ = on; }
    void SetDspDescribed(bool on) { dspDescribed_ = on; }
    // Keeps a pin under its index in the GUI or the DSP pin map; false (the
    // pin is deleted) when the index is taken.
    bool AddPin(bool guiSide, std::unique_ptr<InterfaceObject> pin) {
        return InsertPin(guiSide ? guiPins_ : dspPins_, std::move(pin));
    }

private:
    // Keeps a pin under its index unless the index is taken (the first stays).
    static bool InsertPin(PinMap& map, std::unique_ptr<InterfaceObject> pin);
    void ReadPins(CArchive& ar, PinMap& map);
    // Which static pins name and describe the type's parameter: form C takes
    // the parameter-bound pins, form D exactly those with IO_PARAMETER_BOUND.
    enum class ParameterPins { Bound, Flag10000 };
    // Form C and D pins from a static table.
    void DescribeStaticPins(const StaticPinRecord* pins, std::int32_t count, ParameterPins which);

    bool guiDescribed_ = false;
    bool dspDescribed_ = false;
    DocumentFactory documentFactory_ = nullptr;
    DspFactory dspFactory_ = nullptr;
    GuiFactory guiFactory_ = nullptr;
    CString typeId_;
    std::int32_t nameStringId_ = 0;
    std::int32_t categoryStringId_ = 0;
    std::int32_t flags_ = 0;
    CString nameText_;
    CString categoryText_;
    CString helpUrl_;
    PinMap guiPins_;
    PinMap dspPins_;
    ParameterMap parameters_;
    // Pins read from an archive under an index already taken: out of the maps,
    // but alive as long as the entry, since the archive may refer to them again.
    std::vector<std::unique_ptr<InterfaceObject>> droppedPins_;
    bool used_ = false;
    bool catalogueEntry_ = false;
};
