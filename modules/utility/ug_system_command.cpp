/*
 * Takes commands from a trigger on the audio thread to processes started on the GUI thread.
 * SubProcess finds the samples that can flip the gate, EvaluateTrigger flips it, and a rise calls
 * Launch, which posts the text into a ring of slots. The scheduled_ flag decides whether an "idle"
 * message must be sent too. OnIdle empties the ring, polls the processes it started and asks to be
 * called again while either has work left. The launcher can outlive its module, so the module
 * releases it and never deletes it.
 */
#include "modules/utility/ug_system_command.h"

#include "catalogue/interface_object.h"
#include "catalogue/plugin_folder.h"
#include "types/conversions.h"
#include "engine/dsp_helpers.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"
#include "platform/win/process.h"

// ---- launcher ---------------------------------------------------------------------

system_command_launcher::system_command_launcher() {
    for (std::u16string& s : slots_)
        s.reserve(kReservedLength);
}

bool system_command_launcher::Post(const CString& commandLine) {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    // Both indices only count up and may wrap; their unsigned difference is the number of waiting
    // commands, so write 10 and read 2 means 8, which is full. The acquire pairs with the release
    // store in OnIdle: a slot is overwritten only after the GUI thread has finished reading it.
    if (w - read_.load(std::memory_order_acquire) >= kSlots)
        return false;
    slots_[w % kSlots].assign(commandLine.View());
    // Stored after the text is complete, so a reader that sees the new index also sees the whole
    // string.
    write_.store(w + 1, std::memory_order_release);
    return true;
}

// Running processes count as work because only further OnIdle calls can notice that they have
// ended.
bool system_command_launcher::HasWork() const {
    return !running_.empty() || read_.load(std::memory_order_relaxed) != write_.load(std::memory_order_acquire);
}

bool system_command_launcher::OnIdle() {
    for (size_t i = 0; i < running_.size();) {
        if (ProcessHasEnded(running_[i]))
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    uint32_t r = read_.load(std::memory_order_relaxed);
    const uint32_t w = write_.load(std::memory_order_acquire);
    if (r != w) {
        const std::string folder = GetPluginFolder().ToUtf8();
        for (; r != w; ++r) {
            // The text is copied out rather than moved, so the slot keeps its reserved buffer for
            // the next Post.
            const std::string line = CString(slots_[r % kSlots]).ToUtf8();
            const int pid = StartProcess(SplitCommandLine(line), folder);
            if (pid > 0) {
                running_.push_back(pid);
                ++started_;
            } else {
                ++failed_;
            }
        }
        // The slots are given back together after the last start; until then Post still counts
        // them as occupied.
        read_.store(r, std::memory_order_release);
    }
    if (HasWork())
        return true;
    scheduled_.store(false, std::memory_order_release);
    // A command posted just before the flag was cleared found it set and
    // sent no message: the launcher stays registered for it.
    if (HasWork() && !scheduled_.exchange(true, std::memory_order_acq_rel))
        return true;
    // Reached only with no process running and no command waiting, so a released launcher first
    // sees its processes end. No member may be touched after the delete.
    if (released_)
        delete this;
    return false;
}

void system_command_launcher::OnIdleEnded() {
    scheduled_.store(false, std::memory_order_release);
    if (released_)
        delete this;
}

void system_command_launcher::Release() {
    if (scheduled_.load(std::memory_order_acquire)) {
        released_ = true; // the application still holds it, or a message does
        return;
    }
    delete this;
}

// ---- OS Command -------------------------------------------------------------------

ug_system_command::ug_system_command() = default;

ug_system_command::~ug_system_command() {
    if (launcher_)
        launcher_->Release();
}

void ug_system_command::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_system_command::Open() {
    if (launcher_ == nullptr)
        launcher_ = new system_command_launcher;
    return ug_generic_1_1::Open();
}

void ug_system_command::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    Wake();
    // A new command text needs no action here, since Launch reads command_ at the moment of the
    // trigger.
    if (ChangedPlug(c) != GetPlug(PN_TRIGGER))
        return;
    triggerState_ = state;
    if (state == ST_RUN) {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
        ResetStaticCountdown();
    } else {
        EvaluateTrigger();
    }
}

void ug_system_command::SubProcess(int offset, int count) noexcept {
    const timestamp_t start = clock_;
    const float* trigger = input_;
    constexpr float kOff = 0.16666667f;
    constexpr float kOn = 0.33333334f;
    const int end = offset + count;
    int i = offset;
    while (i < end) {
        // Samples that are not numbers fail both tests and are passed over.
        if (gate_) {
            while (i < end && !(trigger[i] < kOff))
                ++i;
        } else {
            while (i < end && !(trigger[i] > kOn))
                ++i;
        }
        if (i >= end)
            break;
        // EvaluateTrigger reads the plug's value at the module's clock, so the clock is moved to
        // the sample found and put back after the loop.
        clock_ = start + static_cast<uint32_t>(i - offset);
        EvaluateTrigger();
    }
    clock_ = start;
    if (triggerState_ < ST_RUN)
        CountdownStatic(count);
}

void ug_system_command::EvaluateTrigger() {
    if (!GateHysteresis(GetPlug(PN_TRIGGER)->GetValue(), gate_))
        return;
    if (gate_)
        Launch();
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    ResetStaticCountdown();
}

void ug_system_command::Launch() {
    if (launcher_ == nullptr)
        return;
    if (!launcher_->Post(command_)) {
        // The GUI thread has not caught up (it starts the waiting commands
        // at its idle step). Once per module, so that a fast trigger does
        // not flood the screen with boxes.
        if (!toldDropped_) {
            toldDropped_ = true;
            static_assert(system_command_launcher::kSlots == 8, "the message names the number of slots");
            ShowMessage(
                u"A command was not started: 8 commands are already waiting to start. "
                u"Starts triggered while they wait are dropped.");
        }
        return;
    }
    // Asked only after Post succeeded: if the flag is still set, the check that OnIdle makes after
    // clearing it finds the new command.
    if (!launcher_->NeedsScheduling())
        return;
    my_msg_que_output_stream s(AudioMaster()->GetApplication()->GetDspToGuiQueue(),
                               system_command_launcher::kApplicationHandle, FourCharCode("idle"));
    // The cast to IdleClient comes first so that the number holds the address of that base; 64
    // bits give the message one size for every pointer width.
    const int64_t reference = reinterpret_cast<intptr_t>(static_cast<IdleClient*>(launcher_));
    s << static_cast<int32_t>(sizeof reference) << reference;
    s.Send();
}
