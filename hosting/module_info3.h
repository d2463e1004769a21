// Module_Info3: the catalogue entry of one module type of a newer-SDK module
// plug-in library. The project's module list recreates it from its archive
// record; it loads the library on demand (the file travels inside the project
// and is written to the plug-in data folder), asks the library's factory for
// the DSP part (hosted by ug_plugin3) or the GUI part (hosted by the panel
// side), and makes CUG2 document objects. It can also be built from a
// module-description XML element.
//
// [gui] Project load and graph building.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/module_info.h"
#include "platform/gmpi/gmpi_interface.h"
#include "platform/win/dynamic_library.h"

class XmlNode;
class ug_plugin3;
class Module_Info3;

// What Module_Info3::CreateGuiInstance needs of a panel object that hosts a
// newer-SDK GUI part (ui_plugin3, ui_plugin3_hwnd).
class Sdk3GuiHostObject {
public:
    virtual ~Sdk3GuiHostObject() = default;
    // The host interface handed to the factory.
    virtual gmpi::IMpUserInterfaceHost* GetUserInterfaceHost() = 0;
    // Queries the GUI interface and the graphics interface of its kind from
    // the object the factory made (either may stay missing).
    virtual void AttachGuiObject(gmpi::IMpUnknown* object) = 0;
    // The panel object itself.
    virtual CVisualOb* GetVisual() = 0;
    // After a failed creation: deletes the children it owns, then itself.
    virtual void DiscardAfterFailure() = 0;
};

// The panel side of plug-in hosting installs these; until then a type shows
// no GUI part. Both sides are plug-in hosting's own (no lower layer calls up
// here); the table is the seam through which the tests put a recording host
// in place of the real ones.
struct Sdk3GuiHooks {
    // The stand-in of a type whose GUI part is missing.
    CVisualOb* (*makePlaceholder)(Module_Info3& type) = nullptr;
    // A host object: a window-owning one (graphics interface "HWND") or a
    // painted one.
    Sdk3GuiHostObject* (*makeHost)(Module_Info3& type, bool windowOwning) = nullptr;
    // The stored GUI-object factory of the types (the window-owning host).
    GuiFactory guiFactory = nullptr;
};
// [gui]
Sdk3GuiHooks& GetSdk3GuiHooks();

class Module_Info3 : public Module_Info {
    DECLARE_SERIAL(Module_Info3)
public:
    // Graphics interface of the GUI part.
    enum GraphicsApi : std::int32_t { kGraphicsNone = 0, kGraphicsHwnd = 1, kGraphicsComposited = 2 };

    // The archive's creation function: an empty type making CUG2 document objects.
    Module_Info3();
    // Frees the library.
    ~Module_Info3() override;

    // The Module_Info record, then int32 SDK3 module flags, int32 graphics
    // interface, the module file name, one byte has-GUI-part, one byte
    // has-DSP-part. Reading only (the editor writes it).
    void Serialize(CArchive& ar) override;
    CVisualOb* CreateGuiObject() override;
    ug_base* CreateDspObject() override;
    CString GetPluginFile() const override { return secondText_; }
    std::int32_t GetPluginKind() const override { return 2; }

    // A DSP host with a new plug-in instance, or null (library missing, no
    // DSP part, the factory refusing the type id, no audio interface).
    ug_plugin3* CreateDspInstance();
    // The panel object hosting a new GUI part, a placeholder, or null.
    CVisualOb* CreateGuiInstance();
    // Frees and reloads the library and describes the DSP pins again.
    void Reload();
    // "SDK3. ID: %s. SDK V%f, %s" in an information box.
    void ShowSdkInfo();
    // Loads the library (the module file name completed to the data folder,
    // default extension "WBM") when no handle is held; false with the
    // message "Can't load WB Plugin:%s. File: %s." when it does not load.
    bool LoadModuleDll();
    // The loaded library's factory (one reference the caller releases), or
    // null when the library lacks MP_GetFactory or the factory interface.
    gmpi::IMpFactory* GetFactory();

    // Module-description XML: the module element's attributes; the
    // "Parameter" children of the given elements; the "Pin" children (and,
    // recursively, the "Group" children) of an element; one pin.
    void ReadModuleXml(const CString& moduleFileName, const XmlNode& module);
    void ReadParametersXml(const std::vector<XmlNode*>& elements);
    void ReadPinListXml(const XmlNode& element, bool guiPart);
    void ReadPinXml(const XmlNode& pin, bool guiPart);

    std::int32_t GetSdk3ModuleFlags() const { return sdk3Flags_; }
    std::int32_t GetGraphicsApi() const { return graphicsApi_; }
    const CString& GetModuleFileName() const { return moduleFileName_; }
    bool HasGuiPart() const { return IsGuiDescribed(); }
    bool HasDspPart() const { return IsDspDescribed(); }
    bool IsLibraryLoaded() const { return library_.IsOpen(); }

private:
    // Error messages of the XML readers (error icon); reading goes on.
    static void ShowXmlError(const CString& text);
    std::u16string WideTypeId() const;

    std::int32_t sdk3Flags_ = 0;
    DynamicLibrary library_;
    CString moduleFileName_;
    CString secondText_;
    std::int32_t graphicsApi_ = kGraphicsNone;
};

// The braced text of an interface identifier,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
CString StringFromIID(const gmpi::MpGuid& iid);

// [not audio] (a plug-in's InitPin()) Shows "SDK3 Module '<type>'. pin <n> : XML
// file don't match InitPin()" for a pin a plug-in's InitPin() named wrongly
// (no type: no name) and answers -1; the DSP and GUI hosts both report it so.
std::int32_t ReportPinMismatch(const Module_Info3* type, std::int32_t pinIndex);
