// Module_Info_Plugin: the catalogue entry of one module of an older-SDK module
// plug-in library. It remembers the library file and the module's index in
// it, reads the module's name, id, flags and pins from the library, and makes
// the module's document object, its DSP host object and, for the document
// object, the plug-in's GUI part.
//
// The host objects are plug-in hosting's (hosting/ug_plugin.h, cplugin2.h);
// they reach this type through Sdk2HostingHooks, which hosting installs when
// the built-in types register. Until then a type reads only what
// getModuleProperties reports and makes no instances. The table stays because
// the catalogue really calls back: the registry makes these types itself when
// it scans the module folder while a project loads, and a type then makes its
// instances on demand, long after the scan, through hosting's classes.
//
// [gui] Project load and graph building.
#pragma once

#include <cstdint>

#include "catalogue/module_info.h"
#include "platform/sdk2/sdk2_interface.h"
#include "platform/win/dynamic_library.h"

class Module_Info_Plugin;

struct Sdk2HostingHooks {
    // A host object without module type: lists no pins.
    DspFactory bareHost = nullptr;
    // The document module of libraries that export makeModule (CPlugin2).
    DocumentFactory guiDocument = nullptr;
    // One new plug-in instance inside its host object, or null.
    ug_base* (*instantiateModule)(Module_Info_Plugin& type) = nullptr;
    // The GUI part for a document module made by guiDocument.
    bool (*instantiateGui)(Module_Info_Plugin& type, CUG* document) = nullptr;
    // A dispatcher call on an instance made by instantiateModule; false when
    // the instance has no dispatcher.
    bool (*dispatch)(ug_base* instance, std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                     float opt, std::intptr_t* result) = nullptr;
};
// [gui] The process-wide hooks.
Sdk2HostingHooks& GetSdk2HostingHooks();

class Module_Info_Plugin : public Module_Info {
public:
    // Type id: the file name without extension until the library names its
    // module; category text: the folder.
    Module_Info_Plugin(const CString& filePath, const CString& fileNameWithoutExtension, const CString& folder,
                       std::int32_t typeFlags, const CString& thirdText, std::int32_t moduleIndex);
    // Frees the library.
    ~Module_Info_Plugin() override;

    // A new plug-in instance inside its host object, with the type's module
    // flags as its module flag word; null when the library does not load or
    // makes no instance.
    ug_base* CreateDspObject() override;
    CString GetPluginFile() const override { return thirdText_; }
    std::int32_t GetPluginKind() const override { return 1; }

    // One new plug-in instance (also used by the host objects' Clone).
    ug_base* InstantiateSdk2Module();
    // The GUI part for a CPlugin2 document module.
    bool InstantiateSdk2Gui(CUG* document);

    CString GetFilePath() const { return filePath_; }
    std::int32_t ModuleIndex() const { return moduleIndex_; }
    std::int32_t ModuleFlags() const { return moduleFlags_; }
    std::int32_t KeptValue() const { return keptValue_; }

    // Loads the library when no handle is held; false (with the message
    // "Can't load WB Plugin:%s. File: %s.") when it does not load.
    bool LoadLibrary();
    void FreeLibrary() { library_.Close(); }
    bool IsLibraryLoaded() const { return library_.IsOpen(); }
    // An export of the loaded library, or null.
    void* GetExport(const char* name) const { return library_.IsOpen() ? library_.Symbol(name) : nullptr; }
    // True the first time only: a library that refuses its instances is
    // reported once, not once per voice.
    bool FirstInstanceFailure() { return !instanceFailureReported_ && (instanceFailureReported_ = true); }

private:
    void ReadProperties();
    // The older libraries name their module through the dispatcher only.
    void ReadPropertiesFromDispatcher(ug_base* instance);
    void ApplyProperties(const Sdk2PropertiesRecord& record);

    std::int32_t moduleIndex_;
    CString filePath_;
    DynamicLibrary library_;
    std::int32_t moduleFlags_ = 0;
    std::int32_t keptValue_ = 0;
    CString thirdText_;
    bool instanceFailureReported_ = false;
};
