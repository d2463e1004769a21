/*
 * Routes MIDI controllers, program changes and voice starts to the parameters it owns. Parameters
 * enter through Adopt and are filed by SetController in a key-sorted map, which OnMidiController
 * searches for each incoming value. SendInitialValues must run before the first OnVoiceStart,
 * since it fills the list of parameters that a starting voice is given. The container is reached
 * through link_, and without one those steps are skipped.
 */
#include "parameters/dsp_patch_manager.h"

#include <algorithm>
#include <cstring>

#include "catalogue/module_info.h"
#include "types/conversions.h"
#include "engine/dsp_helpers.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "engine/wb_audio_master.h"
#include "parameters/dsp_patch_parameter.h"
#include "platform/threads/thread_role.h"

dsp_patch_manager::dsp_patch_manager(ug_container* container, DspPatchContainerLink* link)
    : container_(container), link_(link) {}

dsp_patch_manager::~dsp_patch_manager() {
    for (dsp_patch_parameter_base* p : parameters_)
        delete p;
}

WbAudioMaster* dsp_patch_manager::GetAudioMaster() const { return link_ ? link_->GetAudioMaster() : nullptr; }

void dsp_patch_manager::AddParameter(dsp_patch_parameter_base* parameter) { Adopt(parameter); }

void dsp_patch_manager::Adopt(dsp_patch_parameter_base* parameter) {
    parameters_.push_back(parameter);
    controllerMap_.reserve(parameters_.size());
}

dsp_patch_parameter_base* dsp_patch_manager::CreateMirror(int32_t dspPersistenceId) {
    std::unique_ptr<dsp_patch_parameter_base> p =
        GetPersistanceRegistry().Create<dsp_patch_parameter_base>(dspPersistenceId);
    if (!p)
        return nullptr;
    p->SetManager(this);
    Adopt(p.get());
    return p.release();
}

dsp_patch_parameter_base* dsp_patch_manager::CreateParameter(const ModuleParameterInfo& description,
                                                             const InterfaceObject* plugDescription,
                                                             UPlug* modulePlug) {
    // The persistence id of the class to create, chosen by datatype; a datatype without a case
    // returns null before anything is created or filed.
    int32_t id = -1;
    switch (description.datatype) {
    case 0: id = 21; break;
    case 1: id = 20; break;
    case 4: id = 23; break;
    case 6: id = 22; break;
    case 8: id = 24; break;
    case 10: id = 28; break;
    default: return nullptr;
    }
    std::unique_ptr<dsp_patch_parameter_base> p = GetPersistanceRegistry().Create<dsp_patch_parameter_base>(id);
    if (!p)
        return nullptr;
    if (WbAudioMaster* master = GetAudioMaster())
        master->RegisterWithNewHandle(p.get());
    p->SetManager(this);
    dsp_patch_parameter_base* parameter = p.release();
    Adopt(parameter);
    parameter->SetControllerId(description.automation);
    if (modulePlug)
        parameter->ConnectPins({modulePlug});
    parameter->SetupFromDescription(description, plugDescription);
    return parameter;
}

void dsp_patch_manager::SetController(dsp_patch_parameter_base* parameter, int32_t controllerId) {
    // The old entry goes first, so a parameter is filed once at most. With a negative id other
    // than kControllerLearn it ends up unfiled and not learning.
    std::erase_if(controllerMap_, [parameter](const ControllerEntry& e) { return e.second == parameter; });
    if (learnTarget_ == parameter)
        learnTarget_ = nullptr;
    if (controllerId >= 0) {
        // A polyphonic parameter is filed under its type alone only for the
        // per-voice types, whose number names the voice; for any other type
        // it answers to the whole controller id like a monophonic one.
        const bool byType = parameter->IsPolyphonic() && IsVoiceControllerType(ControllerTypeOf(controllerId));
        // Clearing the low 24 bits keeps only the type: 0x13000040 becomes 0x13000000, so one
        // entry serves each voice number.
        const int32_t key = byType ? (controllerId & ~0xFFFFFF) : controllerId;
        const auto at = std::upper_bound(controllerMap_.begin(), controllerMap_.end(), key,
                                         [](int32_t k, const ControllerEntry& e) { return k < e.first; });
        controllerMap_.insert(at, ControllerEntry{key, parameter});
    } else if (controllerId == kControllerLearn) {
        // There is one slot only: a second parameter asking to learn replaces the first.
        learnTarget_ = parameter;
    }
}

