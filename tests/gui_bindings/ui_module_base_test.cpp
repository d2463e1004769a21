// What the GUI-side modules share: the invisible visual objects, the message
// target (messages to a module are read by nobody and the queue goes on),
// wired modules deleted in either order, the archive class records with
// their round trips, and the built-in registrations.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "types/handles.h"
#include "engine/inter_thread_que.h"
#include "engine/my_msg_que_stream.h"
#include "gui_bindings/cpatchseldecorator.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/ui_bool_modules.h"
#include "gui_bindings/ui_converters.h"
#include "gui_bindings/ui_que_monitor.h"
#include "gui_bindings/ui_scalers.h"
#include "controls/ui_sub_controls.h"
#include "gui_bindings/ui_system_command.h"
#include "platform/classlib/cfile.h"
#include "testing/control_fixtures.h"
#include "testing/doc_fixtures.h"

// The object is handed a rectangle 65 wide and 74 high, yet its width and height must read back as
// zero, so a stored size can never make one of these modules take space on a panel.
TEST(NonVisualOb, TakesNoRoomAndDrawsNothing) {
    ui_conv_int_text object;
    object.SetRect(RECT{5, 6, 70, 80});
    const RECT rect = object.GetRect();
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 0);
    const RECT client = object.GetClientRect();
    EXPECT_EQ(client.right, 0);
    const SIZE size = object.GetPreferredSize();
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    // The object belongs to no container or window here, so Invalidate has to cope with having
    // nothing to redraw.
    object.Invalidate(true);
    object.Paint(nullptr); // draws nothing, needs no context
}

namespace {

// Delivers queue messages to the document objects by handle, as the
// application's idle step does.
class Delivery final : public interThreadQueUser {
public:
    // Keeps a reference, so the registry must outlive the delivery.
    explicit Delivery(HandleRegistry& handles) : handles_(handles) {}
    // The id is recorded before the handle is looked up, so ids counts messages even when no
    // receiver is found. An unknown handle, or an object that is not a message target, makes the
    // cast give null and the message is passed over.
    bool OnQueueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
        ids.push_back(id);
        if (auto* target = dynamic_cast<ui_msg_target*>(handles_.Find(handle)))
            target->OnDspMsg(id, stream);
        return true;
    }
    std::vector<int32_t> ids;

private:
    HandleRegistry& handles_;
};

// Writes one message whose body is a byte count, 4, and then the payload of that size. Taking the
// count from sizeof keeps the two in step if the payload type changes.
void Send(interThreadQue& queue, int32_t handle, int32_t id, int32_t payload) {
    my_msg_que_output_stream out(queue, handle, id);
    out << static_cast<int32_t>(sizeof payload) << payload;
    out.Send();
}

} // namespace

TEST(UiMsgTarget, ModulesReadNoMessageAndTheQueueGoesOn) {
    // Declared before the modules, so it is destroyed after them; that is why both are
    // unregistered at the end of the test.
    HandleRegistry handles;
    ui_float_scaler scaler;
    ui_system_command command;
    handles.AssignNewHandle(&scaler);
    handles.AssignNewHandle(&command);
    // A marker value: had any payload reached the factor, it would no longer read 0.5 after the
    // dispatch.
    scaler.multiplyBy.SetSilently(0.5f);
    interThreadQue queue(4000);
    // Four ids for the scaler, 0 among them, and one for the command make the five deliveries
    // counted below.
    for (int32_t id : {FourCharCode("xyzw"), FourCharCode("sdk "), FourCharCode("ppc "), 0})
        Send(queue, scaler.GetHandle(), id, 1234);
    Send(queue, command.GetHandle(), FourCharCode("lern"), 5);
    Delivery delivery(handles);
    queue.DispatchQueueMessages(delivery);
    EXPECT_EQ(delivery.ids.size(), 5u); // every message arrived, none read into the next
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FLOAT_EQ(scaler.multiplyBy.Get(), 0.5f);
    // The payload sent was 5, which is not zero, so a trigger still reading false shows that it
    // was not taken as a button press.
    EXPECT_FALSE(command.trigger.Get());

    // The base receiver itself reads nothing.
    struct Counting : my_input_stream {
        // Counts the calls and fills the destination with zeros, so a receiver that did read would
        // get defined data and fail the count below instead of working on garbage.
        void Read(void* destination, int32_t count) override {
            std::memset(destination, 0, static_cast<size_t>(count));
            ++reads;
        }
        int reads = 0;
    } stream;
    // Called directly, without a queue, so the count belongs to the receiver alone and not to any
    // skipping done by the dispatch.
    ui_incrementor incrementor;
    incrementor.OnDspMsg(FourCharCode("abcd"), stream);
    EXPECT_EQ(stream.reads, 0);
    handles.Unregister(&scaler);
    handles.Unregister(&command);
}

