/*
 * Fills catalogue entries and creates objects from them. Pins come from a live DSP object, a GUI
 * callback, a static table or an archive, and land in maps keyed by pin index; parameter
 * descriptions are derived from bound pins or read from the archive. The describing routines
 * replace a pin already stored under an index, while the archive path keeps the first. Entries
 * copy the shared document factories when they are built or described, so
 * SetSharedDocumentFactories has to run before that.
 */
#include "catalogue/module_info.h"

#include "engine/ug_base.h"
#include "platform/classlib/carchive.h"
#include "platform/win/string_table.h"

IMPLEMENT_SERIAL(Module_Info, CObject, 1)

namespace {

// Flags a parameter takes over from the pin it is described by.
constexpr std::int32_t kParameterFlagsFromPin =
    IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE_PARAMETER | IO_HOST_CONNECT | IO_POLYPHONIC | IO_POLYPHONIC_GATE;
// The same bit as the default of ModuleParameterInfo::flags. AddParameterFromPlug overwrites the
// whole flag word and therefore has to add it again.
constexpr std::int32_t kPersistent = 0x1000000;

DocumentFactory g_genericDocumentFactory = nullptr;
DocumentFactory g_guiHostDocumentFactory = nullptr;

// The text of a string id as the library's string table holds it, at most 99
// characters; empty when the table has no such id.
CString LoadResourceString(std::int32_t id) {
    const std::u16string_view text = LookupStringTable(static_cast<std::uint32_t>(id));
    // substr(0, 99) is valid on empty text too, so an unknown id needs no branch of its own.
    return CString(text.substr(0, 99));
}

// Counts positions, not keys: with keys 0, 2 and 5, n = 1 yields the value under key 2 and n = 3
// yields null. Each call walks from the first element.
template <class Map>
typename Map::mapped_type::pointer NthOf(const Map& map, std::int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= map.size())
        return nullptr;
    auto it = map.begin();
    std::advance(it, n);
    return it->second.get();
}

// Goes by key, unlike NthOf: with keys 0, 2 and 5, key 1 yields null. The map is not changed by a
// miss.
template <class Map>
typename Map::mapped_type::pointer Lookup(const Map& map, std::int32_t key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
}

} // namespace

Module_Info::Module_Info() = default;

// The document factory stays null here, which lets DescribeFromTableNoGui tell that no GUI side
// has set one yet.
Module_Info::Module_Info(const CString& typeId) : typeId_(typeId), catalogueEntry_(true) {}

Module_Info::Module_Info(const char* typeId, std::int32_t nameStringId, std::int32_t categoryStringId,
                         DocumentFactory documentFactory, DspFactory dspFactory, std::int32_t flags)
    : documentFactory_(documentFactory ? documentFactory : g_genericDocumentFactory),
      dspFactory_(dspFactory),
      typeId_(CString::FromCp1252(typeId ? typeId : "")),
      nameStringId_(nameStringId),
      categoryStringId_(categoryStringId),
      flags_(flags | MTF_DSP_PIN_LIST),
      catalogueEntry_(true) {
    // The factory is called directly because an override of CreateDspObject in a derived class is
    // not reachable during base construction. A null object adds no pins, yet the entry still
    // counts as described.
    DescribeDspPlugs(dspFactory_ ? dspFactory_() : nullptr);
    dspDescribed_ = true;
}

Module_Info::~Module_Info() { ClearDescriptions(); }

void Module_Info::SetSharedDocumentFactories(DocumentFactory generic, DocumentFactory guiHost) {
    g_genericDocumentFactory = generic;
    g_guiHostDocumentFactory = guiHost;
}

DocumentFactory Module_Info::GenericDocumentFactory() { return g_genericDocumentFactory; }

DocumentFactory Module_Info::GuiHostDocumentFactory() { return g_guiHostDocumentFactory; }

bool Module_Info::InsertPin(PinMap& map, std::unique_ptr<InterfaceObject> pin) {
    const std::int32_t index = pin->PlugIndex();
    // When the index is taken, emplace reports false and the rejected pin is deleted with its
    // unique_ptr.
    return map.emplace(index, std::move(pin)).second;
}

void Module_Info::ReadPins(CArchive& ar, PinMap& map) {
    std::int32_t count = 0;
    ar >> count;
    for (std::int32_t i = 0; i < count; ++i) {
        InterfaceObject* pin = nullptr;
        ar >> pin;
        if (!pin)
            continue;
        // Looked up before ownership is settled, because both branches below need the answer: a
        // shared description is copied only if its index is free.
        const bool indexTaken = map.find(pin->PlugIndex()) != map.end();
        if (pin->IsOwnedByType()) {
            // The archive names a description another list already owns.
            if (!indexTaken)
                map.emplace(pin->PlugIndex(), pin->Copy());
            continue;
        }
        // The mark makes a second appearance of the same object take the copying branch above. A
        // description listed on both the DSP and the GUI side is thus owned by the first map and
        // copied into the second, never owned twice.
        pin->MarkOwnedByType();
        ar.Claim(pin);
        std::unique_ptr<InterfaceObject> owned(pin);
        // A later pin with an index already taken is dropped from the map. The
        // archive may still hand the same object to a plug read further on, so
        // it stays alive with the entry instead of being deleted.
        if (indexTaken)
            droppedPins_.push_back(std::move(owned));
        else
            map.emplace(pin->PlugIndex(), std::move(owned));
    }
}

