/*
 * Describes a module type from its XML or from an archive record, and makes the module's audio and
 * GUI objects from its library. The XML route runs ReadModuleXml first, since it resets the type
 * flags and sets the names used in error messages, then ReadParametersXml, then ReadPinListXml,
 * whose pins look up the parameters by id. Both kinds of instance go through LoadModuleDll,
 * GetFactory and the factory's createInstance, sharing one open library. GUI objects are built
 * through the hooks in GetSdk3GuiHooks, so this code does not depend on the GUI host's class.
 * Errors in the XML are shown in message boxes and reading goes on.
 */
#include "hosting/module_info3.h"

#include <cstdio>

#include "catalogue/interface_object.h"
#include "catalogue/plugin_folder.h"
#include "catalogue/xml_node.h"
#include "types/conversions.h"
#include "hosting/ug_plugin3.h"
#include "parameters/host_control_parameters.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(Module_Info3, Module_Info, 1)

namespace {

// Character count given to getSdkInformation. ShowSdkInfo's buffer holds one more, 31 in all, so a
// terminator always fits.
constexpr std::int32_t kSdkInfoBufferSize = 30;

// Null tells a missing attribute from an empty one. Callers use this where the two differ, for
// instance datatype: missing means float, empty is reported as unknown.
const CString* Attribute(const XmlNode& node, const char16_t* name) { return node.GetAttributeValue(CString(name)); }

// Gives an empty string for a missing attribute as well as for an empty one.
CString AttributeText(const XmlNode& node, const char16_t* name) {
    const CString* value = Attribute(node, name);
    return value ? *value : CString();
}

// Only the exact text "true" counts; "1" or a missing attribute reads as false.
bool IsTrue(const XmlNode& node, const char16_t* name) {
    const CString* value = Attribute(node, name);
    return value && *value == u"true";
}

// A datatype name of the module description; -1 for a name not in the table.
std::int32_t DatatypeFromName(const CString& name) {
    // "enum" has the value 0, so callers must test for a result below 0, not for 0, to detect an
    // unknown name.
    static constexpr struct {
        const char16_t* name;
        std::int32_t datatype;
    } kTable[] = {{u"float", 6}, {u"int", 8}, {u"string", 1}, {u"blob", 10}, {u"midi", 2}, {u"bool", 4}, {u"enum", 0}};
    for (const auto& row : kTable) {
        if (name == row.name)
            return row.datatype;
    }
    return -1;
}

// The controller type of an automation name; -2 for a name not in the table.
std::int32_t AutomationFromName(const CString& name) {
    // Failure is -2 here because ReadParametersXml uses -1 for a parameter without a controller.
    static constexpr struct {
        const char16_t* name;
        std::int32_t type;
    } kTable[] = {{u"CC", 2},
                  {u"RPN", 3},
                  {u"NRPN", 4},
                  {u"Voice/Trigger", 24},
                  {u"Voice/Gate", 20},
                  {u"Voice/Pitch", 19},
                  {u"Voice/VelocityKeyOn", 21},
                  {u"Voice/VelocityKeyOff", 22},
                  {u"Voice/Aftertouch", 23},
                  {u"Voice/Active", 25},
                  {u"Bender", 6},
                  {u"ChannelPressure", 7}};
    for (const auto& row : kTable) {
        if (name == row.name)
            return row.type;
    }
    return -2;
}

// A parameter field name; -1 for a name not in the table.
std::int32_t ParameterFieldFromName(const CString& name) {
    // The position in this table is the field number: "Value" gives 0, "MenuItems" 3 and
    // "Normalized" 15. Inserting or reordering entries would renumber the fields of the pins.
    static constexpr const char16_t* kFields[] = {u"Value",
                                                  u"ShortName",
                                                  u"",
                                                  u"MenuItems",
                                                  u"MenuSelection",
                                                  u"RangeMinimum",
                                                  u"RangeMaximum",
                                                  u"EnumList",
                                                  u"FileExtension",
                                                  u"IgnoreProgramChange",
                                                  u"Private",
                                                  u"Automation",
                                                  u"Automation Sysex",
                                                  u"Default",
                                                  u"Grab",
                                                  u"Normalized"};
    for (std::int32_t field = 0; field < static_cast<std::int32_t>(std::size(kFields)); ++field) {
        // Entry 2 has no name and only keeps the later numbers in place. Without this test an
        // empty parameterField attribute would match it and give field 2 instead of an error.
        if (field != 2 && name == kFields[field])
            return field;
    }
    return -1;
}

// The datatype a host-connected pin must have: -1 any.
std::int32_t HostControlDatatype(std::int32_t code) {
    // The results are the numbers of DatatypeFromName: 8 int, 1 string, 6 float. Code 2 thus needs
    // a string pin, code 13 takes any datatype, and a code without a case, such as 7, needs float.
    switch (code) {
    case 0:
    case 1:
    case 3:
    case 11:
    case 14: return 8;
    case 2:
    case 4: return 1;
    case 13: return -1;
    default: return 6;
    }
}

// The module file name completed as a data file: the default extension when
// it has none, the plug-in data folder in front when it is not a full path.
CString ResolveModuleFilePath(const CString& name) {
    CString path = name;
    // With no extension, "Gain" becomes "Gain.WBM"; a name that has one keeps it.
    if (GetFileExtension(name).IsEmpty())
        path += u".WBM";
    // A colon anywhere or a leading slash or backslash marks a full path. Otherwise the folder is
    // put in front as it is, with no separator added, so GetPluginDataFolder has to end in one.
    if (path.Find(u':') < 0 && !path.View().starts_with(u'/') && !path.View().starts_with(u'\\'))
        path = GetPluginDataFolder() + path;
    return path;
}

} // namespace

