// The patch manager: program names, program switching, the program and bank
// record (written, read back, older versions, refusals), the project-archive
// reader and the host-control parameters.
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cug.h"
#include "parameters/host_control_parameters.h"
#include "platform/win/message_box.h"
#include "parameter_fixtures.h"

namespace {

// Returns the bytes WritePrograms produces. With single set the record holds the current program
// alone, otherwise the whole bank of 128.
std::vector<uint8_t> Record(CPatchManager& m, bool single) {
    return StoreBytes([&](CArchive& ar) { m.WritePrograms(ar, single); });
}

// Feeds a byte vector to ReadPrograms. The LoadArchive has to live as long as the call, since the
// archive the manager reads from is its member.
void Read(CPatchManager& m, const std::vector<uint8_t>& bytes, bool single) {
    LoadArchive in(bytes);
    m.ReadPrograms(in.ar, single);
}

// Names P programs "N0".. in a record.
Bytes& Names(Bytes& b, int count) {
    // Each name is "N" and one character counted up from '0', so the names end in a digit only for
    // counts up to 10. The texts are appended to the caller's buffer, and the same buffer is
    // returned.
    for (int i = 0; i < count; ++i)
        b.ArText(u"N" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    return b;
}

} // namespace

TEST(PatchManagerPrograms, NamesAndSwitching) {
    ManagerFixture f;
    // An unnamed program answers with a text made from its number: counted from 1 and padded to
    // three places, so index 9 gives "Patch  10" and index 127 gives "Patch 128".
    EXPECT_EQ(f.manager.GetProgramName(0), CString(u"Patch   1"));
    EXPECT_EQ(f.manager.GetProgramName(9), CString(u"Patch  10"));
    EXPECT_EQ(f.manager.GetProgramName(127), CString(u"Patch 128"));

    f.manager.SetProgramName(u"Lead", 0);
    EXPECT_EQ(f.host.displayUpdates, 1) << "the current program's name changed";
    f.manager.SetProgramName(u"Lead", 0);
    EXPECT_EQ(f.host.displayUpdates, 1) << "the same name again asks nothing";
    f.manager.SetProgramName(u"Pad", 4);
    EXPECT_EQ(f.host.displayUpdates, 1) << "another program's name";
    // Index -1 stands for the current program, which is still 0 here and so answers "Lead". After
    // the switch below the same call answers "Pad".
    EXPECT_EQ(f.manager.GetProgramName(-1), CString(u"Lead"));

    // Take hands over the collected messages and leaves none behind, so the next Take shows only
    // what SetProgram sent.
    f.host.Take();
    f.manager.SetProgram(4);
    EXPECT_EQ(f.host.pluginProgram, 4);
    // One update from renaming program 0 and one from the switch; naming program 4 while it was
    // not current added none.
    EXPECT_EQ(f.host.displayUpdates, 2);
    EXPECT_EQ(f.manager.GetProgramName(-1), CString(u"Pad"));
    auto sent = f.host.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, FourCharCode("setp"));
    // The payload is just the new program index as a 32-bit integer.
    EXPECT_EQ(sent[0].payload, Bytes().I32(4).data);

    f.manager.SetMidiChannel(3);
    f.manager.SetVoiceAllocationMode(2);
    sent = f.host.Take();
    // One message for each setter, in the order of the calls.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, FourCharCode("setc"));
    EXPECT_EQ(sent[1].id, FourCharCode("mono"));
    EXPECT_EQ(sent[1].payload, Bytes().I32(2).data);
}

// The DSP side switched on its own (a MIDI program change, at its place in
// a block): the GUI side follows, tells the parameters' watchers, the
// plug-in (that it followed: the plug-in recorded the switch where it took
// effect) and the host, and sends the DSP side nothing, which would arrive
// at some later point of the blocks. A program the host has left since, or
// the current one, changes nothing.
TEST(PatchManagerPrograms, FollowingTheDspSideSendsItNothing) {
    ManagerFixture f;
    // A value parameter has to exist, or the switch would have no value change to tell the watcher
    // about.
    f.Create<PatchParameterInt>(8, 0x1000000, u"3");
    // Drops what creating the parameter may have sent, so that the empty Take further down speaks
    // only of FollowDspProgram.
    f.host.Take();
    f.manager.FollowDspProgram(6);
    EXPECT_EQ(f.manager.GetCurrentProgram(), 6);
    EXPECT_EQ(f.host.followedProgram, 6);
    EXPECT_EQ(f.host.pluginProgram, -1) << "not as a program chosen on the GUI side";
    EXPECT_EQ(f.host.displayUpdates, 1);
    EXPECT_GE(f.watcher.Count(kFieldValue), 1) << "the panel shows the program's values";
    EXPECT_TRUE(f.host.Take().empty()) << "the DSP side is there already";

    // From here the host's latest choice is 2. Following to 5 is refused because it is not 2,
    // following to 6 changes nothing because 6 is current, and only the later call with 2 gets
    // through.
    f.host.latestHostProgram = 2;
    f.manager.FollowDspProgram(5);
    f.manager.FollowDspProgram(6);
    EXPECT_EQ(f.manager.GetCurrentProgram(), 6) << "the host chose 2 since";
    EXPECT_EQ(f.host.displayUpdates, 1);
    f.manager.FollowDspProgram(2);
    EXPECT_EQ(f.manager.GetCurrentProgram(), 2);
    EXPECT_TRUE(f.host.Take().empty());
}

