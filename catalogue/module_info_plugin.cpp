#include "catalogue/module_info_plugin.h"

#include "platform/win/dynamic_library.h"
#include "platform/win/message_box.h"

Module_Info_Plugin::Module_Info_Plugin(const CString& filePath, const CString& fileNameWithoutExtension,
                                       const CString& folder, std::int32_t typeFlags, const CString& thirdText,
                                       std::int32_t moduleIndex)
    : Module_Info(fileNameWithoutExtension.ToCp1252().c_str(), 0, 0, nullptr, nullptr, typeFlags),
      moduleIndex_(moduleIndex), filePath_(filePath), thirdText_(thirdText)
{
    SetCategoryText(folder);
    ReadProperties();
}

void Module_Info_Plugin::ReadProperties()
{
    DynamicLibrary library;
    if (!library.Open(filePath_.ToUtf8())) {
        CString text;
        text.Format(u"Can't load WB Plugin:%s. File: %s.", CString::FromUtf8(library.ErrorText()), filePath_);
        ShowMessageBox(text.View());
        return;
    }
    auto getProperties = reinterpret_cast<GetModulePropertiesFunction>(library.Symbol("getModuleProperties"));
    if (!getProperties)
        return;
    Sdk2PropertiesRecord record{};
    getProperties(moduleIndex_, &record);
    keptValue_ = record.keptValue;
    SetNameText(CString::FromCp1252(record.name ? record.name : ""));
    if (!record.id)
        return; // such a library names its module only through its dispatcher
    SetTypeId(CString::FromCp1252(record.id));
    thirdText_ = CString::FromCp1252(record.third ? record.third : "");
    moduleFlags_ |= record.moduleFlags;
    if (record.typeFlags != 0)
        SetFlags((GetFlags() & MTF_DSP_PIN_LIST) | record.typeFlags);
}