// The one shared hooks object, made on first use, so it can be filled during static initialization
// in any order. The reference is writable: the GUI side stores its functions here.
Sdk3GuiHooks& GetSdk3GuiHooks() {
    static Sdk3GuiHooks hooks;
    return hooks;
}

// Reads the GUI factory from the hooks now, and ReadModuleXml does so again, so the hooks should
// be filled before types are made.
Module_Info3::Module_Info3() {
    SetDocumentFactory(Module_Info::GuiHostDocumentFactory());
    SetGuiFactory(GetSdk3GuiHooks().guiFactory);
}

// Objects made by the factory run code inside this library, so they must be gone before the type
// is destroyed.
Module_Info3::~Module_Info3() { library_.Close(); }

void Module_Info3::Serialize(CArchive& ar) {
    // Storing writes nothing, not even the base class part.
    if (!ar.IsLoading())
        return;
    Module_Info::Serialize(ar);
    int flags = 0;
    int graphics = 0;
    BYTE hasGui = 0;
    BYTE hasDsp = 0;
    // The order and widths are the record's format: two ints, the file name, then two single
    // bytes. Reading the last two as anything wider than BYTE would shift everything that follows
    // in the archive.
    ar >> flags >> graphics >> moduleFileName_ >> hasGui >> hasDsp;
    sdk3Flags_ = flags;
    graphicsApi_ = graphics;
    SetGuiDescribed(hasGui != 0);
    SetDspDescribed(hasDsp != 0);
}

CVisualOb* Module_Info3::CreateGuiObject() { return CreateGuiInstance(); }

ug_base* Module_Info3::CreateDspObject() { return CreateDspInstance(); }

std::u16string Module_Info3::WideTypeId() const { return std::u16string(GetTypeId().View()); }

// ---- the library and its factory ------------------------------------------------

bool Module_Info3::LoadModuleDll() {
    // Repeated calls are cheap and keep the same library. This is also why Reload has to close it
    // first, or the old file would stay in use.
    if (library_.IsOpen())
        return true;
    const CString path = ResolveModuleFilePath(moduleFileName_);
    if (library_.Open(path.ToUtf8()))
        return true;
    // A failure is not remembered, so a later call tries the file again and may show the message
    // again.
    CString text;
    text.Format(u"Can't load WB Plugin:%s. File: %s.", CString::FromUtf8(library_.ErrorText()), path);
    ShowMessageBox(text.View());
    return false;
}