// Writes a bank with one parameter of each stored type, changes everything, reads the bank back
// and writes it again. The second record must equal the first byte for byte, so a field that is
// written but not restored shows up as a difference.
TEST(PatchManagerRecord, BankRoundTripIsByteExact) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8, 0x1000000, u"3");
    auto* t = f.Create<PatchParameterText>(1, 0x1000000, u"a.wav");
    auto* e = f.Create<PatchParameterEnum>(0, 0x1000002, u"1", u"x,y,z");
    auto* b = f.Create<PatchParameterBlob>(10);
    auto* priv = f.Create<PatchParameterFloat>(6, 0x20000);
    auto* on = f.Create<PatchParameterBool>(4);
    auto* fl = f.Create<PatchParameterFloat>(6, 0x1400000, u"0.5");
    f.manager.FindOrCreateHostControlParameter(u"Program", true);
    // The values go to different programs, among them the last one (127), so a reader that shifted
    // or mixed up programs would not restore them.
    on->SetValue(100, true);
    fl->SetValue(127, -3.25f);
    i->SetValue(7, 70);
    t->SetValue(2, CString(u"b.wav"));
    e->SetValue(-1, 2);
    b->SetValue(5, MpBlob(3, "xyz"));
    // The controller is set through the raw field interface: four bytes holding 2 << 24 | 7. The
    // temporary array lives until the end of the full expression, so the pointer is valid for the
    // length of the call.
    i->SetField(kFieldAutomation, std::array<int32_t, 1>{2 << 24 | 7}.data(), 4, 0, -1);
    f.manager.SetProgramName(u"First", 0);

    const std::vector<uint8_t> bank = Record(f.manager, false);
    // Version, six stored parameters (the private one and the host-control
    // one are not stored), their handles in ascending order, 128 names.
    Bytes head;
    head.I32(852174).I32(6);
    std::vector<int32_t> handles;
    // The list comes in the host's order, while the record goes by ascending handle, so the
    // handles are collected here and sorted below.
    for (PatchParameter_base* p : f.manager.BuildVstParameterList()) {
        if (p != priv)
            handles.push_back(p->GetHandle());
    }
    std::sort(handles.begin(), handles.end());
    for (int32_t handle : handles)
        head.I32(handle);
    head.I32(128);
    // This must stop the test when the bank is too short, because std::equal takes its length from
    // head and would read past the end of bank.
    ASSERT_GE(bank.size(), head.data.size());
    EXPECT_TRUE(std::equal(head.data.begin(), head.data.end(), bank.begin()));
    (void)priv;

    // Every value set above is overwritten, the controller included, so that the checks after Read
    // can pass only on what the record brought back.
    i->SetValue(7, 1);
    t->SetValue(2, CString(u"c"));
    e->SetValue(-1, 0);
    b->SetValue(5, MpBlob());
    i->SetControllerId(-1);
    on->SetValue(100, false);
    fl->SetValue(127, 0.0f);
    MessageBoxCapture boxes;
    Read(f.manager, bank, false);
    // A complete read shows no message box; one appears only when entries are skipped or reading
    // is given up.
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(i->GetValue(7), 70);
    EXPECT_EQ(i->GetControllerId(), 2 << 24 | 7);
    EXPECT_EQ(t->GetValue(2), CString(u"b.wav"));
    EXPECT_EQ(e->GetValue(), 2);
    EXPECT_EQ(b->GetValue(5), MpBlob(3, "xyz"));
    EXPECT_TRUE(on->GetValue(100));
    EXPECT_EQ(fl->GetValue(127), -3.25f);
    EXPECT_EQ(f.manager.ProgramNames().size(), 128u) << "the \"Patch %3d\" texts become stored names";
    EXPECT_EQ(f.manager.GetProgramName(1), CString(u"Patch   2"));
    // The names were generated texts at the first writing and are stored names now. The bytes
    // still agree, because the record held the generated texts in full.
    EXPECT_EQ(Record(f.manager, false), bank);
}

// The entries follow their handles, whatever the order the manager holds its
// parameters in (owners are filed by address); a record whose entries come in
// another order, as records were written before, reads the same.
TEST(PatchManagerRecord, EntriesAreWrittenInHandleOrderAndReadInAnyOrder) {
    ManagerFixture f;
    // b filed first, with the greater handle.
    auto* b = f.Create<PatchParameterFloat>(6, 0x1000000, u"2");
    auto* a = f.Create<PatchParameterFloat>(6, 0x1000000, u"1");
    HandleRegistry& registry = f.manager.GetHandleRegistry();
    // Each parameter leaves the registry while it still has its old handle and goes back in under
    // the new one, so the registry never files it under a handle it no longer has. The fixed
    // values make the order known: a (100) comes before b (200).
    for (auto [p, handle] : {std::pair<PatchParameter_base*, int32_t>{a, 100}, {b, 200}}) {
        registry.Unregister(p);
        p->SetHandle(handle);
        registry.Register(p);
    }
    // Builds a single-program record by hand: version, entry count, the handles, program count and
    // name, then the entries. An entry is datatype 6, value count 1, the value, controller id -1
    // and the controller's text. The entries must follow the order of the handle list, as they do
    // not repeat the handle.
    auto record = [](PatchParameter_base* first, float firstValue, PatchParameter_base* second, float secondValue) {
        Bytes r;
        r.I32(852174).I32(2).I32(first->GetHandle()).I32(second->GetHandle()).I32(1).ArText(u"Patch   1");
        r.I32(6).I32(1).F32(firstValue).I32(-1).ArText(u"");
        r.I32(6).I32(1).F32(secondValue).I32(-1).ArText(u"");
        return r.data;
    };
    a->SetValue(-1, 3.0f);
    b->SetValue(-1, 4.0f);
    EXPECT_EQ(Record(f.manager, true), record(a, 3.0f, b, 4.0f));

    // Here b's handle and entry come first. Matching by position would give a the 6.0 and b the
    // 5.0; matching by handle gives each its own, and the next record written is in ascending
    // order again.
    Read(f.manager, record(b, 6.0f, a, 5.0f), true);
    EXPECT_EQ(a->GetValue(), 5.0f);
    EXPECT_EQ(b->GetValue(), 6.0f);
    EXPECT_EQ(Record(f.manager, true), record(a, 5.0f, b, 6.0f));
}

TEST(PatchManagerRecord, SingleProgramChangesOnlyTheCurrentProgram) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6, 0x1000000, u"1");
    // Leaves program 0, so that a record which wrongly took the first program instead of the
    // current one would show.
    f.manager.SetProgram(3);
    p->SetValue(-1, 4.0f);
    f.manager.SetProgramName(u"Three", -1);
    const auto one = Record(f.manager, true);
    Bytes expected;
    // The program index 3 is not in the record, only a program count of 1. The reader puts the
    // value into whatever program is current when it reads.
    expected.I32(852174).I32(1).I32(p->GetHandle()).I32(1).ArText(u"Three");
    expected.I32(6).I32(1).F32(4.0f).I32(-1).ArText(u"");
    EXPECT_EQ(one, expected.data);

    // Program 3 must return to 4.0 from the record, while program 2 must keep its 8.0 because a
    // single-program read leaves the other programs alone.
    p->SetValue(-1, 9.0f);
    p->SetValue(2, 8.0f);
    // Clears the messages of the two SetValue calls, so that sent[0] below is the first one caused
    // by the read.
    f.host.Take();
    Read(f.manager, one, true);
    EXPECT_EQ(p->GetValue(3), 4.0f);
    EXPECT_EQ(p->GetValue(2), 8.0f);
    const auto sent = f.host.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].id, FourCharCode("ppc"));
    // The payload is one flag byte, the program index and the value, in that order.
    EXPECT_EQ(sent[0].payload, Bytes().U8(1).I32(3).F32(4.0f).data) << "values from a record carry flag 1";
}

