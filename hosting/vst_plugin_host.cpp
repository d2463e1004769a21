/*
 * Loads a VST plug-in library, drives the plug-in through its dispatcher and answers the calls it
 * makes back. Load runs the entry point, checks the returned AEffect, stores this host in its
 * resvd1 and opens it; Unload closes the plug-in before the library that holds its code. Calls
 * into the plug-in are wrapped so that an exception marks it as faulted, after which Dispatch
 * returns 0 without entering it. Calls from the plug-in arrive in StaticHostCallback, which finds
 * the host and passes them to HostCallback, and from there mostly to the owner.
 */
#include "hosting/vst_plugin_host.h"

#include <array>
#include <cstring>

#include "types/conversions.h"
#include "gui/gui_side_lock.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"

namespace {
// Serialises the `main` calls of every hosted plug-in in the process: until
// `main` has returned, the callback finds its host through loadingHost.
CCriticalSection VstLoadLock;
// Set only around the entry call and under VstLoadLock; null at other times, when a callback that
// carries no host of its own is answered with 0.
std::atomic<VstPluginHost*> loadingHost{nullptr};
// Filled by audioMasterGetDirectory of any instance.
std::array<char, 300> directoryBuffer{};

// Room given to plug-ins for texts: far more than any buffer the interface
// names, so that a plug-in writing past its stated size stays inside.
constexpr int kTextRoom = 1024;
// Bytes kept of an answer, not counting the end zero: with 20, a parameter name of 30 bytes comes
// back as its first 20. kAnsiTextLimit works the other way and bounds texts sent to the plug-in.
constexpr int kParameterNameKeep = 20;
constexpr int kParameterDisplayKeep = 39;
constexpr int kNameKeep = 99;
constexpr int kAnsiTextLimit = 49;

using MainFunction = AEffect* (*)(audioMasterCallback);

// Puts a in place of the first %s and b in place of the second. No printf is involved, so percent
// signs in a path or error text do no harm.
CString Format(const char* pattern, const CString& a, const CString& b = CString()) {
    CString text = CString::FromUtf8(pattern);
    const int first = text.Find(u"%s");
    if (first >= 0) {
        text = text.Left(first) + a + text.Mid(first + 2);
        // The search goes on behind the inserted text, so a "%s" inside a is not taken for the
        // second place.
        const int second = text.Find(u"%s", first + a.GetLength());
        if (second >= 0)
            text = text.Left(second) + b + text.Mid(second + 2);
    }
    return text;
}

// The buffer has one byte more than limit for the end zero. Callers copy the result into fixed
// buffers and count on it being no longer than limit.
std::string ToAnsi(const CString& text, int limit) {
    std::vector<char> buffer(static_cast<size_t>(limit) + 1, 0);
    WideToAnsi(text.View(), buffer.data(), limit + 1);
    return std::string(buffer.data());
}

// The text before the last '\' or '/'.
CString FolderOf(const CString& path) {
    const int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    return cut < 0 ? CString() : path.Left(cut);
}

// Writes at most room bytes, end zero included: with room 8, a text of 10 characters is cut to 7.
// A null pointer or no room writes nothing.
void CopyOut(void* ptr, const char* text, size_t room) {
    if (ptr == nullptr || room == 0)
        return;
    auto* out = static_cast<char*>(ptr);
    const size_t n = std::min(std::strlen(text), room - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}
} // namespace

VstPluginHost::~VstPluginHost() { Unload(); }

// Drops effect_ without sending effClose, so a caller holding a live effect has to close it first.
// The state is settled before the message box shows.
void VstPluginHost::Fail(const CString& message) {
    effect_ = nullptr;
    library_.Close();
    loadError_ = message;
    ShowMessageBox(message.View(), MB_OK);
}

// Reports a refusal as a failed Load would, with result 1, after closing the plug-in held until
// now.
int VstPluginHost::RefuseLoad(const CString& message) {
    Unload();
    libraryPath_ = CString();
    Fail(message);
    return 1;
}

// Both ends are allowed, so 0 passes and a negative count does not. The accepted counts later
// bound the parameter index and the loop over program names.
bool VstPluginHost::CountsAreSane(const AEffect& e) const {
    auto inside = [](int32_t v, int32_t limit) { return v >= 0 && v <= limit; };
    return inside(e.numInputs, kMaxChannels) && inside(e.numOutputs, kMaxChannels) &&
           inside(e.numParams, kMaxParameters) && inside(e.numPrograms, kMaxPrograms);
}

// Returns 0 when the plug-in is open and 1 on failure, with the reason in loadError_ and already
// shown. A failure does not bring the previous plug-in back, as it is closed first.
int VstPluginHost::Load(const CString& path) {
    // A plug-in still held is closed before its library goes.
    Unload();
    libraryPath_ = CString();
    loadError_ = CString();
    // Cleared only after Unload: a faulted old plug-in is thus not sent effClose, while the new
    // one starts with Dispatch working again.
    faulted_.store(false);
    faultShown_ = false;
    faultMessageDue_.store(false);
    // Hosted libraries load by absolute path only: no search path decides.
    const std::string osPath = path.ToUtf8();
    // "plugins/a.so" is refused, "/plugins/a.so" goes on. The empty test comes first because
    // osPath[0] is read next.
    if (osPath.empty() || (osPath[0] != '/' && osPath[0] != '\\')) {
        Fail(Format("Can't load VST Plugin(%s). (%s).", CString(u"not an absolute path"), path));
        return 1;
    }
    if (!library_.Open(osPath)) {
        // The error text is copied into the message before Fail closes library_.
        Fail(Format("Can't load VST Plugin(%s). (%s).", CString::FromUtf8(library_.ErrorText()), path));
        return 1;
    }
    // Linux plug-ins export `VSTPluginMain`, older ones `main` only: the
    // first found is the entry point, as Linux hosts look them up.
    auto entry = reinterpret_cast<MainFunction>(library_.Symbol("VSTPluginMain"));
    if (entry == nullptr)
        entry = reinterpret_cast<MainFunction>(library_.Symbol("main"));
    if (entry == nullptr) {
        Fail(Format("Can't open VST Plugin. (Plugin Entrypoint call failed). (%s).", path));
        return 1;
    }
    // Set before the entry point runs, because the plug-in may already ask for its directory from
    // there and the answer is cut from this path. The failures below clear it again.
    libraryPath_ = path;
    AEffect* effect = nullptr;
    VstLoadLock.Lock();
    loadingHost.store(this);
    try {
        effect = entry(&VstPluginHost::StaticHostCallback);
    } catch (...) {
        // A foreign plug-in's entry point: whatever it throws, it did not load.
        effect = nullptr;
    }
    // Cleared while the lock is still held; after the unlock it could wipe out the host another
    // thread has just set.
    loadingHost.store(nullptr);
    VstLoadLock.Unlock();

    // No effClose here: there is no effect, or its magic or dispatcher gives no ground for calling
    // it.
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        libraryPath_ = CString();
        Fail(Format("Can't open VST Plugin. (not a vst plugin). (%s).", path));
        return 1;
    }
    if (!CountsAreSane(*effect)) {
        libraryPath_ = CString();
        // Dispatch works on effect_, so the rejected effect is put there just long enough to be
        // closed.
        effect_ = effect;
        Dispatch(effClose);
        effect_ = nullptr;
        Fail(Format("Can't open VST Plugin. (absurd channel, parameter or program count). (%s).", path));
        return 1;
    }
    // Copied once per load. Index tests use these copies, so a plug-in that alters its AEffect
    // later does not move the bounds.
    numInputs_ = effect->numInputs;
    numOutputs_ = effect->numOutputs;
    numParams_ = effect->numParams;
    numPrograms_ = effect->numPrograms;
    // Has to be in place before InitPlugin, as effOpen can already call back. The plug-in now
    // holds this address, so the host object must stay where it is while the plug-in is loaded.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    effect_ = effect;
    InitPlugin();
    return 0;
}