// The reads follow the stored order of the record and cannot be rearranged. No factory and no
// described mark is set, so a plain entry filled only from here reports IsDescribed() as false and
// its Create functions return null.
void Module_Info::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return; // the editor writes this record; this system only reads it
    ar >> typeId_;
    ar >> nameStringId_;
    ar >> categoryStringId_;
    ar >> flags_;
    ReadPins(ar, dspPins_);
    ReadPins(ar, guiPins_);
    std::int32_t count = 0;
    ar >> count;
    for (std::int32_t i = 0; i < count; ++i) {
        auto parameter = std::make_unique<ModuleParameterInfo>();
        // The record holds three fields per parameter; automation stays -1 and the texts stay
        // empty.
        ar >> parameter->id;
        ar >> parameter->datatype;
        ar >> parameter->flags;
        const std::int32_t id = parameter->id;
        parameters_.emplace(id, std::move(parameter));
    }
}

CVisualOb* Module_Info::CreateGuiObject() { return guiFactory_ ? guiFactory_(this) : nullptr; }

ug_base* Module_Info::CreateDspObject() { return dspFactory_ ? dspFactory_() : nullptr; }

CUG* Module_Info::CreateDocumentObject() { return documentFactory_ ? documentFactory_(this) : nullptr; }

CString Module_Info::GetCategory() const {
    return categoryStringId_ != 0 ? LoadResourceString(categoryStringId_) : categoryText_;
}

CString Module_Info::GetName() const { return nameStringId_ != 0 ? LoadResourceString(nameStringId_) : nameText_; }

InterfaceObject* Module_Info::FindDspPlug(std::int32_t plugIndex) const { return Lookup(dspPins_, plugIndex); }

InterfaceObject* Module_Info::FindGuiPlug(std::int32_t plugIndex) const { return Lookup(guiPins_, plugIndex); }

InterfaceObject* Module_Info::DspPlugAt(std::int32_t n) const { return NthOf(dspPins_, n); }

InterfaceObject* Module_Info::GuiPlugAt(std::int32_t n) const { return NthOf(guiPins_, n); }

ModuleParameterInfo* Module_Info::FindParameter(std::int32_t id) const { return Lookup(parameters_, id); }

ModuleParameterInfo* Module_Info::ParameterAt(std::int32_t n) const { return NthOf(parameters_, n); }

ModuleParameterInfo* Module_Info::FindOrCreateParameter(std::int32_t id) {
    // operator[] inserts a null pointer for a new id, so it must be filled at once; an existing
    // parameter comes back unchanged.
    auto& slot = parameters_[id];
    if (!slot) {
        slot = std::make_unique<ModuleParameterInfo>();
        slot->id = id;
    }
    return slot.get();
}

// Pins that share a parameter id write to the same record, so the last one decides its name,
// flags, datatype and default. Automation and metadata are left as they were.
void Module_Info::AddParameterFromPlug(const InterfaceObject& pin) {
    ModuleParameterInfo* parameter = FindOrCreateParameter(pin.ParameterId());
    parameter->name = pin.NameRef();
    parameter->flags = (pin.Flags() & kParameterFlagsFromPin) | kPersistent;
    parameter->datatype = pin.Datatype();
    parameter->defaultText = pin.DefaultRef();
}

// Takes ownership of the object. Pin indices are the positions in the order ListPins appended
// them, starting at 0.
void Module_Info::DescribeDspPlugs(ug_base* dspObject) {
    if (!dspObject)
        return;
    PlugDescriptionList list;
    dspObject->ListPins(list);
    delete dspObject;

    std::int32_t index = 0;
    for (InterfaceObject* raw : list) {
        std::unique_ptr<InterfaceObject> pin(raw);
        pin->SetIndex(index);
        // The bound addresses point into the object deleted above, so they must be dropped before
        // the description is kept.
        pin->ClearStorage();
        const bool guiPin = (pin->Flags() & IO_GUI_PIN) != 0;
        if (guiPin)
            pin->AddFlags(IO_DSP_LISTED_GUI_PIN);
        if (pin->Flags() & IO_ANY_PARAMETER_BINDING) {
            // A bound pin without a valid id belongs to parameter 0: an id of -1 becomes 0.
            if (pin->ParameterId() < 0)
                pin->SetParameterId(0);
            // Direction 0 is an input. A GUI input bound to the value field keeps its parameter id
            // but does not describe the parameter.
            const bool guiInput = guiPin && pin->GetDirection() == 0;
            if (pin->ParameterField() == 0 && !guiInput)
                AddParameterFromPlug(*pin);
        }
        // Replaces only the indices listed this time. After five pins and then three, the old pins
        // 3 and 4 would remain unless ClearDescriptions ran in between.
        dspPins_[index] = std::move(pin);
        ++index;
    }
}