TEST(PatchManagerRecord, BankWithOneValueFillsEveryProgram) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8, 0x1000000, u"0");
    Bytes b;
    // The record announces two programs and names both, but its entry holds a single value, 42.
    b.I32(852174).I32(1).I32(p->GetHandle()).I32(2);
    Names(b, 2);
    b.I32(8).I32(1).I32(42).I32(-1).ArText(u"");
    Read(f.manager, b.data, false);
    // The one value reaches all 128 programs, not just the two that the record names.
    for (int32_t program = 0; program < 128; ++program)
        EXPECT_EQ(p->GetValue(program), 42) << program;
    EXPECT_EQ(f.manager.GetProgramName(1), CString(u"N1"));

    // A value for a program outside the store is read and dropped.
    Bytes big;
    // The value count of an entry is separate from the program count: one name here, but 201
    // values. Value k belongs to program k, so program 127 gets 127 and the values 128 to 200 have
    // no place.
    big.I32(852174).I32(1).I32(p->GetHandle()).I32(1).ArText(u"x");
    big.I32(8).I32(201);
    for (int k = 0; k < 201; ++k)
        big.I32(k);
    big.I32(-1).ArText(u"");
    Read(f.manager, big.data, false);
    EXPECT_EQ(p->GetValue(127), 127);
}

TEST(PatchManagerRecord, MissingHandleIsSkippedAndCounted) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8);
    Bytes b;
    // The first handle belongs to no parameter, the second to p, so the reader has to get past the
    // first entry to reach p's.
    b.I32(852174).I32(2).I32(0x7654321).I32(p->GetHandle()).I32(1).ArText(u"n");
    // The skipped entry names its datatype (1, text) and its count (2), which is what lets the
    // reader step over it: two strings, the controller id 5 and the controller text "F0". One
    // string too few or too many and p would not get its 99.
    b.I32(1).I32(2).ArText(u"gone").ArText(u"twice").I32(5).ArText(u"F0"); // the missing text parameter's block
    b.I32(8).I32(1).I32(99).I32(-1).ArText(u"");
    MessageBoxCapture boxes;
    Read(f.manager, b.data, true);
    EXPECT_EQ(p->GetValue(), 99) << "the entry after the skipped one is read in step";
    // The box counts skipped entries against all entries of the record, and it appears once, after
    // the rest has been read.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Some parameters could not be loaded. (1 of 2)"});
    EXPECT_EQ(f.manager.GetHandleRegistry().Find(0x7654321), nullptr);
}

TEST(PatchManagerRecord, Version852173KeepsTheController) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8);
    // Set before the read, as this version's entries end after the values and carry neither
    // controller id nor text. A reader that cleared the controller, or tried to read one, would
    // fail here.
    p->SetControllerId(2 << 24 | 1);
    Bytes b;
    b.I32(852173).I32(1).I32(p->GetHandle()).I32(1).ArText(u"n").I32(8).I32(1).I32(12);
    Read(f.manager, b.data, true);
    EXPECT_EQ(p->GetValue(), 12);
    EXPECT_EQ(p->GetControllerId(), 2 << 24 | 1);
}

TEST(PatchManagerRecord, OlderPositionMatchedVersions) {
    // Three parameters of older records with record ids 10, 20, 30; their
    // position order is by name: "A" (20), "B" (30), "C" (10).
    struct Setup {
        // Three types are used because these versions store values as text: the same kind of
        // string has to become an int, a float and a file name.
        ManagerFixture f;
        PatchParameterInt* a;
        PatchParameterFloat* b;
        PatchParameterText* c;
        Setup() {
            a = f.Create<PatchParameterInt>(8);
            b = f.Create<PatchParameterFloat>(6);
            c = f.Create<PatchParameterText>(1);
            a->SetName(u"A");
            b->SetName(u"B");
            c->SetName(u"C");
            a->SetRecordId(20);
            b->SetRecordId(30);
            c->SetRecordId(10);
            for (PatchParameter_base* p : {static_cast<PatchParameter_base*>(a), static_cast<PatchParameter_base*>(b),
                                           static_cast<PatchParameter_base*>(c)})
                p->SetInOlderRecords(true);
        }
    };
    // One old layout each: the version, plus the keys or names that its entries are matched by.
    struct Case {
        int32_t version;
        std::vector<int32_t> keys;         // record ids (ignored by 852154)
        std::vector<std::u16string> names; // 852218
    };
    const Case cases[] = {
        {852170, {20, 30, 10}, {}},
        {852170, {10, 20, 30}, {}}, // out of position order: found by search
        {852154, {0, 0, 0}, {}},
        {852218, {}, {u"C", u"A", u"B"}},
    };
    for (const Case& c : cases) {
        // A new manager for every case, so that values read by one case cannot make the next one
        // pass.
        Setup s;
        Bytes b;
        b.I32(c.version).I32(3);
        // Version 852218 lists the parameters by name, the other versions by a number for each
        // entry.
        if (c.version == 852218) {
            for (const auto& n : c.names)
                b.ArText(n);
        } else {
            for (int32_t k : c.keys)
                b.I32(k);
        }
        // One program, named "Old", then one text for each entry.
        b.I32(1).ArText(u"Old");
        // One text per entry: the value of the entry's parameter.
        std::vector<std::u16string> texts;
        for (int k = 0; k < 3; ++k) {
            // Works out which parameter entry k belongs to, so that its text can be written in the
            // right place. For 852154 the stored keys are zeros and the position decides, hence
            // the fixed 20, 30, 10 for A, B, C. With the keys 10, 20, 30 the texts come out as
            // "file.wav", "7", "2.5".
            int32_t id = c.version == 852154 ? std::array<int32_t, 3>{20, 30, 10}[static_cast<size_t>(k)]
                                             : (c.version == 852218 ? 0 : c.keys[static_cast<size_t>(k)]);
            // The names C, A, B turn into the ids 10, 20, 30, so this case writes "file.wav", "7",
            // "2.5" as well.
            if (c.version == 852218)
                id = c.names[static_cast<size_t>(k)] == u"A" ? 20 : (c.names[static_cast<size_t>(k)] == u"B" ? 30 : 10);
            texts.push_back(id == 20 ? u"7" : (id == 30 ? u"2.5" : u"file.wav"));
        }
        for (const auto& text : texts)
            b.ArText(text);
        // Created after the record is built and before the read, so that it catches whatever the
        // read shows; all three entries must match without a message.
        MessageBoxCapture boxes;
        Read(s.f.manager, b.data, true);
        // The expected values are the same for each case, whatever order the entries came in.
        EXPECT_EQ(s.a->GetValue(), 7) << c.version;
        EXPECT_EQ(s.b->GetValue(), 2.5f) << c.version;
        EXPECT_EQ(s.c->GetValue(), CString(u"file.wav")) << c.version;
        EXPECT_EQ(s.f.manager.GetProgramName(0), CString(u"Old"));
        EXPECT_TRUE(boxes.Texts().empty()) << c.version;
    }
}