// The order matters: idle calls stop first, then the plug-in closes while its code is still
// mapped, then the library goes. With nothing loaded it only resets state. libraryPath_ is left
// alone; Load and RefuseLoad clear it.
void VstPluginHost::Unload() {
    if (effect_ && owner_)
        owner_->StopIdle();
    if (library_.IsOpen()) {
        if (effect_)
            Dispatch(effClose);
        effect_ = nullptr;
        library_.Close();
    }
    effect_ = nullptr;
    programNames_.clear();
    editorOpen_ = false;
}

// ReadProgramNames may have to step through the programs to learn their names, so the current one
// is noted before and selected again after.
void VstPluginHost::InitPlugin() {
    Dispatch(effOpen);
    const auto program = static_cast<int32_t>(Dispatch(effGetProgram));
    ReadProgramNames();
    Dispatch(effSetProgram, 0, program);
}

void VstPluginHost::ReportFault() {
    // Raised before anything else, so that whatever runs while the message box is up gets 0 from
    // Dispatch instead of entering the plug-in again.
    faulted_.store(true, std::memory_order_release);
    // The thread that runs blocks never waits for a message box, even when a
    // host call there holds the GUI side: the GUI side shows it at its next
    // idle call, which the owner is asked for.
    if (CurrentThreadRole() == ThreadRole::Audio || GuiSideLock::OnAudioThread()) {
        faultMessageDue_.store(true, std::memory_order_release);
        if (owner_)
            owner_->StartIdle();
        return;
    }
    ShowFault();
}