void Module_Info::DescribeGuiFromCallbacks(const GuiModuleInfoRecord& info, GuiPinCallback pins,
                                           GuiFactory guiFactory) {
    guiFactory_ = guiFactory;
    // Flags are merged, so those set by an earlier registration of the DSP side survive.
    flags_ |= info.flags;
    typeId_ = CString::FromCp1252(info.typeId ? info.typeId : "");
    const CString name(info.name ? info.name : u"");
    // Only the first slash splits: "Filters/Low/High" gives category "Filters" and name
    // "Low/High". Without a slash the category text keeps its former value.
    const int slash = name.Find(u'/');
    if (slash < 0) {
        nameText_ = name;
    } else {
        categoryText_ = name.Left(slash);
        nameText_ = name.Mid(slash + 1);
    }
    documentFactory_ = g_guiHostDocumentFactory;
    for (std::int32_t index = 0;; ++index) {
        // A fresh zeroed record each round keeps fields the callback leaves unset from carrying
        // over from the previous pin. The callback ends the list by returning false.
        StaticPinRecord record{};
        if (!pins || !pins(index, &record))
            break;
        auto pin = std::make_unique<InterfaceObject>(index, record);
        pin->AddFlags(IO_GUI_PIN);
        guiPins_[index] = std::move(pin);
    }
    guiDescribed_ = true;
}

void Module_Info::DescribeStaticPins(const StaticPinRecord* pins, std::int32_t count, ParameterPins which) {
    // A null table counts as empty, whatever the count says.
    for (std::int32_t index = 0; pins && index < count; ++index) {
        auto pin = std::make_unique<InterfaceObject>(index, pins[index]);
        if (pins[index].flags & IO_GUI_PIN)
            pin->AddFlags(IO_DSP_LISTED_GUI_PIN);
        if (which == ParameterPins::Bound) {
            // Every bound pin names parameter 0; one that carries the value
            // (field 0) describes the parameter.
            if (pin->Flags() & IO_ANY_PARAMETER_BINDING) {
                pin->SetParameterId(0);
                if (pin->ParameterField() == 0)
                    AddParameterFromPlug(*pin);
            }
        } else if (pins[index].flags & IO_PARAMETER_BOUND) {
            // This form does not look at the parameter field: a flagged pin describes parameter 0
            // whichever field it binds.
            pin->SetParameterId(0);
            AddParameterFromPlug(*pin);
        }
        dspPins_[index] = std::move(pin);
    }
}

void Module_Info::DescribeFromTable(const StaticModuleRecord& record) {
    flags_ |= record.flags;
    typeId_ = CString::FromCp1252(record.typeId ? record.typeId : "");
    dspFactory_ = record.dspFactory;
    documentFactory_ = record.documentFactory;
    // A negative id leaves both string ids alone. Zero is stored, and GetName then falls back to
    // the stored text.
    if (record.nameStringId >= 0) {
        nameStringId_ = record.nameStringId;
        categoryStringId_ = record.categoryStringId;
    }
    catalogueEntry_ = true;
    DescribeStaticPins(record.pins, record.pinCount, ParameterPins::Bound);
    dspDescribed_ = true;
}

void Module_Info::DescribeFromTableNoGui(const StaticModuleRecordNoGui& record) {
    flags_ |= record.flags | MTF_STRUCTURE_VIEW;
    typeId_ = CString::FromCp1252(record.typeId ? record.typeId : "");
    dspFactory_ = record.dspFactory;
    // Keeps the factory set by DescribeGuiFromCallbacks if that ran first. If it runs later it
    // overwrites the generic one, so both orders end with the GUI host factory.
    if (!documentFactory_)
        documentFactory_ = g_genericDocumentFactory;
    if (record.nameStringId >= 0) {
        nameStringId_ = record.nameStringId;
        categoryStringId_ = record.categoryStringId;
    }
    catalogueEntry_ = true;
    DescribeStaticPins(record.pins, record.pinCount, ParameterPins::Flag10000);
    dspDescribed_ = true;
}

// Pointers obtained from the Find and At functions are invalid after this. The described marks,
// the factories and droppedPins_ stay.
void Module_Info::ClearDescriptions() {
    guiPins_.clear();
    dspPins_.clear();
    parameters_.clear();
}