TEST(PatchManagerRecord, OlderHandleMatchedVersions) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8);
    // The list starts at 5, so 0 is not one of its values while 7 is. Both facts are used below.
    auto* e = f.Create<PatchParameterEnum>(0, 0x1000000, u"5", u"five=5,six,seven");
    // The keys in these records are the record ids 1 and 2, not the handles that the registry gave
    // out.
    i->SetRecordId(1);
    e->SetRecordId(2);
    // 852171: no stored ids; values without controller.
    Bytes v1;
    // After the version and a zero come the entry count, the record id, the program count and the
    // name. The entry is only a value count and the value 33: nothing in it tells the type, which
    // has to come from the matched parameter.
    v1.I32(852171).I32(0).I32(1).I32(1).I32(1).ArText(u"n").I32(1).I32(33);
    Read(f.manager, v1.data, true);
    EXPECT_EQ(i->GetValue(), 33);

    // 852172: stored ids; an enum of an older record holds 16-bit values, and
    // a 0 that is not in the list becomes the list's first value.
    Bytes v2;
    // The ids are listed as 2 then 1, so the enum's entry comes first. Each entry now begins with
    // its datatype: 0 with a 16-bit value, 8 with a 32-bit one.
    v2.I32(852172).I32(0).I32(2).I32(2).I32(1).I32(1).ArText(u"n");
    v2.I32(0).I32(1).I16(0);
    v2.I32(8).I32(1).I32(44);
    Read(f.manager, v2.data, true);
    EXPECT_EQ(e->GetValue(), 5);
    EXPECT_EQ(i->GetValue(), 44);
    Bytes v3;
    // The same layout with a value that is in the list, which is kept as it is.
    v3.I32(852172).I32(0).I32(1).I32(2).I32(1).ArText(u"n").I32(0).I32(1).I16(7);
    Read(f.manager, v3.data, true);
    EXPECT_EQ(e->GetValue(), 7);

    // 852172: an unmatched enum entry skips its 16-bit values.
    Bytes v4;
    // No parameter has record id 99. Its two values take four bytes; skipping them as 32-bit
    // values would take eight and swallow the start of the next entry, and i would not get its 55.
    v4.I32(852172).I32(0).I32(2).I32(99).I32(1).I32(1).ArText(u"n");
    v4.I32(0).I32(2).I16(1).I16(2);
    v4.I32(8).I32(1).I32(55);
    MessageBoxCapture boxes;
    Read(f.manager, v4.data, true);
    EXPECT_EQ(i->GetValue(), 55);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Some parameters could not be loaded. (1 of 2)"});
}

TEST(PatchManagerRecord, UnmatchedEntryWithoutIdStopsWithOldVersionMessage) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8);
    i->SetRecordId(1);
    Bytes b;
    // Record id 9 matches nothing, and entries of this version do not state their datatype, so the
    // reader cannot tell how many bytes to skip. The entry of id 1 behind it, with the value 6,
    // can therefore not be reached.
    b.I32(852171).I32(0).I32(2).I32(9).I32(1).I32(1).ArText(u"n").I32(1).I32(5).I32(1).I32(6);
    // Taken before the read, since the fixture's setup may already have caused updates.
    const int updates = f.host.displayUpdates;
    MessageBoxCapture boxes;
    Read(f.manager, b.data, true);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Parameters could not be loaded (old file version)"});
    EXPECT_EQ(i->GetValue(), 0) << "reading stopped";
    EXPECT_EQ(f.host.displayUpdates, updates + 1) << "only the name's refresh; none after the stop";
}

// Each record is refused at a different point: at the datatype of an entry, at the program count
// or at the version. Some refusals show a message and some are silent, and in each case the
// parameters keep their values.
TEST(PatchManagerRecord, RefusedRecords) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8);
    auto* j = f.Create<PatchParameterInt>(8);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool single;
        // The messages expected, in order; an empty list means that the record is refused without
        // a word.
        std::vector<std::u16string> boxes;
    };
    Bytes dspId;
    dspId.I32(852174).I32(2).I32(i->GetHandle()).I32(j->GetHandle()).I32(1).ArText(u"n");
    // The first entry carries datatype 24 although its handle belongs to an int parameter. The
    // second entry is well formed and would set j to 6, so j staying at 1 shows that reading ended
    // at the first.
    dspId.I32(24).I32(1).I32(5).I32(-1).ArText(u"").I32(8).I32(1).I32(6).I32(-1).ArText(u"");
    Bytes hostId;
    hostId.I32(852174).I32(1).I32(i->GetHandle()).I32(1).ArText(u"n").I32(25).I32(1).I32(5).I32(-1).ArText(u"");
    Bytes unknownId;
    // Neither the handle 0x123 nor the datatype 99 is known. Unlike the missing handle of a known
    // type, which is skipped and counted, this entry has no known length and ends the read.
    unknownId.I32(852174).I32(1).I32(0x123).I32(1).ArText(u"n").I32(99).I32(1).I32(5).I32(-1).ArText(u"");
    Bytes bankAsSingle;
    // Announces 128 programs but is read as a single program. Just two names follow, as the count
    // alone is enough to refuse it.
    bankAsSingle.I32(852174).I32(1).I32(i->GetHandle()).I32(128);
    Names(bankAsSingle, 2);
    Bytes emptyBank;
    // A program count of 0 is followed by an entry that would set i to 5, which must not be
    // applied.
    emptyBank.I32(852174).I32(1).I32(i->GetHandle()).I32(0).I32(8).I32(1).I32(5).I32(-1).ArText(u"");
    Bytes otherVersion;
    // One above the version that WritePrograms writes; the record ends after the handle.
    otherVersion.I32(852175).I32(1).I32(i->GetHandle());
    const Case cases[] = {
        {"a DSP persistence id", dspId.data, true, {u"Parameters could not be loaded (old file version)"}},
        {"a host-control id", hostId.data, true, {u"Parameters could not be loaded (old file version)"}},
        {"an unregistered id", unknownId.data, true, {u"Parameters could not be loaded (old file version)"}},
        {"128 programs in a single-program record", bankAsSingle.data, true, {}},
        {"a bank of no programs", emptyBank.data, false, {}},
        {"an unknown version", otherVersion.data, false, {}},
    };
    for (const Case& c : cases) {
        // The records carry 5 and 6, so a 1 afterwards means that nothing was taken from them. It
        // is set anew for each case.
        i->SetValue(-1, 1);
        j->SetValue(-1, 1);
        f.manager.SetProgramName(u"keep", 0);
        MessageBoxCapture boxes;
        Read(f.manager, c.bytes, c.single);
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.what;
        EXPECT_EQ(i->GetValue(), 1) << c.what;
        EXPECT_EQ(j->GetValue(), 1) << c.what << ": nothing after the refused entry is read";
    }
}