std::pair<std::vector<dsp_patch_manager::ControllerEntry>::const_iterator,
          std::vector<dsp_patch_manager::ControllerEntry>::const_iterator>
dsp_patch_manager::FiledRange(int32_t key) const {
    // equal_range compares entry with key and key with entry, so both overloads are needed.
    struct ByKey {
        bool operator()(const ControllerEntry& e, int32_t k) const { return e.first < k; }
        bool operator()(int32_t k, const ControllerEntry& e) const { return k < e.first; }
    };
    return std::equal_range(controllerMap_.begin(), controllerMap_.end(), key, ByKey{});
}

std::vector<dsp_patch_parameter_base*> dsp_patch_manager::FiledUnder(int32_t key) const {
    std::vector<dsp_patch_parameter_base*> result;
    auto range = FiledRange(key);
    for (auto it = range.first; it != range.second; ++it)
        result.push_back(it->second);
    return result;
}

namespace {
constexpr int32_t kControlChangeType = 2;
bool IsChannelModeMessage(int32_t controllerId) {
    // The low 24 bits hold the CC number: 0x0200007B is CC 123 and counts, 0x02000007 is CC 7 and
    // does not.
    return ControllerTypeOf(controllerId) == kControlChangeType && (controllerId & 0xFFFFFF) >= 120;
}
} // namespace

void dsp_patch_manager::OnMidiController(timestamp_t time, int32_t controllerId, float normalised) {
    WB_AUDIO_THREAD();
    // A learn waits for a controller the player moves. Neither the values a
    // played note brings (its per-voice pitch, gate, velocity) nor the
    // channel mode messages hosts send when the transport starts or stops
    // (CC 120 to 127: all sound off, all notes off, ...) answer it: either
    // would tie the parameter to the keys or to a message that sets it to 0.
    if (learnTarget_ != nullptr && !IsVoiceControllerType(ControllerTypeOf(controllerId)) &&
        !IsChannelModeMessage(controllerId)) {
        // Kept in a local because SetController clears learnTarget_. The parameter is filed from
        // then on, so the value that ended the learn also reaches it further down.
        dsp_patch_parameter_base* target = learnTarget_;
        SetController(target, controllerId);
        WbAudioMaster* master = GetAudioMaster();
        if (master && master->GetApplication()) {
            my_msg_que_output_stream s(master->GetApplication()->GetDspToGuiQueue(), target->GetHandle(),
                                       FourCharCode("lern"));
            s << int32_t{4} << controllerId;
            s.Send();
        }
    }
    if (IsVoiceControllerType(ControllerTypeOf(controllerId))) {
        const int32_t key = controllerId & ~0xFFFFFF;
        // Filing or unfiling a parameter during these loops would invalidate the iterators, so a
        // parameter's OnMidiController must not lead to SetController.
        auto range = FiledRange(key);
        for (auto it = range.first; it != range.second; ++it) {
            dsp_patch_parameter_base* p = it->second;
            // A polyphonic parameter gets the voice key from the low 7 bits: 0x1300003C goes to
            // key 60. The full id is searched afterwards for parameters filed under it.
            p->OnMidiController(time, p->IsPolyphonic() ? (controllerId & 0x7f) : 0, normalised);
        }
        if (key == controllerId)
            return; // the per-voice entries above are the ones filed under the id itself
    }
    auto range = FiledRange(controllerId);
    for (auto it = range.first; it != range.second; ++it)
        it->second->OnMidiController(time, 0, normalised);
}

