// The patch automator's panel object: its pin records, the mirroring of the
// host-control parameters to the widget pins and back, program stepping on
// button release, and the patch commands.
#include <gtest/gtest.h>

#include "gui/cwirebloom_view.h"
#include "gui_bindings/cpatchseldecorator.h"

namespace {

// The host-control parameters as the panel object's inputs see them.
struct Host {
    // Each input gets a variable of its own. The command variable has two controls, the panel's
    // input and the log, so the log sees what the panel writes as well as what a test sets.
    explicit Host(CPatchSelDecorator& d) {
        EXPECT_TRUE(d.programIn.AttachTo(&program));
        EXPECT_TRUE(d.programNameIn.AttachTo(&name));
        EXPECT_TRUE(d.namesListIn.AttachTo(&names));
        EXPECT_TRUE(d.midiChannelIn.AttachTo(&channel));
        EXPECT_TRUE(d.commandListIn.AttachTo(&commandList));
        EXPECT_TRUE(d.patchCommandsIn.AttachTo(&command));
        EXPECT_TRUE(commandLog.AttachTo(&command));
    }
    // Each test creates the Host after the panel and ends it first, so the panel's inputs outlive
    // the variables they are attached to.
    variable<int> program;
    variable<CString> name;
    variable<CString> names;
    variable<int> channel;
    variable<CString> commandList;
    variable<int> command;
    // Every value the "PatchCommands" parameter was set to.
    struct Log : control_std<int> {
        // Each notification is kept in order, including a return to 0. That makes a short pulse
        // such as 4 then 0 visible, which reading the final value would miss.
        void OnValueChanged() override { seen.push_back(GetValue()); }
        std::vector<int> seen;
    } commandLog;
};

// The button ends at false, so the next Press() is again a change from false to true and back.
void Press(variable<bool>& button) {
    button.Set(true, nullptr);
    button.Set(false, nullptr);
}

} // namespace