// A bank of more than 128 programs is read whole: programs below 128 take
// their names and values, the rest are read and dropped, and the next
// parameter is read in step.
TEST(PatchManagerRecord, BankOfMoreThan128ProgramsNamesAndFillsOnlyTheFirst128) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8);
    auto* j = f.Create<PatchParameterInt>(8);
    f.manager.SetProgramName(u"before", 127);
    // 129 is the smallest count beyond the store, with a single program to drop; 200 has 72.
    for (const int32_t count : {129, 200}) {
        Bytes b;
        b.I32(852174).I32(2).I32(i->GetHandle()).I32(j->GetHandle()).I32(count);
        for (int32_t p = 0; p < count; ++p)
            b.ArText(p == 127 ? std::u16string(u"last") : p >= 128 ? std::u16string(u"beyond") : std::u16string(u"n"));
        // The value is the base plus the program index, so both the parameter and the program can
        // be read off it: 1127 is program 127 of i. If i's surplus values were left unread, j's
        // entry would start in the middle of them.
        for (int32_t base : {1000, 2000}) {
            b.I32(8).I32(count);
            for (int32_t p = 0; p < count; ++p)
                b.I32(base + p);
            b.I32(-1).ArText(u"");
        }
        MessageBoxCapture boxes;
        Read(f.manager, b.data, false);
        EXPECT_TRUE(boxes.Texts().empty()) << count;
        EXPECT_EQ(f.manager.GetProgramName(127), CString(u"last")) << count;
        EXPECT_EQ(f.manager.ProgramNames().size(), 128u) << count << ": no program 128 or above is named";
        EXPECT_EQ(i->GetValue(0), 1000) << count;
        EXPECT_EQ(i->GetValue(127), 1127) << count;
        EXPECT_EQ(j->GetValue(0), 2000) << count << ": the next parameter is read in step";
        EXPECT_EQ(j->GetValue(127), 2127) << count;
    }
}

// Of two parameters that hold one handle when a project is registered, the
// one the manager filed first keeps it and the other draws a fresh one, and
// the host lists them in filing order, wherever their owners lie in memory
// (the manager files owners by address, which differs from instance to
// instance): each instance of a project gives its parameters the same
// handles, which program records find them by, and the same host indices.
TEST(PatchManagerHandles, FilingOrderDecidesClashesAndHostOrderWhereverTheOwnersLie) {
    for (const bool laterOwnerFiledFirst : {false, true}) {
        SCOPED_TRACE(laterOwnerFiledFirst ? "the owner at the higher address filed first" : "in address order");
        // Elements of one array lie at ascending addresses, so picking the index decides which
        // owner has the lower address. The array is declared before the fixture and so outlives
        // the manager that refers to the owners.
        CUG owners[2];
        ManagerFixture f;
        CUG* firstOwner = &owners[laterOwnerFiledFirst ? 1 : 0];
        CUG* secondOwner = &owners[laterOwnerFiledFirst ? 0 : 1];
        PatchParameter_base* first = f.Create(6, 0x1000000, u"1", u"", 1, firstOwner);
        PatchParameter_base* second = f.Create(6, 0x1000000, u"2", u"", 1, secondOwner);
        HandleRegistry& registry = f.manager.GetHandleRegistry();
        // Both parameters are taken out of the registry and given handle 7, the state of a project
        // that holds the same handle twice before its parameters are registered.
        for (PatchParameter_base* p : {first, second}) {
            registry.Unregister(p);
            p->SetHandle(7);
        }
        // Registers both in one pass and settles the clash: the first keeps 7, the second gets a
        // new handle and must be findable under it.
        f.manager.RegisterParameterHandles(registry);
        EXPECT_EQ(registry.Find(7), first);
        EXPECT_NE(second->GetHandle(), 7);
        EXPECT_EQ(registry.Find(second->GetHandle()), second);
        // The host lists them in the same order (the shell keeps it among
        // parameters of one name, as these are made at load).
        EXPECT_EQ(f.manager.BuildVstParameterList(), (std::vector<PatchParameter_base*>{first, second}));
    }
}

TEST(PatchManagerArchive, ReadsProgramsNamesAndParameters) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6, 0x1000000, u"2");
    // The parameter's own Serialize supplies the middle of the archive, so the hand-made bytes
    // around it need not repeat its layout.
    const auto parameterRecord = StoreBytes([&](CArchive& ar) { p->Serialize(ar); });
    Bytes b;
    // Current program 5, MIDI channel 2, voice allocation mode 1, then two names, each stored as
    // program index and text. Both are for program 3.
    b.I32(5).I32(2).I32(1).I32(2).I32(3).ArText(u"Three").I32(3).ArText(u"Again");
    // The datatype 6 tells the reader which class to create before it reads the record; -1 in its
    // place ends the list.
    b.I32(6).Raw(parameterRecord.data(), parameterRecord.size()).I32(-1);
    CPatchManager m;
    LoadArchive in(b.data);
    m.Serialize(in.ar);
    EXPECT_EQ(m.GetCurrentProgram(), 5);
    EXPECT_EQ(m.GetMidiChannel(), 2);
    EXPECT_EQ(m.GetVoiceAllocationMode(), 1);
    EXPECT_EQ(m.GetProgramName(3), CString(u"Three")) << "the first name of a program stays";
    ASSERT_EQ(m.Parameters().size(), 1u);
    auto* read = dynamic_cast<PatchParameterFloat*>(m.Parameters().begin()->second);
    ASSERT_NE(read, nullptr);
    // The reading manager must have made itself the parameter's manager; the record came from a
    // parameter of another one.
    EXPECT_EQ(read->GetPatchManager(), &m);
    EXPECT_EQ(read->GetValue(5), 2.0f);

    // A stored current program outside 0..127 takes the first program (the
    // stores hold no other, and the engine would read outside them).
    for (const int32_t stored : {128, 200, -1, INT32_MIN}) {
        CPatchManager outside;
        // The shortest archive that reads to its end: the current program, channel, mode, no names
        // and the end mark.
        LoadArchive outsideIn(Bytes().I32(stored).I32(-1).I32(0).I32(0).I32(-1).data);
        outside.Serialize(outsideIn.ar);
        EXPECT_EQ(outside.GetCurrentProgram(), 0) << stored;
    }

    Bytes bad;
    // 77 stands where a datatype or the end mark is expected.
    bad.I32(0).I32(-1).I32(0).I32(0).I32(77);
    CPatchManager other;
    LoadArchive badIn(bad.data);
    EXPECT_THROW(other.Serialize(badIn.ar), CArchiveException) << "an unregistered class cannot be read past";
}

