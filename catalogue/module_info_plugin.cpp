/*
 * Describes and instantiates a module type that lives in an older-SDK plug-in file. The
 * constructor opens the file, reads its properties and closes it again; later requests for a DSP
 * or GUI object reopen it on demand and leave it open. Properties come from the library's export
 * first and from a live instance's dispatcher where the export gives no id. The steps that need
 * the host go through the shared hooks, which must be filled before entries are built because the
 * base constructor copies one of them.
 */
#include "catalogue/module_info_plugin.h"

#include <cstring>

#include "core/simple_modules.h"
#include "engine/ug_base.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"

namespace {

// The id and name buffer of the dispatcher queries.
constexpr int kNameBufferSize = 100;

CString TextOf(const char* text) { return text ? CString::FromUtf8(text) : CString(); }

} // namespace

Sdk2HostingHooks& GetSdk2HostingHooks() {
    WB_GUI_THREAD();
    static Sdk2HostingHooks hooks;
    return hooks;
}

// The file name serves as type id until the library supplies its own. If the library cannot be
// opened, the entry keeps that id, the folder as category and whatever pins the base constructor
// listed.
Module_Info_Plugin::Module_Info_Plugin(const CString& filePath, const CString& fileNameWithoutExtension,
                                       const CString& folder, std::int32_t typeFlags, const CString& thirdText,
                                       std::int32_t moduleIndex)
    : Module_Info(fileNameWithoutExtension.ToCp1252().c_str(), 0, 0, &CPlugin::CreateForType,
                  GetSdk2HostingHooks().bareHost, typeFlags),
      moduleIndex_(moduleIndex),
      filePath_(filePath),
      thirdText_(thirdText) {
    SetCategoryText(folder);
    library_.Close();
    if (!LoadLibrary())
        return;
    ReadProperties();
    // GetExport needs the library that ReadProperties left open, so this test comes before
    // FreeLibrary.
    if (GetExport("makeModule") && GetSdk2HostingHooks().guiDocument)
        SetDocumentFactory(GetSdk2HostingHooks().guiDocument);
    FreeLibrary();
}

Module_Info_Plugin::~Module_Info_Plugin() { FreeLibrary(); }

bool Module_Info_Plugin::LoadLibrary() {
    // An open library is reused, so every entry point can call this first. Each failed attempt to
    // open shows the message again.
    if (library_.IsOpen())
        return true;
    if (library_.Open(filePath_.ToUtf8()))
        return true;
    CString text;
    text.Format(u"Can't load WB Plugin:%s. File: %s.", CString::FromUtf8(library_.ErrorText()), filePath_);
    ShowMessageBox(text.View());
    return false;
}

void Module_Info_Plugin::ReadProperties() {
    // Zeroed, so a null id afterwards means that the export is absent or named none.
    Sdk2PropertiesRecord record{};
    if (!LoadLibrary())
        return;
    if (auto getProperties = reinterpret_cast<GetModulePropertiesFunction>(GetExport("getModuleProperties"))) {
        getProperties(moduleIndex_, &record);
        keptValue_ = record.keptValue;
        SetNameText(TextOf(record.name));
    }
    // Removes the pins the base constructor listed through the bareHost factory; DescribeDspPlugs
    // would replace only the indices it lists itself.
    ClearDescriptions();
    // The record's id is taken before an instance is asked for, so that a
    // module whose instance fails is still found under its own id.
    if (record.id)
        ApplyProperties(record);
    ug_base* instance = CreateDspObject();
    const Sdk2HostingHooks& hooks = GetSdk2HostingHooks();
    if (!instance || !hooks.dispatch) {
        delete instance;
        return;
    }
    std::intptr_t answer = 0;
    if (!record.id) {
        hooks.dispatch(instance, SDK2_DSP_GET_PROPERTIES, 0, 0, &record, 0.0f, &answer);
        if (record.id)
            ApplyProperties(record);
        else
            ReadPropertiesFromDispatcher(instance);
    }
    // Zero counts as not yet known, so the instance is asked only then.
    if (keptValue_ == 0 && hooks.dispatch(instance, SDK2_DSP_GET_KEPT_VALUE, 0, 0, nullptr, 0.0f, &answer))
        keptValue_ = static_cast<std::int32_t>(answer);
    // Deletes the instance, so every dispatcher query has to come before it.
    DescribeDspPlugs(instance);
}

void Module_Info_Plugin::ApplyProperties(const Sdk2PropertiesRecord& record) {
    SetNameText(TextOf(record.name));
    SetTypeId(TextOf(record.id));
    thirdText_ = TextOf(record.third);
    moduleFlags_ |= record.moduleFlags;
    // A nonzero word replaces all type flags except the pin-list bit 0x1000: 0x1004 with a record
    // value of 0x20 becomes 0x1020. Zero changes nothing.
    if (record.typeFlags != 0)
        SetFlags((GetFlags() & MTF_DSP_PIN_LIST) | record.typeFlags);
}

void Module_Info_Plugin::ReadPropertiesFromDispatcher(ug_base* instance) {
    const Sdk2HostingHooks& hooks = GetSdk2HostingHooks();
    char buffer[kNameBufferSize] = {};
    std::intptr_t answer = 0;
    // Without an answer to the name query, the name and the id both stay as they are.
    if (!hooks.dispatch(instance, SDK2_DSP_GET_NAME, 0, 0, buffer, 0.0f, &answer))
        return;
    buffer[kNameBufferSize - 1] = '\0'; // a library that fills the whole buffer still ends here
    SetNameText(CString::FromUtf8(buffer));
    hooks.dispatch(instance, SDK2_DSP_GET_ID, 0, 0, buffer, 0.0f, &answer);
    buffer[kNameBufferSize - 1] = '\0';
    const CString id = CString::FromUtf8(buffer);
    // A library that names no id keeps the file name as its id, so that the
    // type can still be found.
    if (id.IsEmpty())
        return;
    SetTypeId(id);
    thirdText_ = id;
}

ug_base* Module_Info_Plugin::CreateDspObject() {
    if (!LoadLibrary())
        return nullptr;
    ug_base* instance = InstantiateSdk2Module();
    if (instance)
        instance->SetFlag(moduleFlags_);
    return instance;
}

ug_base* Module_Info_Plugin::InstantiateSdk2Module() {
    const Sdk2HostingHooks& hooks = GetSdk2HostingHooks();
    // A missing hook gives null, which CreateDspObject passes on as an ordinary failure.
    return hooks.instantiateModule ? hooks.instantiateModule(*this) : nullptr;
}

bool Module_Info_Plugin::InstantiateSdk2Gui(CUG* document) {
    if (!LoadLibrary())
        return false;
    // Checked before the hook runs, so a library without a GUI part is reported by message,
    // whereas a missing hook only returns false.
    if (!GetExport("makeModule")) {
        CString text;
        text.Format(u"Can't load WB Plugin. (doesn't export 'makeModule()' function). (%s).", filePath_);
        ShowMessageBox(text.View());
        return false;
    }
    const Sdk2HostingHooks& hooks = GetSdk2HostingHooks();
    return hooks.instantiateGui ? hooks.instantiateGui(*this, document) : false;
}