void dsp_patch_manager::SetProgram(int32_t program, timestamp_t time) {
    // The stores hold programs 0..127 only: another number would be read
    // outside them.
    if (program == currentProgram_ || program < 0 || program >= kPatchProgramCount)
        return;
    // currentProgram_ changes before anyone is told, so code that reads it back during the calls
    // below sees the new program; the old one is kept for OnProgramChange.
    const int32_t old = currentProgram_;
    currentProgram_ = program;
    if (link_) {
        link_->SendProgramChangeAsMidi(program);
        link_->SendProgramChangeToVoices(static_cast<int16_t>(program), time);
    }
    for (dsp_patch_parameter_base* p : parameters_)
        p->OnProgramChange(old, program, time);
}

void dsp_patch_manager::SetProgramFromHost(int32_t program, timestamp_t time) {
    WB_AUDIO_THREAD();
    if (link_)
        link_->SetPluginProgram(program);
    SetProgram(program, time);
    WbAudioMaster* master = GetAudioMaster();
    if (master == nullptr || master->GetApplication() == nullptr || link_ == nullptr)
        return;
    my_msg_que_output_stream s(master->GetApplication()->GetDspToGuiQueue(), link_->GetContainerHandle(),
                               FourCharCode("pat2"));
    // Sends the program in force, not the argument: if SetProgram refuses the number, the GUI is
    // told the unchanged one.
    s << int32_t{4} << currentProgram_;
    s.Send();
}

// Repeats the current program to MIDI and voices, which SetProgram would not do because it returns
// early for an equal number. Polyphonic parameters are left out of the resend, which uses key 0
// only.
void dsp_patch_manager::ResendProgram() {
    WB_AUDIO_THREAD();
    if (link_) {
        link_->SendProgramChangeAsMidi(currentProgram_);
        link_->SendProgramChangeToVoices(static_cast<int16_t>(currentProgram_));
    }
    for (dsp_patch_parameter_base* p : parameters_) {
        if (!p->IsPolyphonic())
            p->ResendValue(true, 0);
    }
}

void dsp_patch_manager::SendInitialValues() {
    // Emptied first so that another start does not list a parameter twice.
    voiceStartParameters_.clear();
    static const uint8_t kZero[8] = {};
    for (dsp_patch_parameter_base* p : parameters_) {
        if (p->IsDrivenByModuleOutput())
            continue;
        if (!p->IsPolyphonic()) {
            p->SendValueToPins(0, 0);
            continue;
        }
        if (UPlug* source = p->GetSourcePlug()) {
            if (!source->connectors.empty()) {
                UPlug* feeder = source->connectors.front()->from;
                // The zero is sent from the plug that feeds the source plug. A fixed-size value
                // must fit in the 8 bytes of kZero; a variable-size one goes out with length 0.
                ug_base::SendPlugData(0, feeder, p->IsVariableSize() ? 0 : p->ValueSize(), kZero);
            }
        }
        if (!p->IsPolyphonicGate())
            voiceStartParameters_.push_back(p);
    }
}

void dsp_patch_manager::OnVoiceStart(timestamp_t time, int32_t key, bool /*newVoice*/, bool retrigger) {
    for (dsp_patch_parameter_base* p : voiceStartParameters_) {
        // A trigger parameter is sent only on a retrigger. The counter makes each stored value
        // differ from the last: after 7 comes 8, and a second such parameter in the same start
        // gets 9.
        if (p->GetControllerId() == MakeControllerId(kControllerPolyTrigger, 0)) {
            if (!retrigger)
                continue;
            ++triggerCounter_;
            int32_t bits = triggerCounter_;
            p->SetRawForCurrentProgram(&bits, 4, key);
        }
        p->SendValueToPins(time, key);
    }
}

void dsp_patch_manager::OnUiMsg(int32_t messageId, my_input_stream& stream) {
    int32_t value = 0;
    if (messageId == FourCharCode("setp")) {
        stream >> value;
        // Takes the default time, so the voices get the change at the sub-block's end, and
        // out-of-range numbers are dropped by SetProgram's own test.
        SetProgram(value);
    } else if (messageId == FourCharCode("mono")) {
        stream >> value;
        voiceAllocationMode_ = value;
    }
}