TEST(HostControlParameters, TableOfNames) {
    // One row for each host control: the text a module asks with, then what the parameter made for
    // it must look like. A controller of -1 means that none is assigned.
    struct Row {
        const char16_t* text;
        const char16_t* name;
        int32_t controller;
        float minimum, maximum;
        bool polyphonic, gate;
    };
    const Row rows[] = {
        {u"Voice/Trigger", u"Voice/Trigger", 24 << 24, 0, 10, true, false},
        {u"Voice/Gate", u"Voice/Gate", 20 << 24, 0, 10, true, true},
        {u"Voice/Pitch", u"Voice/Pitch", 19 << 24, 0, 10, true, false},
        {u"Voice/VelocityKeyOn", u"Voice/VelOn", 21 << 24, 0, 10, true, false},
        {u"Voice/VelocityKeyOff", u"Voice/VelOff", 22 << 24, 0, 10, true, false},
        {u"Voice/Aftertouch", u"Voice/Aftertouch", 23 << 24, 0, 10, true, false},
        {u"Voice/VirtualVoiceId", u"Voice/VirtualVoiceId", 27 << 24, 0, 10, true, true},
        {u"Voice/Active", u"Voice/Active", 25 << 24, 0, 10, true, false},
        {u"Bender", u"Bender", 6 << 24, -1, 1, false, false},
        {u"HoldPedal", u"Hold Pedal", 2 << 24 | 64, 0, 10, false, false},
        {u"Channel Pressure", u"Channel Pressure", 7 << 24, 0, 1, false, false},
        {u"Program", u"Program", -1, 0, 127, false, false},
        {u"ProgramName", u"Program Name", -1, 0, 0, false, false},
        {u"ProgramNamesList", u"Program Names List", -1, 0, 0, false, false},
        {u"MidiChannelIn", u"Midi Channel In", -1, 0, 16, false, false},
        {u"PatchCommands", u"Patch Commands", -1, 0, 0, false, false},
        {u"VoiceAllocationMode", u"Voice Allocation Mode", -1, 0, 10, false, false},
    };
    ManagerFixture f;
    MessageBoxCapture boxes;
    for (const Row& r : rows) {
        // The name can differ from the text asked for: "HoldPedal" gives "Hold Pedal",
        // "Voice/VelocityKeyOn" gives "Voice/VelOn". The host connect field keeps the text itself.
        PatchParameter_base* p = f.manager.FindOrCreateHostControlParameter(r.text, true);
        ASSERT_NE(p, nullptr) << ToStdString(r.text);
        EXPECT_EQ(p, f.manager.FindOrCreateHostControlParameter(r.text, true)) << "two requests share one";
        EXPECT_EQ(p->GetName(), CString(r.name));
        EXPECT_EQ(p->GetControllerId(), r.controller) << ToStdString(r.text);
        EXPECT_EQ(p->IsPolyphonic(), r.polyphonic) << ToStdString(r.text);
        EXPECT_EQ(p->IsPolyphonicGate(), r.gate) << ToStdString(r.text);
        EXPECT_TRUE(p->IsPrivate());
        EXPECT_FALSE(p->IsSavedInPrograms());
        EXPECT_EQ(p->GetHostConnect(), CString(r.text));
        bool host = false;
        // GetFieldData returns a buffer that the caller must release with free. The flag is one
        // byte in it and is copied out first.
        void* data = p->GetFieldData(kFieldHostControl, 0, -1);
        std::memcpy(&host, data, 1);
        std::free(data);
        // A host control either has a counterpart on the DSP side or is flagged as handled by the
        // host, never both and never neither.
        EXPECT_EQ(host, !p->HasDspMirror()) << ToStdString(r.text);
        // Ranges are compared for float and int parameters only; for other types the row's minimum
        // and maximum are not looked at.
        if (auto* fl = dynamic_cast<PatchParameterFloat*>(p)) {
            EXPECT_EQ(fl->MetaData().GetMinimum(), r.minimum);
            EXPECT_EQ(fl->MetaData().GetMaximum(), r.maximum);
        } else if (auto* in = dynamic_cast<PatchParameterInt*>(p)) {
            EXPECT_EQ(in->MetaData().GetMinimum(), static_cast<int>(r.minimum));
            EXPECT_EQ(in->MetaData().GetMaximum(), static_cast<int>(r.maximum)) << ToStdString(r.text);
        }
    }
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(f.manager.FindOrCreateHostControlParameter(u"XXXXXXXXXX", true), nullptr);
    EXPECT_EQ(f.manager.FindOrCreateHostControlParameter(u"", true), nullptr);
    EXPECT_TRUE(boxes.Texts().empty()) << "the unused row and the empty text say nothing";
    // With true an unknown text is reported in a message box, with false it is not, which is why
    // the last check finds one message after two failures. The second text also shows that case
    // matters: "program" does not find "Program".
    EXPECT_EQ(f.manager.FindOrCreateHostControlParameter(u"Pitch", true), nullptr);
    EXPECT_EQ(f.manager.FindOrCreateHostControlParameter(u"program", false), nullptr);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>{u"ERROR. module XML: parameter id 'Pitch' unknown HOST CONTROL."});
}