TEST(CPatchSelDecorator, PinRecords) {
    struct Row {
        const char16_t* name;
        int32_t direction;
        int32_t datatype;
        int32_t flags;
        const char16_t* notes;
    };
    // The position in the table is the pin's index. Names are no key: "PatchCommands" stands for
    // three pins, a text input, an int input and a text output.
    const Row rows[] = {
        {u"Program", 0, 8, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
        {u"ProgramName", 0, 1, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
        {u"Program", 1, 8, IO_PRIVATE, nullptr},
        {u"Program Name", 1, 1, IO_PRIVATE, nullptr},
        {u"I", 0, 4, IO_PRIVATE, nullptr},
        {u"D", 0, 4, IO_PRIVATE, nullptr},
        {u"ProgramNamesList", 0, 1, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
        {u"Program Names List", 1, 1, IO_PRIVATE, nullptr},
        {u"Channel", 1, 8, 0, nullptr},
        {u"Channel Item List", 1, 1, 0, nullptr},
        {u"MidiChannelIn", 0, 8, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
        {u"Copy Button", 1, 4, IO_PRIVATE, nullptr},
        {u"File Dropdown", 1, 8, IO_PRIVATE, nullptr},
        {u"PatchCommands", 0, 1, IO_PRIVATE | IO_HOST_CONNECT, u"{FT_ENUM_LIST}"},
        {u"PatchCommands", 0, 8, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
        {u"PatchCommands", 1, 1, IO_PRIVATE, nullptr},
    };
    for (int32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        StaticPinRecord record{};
        ASSERT_TRUE(CPatchSelDecorator::GetPinProperties(i, &record));
        EXPECT_EQ(std::u16string(record.name), std::u16string(rows[i].name));
        EXPECT_EQ(record.direction, rows[i].direction);
        EXPECT_EQ(record.datatype, rows[i].datatype);
        EXPECT_EQ(record.flags, rows[i].flags);
        // Only the presence of notes is compared, not their text.
        EXPECT_EQ(record.notes == nullptr, rows[i].notes == nullptr);
        EXPECT_EQ(record.defaultText, nullptr);
        EXPECT_EQ(record.metadata, nullptr);
    }
    // The two flags together have the value 3. If a refused call wrote to the record, the check
    // after the two calls would catch it.
    StaticPinRecord untouched{u"x", 1, 2, nullptr, nullptr, IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, nullptr};
    EXPECT_FALSE(CPatchSelDecorator::GetPinProperties(16, &untouched));
    EXPECT_FALSE(CPatchSelDecorator::GetPinProperties(-1, &untouched));
    EXPECT_EQ(untouched.flags, 3);
}

TEST(CPatchSelDecorator, MirrorsTheHostParameters) {
    CPatchSelDecorator d;
    // Comparing with the whole mask requires both bits; a plain non-zero test would pass with one.
    EXPECT_EQ(d.GetFlags() & 0x110u, 0x110u);
    EXPECT_EQ(d.GetPinCount(), 16);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NE(d.GetPin(i), nullptr);
    // The item "All" carries the value -1, which is what the channel widget writes further down.
    EXPECT_EQ(d.channelList.Get(), CString(u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
    EXPECT_EQ(d.channelOut.Get(), 0);

    Host host(d);
    host.program.Set(12, nullptr);
    host.name.Set(u"Lead", nullptr);
    host.names.Set(u"A,B,C", nullptr);
    host.channel.Set(3, nullptr);
    EXPECT_EQ(d.programOut.Get(), 12);
    EXPECT_EQ(d.programNameOut.Get(), CString(u"Lead"));
    EXPECT_EQ(d.namesListOut.Get(), CString(u"A,B,C"));
    EXPECT_EQ(d.channelOut.Get(), 3);

    // Widgets writing the outputs write the parameters.
    control_std<int> programWidget;
    ASSERT_TRUE(programWidget.AttachTo(&d.programOut));
    // The value goes from the widget to the output, through the panel to its input, and from there
    // into the host's variable.
    programWidget.SetValue(40);
    EXPECT_EQ(host.program.Get(), 40);
    control_std<CString> nameWidget;
    ASSERT_TRUE(nameWidget.AttachTo(&d.programNameOut));
    nameWidget.SetValue(u"Pad");
    EXPECT_EQ(host.name.Get(), CString(u"Pad"));
    control_std<int> channelWidget;
    ASSERT_TRUE(channelWidget.AttachTo(&d.channelOut));
    channelWidget.SetValue(-1);
    EXPECT_EQ(host.channel.Get(), -1);

    // The command list reaches its output only with the next command value.
    host.commandList.Set(u"Copy Patch=1,Load Inst", nullptr);
    // Still empty: the panel has received the list but does not pass it on yet.
    EXPECT_EQ(d.commandListOut.Get(), CString(u""));
    host.command.Set(2, nullptr);
    EXPECT_EQ(d.commandListOut.Get(), CString(u"Copy Patch=1,Load Inst"));
}

TEST(CPatchSelDecorator, StepsTheProgramOnReleaseWithinRange) {
    CPatchSelDecorator d;
    Host host(d);
    variable<bool> next;
    variable<bool> previous;
    ASSERT_TRUE(d.increment.AttachTo(&next));
    ASSERT_TRUE(d.decrement.AttachTo(&previous));
    host.program.Set(5, nullptr);
    next.Set(true, nullptr);
    EXPECT_EQ(host.program.Get(), 5); // a press alone does nothing
    // The step happens on the change from true to false: 5 becomes 6 here, and the two presses of
    // the other button then bring it to 4.
    next.Set(false, nullptr);
    EXPECT_EQ(host.program.Get(), 6);
    Press(previous);
    Press(previous);
    EXPECT_EQ(host.program.Get(), 4);

    // Programs run from 0 to 127. At either end the step is dropped and does not wrap round.
    host.program.Set(127, nullptr);
    Press(next);
    EXPECT_EQ(host.program.Get(), 127);
    host.program.Set(0, nullptr);
    Press(previous);
    EXPECT_EQ(host.program.Get(), 0);
}

TEST(CPatchSelDecorator, PatchCommands) {
    // Copy is offered only inside the editor view.
    auto* loose = new CPatchSelDecorator();
    {
        // The inner scope detaches everything from the panel before it is deleted below.
        Host host(*loose);
        variable<bool> copy;
        ASSERT_TRUE(loose->copyButton.AttachTo(&copy));
        // Attaching may already have notified the log, so it is emptied before the button is
        // pressed.
        host.commandLog.seen.clear();
        Press(copy);
        EXPECT_TRUE(host.commandLog.seen.empty());

        // The file dropdown issues its command, then clears it; choosing
        // the same entry again issues nothing.
        control_std<int> dropdown;
        ASSERT_TRUE(dropdown.AttachTo(&loose->fileDropdown));
        host.commandLog.seen.clear();
        dropdown.SetValue(4);
        EXPECT_EQ(host.commandLog.seen, (std::vector<int>{4, 0}));
        dropdown.SetValue(4);
        EXPECT_EQ(host.commandLog.seen, (std::vector<int>{4, 0}));
        // Only the command is cleared to 0; the dropdown keeps 4. Setting 4 again is therefore no
        // change, and no second command follows.
        EXPECT_EQ(loose->fileDropdown.Get(), 4);
    }
    // This panel was never added to a view, so the test has to delete it.
    delete loose;

    CWirebloomViewBase view;
    auto* inside = new CPatchSelDecorator(); // owned by the view (flag 0x100)
    view.AddChild(inside);
    Host host(*inside);
    variable<bool> copy;
    ASSERT_TRUE(inside->copyButton.AttachTo(&copy));
    host.commandLog.seen.clear();
    copy.Set(true, nullptr);
    EXPECT_TRUE(host.commandLog.seen.empty());
    copy.Set(false, nullptr);
    // Command 1 is the one the list in an earlier test names "Copy Patch". The 0 after it clears
    // the command, so the next copy is a change again.
    EXPECT_EQ(host.commandLog.seen, (std::vector<int>{1, 0}));
}
