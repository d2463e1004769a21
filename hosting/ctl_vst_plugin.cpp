/*
 * Runs one VST 2 plug-in as a module: it finds the library on disk, loads it through host_,
 * restores its saved programs and passes its callbacks on to the DSP object and the GUI watchers.
 * Serialize loads the library first and then reads the saved state, which is consumed in full even
 * when no library could be loaded. Automate, StartIdle and UpdateDisplay may arrive on other
 * threads; there they set flags, and OnIdle has Refresh do the work later. The plug-in's current
 * program is shared state: code that walks the programs selects them one by one in host_ and
 * reselects the earlier one at the end.
 */
#include "hosting/ctl_vst_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "catalogue/plugin_folder.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "core/cwirebloomdocbase.h"
#include "core/raw_value.h"
#include "engine/wb_audio_master.h"
#include "hosting/ug_vst_plugin.h"
#include "parameters/patch_manager.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1)

namespace {
constexpr int32_t kNotifyRebuildAutomation = 8;
constexpr int32_t kPseudoProgramName = 10001;
constexpr int32_t kPseudoProgramNamesList = 10002;
constexpr int32_t kProgramFxMagic = FourCharCode('F', 'x', 'C', 'k');
constexpr int32_t kBankFxMagic = FourCharCode('F', 'x', 'B', 'k');
// The largest program or bank file read: every program of the largest
// accepted plug-in with every value.
constexpr uint64_t kMaxFxFileBytes = uint64_t{64} << 20;
constexpr const char16_t* kNotCompatible = u"This file not compatible\n";

// The folders Linux hosts look in for VST 2 libraries, in the order they
// are searched: the folders on LXVST_PATH and VST_PATH (colon-separated),
// the user's, then the system's.
std::vector<CString> StandardVstFolders() {
    std::vector<CString> folders;
    for (const char* variable : {"LXVST_PATH", "VST_PATH"}) {
        const char* value = std::getenv(variable);
        // An unset variable counts as empty. Only absolute entries are kept: "/a::b:/c" gives "/a"
        // and "/c", because the empty entry has length 0 and "b" does not start with '/'.
        for (std::string_view rest = value ? value : ""; !rest.empty();) {
            // The last entry has no colon, so find gives npos, which is clamped to the length of
            // the rest.
            const size_t colon = std::min(rest.find(':'), rest.size());
            if (colon > 0 && rest[0] == '/')
                folders.push_back(CString::FromUtf8(std::string(rest.substr(0, colon))));
            // Skips the entry and its colon. The clamp matters for the last entry, where colon + 1
            // would pass the end and remove_prefix would be undefined.
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        for (const char* sub : {"/.lxvst", "/.vst"})
            folders.push_back(CString::FromUtf8(std::string(home) + sub));
    }
    for (const char* folder : {"/usr/local/lib/lxvst", "/usr/local/lib/vst", "/usr/lib/lxvst", "/usr/lib/vst"})
        folders.push_back(CString::FromUtf8(folder));
    return folders;
}

bool IsAbsoluteOsPath(const CString& path) { return !path.IsEmpty() && path[0] == u'/'; }

// A file in a folder of this OS, joined with '/'.
CString InOsFolder(const CString& folder, const CString& fileName) {
    return folder.View().ends_with(u'/') ? folder + fileName : folder + u'/' + fileName;
}

// Stores the highest byte first whatever the machine's byte order, as program and bank files need:
// 0x01020304 becomes 01 02 03 04.
void PutBig(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t GetBig(const uint8_t* at) {
    // Each byte is widened to unsigned before the shift; left as a promoted int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Stores the float's bit pattern, not a converted number: 1.0 has the bits 0x3F800000 and is
// written as 3F 80 00 00. memcpy reads the bits without breaking the aliasing rules.
void PutBigFloat(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutBig(at, bits);
}

float GetBigFloat(const uint8_t* at) {
    const uint32_t bits = GetBig(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int32_t ReadInt(CArchive& ar) {
    int value = 0;
    ar >> value;
    return value;
}

// Turns a short read into an end-of-file exception, so callers never go on with a partly filled
// buffer. A count of 0 reads nothing.
void ReadExactly(CArchive& ar, void* buffer, uint32_t count) {
    if (count > 0 && ar.Read(buffer, count) < count)
        throw CArchiveException(CArchiveException::endOfFile);
}
} // namespace

// The constructing thread is recorded as the GUI thread, and OnGuiThread compares against it for
// the object's whole life, so modules have to be created on that thread.
Ctl_VST_Plugin::Ctl_VST_Plugin() : hasOwnerDrawn(this, true), host_(this), guiThread_(GetCurrentThreadId()) {
    // Handles run on from kFirstHandle in array order; GetParameter and NotifyPseudoParameter rely
    // on this when they subtract kFirstHandle to get the array index.
    for (int32_t i = 0; i < VstHostParameter::kCount; ++i)
        pseudoParameters_[i] = VstHostParameter(this, VstHostParameter::kFirstHandle + i);
}

Ctl_VST_Plugin::Ctl_VST_Plugin(Module_Info* type)
    : CUG_with_patches(type), hasOwnerDrawn(this, true), host_(this), guiThread_(GetCurrentThreadId()) {
    for (int32_t i = 0; i < VstHostParameter::kCount; ++i)
        pseudoParameters_[i] = VstHostParameter(this, VstHostParameter::kFirstHandle + i);
}

// Unload cancels idle calls only when it runs on the GUI thread, so CancelIdle is called again
// here without that condition.
Ctl_VST_Plugin::~Ctl_VST_Plugin() {
    Unload();
    CancelIdle();
    DeleteParameters();
}

bool Ctl_VST_Plugin::OnGuiThread() const { return GetCurrentThreadId() == guiThread_; }

// Gives null when there is no DSP object or it is of another type, so callers have to test the
// result.
ug_vst_plugin* Ctl_VST_Plugin::DspPlugin() const { return dynamic_cast<ug_vst_plugin*>(GetDspObject()); }

// ---- Archive ------------------------------------------------------------------------

void Ctl_VST_Plugin::Serialize(CArchive& ar) {
    // Only loading does anything here; when the archive is storing, nothing is written.
    if (!ar.IsLoading())
        return;
    const int32_t version = GetDocumentVersion();
    if (version > DocVersion::kHostedModulePart)
        CUG::Serialize(ar);
    ar >> libraryFileName_;
    // Documents too old to hold an id get 0. A successful load replaces this value with the
    // plug-in's own id; after a failed load the stored one remains.
    storedUniqueId_ = version > DocVersion::kHostedUniqueId ? ReadInt(ar) : 0;
    // Has to come before ReadPluginState, which compares the saved counts with the loaded plug-in
    // and sends the values straight to it.
    LoadByFileName();
    ReadPluginState(ar, version);
}

void Ctl_VST_Plugin::ReadPluginState(CArchive& ar, int32_t version) {
    // From here on, each field is read whether or not it can be used, because the archive is
    // sequential and skipping one would misalign whatever follows.
    const int32_t chunkFlag = ReadInt(ar);
    const int32_t parameterCount = ReadInt(ar);
    const int32_t programCount = ReadInt(ar);
    const int32_t currentProgram = ReadInt(ar);
    // Counts no plug-in can have mark a damaged record.
    if (parameterCount < 0 || parameterCount > VstPluginHost::kMaxParameters || programCount < 0 ||
        programCount > VstPluginHost::kMaxPrograms + 1)
        throw CArchiveException(CArchiveException::genericException);
    const bool loaded = host_.IsLoaded();
    // Values are applied only if the plug-in still has the shape it was saved with. A plug-in
    // reporting 0 programs is compared as having 1. If 10 parameters were saved and the library
    // now has 12, the values are read and dropped.
    const bool mismatch =
        loaded && (programCount != std::max(host_.GetNumPrograms(), 1) ||
                   (chunkFlag != 0) != host_.ProgramsAreChunks() || parameterCount != host_.GetNumParameters());
    const bool apply = loaded && !mismatch;

    auto readChunk = [&]() {
        const int32_t size = ReadInt(ar);
        // Checked before the buffer is allocated, so a damaged size can neither turn negative into
        // a huge allocation nor exceed the limit.
        if (size < 0 || size > VstPluginHost::kMaxChunkBytes)
            throw CArchiveException(CArchiveException::genericException);
        if (size == 0)
            return;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ReadExactly(ar, bytes.data(), static_cast<uint32_t>(size));
        if (apply)
            host_.SetChunk(bytes.data(), size, false);
    };

    // Newer documents hold one chunk for the whole bank ahead of the program list; older ones hold
    // a chunk after each program's name, read in the loop below.
    if (version > DocVersion::kHostedBankChunk && chunkFlag != 0)
        readChunk();
    for (int32_t i = 0; i < programCount; ++i) {
        CString name;
        ar >> name;
        // Names are set even when the counts or the chunk flag differ; only parameter values and
        // chunks depend on apply.
        if (loaded) {
            host_.SetProgram(i);
            host_.SetCurrentProgramName(name);
        }
        if (chunkFlag == 0) {
            for (int32_t j = 0; j < parameterCount; ++j) {
                float value = 0.0f;
                ar >> value;
                if (apply)
                    host_.SetParameter(j, value);
            }
        } else if (version <= DocVersion::kHostedBankChunk) {
            // Program i is already selected at this point, so the chunk reaches the plug-in while
            // its own program is current.
            readChunk();
        }
    }
    if (version > DocVersion::kHostedControllerIds) {
        const int32_t n = ReadInt(ar);
        if (n > VstPluginHost::kMaxParameters)
            throw CArchiveException(CArchiveException::genericException);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = ReadInt(ar);
            // The ids are read for every version that stores them but used only in this range of
            // versions. Indices without a parameter object are passed over.
            if (version > DocVersion::kHostedControllersApplied && version < DocVersion::kHostedPanelRect) {
                if (parameter_vst* parameter = ParameterAt(i))
                    parameter->SetControllerId(id);
            }
        }
    }
    if (version >= DocVersion::kHostedPanelRect)
        panelRect_ = ReadRect(ar);
    // The loop above leaves the last program selected, so the saved selection is made only after
    // it.
    if (loaded)
        host_.SetProgram(currentProgram);
}

// ---- Loading ------------------------------------------------------------------------

void Ctl_VST_Plugin::LoadByFileName() {
    // An empty name means no library was chosen: nothing is unloaded and no load error is set.
    if (libraryFileName_.IsEmpty())
        return;
    // A library named by its absolute path loads from there when it is on
    // disk; a stored Windows path never is, and its file name is looked up.
    if (IsAbsoluteOsPath(libraryFileName_) && FileExists(libraryFileName_)) {
        LoadOwnPath(libraryFileName_);
        return;
    }
    const CString fileName = GetFileName(libraryFileName_);
    for (const CString& found : ModuleRegistry::Instance().FoundFiles()) {
        // Case is ignored here, so a stored "Synth.so" also matches a packed "synth.so".
        if (GetFileName(found).CompareNoCase(fileName.View()) == 0) {
            LoadFromPath(found);
            return;
        }
    }
    // Reached only if no packed file has the name, so packed files win over installed ones.
    const CString onDisk = FindLibraryFile(fileName, GetPluginDataFolder());
    if (!onDisk.IsEmpty()) {
        LoadOwnPath(onDisk);
        return;
    }
    // Found nowhere: the message names the file and every place it was
    // looked for, and the module shows its load error.
    Unload();
    libraryPath_ = CString();
    host_.RefuseLoad(NotFoundMessage(libraryFileName_, GetPluginDataFolder()));
}

// Lists the places in the order LoadByFileName tries them: the stored absolute path, the packed
// files, the data folder, then the standard folders. A change to that search has to be repeated
// here or the message misleads the user.
CString Ctl_VST_Plugin::NotFoundMessage(const CString& storedName, const CString& dataFolder) {
    const CString fileName = GetFileName(storedName);
    CString text =
        CString(u"Can't load VST Plugin(not found). (") + fileName + u").\nSearched for " + fileName + u" in:";
    if (IsAbsoluteOsPath(storedName))
        text += CString(u"\n  ") + storedName + u" (the path the project stores)";
    text += u"\n  the files packed into the project";
    std::vector<CString> folders{dataFolder};
    for (const CString& folder : StandardVstFolders())
        folders.push_back(folder);
    for (const CString& folder : folders)
        text += CString(u"\n  ") + folder;
    // What the user can do about it.
    text += CString(u"\nTo load it, put a Linux build of ") + fileName +
            u" into one of these folders (or name its folder in LXVST_PATH) and load the plug-in again.";
    return text;
}

// Returns the first path that exists. An empty string means not found, and LoadByFileName tests
// for exactly that.
CString Ctl_VST_Plugin::FindLibraryFile(const CString& fileName, const CString& dataFolder) {
    // A library copied into the data folder, then one installed where Linux
    // hosts find VST 2 plug-ins.
    const CString inDataFolder = InOsFolder(dataFolder, fileName);
    if (FileExists(inDataFolder))
        return inDataFolder;
    for (const CString& folder : StandardVstFolders()) {
        const CString candidate = InOsFolder(folder, fileName);
        if (FileExists(candidate))
            return candidate;
    }
    return CString();
}

// Loads from the given path and leaves libraryFileName_ as it was stored, unlike LoadFromPath,
// which replaces it with the bare file name.
void Ctl_VST_Plugin::LoadOwnPath(const CString& path) {
    Unload();
    libraryPath_ = path;
    LoadPluginFile(path);
}

// Takes only the file name from the path and loads that name from the data folder, so the path's
// own folder has no effect. An empty path unloads the plug-in and clears the stored name without
// loading anything.
void Ctl_VST_Plugin::LoadFromPath(const CString& path) {
    const CString fileName = GetFileName(path);
    libraryPath_ = CombinePath(GetPluginDataFolder(), fileName);
    Unload();
    libraryFileName_ = fileName;
    if (!path.IsEmpty())
        LoadPluginFile(libraryPath_);
}

bool Ctl_VST_Plugin::LoadPluginFile(const CString& path) {
    // A nonzero result is a failure; the stored id and the parameter objects are then left
    // untouched.
    if (host_.Load(path) != 0)
        return false;
    storedUniqueId_ = host_.GetUniqueId();
    // Clearing first makes resize create null slots throughout, so no object of the previous
    // plug-in survives in a slot that the loop skips.
    DeleteParameters();
    const int32_t count = host_.GetNumParameters();
    parameters_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const CString name = host_.GetParameterName(i);
        // A skipped parameter keeps its null slot, so a position in parameters_ always equals the
        // plug-in's parameter number. Unnamed parameters are kept up to index 32: an unnamed 32
        // gets an object, an unnamed 33 does not.
        if (name != CString(u"invalid index") && (!name.IsEmpty() || i <= 32))
            parameters_[static_cast<size_t>(i)] = std::make_unique<parameter_vst>(this, i);
    }
    return true;
}

// Idle calls are stopped before the library goes, since OnIdle calls into host_. The parameter
// objects are not deleted here.
void Ctl_VST_Plugin::Unload() {
    StopIdle();
    host_.Unload();
}

void Ctl_VST_Plugin::DeleteParameters() { parameters_.clear(); }

// Null has two meanings: the index is out of range, or LoadPluginFile left that slot empty.
// Callers treat both as no parameter.
parameter_vst* Ctl_VST_Plugin::ParameterAt(int32_t index) const {
    if (index < 0 || index >= GetParameterCount())
        return nullptr;
    return parameters_[static_cast<size_t>(index)].get();
}

void Ctl_VST_Plugin::Init(bool loading) {
    CUG_with_patches::Init(loading);
    // Without a library the channel counts are unknown, so the existing plugs stay as they are.
    if (!host_.IsLoaded())
        return;
    SetChannelPlugCount(0, host_.GetNumInputs());
    SetChannelPlugCount(1, host_.GetNumOutputs());
    // The option flag is set when the plug-in says it cannot send MIDI and cleared when it can.
    if (IPlug* midiOut = FindPlugByName(CString(u"MIDI Out")))
        midiOut->SetOptionFlag(!host_.CanDo(CString(u"sendVstMidiEvent")));
}

// Makes the number of channel plugs equal n; direction 0 is inputs and 1 is outputs. Channel plugs
// are those made from the first DSP pin of that direction flagged IO_CONTAINER_IO; a type without
// such a pin is left alone.
void Ctl_VST_Plugin::SetChannelPlugCount(int32_t direction, int32_t n) {
    Module_Info* type = GetType();
    if (type == nullptr)
        return;
    InterfaceObject* pin = nullptr;
    int32_t pinId = -1;
    for (const auto& entry : type->DspPins()) {
        InterfaceObject* d = entry.second.get();
        if (d && d->GetDirection() == direction && (d->Flags() & IO_CONTAINER_IO)) {
            pin = d;
            pinId = entry.first;
            break;
        }
    }
    if (pin == nullptr)
        return;
    auto isChannelPlug = [&](IPlug* plug) {
        return plug->GetPinId() == pinId && plug->GetDirection() == direction && !plug->IsGuiPin();
    };
    // Deleting a plug changes the list being walked, so the walk restarts after each deletion.
    // With 4 plugs and n = 2, two passes each delete the third plug and a last pass finds nothing
    // to remove, so the first n plugs survive.
    for (bool again = true; again;) {
        again = false;
        int32_t counted = 0;
        for (IPlug* plug : Plugs()) {
            if (!isChannelPlug(plug))
                continue;
            if (counted == n) {
                DeletePlug(plug);
                again = true;
                break;
            }
            ++counted;
        }
    }
    // Counts again after the trimming; with 1 plug and n = 3 the loop adds two.
    int32_t have = static_cast<int32_t>(std::count_if(Plugs().begin(), Plugs().end(), isChannelPlug));
    for (; have < n; ++have)
        AddPlug(CreatePlug(pin));
}

ug_base* Ctl_VST_Plugin::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    // The DSP object receives a pointer to host_, not a plug-in of its own, so processing and
    // editing act on the same instance.
    if (auto* plugin = dynamic_cast<ug_vst_plugin*>(dsp))
        plugin->SetHost(&host_, this);
    return dsp;
}

bool Ctl_VST_Plugin::IsDisabled() { return !host_.IsLoaded() || CUG::IsDisabled(); }

bool Ctl_VST_Plugin::ShowsControlsOnPanel() {
    IPlug* plug = FindPlugByName(CString(u"Controls On Panel"));
    return plug && plug->GetValueText() == CString(u"1");
}

bool Ctl_VST_Plugin::OnIdle() {
    // This acquire pairs with the release stores in the callbacks: once the flag is seen, the
    // detailed flags set before it are visible too.
    if (guiWorkPending_.load(std::memory_order_acquire))
        Refresh();
    host_.Idle();
    return true;
}

void Ctl_VST_Plugin::Refresh() {
    // Cleared before the work starts, so a callback arriving during the refresh raises it again
    // and gets another pass instead of being lost.
    guiWorkPending_.store(false, std::memory_order_release);
    if (idleWanted_.exchange(false))
        RequestIdle();
    // However often a parameter was marked since the last pass, it is notified at most once here.
    // Null slots belong to parameters skipped at loading.
    for (auto& parameter : parameters_) {
        if (parameter && parameter->TakeChanged())
            parameter->NotifyValueChanged();
    }
    if (displayUpdateWanted_.exchange(false))
        UpdateDisplay();
}

std::vector<Ctl_VST_Plugin::MenuEntry> Ctl_VST_Plugin::PluginMenuEntries() const {
    if (!host_.IsLoaded())
        return {};
    return {{kCommandPanelEdit, u"Panel Edit...", 99}, {kCommandLoadBank, u"Load Bank", 100},
            {kCommandSaveBank, u"Save Bank", 100},     {kCommandLoadProgram, u"Load Inst", 100},
            {kCommandSaveProgram, u"Save Inst", 100},  {kCommandAutomation, u"Automation...", 100}};
}

void Ctl_VST_Plugin::OnCommand(int32_t id) {
    // Panel editing goes through the override of ReportToDocument, which does nothing while no
    // library is loaded; other commands go to the base class.
    if (id == kCommandPanelEdit) {
        ReportToDocument();
        return;
    }
    CUG_with_patches::OnCommand(id);
}

// ---- Programs -----------------------------------------------------------------------

void Ctl_VST_Plugin::OnProgramsChanged() {
    NotifyProgramsChanged();
    NotifyPseudoParameter(kPseudoProgramName, 0, 0);
    // A program change can alter any value, so every parameter object notifies, not just those
    // marked as changed.
    for (auto it = parameters_.rbegin(); it != parameters_.rend(); ++it) {
        if (*it)
            (*it)->NotifyValueChanged();
    }
}

void Ctl_VST_Plugin::ReportToDocument() {
    if (host_.IsLoaded())
        CUG_with_patches::ReportToDocument();
}

// Use this for a change the user should see: it marks the document modified and tells the
// watchers. Loops that only visit programs call host_.SetProgram directly and so stay silent.
void Ctl_VST_Plugin::SetCurrentProgram(int32_t program) {
    host_.SetProgram(program);
    SetDocumentModified();
    NotifyProgramsChanged();
    OnProgramsChanged();
}

void Ctl_VST_Plugin::SetCurrentProgramName(const CString& name) {
    // An unchanged name returns early, so nothing is notified.
    if (name == GetCurrentProgramName())
        return;
    host_.SetCurrentProgramName(name);
    NotifyProgramsChanged();
    NotifyPseudoParameter(kPseudoProgramName, 0, 0);
    NotifyPseudoParameter(kPseudoProgramNamesList, 0, 0);
}

int32_t Ctl_VST_Plugin::WriteChunk(uint8_t** data, bool program) {
    // Starts as null so that the caller gets null if GetChunk sets no pointer. The bytes are not
    // copied here; the caller receives the pointer GetChunk supplied.
    void* bytes = nullptr;
    const int32_t size = host_.GetChunk(&bytes, program);
    *data = static_cast<uint8_t*>(bytes);
    return size;
}

int32_t Ctl_VST_Plugin::ReadChunk(const uint8_t* data, int32_t size, bool program) {
    host_.SetChunk(data, size, program);
    return -1; // the hosted plug-in's chunk names no program of ours
}

// Copies the current program to the targets first to last, both included. With "Lead" current and
// targets 3 to 5, the names become "(Copy 1) Lead" to "(Copy 3) Lead"; the source name is taken
// beforehand because the current program changes in the loop.
void Ctl_VST_Plugin::CopyCurrentProgram(int32_t first, int32_t last) {
    const CString sourceName = GetCurrentProgramName();
    // The program copied from stays current afterwards.
    const int32_t source = host_.GetProgram();
    const CString temporary(u"wb.tmp");
    int32_t k = 1;
    for (int32_t target = first; target <= last; ++target) {
        bool written = false;
        // CopyProgram is tried only above VST version 1. If it is not available or reports 0, the
        // program goes through a temporary file, which must be saved before the target is selected
        // because saving takes the current program.
        if (!(host_.GetVstVersion() > 1 && host_.CopyProgram(target) != 0)) {
            SavePatchFile(true, temporary);
            written = true;
        }
        host_.SetProgram(target);
        // If the plug-in did not switch, loading and renaming would hit the wrong program, so the
        // target is skipped and the copy number does not advance.
        if (host_.GetProgram() != target)
            continue;
        if (written)
            LoadPatchFile(true, temporary);
        CString name = CString::FromUtf8("(Copy " + std::to_string(k) + ") ");
        name += sourceName;
        ++k;
        SetCurrentProgramName(name);
    }
    SetCurrentProgram(source);
}

// ---- Program and bank files of plug-ins without chunks -------------------------------

void Ctl_VST_Plugin::WriteFxRecords(CFile& file, bool program) {
    // Remembered because names and parameter values can only be read from the selected program, so
    // the loop below has to select each in turn. A bank is one header followed by a record per
    // program; a program file is a single record without that header.
    const int32_t current = host_.GetProgram();
    const int32_t parameterCount = host_.GetNumParameters();
    const int32_t first = program ? current : 0;
    const int32_t end = program ? current + 1 : host_.GetNumPrograms();
    std::vector<uint8_t> bytes;
    if (!program) {
        bytes.assign(kFxBankHeaderBytes, 0);
        PutBig(&bytes[0], static_cast<uint32_t>(kChunkMagic));
        PutBig(&bytes[8], static_cast<uint32_t>(kBankFxMagic));
        PutBig(&bytes[12], 1);
        PutBig(&bytes[16], static_cast<uint32_t>(GetFxId()));
        PutBig(&bytes[20], static_cast<uint32_t>(GetFxVersion()));
        PutBig(&bytes[24], static_cast<uint32_t>(host_.GetNumPrograms()));
    }
    for (int32_t p = first; p < end; ++p) {
        host_.SetProgram(p);
        const size_t at = bytes.size();
        // The new record is zero-filled, so a short name is padded with zeros. Growing can move
        // the buffer, so the record pointer is taken only afterwards. With 10 parameters a record
        // is its header plus 40 bytes.
        bytes.resize(at + kFxProgramHeaderBytes + 4 * static_cast<size_t>(parameterCount), 0);
        uint8_t* record = &bytes[at];
        PutBig(record + 0, static_cast<uint32_t>(kChunkMagic));
        PutBig(record + 8, static_cast<uint32_t>(kProgramFxMagic));
        PutBig(record + 12, 1);
        PutBig(record + 16, static_cast<uint32_t>(GetFxId()));
        PutBig(record + 20, static_cast<uint32_t>(GetFxVersion()));
        PutBig(record + 24, static_cast<uint32_t>(parameterCount));
        // At most one byte less than the name field is used, so the stored name ends in a zero.
        const std::string name = host_.GetCurrentProgramNameBytes(kFxProgramNameBytes - 1);
        std::memcpy(record + 28, name.data(), std::min(name.size(), size_t{kFxProgramNameBytes - 1}));
        for (int32_t j = 0; j < parameterCount; ++j)
            PutBigFloat(record + kFxProgramHeaderBytes + 4 * j, host_.GetParameter(j));
    }
    // The selection is restored before the write, so a file error cannot leave the plug-in on
    // another program.
    host_.SetProgram(current);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

bool Ctl_VST_Plugin::ReadFxRecords(CFile& file, bool program) {
    // The whole file is checked before anything of the plug-in changes.
    const uint64_t length = file.GetLength();
    if (length > kMaxFxFileBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0 && file.Read(bytes.data(), static_cast<UINT>(length)) < length)
        return false;
    const int32_t fxId = GetFxId();
    size_t at = 0;
    // The size is tested first, and && stops there, so a short file is never read past its end.
    // The subtraction cannot wrap, as the offset only moves over bytes already checked.
    auto headerOk = [&](size_t size, int32_t fxMagic) {
        return bytes.size() - at >= size && GetBig(&bytes[at]) == static_cast<uint32_t>(kChunkMagic) &&
               GetBig(&bytes[at + 8]) == static_cast<uint32_t>(fxMagic);
    };
    // Has no bounds check of its own, so it may be called only after headerOk has passed at the
    // same offset.
    auto idOk = [&]() { return static_cast<int32_t>(GetBig(&bytes[at + 16])) == fxId; };
    if (!program) {
        if (!headerOk(kFxBankHeaderBytes, kBankFxMagic) || !idOk())
            return false;
        at += kFxBankHeaderBytes;
    }
    const int32_t current = host_.GetProgram();
    const int32_t first = program ? current : 0;
    // A bank must hold a record for each program of the plug-in: with 16 programs, a file with 15
    // records is refused. Bytes after the last needed record are ignored.
    const int32_t end = program ? current + 1 : host_.GetNumPrograms();
    struct Record {
        size_t offset;
        uint32_t count;
    };
    std::vector<Record> records;
    for (int32_t p = first; p < end; ++p) {
        if (!headerOk(kFxProgramHeaderBytes, kProgramFxMagic) || !idOk())
            return false;
        const uint32_t count = GetBig(&bytes[at + 24]);
        // Dividing the bytes left avoids multiplying an unchecked count. With 43 bytes left, 43 /
        // 4 = 10, so a count of 10 passes and 11 is refused.
        if (count > static_cast<uint32_t>(VstPluginHost::kMaxParameters) ||
            (bytes.size() - at - kFxProgramHeaderBytes) / 4 < count)
            return false;
        records.push_back({at, count});
        at += kFxProgramHeaderBytes + 4 * static_cast<size_t>(count);
    }
    const int32_t parameterCount = host_.GetNumParameters();
    // Only now does the plug-in change, using the offsets collected above. Record r goes to
    // program first + r, so a program file fills the current program.
    for (size_t r = 0; r < records.size(); ++r) {
        const uint8_t* record = &bytes[records[r].offset];
        host_.SetProgram(first + static_cast<int32_t>(r));
        char name[kFxProgramNameBytes] = {};
        // One byte less than the field is copied into a zeroed buffer, so the name is terminated
        // even if the file fills the whole field.
        std::memcpy(name, record + 28, kFxProgramNameBytes - 1);
        host_.SetCurrentProgramName(Cp1252ToCString(name));
        for (uint32_t j = 0; j < records[r].count; ++j) {
            // Values beyond the plug-in's parameters are dropped; if the record has fewer, the
            // remaining parameters keep their values.
            if (static_cast<int32_t>(j) < parameterCount)
                host_.SetParameter(static_cast<int32_t>(j), GetBigFloat(record + kFxProgramHeaderBytes + 4 * j));
        }
    }
    host_.SetProgram(current);
    return true;
}

void Ctl_VST_Plugin::WritePatchFileOwn(bool program, const CString& pathIn) {
    CString path = pathIn;
    CFile file;
    // A nonzero answer means there is no open file to use, and the function ends without a message
    // of its own.
    if (OpenPatchFile(file, CString(program ? u"fxp" : u"fxb"), false, path))
        return;
    try {
        WriteFxRecords(file, program);
        // Closing inside the try block means a file error raised by Close is reported like one
        // from writing.
        file.Close();
    } catch (CFileException& e) {
        file.Abort();
        ShowMessageBox((CString(u"Couldn't write file: ") + path).View(), MB_OK);
    }
}

void Ctl_VST_Plugin::ReadPatchFileOwn(bool program, const CString& pathIn) {
    CString path = pathIn;
    CFile file;
    if (OpenPatchFile(file, CString(program ? u"fxp" : u"fxb"), true, path))
        return;
    // Stays false if reading throws, so an unreadable file and a refused one show the same
    // message.
    bool ok = false;
    try {
        ok = ReadFxRecords(file, program);
        file.Close();
    } catch (CFileException&) {
        file.Abort();
    }
    if (!ok)
        ShowMessageBox(kNotCompatible, MB_OK);
}

// ---- The plug-in's host calls -------------------------------------------------------

void Ctl_VST_Plugin::StartIdle() {
    if (OnGuiThread()) {
        RequestIdle();
        return;
    }
    // The specific flag is set before guiWorkPending_. In the reverse order, Refresh could clear
    // the general flag before this one is set, and the request would wait for some later callback.
    idleWanted_.store(true);
    guiWorkPending_.store(true, std::memory_order_release);
}

void Ctl_VST_Plugin::StopIdle() {
    if (OnGuiThread())
        CancelIdle();
}

void Ctl_VST_Plugin::ProcessEvents(const VstEvents* events) {
    // Without a DSP object the events are dropped.
    if (ug_vst_plugin* dsp = DspPlugin())
        dsp->SendPluginMidi(events);
}

int32_t Ctl_VST_Plugin::SetTime(void* time) {
    ug_vst_plugin* dsp = DspPlugin();
    return dsp ? dsp->ForwardSetTime(time) : 0;
}

VstTimeInfo* Ctl_VST_Plugin::GetTime(int32_t filter) {
    if (ug_vst_plugin* dsp = DspPlugin())
        return dsp->GetTimeInfo(filter);
    // With no DSP object the plug-in still gets a usable time: 44100 Hz and 120 beats per minute.
    // The result is a member, so the pointer stays valid after the return, but the next such call
    // overwrites it.
    timeInfo_ = VstTimeInfo{};
    timeInfo_.sampleRate = 44100.0;
    timeInfo_.tempo = 120.0;
    return &timeInfo_;
}

int32_t Ctl_VST_Plugin::GetSampleRate() {
    CWirebloomDocBase* document = GetDocument();
    // The document's audio master comes first, then the DSP object's, and 44100 if neither exists.
    // Any fraction of the rate is cut off.
    WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr;
    if (master == nullptr) {
        if (ug_base* dsp = GetDspObject())
            master = dsp->AudioMaster();
    }
    return master ? static_cast<int32_t>(master->SampleRate()) : 44100;
}

int32_t Ctl_VST_Plugin::OpenFileSelector(bool open, const CString& extension, CString& path) {
    ProgramFileHost* files = GetProgramFileHost();
    // The dialog can be shown only from the GUI thread; elsewhere, or without a file host, the
    // answer is 0 and the path is unchanged.
    if (files == nullptr || !OnGuiThread())
        return 0;
    const int answer = files->BrowseForFile(open, extension, path);
    if (answer == 1)
        path = files->ResolveFilePath(path, extension);
    return answer;
}

void Ctl_VST_Plugin::Automate(int32_t index, float value) {
    parameter_vst* parameter = ParameterAt(index);
    if (parameter == nullptr)
        return;
    if (!OnGuiThread()) {
        // From the plug-in's processing or its own threads: the GUI thread
        // tells the watchers at its next refresh.
        parameter->MarkChanged();
        guiWorkPending_.store(true, std::memory_order_release);
        return;
    }
    // Watchers get two messages: the normalized value as a 4-byte float, then the plug-in's
    // display text. Both point at locals, so a watcher that needs the data later has to copy it.
    NotifyParameterWatchers(index, kFieldNormalized, &value, 4);
    const CString display = host_.GetParameterDisplay(index);
    NotifyParameterWatchers(index, kFieldValue, display.View().data(), RawSize(display));
}

void Ctl_VST_Plugin::UpdateDisplay() {
    if (!OnGuiThread()) {
        displayUpdateWanted_.store(true);
        guiWorkPending_.store(true, std::memory_order_release);
        return;
    }
    OnProgramsChanged();
    if (!host_.IsLoaded())
        return;
    // The current program is noted and selected again, so reading the names cannot shift the
    // selection. The name list is announced last, once the fresh names are in.
    const int32_t program = host_.GetProgram();
    host_.ReadProgramNames();
    host_.SetProgram(program);
    NotifyPseudoParameter(kPseudoProgramNamesList, 0, 0);
}

// ---- IGuiHost -----------------------------------------------------------------------

int32_t Ctl_VST_Plugin::AddWatcher(IPluginGui* watcher) {
    // The pointer is stored without taking ownership. A watcher added twice is told twice, and
    // RemoveWatcher takes out one entry per call.
    watchers_.push_back(watcher);
    return 0;
}

int32_t Ctl_VST_Plugin::RemoveWatcher(IPluginGui* watcher) {
    auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (it != watchers_.end())
        watchers_.erase(it);
    return 0;
}

// Handles below kFirstHandle are the plug-in's parameter indices; those from kFirstHandle on
// select the host's own pseudo parameters. The return value is 0 even when nothing matches, so
// callers have to test the pointer.
int32_t Ctl_VST_Plugin::GetParameter(int32_t handle, IGuiHostParameter*& parameter) {
    parameter = nullptr;
    if (handle >= 0 && handle < VstHostParameter::kFirstHandle)
        parameter = ParameterAt(handle);
    else if (handle >= VstHostParameter::kFirstHandle &&
             handle < VstHostParameter::kFirstHandle + VstHostParameter::kCount)
        parameter = &pseudoParameters_[handle - VstHostParameter::kFirstHandle];
    return 0;
}

int32_t Ctl_VST_Plugin::CreateParameterIterator(int32_t /*moduleHandle*/, IGuiHostParameterIterator*& iterator) {
    // Nothing here keeps or deletes the iterator; its lifetime is up to the receiver.
    iterator = new VstParameterIterator(this);
    return 0;
}

void Ctl_VST_Plugin::NotifyParameterWatchers(int32_t index, int32_t field, const void* data, int32_t size) {
    // A watcher may remove itself while it is told.
    const std::vector<IPluginGui*> watchers = watchers_;
    for (IPluginGui* watcher : watchers)
        watcher->OnParameterFieldChanged(index, field, -1, data, size);
}

void Ctl_VST_Plugin::NotifyPseudoParameter(int32_t handle, int32_t field, int32_t voice) {
    if (handle < VstHostParameter::kFirstHandle || handle >= VstHostParameter::kFirstHandle + VstHostParameter::kCount)
        return;
    VstHostParameter& parameter = pseudoParameters_[handle - VstHostParameter::kFirstHandle];
    int32_t size = 0;
    void* data = nullptr;
    // The value is fetched once and shared by all watchers. They may use it only during the call,
    // because it is released right after the loop.
    parameter.GetFieldSize(field, voice, size);
    parameter.GetFieldData(field, voice, data);
    const std::vector<IPluginGui*> watchers = watchers_;
    for (IPluginGui* watcher : watchers)
        watcher->OnParameterFieldChanged(handle, field, voice, data, size);
    // Releasing with free means GetFieldData has to allocate with malloc or a relative; a null
    // left by a field without data is harmless.
    std::free(data);
}

void Ctl_VST_Plugin::OpenAssignControllerDialog(IGuiHostParameter* parameter) {
    // Without a patch manager of this type, or one that has no host, no dialog opens.
    auto* manager = dynamic_cast<CPatchManager*>(GetPatchManager());
    if (manager != nullptr && manager->GetHost() != nullptr)
        manager->GetHost()->OpenAssignControllerDialog(this, parameter);
}

void Ctl_VST_Plugin::NotifyDsp() {
    if (ug_base* dsp = GetDspObject())
        dsp->PostUiNotify(kNotifyRebuildAutomation, 0);
}