// Needs the library opened by LoadModuleDll. Returns a reference the caller must release, or null
// after showing a message.
gmpi::IMpFactory* Module_Info3::GetFactory() {
    auto getFactory = reinterpret_cast<gmpi::MpGetFactoryFunction>(library_.Symbol("MP_GetFactory"));
    gmpi::IMpUnknown* first = nullptr;
    gmpi::IMpFactory* factory = nullptr;
    if (getFactory && getFactory(reinterpret_cast<void**>(&first)) == gmpi::MP_OK && first) {
        // The entry point gives a general interface, and the factory interface is asked of it. The
        // first reference is then released whatever the answer, as queryInterface counts its own.
        if (first->queryInterface(gmpi::MP_IID_FACTORY, reinterpret_cast<void**>(&factory)) != gmpi::MP_OK)
            factory = nullptr;
        first->release();
    }
    if (!factory) {
        CString text;
        text.Format(u"Can't load WB Plugin. (%s gives no module factory).",
                    library_.Path().empty() ? moduleFileName_ : CString::FromUtf8(library_.Path()));
        ShowMessageBox(text.View(), MB_ICONERROR);
    }
    return factory;
}

// Returns a new ug_plugin3 wired to the module's audio object, or null when there is no DSP part
// or a step fails. Each failure after the host was made deletes it again, and the factory is
// released on all paths.
ug_plugin3* Module_Info3::CreateDspInstance() {
    if (!HasDspPart() || !LoadModuleDll())
        return nullptr;
    gmpi::IMpFactory* factory = GetFactory();
    if (!factory)
        return nullptr;
    // The host must exist before the module's object, because createInstance is handed its host
    // interface.
    auto* host = new ug_plugin3(this);
    gmpi::IMpUnknown* object = nullptr;
    // A named copy keeps the text alive for as long as the pointer from c_str() is used in the
    // call.
    const std::u16string id = WideTypeId();
    const std::int32_t result =
        factory->createInstance(id.c_str(), gmpi::MP_SUB_TYPE_AUDIO, host->AsHost(), reinterpret_cast<void**>(&object));
    // Both conditions are tested, as a factory might report success and still leave the pointer
    // null.
    if (result != gmpi::MP_OK || !object) {
        factory->release();
        CString text;
        text.Format(u"Fail to instansiate module audio class (%s). check RegisterPlugin() matches XML file module id",
                    GetTypeId());
        ShowMessageBox(text.View(), MB_ICONERROR);
        delete host;
        return nullptr;
    }
    // createInstance gives a general object; only one that answers for the audio interface can be
    // run by the host.
    gmpi::IMpAudioPlugin* plugin = nullptr;
    if (object->queryInterface(gmpi::MP_IID_AUDIO_PLUGIN, reinterpret_cast<void**>(&plugin)) != gmpi::MP_OK)
        plugin = nullptr;
    object->release();
    factory->release();
    if (!plugin) {
        CString text;
        text.Format(u"SDK3 Module '%s' has no audio interface.", GetTypeId());
        ShowMessageBox(text.View(), MB_ICONERROR);
        delete host;
        return nullptr;
    }
    // The reference from queryInterface is not released here; it goes to the host with the
    // pointer. The flags come from the XML or the archive record.
    host->SetPlugin(plugin);
    host->SetFlag(sdk3Flags_);
    return host;
}