// Shows the message once per load: further faults find faultShown_ set until the next Load clears
// it. The flag goes up before the box opens, so a call made meanwhile does not open a second one.
void VstPluginHost::ShowFault() {
    WB_NOT_AUDIO_THREAD();
    faultMessageDue_.store(false, std::memory_order_relaxed);
    if (faultShown_)
        return;
    faultShown_ = true;
    ShowMessageBox(Format("VST Plugin(%s) failed and was stopped.", libraryPath_).View(), MB_OK);
}

// The result 0 can mean no plug-in, a fault or the plug-in's own answer, so callers that need a
// yes compare with 1.
intptr_t VstPluginHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr || faulted_.load(std::memory_order_acquire))
        return 0;
    try {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    } catch (...) {
        // A hosted plug-in's exception stops that plug-in; it never reaches our host.
        ReportFault();
        return 0;
    }
}

// Reads the effect pointer once and uses that copy for both test and call. A fault goes to
// MarkFaulted and not to ReportFault, which could show a message box.
intptr_t VstPluginHost::DispatchAudio(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept {
    AEffect* effect = Effect();
    if (effect == nullptr)
        return 0;
    try {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    } catch (...) {
        // A hosted plug-in's exception stops that plug-in; it never reaches our host.
        MarkFaulted();
        return 0;
    }
}

// The buffer starts zeroed, so a plug-in that writes nothing gives an empty string. The zero at
// index keep then cuts longer answers, and a keep beyond the room is held to the last byte.
std::string VstPluginHost::DispatchText(int32_t opcode, int32_t index, int keep, intptr_t value) {
    std::array<char, kTextRoom> buffer{};
    Dispatch(opcode, index, value, buffer.data());
    buffer[static_cast<size_t>(std::min(keep, kTextRoom - 1))] = 0;
    return std::string(buffer.data());
}

// The rate travels in opt, the only float argument; the block size and the on/off state of
// effMainsChanged travel in value.
void VstPluginHost::SetSampleRate(float rate) { Dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
void VstPluginHost::SetBlockSize(int32_t size) { Dispatch(effSetBlockSize, 0, size); }
void VstPluginHost::Resume() { Dispatch(effMainsChanged, 0, 1); }
void VstPluginHost::Suspend() { Dispatch(effMainsChanged, 0, 0); }

// Two effects, known by name, get fixed counts in place of their own. GetParameter and
// SetParameter still test against numParams_, so an index beyond it reads 0 and sets nothing. The
// name may be asked of the plug-in on each call.
int32_t VstPluginHost::GetNumParameters() {
    if (effect_ == nullptr)
        return 0;
    const CString name = GetEffectName();
    if (name == CString(u"GakStoar Delta"))
        return 1000;
    if (name == CString(u"SampleTank"))
        return 0;
    return numParams_;
}

CString VstPluginHost::GetParameterName(int32_t index) {
    if (effect_ == nullptr)
        return CString();
    std::string text = DispatchText(effGetParamName, index, kParameterNameKeep);
    // 7-bit text only: cut at the first byte that reads below 1 as a signed byte.
    for (size_t i = 0; i < text.size(); ++i) {
        // Byte 0xE9 reads as -23, so "Gain" followed by it stays "Gain". What is left is plain
        // ASCII, which FromUtf8 takes unchanged.
        if (static_cast<signed char>(text[i]) < 1) {
            text.resize(i);
            break;
        }
    }
    return CString::FromUtf8(text);
}

// Unlike the name, the display text keeps its bytes above 127 and is converted from code page
// 1252.
CString VstPluginHost::GetParameterDisplay(int32_t index) {
    if (effect_ == nullptr)
        return CString();
    return Cp1252ToCString(DispatchText(effGetParamDisplay, index, kParameterDisplayKeep).c_str());
}

bool VstPluginHost::CanBeAutomated(int32_t index) { return Dispatch(effCanBeAutomated, index) == 1; }
void VstPluginHost::SetProgram(int32_t program) { Dispatch(effSetProgram, 0, program); }
int32_t VstPluginHost::GetProgram() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

std::string VstPluginHost::GetCurrentProgramNameBytes(int limit) {
    if (effect_ == nullptr)
        return std::string();
    return DispatchText(effGetProgramName, 0, limit);
}

CString VstPluginHost::GetCurrentProgramName() {
    return Cp1252ToCString(GetCurrentProgramNameBytes(kNameKeep).c_str());
}

// Changes the cached name and the plug-in's. The cache keeps the full text while the plug-in gets
// at most 49 bytes, so a long name can differ between the two.
void VstPluginHost::SetCurrentProgramName(const CString& name) {
    if (effect_ == nullptr)
        return;
    const int32_t current = GetProgram();
    if (!programNames_.empty() && current >= 0 && static_cast<size_t>(current) < programNames_.size())
        programNames_[static_cast<size_t>(current)] = name;
    // The plug-in gets a writable, zero-filled buffer with full room rather than the string's own
    // memory.
    std::array<char, kTextRoom> buffer{};
    const std::string text = ToAnsi(name, kAnsiTextLimit);
    std::memcpy(buffer.data(), text.data(), text.size());
    Dispatch(effSetProgramName, 0, 0, buffer.data());
}

// Answers from the cache without calling the plug-in, so the current program is not disturbed; an
// index out of range gives an empty name.
CString VstPluginHost::GetProgramName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= programNames_.size())
        return CString();
    return programNames_[static_cast<size_t>(index)];
}

