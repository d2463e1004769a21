// Module_Info_Plugin: the catalogue entry of one module of an older-SDK module
// plug-in library. This is the part the catalogue needs to register such a
// library: the type id, texts and flags that the library's getModuleProperties
// reports, and the file the type came from. Instantiating the module (its DSP
// and GUI hosts) belongs to plug-in hosting.
//
// GUI thread (project load).
#pragma once

#include <cstdint>

#include "catalogue/module_info.h"

// What getModuleProperties fills in, zeroed before each call. Text pointers
// are 8-bit (Windows-1252) and stay owned by the library.
struct Sdk2PropertiesRecord {
    const char* name;
    const char* id;
    const char* third;
    std::int32_t moduleFlags;
    std::int32_t typeFlags; // when non-zero, replaces every type flag but 0x1000
    std::int32_t keptValue;
};

using GetModulePropertiesFunction = std::int32_t (*)(std::int32_t moduleIndex, Sdk2PropertiesRecord* record);

class Module_Info_Plugin : public Module_Info {
public:
    // Type id: the file name without extension until the library names its
    // module; category text: the folder.
    Module_Info_Plugin(const CString& filePath, const CString& fileNameWithoutExtension, const CString& folder,
                       std::int32_t typeFlags, const CString& thirdText, std::int32_t moduleIndex);

    CString GetPluginFile() const override { return thirdText_; }
    std::int32_t GetPluginKind() const override { return 1; }
    CString GetFilePath() const { return filePath_; }
    std::int32_t ModuleIndex() const { return moduleIndex_; }
    std::int32_t ModuleFlags() const { return moduleFlags_; }
    std::int32_t KeptValue() const { return keptValue_; }

private:
    void ReadProperties();

    std::int32_t moduleIndex_;
    CString filePath_;
    std::int32_t moduleFlags_ = 0;
    std::int32_t keptValue_ = 0;
    CString thirdText_;
};