// Returns the visual of a new GUI host with the module's GUI object attached, or null. A missing
// GUI part or missing hook gives null without a message; a failed load, a missing factory or a
// failed creation is shown to the user.
CVisualOb* Module_Info3::CreateGuiInstance() {
    const Sdk3GuiHooks& hooks = GetSdk3GuiHooks();
    // A type without a GUI part still gets a placeholder if it names no library file but does ask
    // for a graphics API.
    if (!HasGuiPart()) {
        if (moduleFileName_.IsEmpty() && graphicsApi_ != kGraphicsNone && hooks.makePlaceholder)
            return hooks.makePlaceholder(*this);
        return nullptr;
    }
    if (!LoadModuleDll())
        return nullptr;
    // Tested before GetFactory, so that this return has no factory reference to give up.
    if (!hooks.makeHost)
        return nullptr;
    gmpi::IMpFactory* factory = GetFactory();
    if (!factory)
        return nullptr;
    // The second argument is true only for the HWND graphics API; composited and none both pass
    // false.
    Sdk3GuiHostObject* host = hooks.makeHost(*this, graphicsApi_ == kGraphicsHwnd);
    gmpi::IMpUnknown* object = nullptr;
    const std::u16string id = WideTypeId();
    std::int32_t result = gmpi::MP_FAIL;
    try {
        result = factory->createInstance(id.c_str(), gmpi::MP_SUB_TYPE_GUI, host->GetUserInterfaceHost(),
                                         reinterpret_cast<void**>(&object));
        factory->release();
    } catch (...) {
        // A factory that throws makes nothing.
        result = gmpi::MP_FAIL;
        object = nullptr;
    }
    if (result == gmpi::MP_OK && object) {
        // The reference from createInstance is released right after attaching, so the host has to
        // hold its own by then.
        host->AttachGuiObject(object);
        object->release();
        return host->GetVisual();
    }
    ShowMessageBox(u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id",
                   MB_ICONERROR);
    // The host is told to discard itself here rather than being deleted, unlike the audio host in
    // CreateDspInstance.
    host->DiscardAfterFailure();
    return nullptr;
}

// Reads the audio plugs again from the library file as it is now. Closing comes first because
// LoadModuleDll returns at once for an open library. Nothing made from the old library may still
// be in use. The old descriptions are dropped even when the new load fails, and DescribeDspPlugs
// is then passed null.
void Module_Info3::Reload() {
    library_.Close();
    LoadModuleDll();
    ClearDescriptions();
    DescribeDspPlugs(CreateDspInstance());
}

void Module_Info3::ShowSdkInfo() {
    // Stays -1 when no factory could be had; the box still appears then, with the version shown as
    // -0.000100.
    std::int32_t version = -1;
    char16_t buffer[kSdkInfoBufferSize + 1] = {};
    if (LoadModuleDll()) {
        if (gmpi::IMpFactory* factory = GetFactory()) {
            factory->getSdkInformation(&version, kSdkInfoBufferSize, buffer);
            factory->release();
        }
    }
    // Ends the text even if the module filled all 30 characters without a terminator.
    buffer[kSdkInfoBufferSize] = u'\0';
    CString text;
    // The version counts ten-thousandths: 30000 is shown as 3.000000.
    text.Format(u"SDK3. ID: %s. SDK V%f, %s", GetTypeId(), version * 0.0001, CString(buffer));
    ShowMessageBox(text.View(), MB_ICONINFORMATION);
}

CString StringFromIID(const gmpi::MpGuid& iid) {
    // The text takes 38 characters, braces and hyphens included, plus the terminator, so 40 is
    // enough.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(iid.data1), static_cast<unsigned>(iid.data2), static_cast<unsigned>(iid.data3),
                  iid.data4[0], iid.data4[1], iid.data4[2], iid.data4[3], iid.data4[4], iid.data4[5], iid.data4[6],
                  iid.data4[7]);
    return CString::FromUtf8(text);
}

// ---- module-description XML ------------------------------------------------------

void Module_Info3::ShowXmlError(const CString& text) { ShowMessageBox(text.View(), MB_ICONERROR); }