// Can leave the plug-in on the last program, so the caller has to restore the selection, as
// InitPlugin does.
void VstPluginHost::ReadProgramNames() {
    if (effect_ == nullptr)
        return;
    const int32_t count = numPrograms_;
    const int32_t version = GetVstVersion();
    for (int32_t i = 0; i < count; ++i) {
        std::array<char, kTextRoom> buffer{};
        intptr_t r = 0;
        if (version > 1)
            r = Dispatch(effGetProgramNameIndexed, i, -1, buffer.data());
        // Covers VST version 1 and below, a plug-in that declines the indexed call and one that
        // has faulted. The fallback selects the program and reads its name as the current one; the
        // refill drops whatever the declined call wrote.
        if (r != 1) {
            buffer.fill(0);
            Dispatch(effSetProgram, 0, i);
            Dispatch(effGetProgramName, 0, 0, buffer.data());
        }
        buffer[kNameKeep] = 0;
        if (programNames_.size() <= static_cast<size_t>(i))
            programNames_.resize(static_cast<size_t>(i) + 1);
        programNames_[static_cast<size_t>(i)] = Cp1252ToCString(buffer.data());
    }
}

// Makes no copy: the bytes belong to the plug-in, so the caller must not free them and has to be
// done with them before Unload. On failure data is null and the size 0.
int32_t VstPluginHost::GetChunk(void** data, bool program) {
    *data = nullptr;
    if (effect_ == nullptr)
        return 0;
    void* bytes = nullptr;
    const intptr_t size = Dispatch(effGetChunk, program ? 1 : 0, 0, &bytes);
    // Tested at full width before the cast: on a 64-bit system a size of 4294967312 would narrow
    // to 16 and look valid.
    if (bytes == nullptr || size <= 0 || size > kMaxChunkBytes)
        return 0;
    *data = bytes;
    return static_cast<int32_t>(size);
}