TEST(HostControlParameters, ProgramParametersFollowTheManager) {
    ManagerFixture f;
    auto* program = f.manager.FindOrCreateHostControlParameter(u"Program", true);
    auto* name = f.manager.FindOrCreateHostControlParameter(u"ProgramName", true);
    auto* list = f.manager.FindOrCreateHostControlParameter(u"ProgramNamesList", true);
    auto* commands = f.manager.FindOrCreateHostControlParameter(u"PatchCommands", true);

    // A host value maps onto 0..127 and one outside 0..1 goes to the nearer
    // end.
    const struct {
        // The value is limited to 0..1, multiplied by 127 and cut to a whole number: 0.5 gives
        // 63.5 and so 63, 0.999 gives 126.87 and so 126.
        float normalised;
        int32_t program;
    } positions[] = {{1.0f, 127}, {0.5f, 63}, {1.5f, 127}, {0.0f, 0}, {0.999f, 126}, {-0.5f, 0}};
    for (const auto& c : positions) {
        program->SetNormalised(c.normalised);
        EXPECT_EQ(f.manager.GetCurrentProgram(), c.program) << c.normalised;
    }
    // Moves to program 63 first, so that the 5 written next is a real change.
    program->SetNormalised(0.5f);
    const int32_t five = 5;
    program->SetField(kFieldValue, &five, 4, 0, -1);
    EXPECT_EQ(f.manager.GetCurrentProgram(), 5);
    // A raw program number outside the range is ignored and the current program stays, whereas a
    // normalised value outside its range goes to the nearer end.
    for (const int32_t outside : {128, -1}) {
        program->SetField(kFieldValue, &outside, 4, 0, -1);
        EXPECT_EQ(f.manager.GetCurrentProgram(), 5) << outside;
    }

    const std::u16string text = u"Bass";
    f.watcher.changes.clear();
    // The length is in bytes: four 16-bit characters make 8, without a terminator. Writing the
    // name parameter renames the current program, which is 5 here.
    name->SetField(kFieldValue, text.data(), 8, 0, -1);
    EXPECT_EQ(f.manager.GetProgramName(5), CString(u"Bass"));
    int listNotes = 0;
    // A rename also changes the text of the names list, so the watcher must hear of that parameter
    // once, and not twice.
    for (const auto& c : f.watcher.changes)
        listNotes += c.handle == list->GetHandle() && c.field == kFieldValue;
    EXPECT_EQ(listNotes, 1);

    void* data = list->GetFieldData(kFieldValue, 0, -1);
    CString all;
    ValueFromRaw(all, data, list->GetFieldSize(kFieldValue, 0, -1));
    std::free(data);
    // The list is one text of "number:name," items counted from 1, so a find position of 0 means
    // that it starts with program 0, and the renamed program 5 appears as item 6.
    EXPECT_TRUE(all.Find(u"1:Patch   1,2:Patch   2,") == 0);
    EXPECT_TRUE(all.Find(u"6:Bass,7:Patch   7,") > 0);
    EXPECT_TRUE(all.Find(u"128:Patch 128,") > 0);

    commands->SetField(kFieldValue, &five, 4, 0, -1);
    for (const int32_t none : {0, 6})
        commands->SetField(kFieldValue, &none, 4, 0, -1);
    EXPECT_EQ(f.host.commands, std::vector<int32_t>{5}) << "only 1 to 5 are commands";
    int32_t datatype = 0;
    // The command names are offered as an enum list, whose datatype is 1, the same as that of text
    // parameters.
    commands->GetFieldDatatype(kFieldEnumList, datatype);
    EXPECT_EQ(datatype, 1);
}

// A plug-in that offers fewer programs than the 128 every record stores: the
// panel's list and program choice keep to the ones the host can name.
TEST(HostControlParameters, TheProgramListAndChoiceKeepToTheProgramsTheHostOffers) {
    ManagerFixture f;
    f.host.programCount = 4;
    auto* program = f.manager.FindOrCreateHostControlParameter(u"Program", true);
    auto* list = f.manager.FindOrCreateHostControlParameter(u"ProgramNamesList", true);
    f.manager.SetProgramName(u"Pad", 3);

    void* data = list->GetFieldData(kFieldValue, 0, -1);
    CString all;
    ValueFromRaw(all, data, list->GetFieldSize(kFieldValue, 0, -1));
    std::free(data);
    // The list ends after the fourth item, although the manager still stores 128 names.
    EXPECT_EQ(all, CString(u"1:Patch   1,2:Patch   2,3:Patch   3,4:Pad,"));

    // The highest index that four programs allow.
    const int32_t last = 3;
    program->SetField(kFieldValue, &last, 4, 0, -1);
    ASSERT_EQ(f.manager.GetCurrentProgram(), 3);
    EXPECT_EQ(f.host.pluginProgram, 3);
    // Starts the count again after the accepted switch, so that the 0 below shows that the refused
    // ones did not even refresh the host.
    f.host.displayUpdates = 0;
    for (const int32_t beyond : {4, 127}) {
        program->SetField(kFieldValue, &beyond, 4, 0, -1);
        EXPECT_EQ(f.manager.GetCurrentProgram(), 3) << beyond;
    }
    // The result 127 is refused, not lowered to the last program offered, so the current program
    // stays at 3.
    program->SetNormalised(1.0f); // 127 by the stored mapping: not offered
    EXPECT_EQ(f.manager.GetCurrentProgram(), 3);
    EXPECT_EQ(f.host.pluginProgram, 3);
    EXPECT_EQ(f.host.displayUpdates, 0);
    // Were the mapping scaled to four programs, 0.01 would give 0.03 and so program 0; that it
    // gives 1 shows that it still spans 0..127.
    program->SetNormalised(0.01f); // 1.27: the mapping itself stays
    EXPECT_EQ(f.manager.GetCurrentProgram(), 1);
}

TEST(PatchManagerPatchMemory, PinPlanByDatatype) {
    // Input is a datatype and a main field; each expected pin is a triple of pin index, field and
    // datatype.
    struct Case {
        int32_t datatype, mainField;
        std::vector<std::array<int32_t, 3>> pins;
    };
    // With main field 0 the extra pins depend on the datatype: 6 has three pins, 4 has one and 10
    // has none. With another main field there is one pin, and its field is the one given except
    // for datatype 6 with 13, where it is 0.
    const Case cases[] = {
        {0, 0, {{0, 0, 0}, {1, 7, 1}}},
        {0, 4, {{0, 4, 0}}},
        {1, 0, {{0, 0, 1}, {1, 8, 1}}},
        {4, 0, {{0, 0, 4}}},
        {6, 0, {{0, 0, 6}, {1, 6, 6}, {2, 5, 6}}},
        {6, 13, {{0, 0, 6}}},
        {8, 13, {{0, 13, 8}}},
        {10, 0, {}},
    };
    for (const Case& c : cases) {
        const auto plan = PatchMemoryPinPlan(c.datatype, c.mainField);
        // Has to end the test on a mismatch, since the loop below indexes c.pins up to the size of
        // the plan.
        ASSERT_EQ(plan.size(), c.pins.size()) << c.datatype;
        for (size_t k = 0; k < plan.size(); ++k) {
            EXPECT_EQ(plan[k].pin, c.pins[k][0]);
            EXPECT_EQ(plan[k].field, c.pins[k][1]) << c.datatype << " pin " << k;
            EXPECT_EQ(plan[k].datatype, c.pins[k][2]);
        }
    }
}