TEST(UiModules, WiredModulesGoInEitherOrder) {
    // The lookups below depend on this registration. Other tests here register the built-in
    // modules again, so the call must bear repeating within one process.
    InstallGuiBindings();
    RegisterBuiltinModules();
    Module_Info* toEnum = ModuleRegistry::Instance().Find(u"Sdk2 IntText to Enum");
    Module_Info* fromEnum = ModuleRegistry::Instance().Find(u"Sdk2 Enum To IntText");
    ASSERT_NE(toEnum, nullptr);
    ASSERT_NE(fromEnum, nullptr);
    // Each pass builds a new container and new modules, as the previous pass destroyed its own.
    for (bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst);
        CContainer root;
        CUG* source = toEnum->CreateDocumentObject();
        CUG* sink = fromEnum->CreateDocumentObject();
        root.AddWire(source);
        root.AddWire(sink);
        // The wire is made before Init. Once both ends are initialised the sink must be bound,
        // otherwise the deletions below would not exercise a live connection.
        root.CreateWire(source->FindPlugByName(u"Value (List)"), sink->FindPlugByName(u"Value (List)"));
        source->Init(false);
        sink->Init(false);
        ASSERT_TRUE(static_cast<ui_conv_enum_int_text*>(sink)->valueList.IsBound());
        // The members go before the plugs that lent them out; the container
        // deletes what is left.
        CUG* first = sourceFirst ? source : sink;
        // Taking the child out before deleting it keeps the container from deleting it a second
        // time when it goes out of scope.
        root.RemoveChild(first);
        delete first;
        CUG* other = sourceFirst ? sink : source;
        // The survivor must still be usable after its partner is gone. Both module types have
        // three plugs, so one number fits either order.
        EXPECT_EQ(other->GetPlugCount(), 3);
    }
}

TEST(UiModules, ArchiveClassRecordsAndRoundTrips) {
    RegisterBuiltinModules();
    const CRuntimeClass* records[] = {
        RUNTIME_CLASS(ui_animation_scaler_db), RUNTIME_CLASS(ui_bool_splitter),      RUNTIME_CLASS(ui_bools_to_enum),
        RUNTIME_CLASS(ui_conv_enum_int_text),  RUNTIME_CLASS(ui_conv_int_text_enum), RUNTIME_CLASS(ui_enum_to_bools),
        RUNTIME_CLASS(ui_float_scaler),        RUNTIME_CLASS(ui_incrementor),        RUNTIME_CLASS(ui_incrementor2),
        RUNTIME_CLASS(ui_param_enum_in_B),     RUNTIME_CLASS(ui_system_command),     RUNTIME_CLASS(ui_text_to_float),
    };
    // Runs parallel to records: entry i here names entry i there, so a class added to one array
    // must be added at the same place in the other. The loop takes its length from records.
    const char* names[] = {"ui_animation_scaler_db", "ui_bool_splitter",   "ui_bools_to_enum",  "ui_conv_enum_int_text",
                           "ui_conv_int_text_enum",  "ui_enum_to_bools",   "ui_float_scaler",   "ui_incrementor",
                           "ui_incrementor2",        "ui_param_enum_in_B", "ui_system_command", "ui_text_to_float"};
    for (size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(records[i]->m_lpszClassName, names[i]);
        EXPECT_EQ(records[i]->GetSchemaNumber(), 1u);
        EXPECT_EQ(records[i]->m_pBaseClass, RUNTIME_CLASS(CUG));
        // Compares pointers: looking up the name must give this very record, not merely one that
        // looks the same.
        EXPECT_EQ(CRuntimeClass::FromName(names[i]), records[i]);
        // The record is the CUG record alone: what the fixture writes reads
        // back whole, as this class.
        ModuleFixture fixture(records[i]);
        fixture.title = u"Stored";
        // Only the title is compared after loading; the rectangle gives the record a value other
        // than its default.
        fixture.rect[2] = 40;
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &fixture; });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        // Asks for the base class CDocOb, so the class that gets created is decided by the record
        // in the archive and not by the caller.
        std::unique_ptr<CObject> read(ar.ReadObject(RUNTIME_CLASS(CDocOb)));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetRuntimeClass(), records[i]);
        // The static cast is sound because the base class was checked above to be CUG.
        EXPECT_EQ(static_cast<CUG*>(read.get())->GetTitle(), u"Stored");
        // The title variable is read with the title, silently.
        auto* title =
            dynamic_cast<variable_base<CString, MetaData_filename>*>(static_cast<CUG*>(read.get())->GetTitleVariable());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->Get(), u"Stored");
        // Ending exactly at the end of the file shows that the class reads no less than the
        // fixture wrote; leftover bytes would shift the next object in a real archive.
        EXPECT_EQ(file.GetPosition(), file.GetLength());
    }
    // ui_control2: a panel control's record (the CUG record and the panel
    // rectangle).
    EXPECT_STREQ(RUNTIME_CLASS(ui_control2)->m_lpszClassName, "ui_control2");
    // Unlike the twelve modules above, this class derives from CControl, hence the separate
    // fixture and checks.
    EXPECT_EQ(RUNTIME_CLASS(ui_control2)->m_pBaseClass, RUNTIME_CLASS(CControl));
    ControlFixture control(RUNTIME_CLASS(ui_control2));
    // Elements 2 and 3 come back as the right and bottom edges: 30 and 12 give the rectangle {0,
    // 0, 30, 12} below.
    control.panelRect[2] = 30;
    control.panelRect[3] = 12;
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &control; });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CObject> read(ar.ReadObject(RUNTIME_CLASS(CDocOb)));
    auto* made = dynamic_cast<ui_control2*>(read.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRect(kViewPanel), (WbRect{0, 0, 30, 12}));
    EXPECT_TRUE(made->YesNoQuery1());
    // Nothing above assigns a controller or an NRPN, so these are the values of a control loaded
    // without either: -1 for the controller and 0 for the NRPN.
    EXPECT_EQ(made->GetMidiController(), -1);
    EXPECT_EQ(made->GetNrpn(), 0);
}