// Null data and sizes outside 0 to kMaxChunkBytes return 0 without reaching the plug-in. The
// const_cast is there because the dispatcher takes one untyped pointer for both directions.
intptr_t VstPluginHost::SetChunk(const void* data, int32_t size, bool program) {
    if (data == nullptr || size < 0 || size > kMaxChunkBytes)
        return 0;
    return Dispatch(effSetChunk, program ? 1 : 0, size, const_cast<void*>(data));
}

int32_t VstPluginHost::GetVstVersion() { return static_cast<int32_t>(Dispatch(effGetVstVersion)); }

// Falls back to the file name when the plug-in has no name to give or its version is below 2:
// "/opt/Synth.v2.so" becomes "Synth.v2", cut at the last dot only.
CString VstPluginHost::GetEffectName() {
    std::string name;
    if (effect_ && GetVstVersion() > 1)
        name = DispatchText(effGetEffectName, 0, kNameKeep);
    if (!name.empty())
        return Cp1252ToCString(name.c_str());
    const int cut = std::max(libraryPath_.ReverseFind(u'\\'), libraryPath_.ReverseFind(u'/'));
    CString file = cut < 0 ? libraryPath_ : libraryPath_.Mid(cut + 1);
    const int dot = file.ReverseFind(u'.');
    return dot < 0 ? file : file.Left(dot);
}

bool VstPluginHost::CanDo(const CString& text) {
    if (effect_ == nullptr)
        return false;
    // One plug-in, known by its uniqueID, counts as able to do this without being asked. For the
    // others only an answer of 1 is a yes.
    if (text == CString(u"sendVstMidiEvent") && effect_->uniqueID == FourCharCode('R', 'N', 'B', 'W'))
        return true;
    std::array<char, kTextRoom> buffer{};
    const std::string ansi = ToAnsi(text, kAnsiTextLimit);
    std::memcpy(buffer.data(), ansi.data(), ansi.size());
    return Dispatch(effCanDo, 0, 0, buffer.data()) == 1;
}

// The plug-in hands back a pointer to its own rectangle, so the values are copied at once. Without
// an answer the rect keeps its initial values.
VstEditorRect VstPluginHost::GetEditorRect() {
    VstEditorRect rect;
    ERect* answer = nullptr;
    Dispatch(effEditGetRect, 0, 0, &answer);
    if (answer) {
        rect.left = answer->left;
        rect.top = answer->top;
        rect.right = answer->right;
        rect.bottom = answer->bottom;
    }
    return rect;
}

// Starts the owner's idle calls, through which Idle passes effEditIdle to the open editor.
void VstPluginHost::OpenEditor(void* parentWindow) {
    Dispatch(effEditOpen, 0, 0, parentWindow);
    if (owner_)
        owner_->StartIdle();
    editorOpen_ = true;
}

// editorOpen_ falls first, so an idle call during closing does not reach the editor. Idle calls go
// on if the plug-in itself asked for them through audioMasterNeedIdle.
void VstPluginHost::CloseEditor() {
    editorOpen_ = false;
    if (owner_ && !idleRequested_.load())
        owner_->StopIdle();
    Dispatch(effEditClose);
}

bool VstPluginHost::Idle() {
    WB_GUI_THREAD();
    if (faultMessageDue_.load(std::memory_order_acquire))
        ShowFault();
    if (editorOpen_ && effect_)
        Dispatch(effEditIdle);
    if (idleRequested_.load()) {
        const intptr_t r = Dispatch(effIdle);
        // The plug-in gets effIdle for as long as it answers 1. A faulted one gets 0 from
        // Dispatch, which ends the request as well.
        if (r != 1)
            idleRequested_.store(false);
    }
    return true;
}

void VstPluginHost::StartIdle() {
    if (owner_)
        owner_->StartIdle();
}

VstTimeInfo* VstPluginHost::GetTime(int32_t filter) { return owner_ ? owner_->GetTime(filter) : nullptr; }

intptr_t VstPluginHost::CopyProgram(int32_t destination) { return Dispatch(effCopyProgram, destination); }