// The tree is outer, inner, module from the top down, and "other" stands alone. A parameter
// belongs to its owner and to the containers above that owner, so asking for a container yields
// what lies below it too.
TEST(PatchManagerIterator, YieldsTheParametersOfAModuleAndOfEveryContainerAboveIt) {
    ManagerFixture f;
    CContainer outer;
    outer.SetHandle(100);
    CContainer inner;
    inner.SetHandle(200);
    inner.SetParent(&outer);
    CUG module;
    module.SetHandle(300);
    module.SetParent(&inner);
    CUG other;
    other.SetHandle(400);
    auto* a = f.Create<PatchParameterInt>(8, 0x1000000, u"", u"", 1, &module);
    auto* b = f.Create<PatchParameterInt>(8, 0x1000000, u"", u"", 2, &inner);
    auto* c = f.Create<PatchParameterInt>(8, 0x1000000, u"", u"", 3, &other);
    auto collect = [&](int32_t handle) {
        std::vector<IGuiHostParameter*> found;
        IGuiHostParameterIterator* it = nullptr;
        f.manager.CreateParameterIterator(handle, it);
        bool done = false;
        // IsDone reports through its argument, so it has to be called after First and again after
        // each Next before the loop condition is tested.
        for (it->First(), it->IsDone(done); !done; it->Next(), it->IsDone(done)) {
            IGuiHostParameter* p = nullptr;
            it->CurrentItem(p);
            found.push_back(p);
        }
        // Starts out non-null, so that the null found afterwards must have been written by
        // CurrentItem at the end of the list.
        IGuiHostParameter* end = a;
        it->CurrentItem(end);
        EXPECT_EQ(end, nullptr);
        it->Release();
        // Sorted by address on both sides, so the comparison is about which parameters are found
        // and not in which order.
        std::sort(found.begin(), found.end());
        return found;
    };
    auto sorted = [](std::vector<IGuiHostParameter*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(collect(100), sorted({a, b}));
    EXPECT_EQ(collect(200), sorted({a, b}));
    // The module yields only its own parameter; b, which belongs to the container above it, is not
    // included.
    EXPECT_EQ(collect(300), sorted({a}));
    EXPECT_EQ(collect(400), sorted({c}));
    // A handle that no object has still gives an iterator, one that is done at once.
    EXPECT_TRUE(collect(999).empty());
    IGuiHostParameter* byHandle = nullptr;
    f.manager.GetParameter(b->GetHandle(), byHandle);
    EXPECT_EQ(byHandle, b);
    // Undoes the parent links while all the objects still exist, before the locals are destroyed
    // one after another.
    module.SetParent(nullptr);
    inner.SetParent(nullptr);
}

TEST(PatchManagerArchive, DocumentVersionGates) {
    // This test has no ManagerFixture, and the 95320 case has to create a parameter from its
    // stored datatype.
    EnsureParameterClasses();
    // One archive for each document version with what it must give; -1 and 0x300 are what channel
    // and mode keep when the archive does not hold them.
    struct Case {
        int32_t version;
        std::vector<uint8_t> bytes;
        int32_t channel, mode;
        size_t parameters;
    };
    // The archives all start with current program 4 and name program 2 "Two". In the 111000 case
    // the byte 9 is read and thrown away, so the mode stays 0x300; from 111001 a 32-bit mode
    // stands there and 2 is taken.
    const Case cases[] = {
        // Up to 95310: program and names only.
        {95310, Bytes().I32(4).I32(1).I32(2).ArText(u"Two").data, -1, 0x300, 0},
        // Below 95321: a counted parameter list (each record stops after its
        // handle and bound plug at this version).
        {95311, Bytes().I32(4).I32(1).I32(2).ArText(u"Two").I32(0).data, -1, 0x300, 0},
        {95320, Bytes().I32(4).I32(1).I32(2).ArText(u"Two").I32(1).I32(8).I32(77).I16(0).data, -1, 0x300, 1},
        // From 95321 the list ends with -1.
        {95321, Bytes().I32(4).I32(1).I32(2).ArText(u"Two").I32(-1).data, -1, 0x300, 0},
        {110999, Bytes().I32(4).I32(1).I32(2).ArText(u"Two").I32(-1).data, -1, 0x300, 0},
        // 111000: the MIDI channel and a dropped byte; the list ends with -1.
        {111000, Bytes().I32(4).I32(3).U8(9).I32(1).I32(2).ArText(u"Two").I32(-1).data, 3, 0x300, 0},
        {111001, Bytes().I32(4).I32(3).I32(2).I32(1).I32(2).ArText(u"Two").I32(-1).data, 3, 2, 0},
    };
    for (const Case& c : cases) {
        // The document version is shared state that Serialize goes by. It is put back right after
        // the read, ahead of the checks, because a failing ASSERT leaves the test at once and
        // would pass the old version on to later tests.
        SetDocumentVersion(c.version);
        CPatchManager m;
        LoadArchive in(c.bytes);
        m.Serialize(in.ar);
        SetDocumentVersion(kCurrentDocumentVersion);
        // Nothing may be left over: a field read at the wrong version would leave bytes behind
        // even where the values happen to agree.
        EXPECT_EQ(in.file.GetRemaining(), 0) << c.version;
        EXPECT_EQ(m.GetCurrentProgram(), 4) << c.version;
        EXPECT_EQ(m.GetProgramName(2), CString(u"Two")) << c.version;
        EXPECT_EQ(m.GetMidiChannel(), c.channel) << c.version;
        EXPECT_EQ(m.GetVoiceAllocationMode(), c.mode) << c.version;
        ASSERT_EQ(m.Parameters().size(), c.parameters) << c.version;
        if (c.parameters == 1) {
            PatchParameter_base* p = m.Parameters().begin()->second;
            EXPECT_EQ(p->GetHandle(), 77);
            EXPECT_EQ(p->GetRecordId(), 77) << "an older record's handle is its record id";
            EXPECT_EQ(p->VoiceCount(), 0) << "no stores before 111000";
        }
    }
}