void Module_Info3::ReadModuleXml(const CString& moduleFileName, const XmlNode& module) {
    // Replaces all type flags, while later steps here and in ReadPinXml only add to them. Run
    // after the pins were read, it would wipe their MTF_PANEL_VIEW.
    SetFlags(MTF_STRUCTURE_VIEW);
    moduleFileName_ = moduleFileName;
    CString id = AttributeText(module, u"id");
    // Keeps the type id from being empty. The same text then serves as the name if that is missing
    // too.
    if (id.IsEmpty())
        id = u"<!!!BLANK-ID!!!>";
    SetTypeId(id);
    const CString name = AttributeText(module, u"name");
    SetNameText(name.IsEmpty() ? id : name);
    SetCategoryText(AttributeText(module, u"category"));
    SetHelpUrl(AttributeText(module, u"helpUrl"));
    const CString graphics = AttributeText(module, u"graphicsApi");
    // Any text other than these leaves the graphics API unchanged and sets no flag. A missing
    // attribute counts as "none", which also hides the title.
    if (graphics == u"HWND")
        graphicsApi_ = kGraphicsHwnd;
    else if (graphics == u"composited")
        graphicsApi_ = kGraphicsComposited;
    else if (graphics.IsEmpty() || graphics == u"none")
        SetFlags(GetFlags() | MTF_NO_TITLE);
    if (IsTrue(module, u"polyphonicSource")) {
        SetFlags(GetFlags() | 0x60);
        // 0x24 contains the 0x4 that "polyphonic" sets, so a polyphonic source is marked
        // polyphonic without stating it.
        sdk3Flags_ |= 0x24;
    }
    if (IsTrue(module, u"polyphonicAggregator"))
        sdk3Flags_ |= 0x40;
    if (IsTrue(module, u"polyphonic"))
        sdk3Flags_ |= 0x4;
    if (IsTrue(module, u"cloned"))
        sdk3Flags_ |= 0x100000;
    if (IsTrue(module, u"voiceMonitorIgnore"))
        sdk3Flags_ |= 0x2;
    SetDocumentFactory(Module_Info::GuiHostDocumentFactory());
    SetGuiFactory(GetSdk3GuiHooks().guiFactory);
}

// Adds the Parameter children of each element to the type; null elements are skipped. A parameter
// with a wrong datatype, automation name or flag combination is reported and still added with
// fallback values. Only a repeated id leaves it out.
void Module_Info3::ReadParametersXml(const std::vector<XmlNode*>& elements) {
    for (const XmlNode* element : elements) {
        if (!element)
            continue;
        for (const XmlNode* node : element->GetChildrenNamed(u"Parameter")) {
            ModuleParameterInfo parameter;
            parameter.id = StringToInt(AttributeText(*node, u"id").View());
            parameter.name = AttributeText(*node, u"name");
            parameter.metadata = AttributeText(*node, u"metadata");
            parameter.defaultText = AttributeText(*node, u"default");
            // Float, both for a missing datatype and, below, for an unknown one.
            parameter.datatype = 6;
            if (const CString* datatype = Attribute(*node, u"datatype")) {
                parameter.datatype = DatatypeFromName(*datatype);
                if (parameter.datatype < 0) {
                    parameter.datatype = 6;
                    CString text;
                    text.Format(u"ERROR. module XML file (%s): parameter id %d unknown datatype.", moduleFileName_,
                                parameter.id);
                    ShowXmlError(text);
                }
            }
            std::int32_t controller = -1;
            if (const CString* automation = Attribute(*node, u"automation")) {
                controller = AutomationFromName(*automation);
                if (controller == -2) {
                    controller = -1;
                    CString text;
                    text.Format(u"ERROR. module XML file (%s): pin id %d unknown automation type.", moduleFileName_,
                                parameter.id);
                    ShowXmlError(text);
                }
            }
            // The controller type sits in the top byte: "CC" (2) gives 0x02000000, and no
            // controller (-1) gives 0xFF000000. The shift is done unsigned because shifting a
            // negative number is not portable.
            parameter.automation = static_cast<std::int32_t>(static_cast<std::uint32_t>(controller) << 24);
            if (IsTrue(*node, u"private"))
                parameter.flags |= 0x20000;
            if (IsTrue(*node, u"ignorePatchChange"))
                parameter.flags |= 0x2;
            if (IsTrue(*node, u"isFilename"))
                parameter.flags |= 0x10;
            if (IsTrue(*node, u"isPolyphonic"))
                parameter.flags |= 0x400000;
            if (IsTrue(*node, u"isPolyphonicGate"))
                parameter.flags |= 0x800000;
            // Only the exact text "false" clears this bit. A missing attribute or any other text
            // leaves it as the parameter's defaults have it.
            if (AttributeText(*node, u"persistant") == u"false")
                parameter.flags &= ~0x1000000;
            // Comes after all flags are gathered, since it compares two of them. A parameter with
            // isPolyphonic but no ignorePatchChange has 0x400000 without 0x2 and is reported.
            if ((parameter.flags & 0x400000) && !(parameter.flags & 0x2)) {
                CString text;
                text.Format(
                    u"ERROR. '%s' module XML file: pin id %d - Polyphonic parameters need "
                    u"ignorePatchChange=true",
                    GetName(), parameter.id);
                ShowXmlError(text);
            }
            // The first parameter with an id wins. Without this test FindOrCreateParameter would
            // return the existing one and the assignment would overwrite it.
            if (FindParameter(parameter.id)) {
                CString text;
                text.Format(u"ERROR. module XML file: parameter id %d used twice.", parameter.id);
                ShowXmlError(text);
                continue;
            }
            *FindOrCreateParameter(parameter.id) = parameter;
        }
    }
}

