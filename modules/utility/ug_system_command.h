// "OS Command": starts an operating-system program each time "Trigger in"
// rises above 3.33 V (and must fall below 1.67 V before the next start). The
// command line is the text on "Command".
//
// The program is never started on the audio thread: the module copies the
// command line into its launcher, which the application runs on the GUI
// thread as an idle client ("idle" message). There the command line is split
// into arguments without a shell and the program starts in the plug-in's
// folder; the module never waits for it. A command that cannot be started is
// ignored. Starts triggered while the launcher already holds
// system_command_launcher::kSlots waiting ones are dropped; the first drop
// of a module says so in a message box.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "types/notifier.h"
#include "modules/utility/ug_generic_1_1.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

// The hand-over of command lines from one module (audio thread) to the GUI
// thread, and the processes started from them. Written by the audio thread:
// the slots and the write index; by the GUI thread: the read index and the
// process list. The module owns it until it is destroyed; a launcher that the
// application may still call then deletes itself when its work is done.
class system_command_launcher : public IdleClient {
public:
    static constexpr int kSlots = 8;
    // Command lines up to this length are copied without allocating.
    static constexpr size_t kReservedLength = 1024;
    // The application's handle on the DSP-to-GUI queue.
    static constexpr int32_t kApplicationHandle = -4;

    system_command_launcher();
    // [audio] Queues one start; false when the slots are full (the
    // trigger is then dropped).
    bool Post(const CString& commandLine);
    // [audio] True when the application must be told ("idle") to call
    // OnIdle; the caller sends the message.
    bool NeedsScheduling() { return !scheduled_.exchange(true, std::memory_order_acq_rel); }
    // [gui] Starts the queued commands and collects ended processes.
    // True while processes run or commands wait.
    bool OnIdle() override;
    // [gui] The application calls no more; a released launcher goes,
    // one still owned is deleted by its module's Release. Commands not yet
    // started are dropped.
    void OnIdleEnded() override;
    // [gui] By the module's destructor: deletes the launcher now, or
    // lets it delete itself once the application no longer refers to it.
    void Release();

    // [gui] What the launcher did so far.
    int Started() const { return started_; }
    int Failed() const { return failed_; }

private:
    ~system_command_launcher() override = default;
    bool HasWork() const;

    std::array<std::u16string, kSlots> slots_;
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
    // Set from the "idle" message until OnIdle finds no more work.
    std::atomic<bool> scheduled_{false};
    std::vector<int> running_;
    bool released_ = false;
    int started_ = 0;
    int failed_ = 0;
};

class ug_system_command : public ug_generic_1_1 {
public:
    enum Pin { PN_TRIGGER, PN_COMMAND, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_system_command();
    ~ug_system_command() override;
    ug_base* Create() override { return new ug_system_command; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: makes the launcher.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void SubProcess(int offset, int count) noexcept override;

    // The launcher Open made (none before).
    system_command_launcher* Launcher() const { return launcher_; }
    bool GateOn() const { return gate_; }

protected:
    // [audio] Hands the command line to the launcher and, when it is
    // not yet scheduled, asks the application to run it.
    virtual void Launch();

private:
    // [audio] The gate test at the module's clock; a rise starts one
    // command.
    void EvaluateTrigger();

    bool gate_ = false;
    bool toldDropped_ = false; // the message for a dropped start was sent
    state_type triggerState_ = ST_STOP;
    CString command_;
    system_command_launcher* launcher_ = nullptr;
};

inline constexpr ModulePin ug_system_command::kPins[] = {
    {PN_TRIGGER, Bind<&ug_system_command::input_>, u"Trigger in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR,
     u"Whenever this input exceeds 3.33 Volts, the DOS command is executed."},
    {PN_COMMAND, Bind<&ug_system_command::command_>, u"Command", kPinIn, DT_TEXT, u"", u"", 0,
     u"The DOS command to execute."},
};
WB_CHECK_PIN_TABLE(ug_system_command::kPins, ug_system_command::kPinCount);
inline constexpr ModuleDescriptor ug_system_command::kType{"OS Command", 510, 324, MTF_STRUCTURE_VIEW, kPins};