// No plug-in, no getter, an index out of range and an exception all read as 0, which a caller
// cannot tell from a real 0.
float VstPluginHost::GetParameter(int32_t index) {
    AEffect* effect = Effect();
    if (effect == nullptr || effect->getParameter == nullptr || index < 0 || index >= numParams_)
        return 0.0f;
    try {
        return effect->getParameter(effect, index);
    } catch (...) {
        // A hosted plug-in's exception stops that plug-in; it never reaches our host.
        MarkFaulted();
        return 0.0f;
    }
}

// The value is passed on as given, without clamping. An index out of range is dropped before it
// can reach the plug-in's code.
void VstPluginHost::SetParameter(int32_t index, float value) {
    AEffect* effect = Effect();
    if (effect == nullptr || effect->setParameter == nullptr || index < 0 || index >= numParams_)
        return;
    try {
        effect->setParameter(effect, index, value);
    } catch (...) {
        // A hosted plug-in's exception stops that plug-in; it never reaches our host.
        MarkFaulted();
    }
}

intptr_t VstPluginHost::StaticHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt) {
    VstPluginHost* host = nullptr;
    // resvd1 is filled only after the entry point has returned. Until then the effect is null or
    // carries no host, and loadingHost, set by Load, stands in.
    if (effect && effect->resvd1)
        host = reinterpret_cast<VstPluginHost*>(effect->resvd1);
    else
        host = loadingHost.load();
    if (host == nullptr)
        return 0;
    try {
        return host->HostCallback(opcode, index, value, ptr, opt);
    } catch (...) {
        // Our callback, called from a hosted plug-in's code: nothing unwinds into it.
        return 0;
    }
}

// Runs on whichever thread the plug-in calls from. Without an owner, notifications are dropped and
// queries for time, rate and block size give null or 0.
intptr_t VstPluginHost::HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        if (owner_)
            owner_->Automate(index, opt);
        return 0;
    case audioMasterVersion: return kHostVersion;
    case audioMasterIdle:
        if (owner_)
            owner_->StartIdle();
        return 0;
    case audioMasterWantMidi: return 1;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(owner_ ? owner_->GetTime(static_cast<int32_t>(value)) : nullptr);
    case audioMasterProcessEvents:
        if (owner_)
            owner_->ProcessEvents(static_cast<const VstEvents*>(ptr));
        return 0;
    case audioMasterSetTime:
        if (owner_)
            owner_->SetTime(ptr);
        return 1;
    // VST counts tempo in ten-thousandths of a BPM, so this is 120 BPM, whatever position is asked
    // for.
    case audioMasterTempoAt: return 1200000;
    case audioMasterGetParameterQuantization: return 1;
    case audioMasterNeedIdle:
        // Set before StartIdle, so that the first idle call already finds the request.
        idleRequested_.store(true);
        if (owner_)
            owner_->StartIdle();
        return 0;
    case audioMasterGetSampleRate: return owner_ ? owner_->GetSampleRate() : 0;
    case audioMasterGetBlockSize: return owner_ ? owner_->GetBlockSize() : 0;
    case audioMasterGetVendorString: CopyOut(ptr, kVendor, kVstMaxVendorStrLen); return 0;
    case audioMasterGetProductString: CopyOut(ptr, kProduct, kVstMaxProductStrLen); return 0;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterGetLanguage: return 1;
    case audioMasterGetDirectory: {
        // Cut to 299 bytes, so the 300-byte buffer ends in a zero. The plug-in gets a pointer to
        // this shared buffer, which stays valid but changes with the next request from any
        // instance.
        const std::string folder = ToAnsi(FolderOf(libraryPath_), static_cast<int>(directoryBuffer.size()) - 1);
        directoryBuffer.fill(0);
        std::memcpy(directoryBuffer.data(), folder.data(), folder.size());
        return reinterpret_cast<intptr_t>(directoryBuffer.data());
    }
    case audioMasterUpdateDisplay:
        if (owner_)
            owner_->UpdateDisplay();
        return 0;
    case audioMasterOpenFileSelector:
        // Refused before any dialog shows: a choice the plug-in could not be
        // handed would be lost, and no plug-in at hand asks for one to check
        // the record's layout against. The plug-in sees "nothing chosen".
        return 0;
    default:
        // audioMasterCanDo answers 0 for every capability; every other opcode
        // of 0..49 and everything outside answers 0.
        return 0;
    }
}