// Groups may be nested to any depth; their pins join the same list and the grouping itself is not
// kept. Elements of other names are ignored.
void Module_Info3::ReadPinListXml(const XmlNode& element, bool guiPart) {
    for (const XmlNode* child : element.GetChildren()) {
        if (child->name == u"Pin")
            ReadPinXml(*child, guiPart);
        else if (child->name == u"Group")
            ReadPinListXml(*child, guiPart);
    }
}

// Collects the attributes into a record, builds the pin from it, checks the combination and adds
// it. The checks only report: a pin that breaks a rule is still added unless AddPin refuses it.
void Module_Info3::ReadPinXml(const XmlNode& node, bool guiPart) {
    ModuleDescriptionPinRecord record;
    if (guiPart) {
        // Seeing one pin is enough to mark the type as having that part, which CreateGuiInstance
        // or CreateDspInstance asks for later. GUI pins also make the module available in the
        // panel view.
        record.flags = IO_GUI_PIN;
        SetGuiDescribed(true);
        SetFlags(GetFlags() | MTF_PANEL_VIEW);
    } else {
        SetDspDescribed(true);
    }
    const std::int32_t index = StringToInt(AttributeText(node, u"id").View());
    auto pinError = [&](const char16_t* format) {
        CString text;
        text.Format(format, moduleFileName_, index);
        ShowXmlError(text);
    };
    auto typeError = [&](const char16_t* format) {
        CString text;
        text.Format(format, GetName(), index);
        ShowXmlError(text);
    };
    record.name = AttributeText(node, u"name");
    record.datatype = 6;
    if (const CString* datatype = Attribute(node, u"datatype")) {
        record.datatype = DatatypeFromName(*datatype);
        if (record.datatype < 0) {
            record.datatype = 6;
            pinError(u"ERROR. module XML file (%s): pin id %d unknown datatype.");
        }
    }
    const CString* defaultText = Attribute(node, u"default");
    record.defaultText = defaultText ? *defaultText : CString();
    // Audio rate has its own datatype, 5, and is allowed only on float pins; another datatype is
    // reported and replaced all the same. The default is scaled by ten, so "0.5" is stored as 5.
    // It has to follow the datatype step, which would otherwise overwrite the 5.
    if (AttributeText(node, u"rate") == u"audio") {
        if (record.datatype != 6)
            pinError(u"ERROR. module XML file (%s): pin id %d audio-rate not supported.");
        record.datatype = 5;
        if (defaultText)
            record.defaultText = DoubleToString(StringToDouble(defaultText->View()) * 10.0);
    }
    // Any other text, "in" included, leaves the direction at the record's default.
    if (AttributeText(node, u"direction") == u"out") {
        record.direction = 1;
        if (defaultText)
            ShowXmlError(u"module data: default not supported on output pin");
    }
    static constexpr struct {
        const char16_t* name;
        std::int32_t flag;
    } kFlags[] = {{u"private", IO_PRIVATE},
                  {u"autoRename", IO_AUTO_RENAME},
                  {u"isFilename", IO_FILENAME},
                  {u"linearInput", IO_LINEAR_INPUT},
                  {u"ignorePatchChange", IO_IGNORE_PROGRAM_CHANGE},
                  {u"autoDuplicate", IO_AUTO_DUPLICATE},
                  {u"isMinimised", IO_MINIMISED},
                  {u"isPolyphonic", IO_POLYPHONIC},
                  {u"autoConfigureParameter", IO_AUTO_CONFIGURE_PARAMETER},
                  {u"noAutomation", IO_NO_AUTOMATION}};
    for (const auto& row : kFlags) {
        if (IsTrue(node, row.name))
            record.flags |= row.flag;
    }
    // These two belong to parameters, not pins. They are reported and have no other effect.
    if (Attribute(node, u"isParameter"))
        ShowXmlError(u"'isParameter' not allowed in pin XML");
    if (Attribute(node, u"automation"))
        ShowXmlError(u"'automation' not allowed in pin XML");
    std::int32_t parameterId = -1;
    if (const CString* id = Attribute(node, u"parameterId")) {
        parameterId = StringToInt(id->View());
        // IO_PRIVATE is set here, so a pin with a parameterId passes the private=true check below
        // without stating it. hostConnect does the same.
        record.flags |= IO_PRIVATE | IO_PARAMETER_BOUND;
    }
    // Field 0 is the parameter's value, used when the attribute is missing or unknown.
    std::int32_t field = 0;
    if (const CString* name = Attribute(node, u"parameterField")) {
        field = ParameterFieldFromName(*name);
        if (field < 0) {
            field = 0;
            pinError(u"ERROR. module XML file (%s): pin id %d unknown Parameter Field ID.");
        }
    }
    record.metadata = AttributeText(node, u"metadata");
    const CString notes = AttributeText(node, u"notes");
    record.hostConnect = AttributeText(node, u"hostConnect");
    if (!record.hostConnect.IsEmpty()) {
        record.flags |= IO_PRIVATE | IO_HOST_CONNECT;
        // Compares with the datatype after the audio-rate step, so an audio pin (5) does not match
        // a control that needs float (6). A negative result accepts any datatype.
        const std::int32_t needed = HostControlDatatype(HostControlFromName(record.hostConnect));
        if (needed >= 0 && needed != record.datatype)
            pinError(u"ERROR. module XML file (%s): pin id %d Parameter Field ID wrong datatype.");
    }

    auto pin = std::make_unique<InterfaceObject>(index, record);
    pin->SetParameterId(parameterId);
    pin->SetParameterField(field);
    pin->SetHint(notes);
    // The checks read the flags back from the finished pin, not from the record.
    const std::int32_t flags = pin->Flags();
    const bool bound = (flags & IO_ANY_PARAMETER_BINDING) != 0;
    const bool guiPin = (flags & IO_GUI_PIN) != 0;
    if (guiPin && bound && record.direction == 1)
        typeError(u"ERROR. '%s' module XML file: pin id %d - Can't have isParameter on output Gui Pin.");
    if (bound && !(flags & IO_PRIVATE))
        typeError(u"ERROR. '%s' module XML file: pin id %d - Patch-store input pins must have private=true.");
    // An audio pin can be bound only to a parameter's value (field 0); other fields, such as the
    // menu items, are for GUI pins.
    if (bound && !guiPin && field != 0)
        typeError(u"ERROR. '%s' module XML file: pin id %d - parameterField not supported on Audio (DSP) pins");
    // The parameters must have been read already; otherwise each pin with a parameterId would be
    // reported here.
    if (parameterId >= 0 && !FindParameter(parameterId)) {
        CString text;
        text.Format(u"ERROR. '%s' module XML file: pin id %d - parameter:%d not defined", GetName(), index,
                    parameterId);
        ShowXmlError(text);
    }
    if (bound && (flags & IO_AUTO_DUPLICATE))
        typeError(u"ERROR. '%s' module XML file: pin id %d - can't have both 'autoDuplicate' and 'parameterId'");
    // The pin is handed over by move, so it must not be used after this call. A refusal is
    // reported as a repeated id.
    if (!AddPin(guiPart, std::move(pin))) {
        CString text;
        text.Format(u"ERROR. module XML file: pin id %d used twice.", index);
        ShowXmlError(text);
    }
}

// Accepts a null type and then shows an empty name. The result is -1 in every case, so a caller
// can pass it straight on as its own failure value.
std::int32_t ReportPinMismatch(const Module_Info3* type, std::int32_t pinIndex) {
    CString text;
    text.Format(u"SDK3 Module '%s'. pin %d : XML file don't match InitPin()", type ? type->GetName() : CString(),
                pinIndex);
    ShowMessageBox(text.View(), MB_ICONERROR);
    return -1;
}