TEST(UiModules, BuiltInRegistrations) {
    RegisterBuiltinModules();
    struct Row {
        const char16_t* id;
        const CRuntimeClass* record;
        int plugs;
    };
    const Row rows[] = {
        {u"UiAnimationScaleDb", RUNTIME_CLASS(ui_animation_scaler_db), 2},
        {u"Bool Splitter", RUNTIME_CLASS(ui_bool_splitter), 2},
        {u"Bools to List", RUNTIME_CLASS(ui_bools_to_enum), 2},
        {u"Sdk2 Enum To IntText", RUNTIME_CLASS(ui_conv_enum_int_text), 3},
        {u"Sdk2 IntText to Enum", RUNTIME_CLASS(ui_conv_int_text_enum), 3},
        {u"List To Bools", RUNTIME_CLASS(ui_enum_to_bools), 2},
        {u"UiFloatScaler", RUNTIME_CLASS(ui_float_scaler), 4},
        {u"Increment", RUNTIME_CLASS(ui_incrementor), 4},
        {u"Increment2", RUNTIME_CLASS(ui_incrementor2), 4},
        {u"PatchMemListIn_B", RUNTIME_CLASS(ui_param_enum_in_B), 3},
        {u"System Command2", RUNTIME_CLASS(ui_system_command), 3},
        {u"Text To Float", RUNTIME_CLASS(ui_text_to_float), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.id).ToUtf8());
        Module_Info* type = ModuleRegistry::Instance().Find(row.id);
        ASSERT_NE(type, nullptr);
        // The mask covers the bits 0x2000, 0x100 and 0x80. The result must be 0x100, so that bit
        // is set and the other two are clear; flags outside the mask are not looked at.
        EXPECT_EQ(type->GetFlags() & 0x2180, 0x100);
        EXPECT_EQ(type->GetDspFactory(), nullptr);
        // The module joins no container, so the unique_ptr is its owner and deletes it at the end
        // of the pass.
        std::unique_ptr<CUG> module(type->CreateDocumentObject());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->GetRuntimeClass(), row.record);
        // Init has not been called, so the plugs must already exist once the object is created.
        EXPECT_EQ(module->GetPlugCount(), row.plugs);
    }
    struct GuiRow {
        const char16_t* id;
        // A plain function pointer is enough because the lambdas capture nothing. A null object
        // makes the dynamic_cast give null, so a failed creation shows as a failed expectation and
        // not as a crash.
        bool (*is)(CVisualOb*);
    };
    const GuiRow guiRows[] = {
        {u"WB Patch Automator", [](CVisualOb* o) { return dynamic_cast<CPatchSelDecorator*>(o) != nullptr; }},
        {u"WB FileDialog", [](CVisualOb* o) { return dynamic_cast<ui_file_dialog*>(o) != nullptr; }},
        {u"ListEntry3", [](CVisualOb* o) { return dynamic_cast<ui_list_entry3*>(o) != nullptr; }},
        {u"WB Popup Menu", [](CVisualOb* o) { return dynamic_cast<ui_menu_popup*>(o) != nullptr; }},
        {u"WB Que Monitor", [](CVisualOb* o) { return dynamic_cast<ui_que_monitor*>(o) != nullptr; }},
        {u"TextEntry3", [](CVisualOb* o) { return dynamic_cast<ui_text_entry3*>(o) != nullptr; }},
    };
    for (const GuiRow& row : guiRows) {
        SCOPED_TRACE(CString(row.id).ToUtf8());
        Module_Info* type = ModuleRegistry::Instance().Find(row.id);
        ASSERT_NE(type, nullptr);
        // These types are made through CreateGuiObject, where the rows above used
        // CreateDocumentObject.
        std::unique_ptr<CVisualOb> object(type->CreateGuiObject());
        EXPECT_TRUE(row.is(object.get()));
    }
}
