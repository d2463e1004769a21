// Parameter records and messages: the exact bytes of the GUI-to-DSP
// messages, the DSP-to-GUI messages, and the archive record's version gates
// and refusals.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "core/cdocob.h"
#include "parameter_fixtures.h"

namespace {

// Switches the program-wide document version for one scope, so Serialize takes the branches of an
// older file. The destructor runs even when an assertion or exception leaves the scope early. It
// puts back the current version rather than the previous one, so these guards must not be nested.
struct DocumentVersion {
    explicit DocumentVersion(int32_t v) { SetDocumentVersion(v); }
    ~DocumentVersion() { SetDocumentVersion(kCurrentDocumentVersion); }
};

// Copies the messages with one id and keeps their sending order, which lets callers treat [0] as
// the earlier edit. Because these are copies, the result outlives the temporary vector that Take()
// returns.
std::vector<CapturedMessage> OfId(const std::vector<CapturedMessage>& all, int32_t id) {
    std::vector<CapturedMessage> out;
    for (const CapturedMessage& m : all) {
        if (m.id == id)
            out.push_back(m);
    }
    return out;
}

} // namespace

TEST(ParameterMessages, PpcToDspHasExactBytes) {
    ManagerFixture f;
    auto* mono = f.Create<PatchParameterInt>(8);
    // The bit 0x400000 on top of the fixture's usual 0x1000000 makes a parameter polyphonic, which
    // adds a voice number to its messages.
    auto* poly = f.Create<PatchParameterText>(1, 0x1400000);
    // Drains whatever creation queued, so the counts below cover only the two edits.
    f.host.Take();

    // Program -1 stands for the current program, here 0, and that resolved number is what the
    // message carries.
    mono->SetValue(-1, 0x11223344);
    const std::u16string abc = u"abc";
    // The size is in bytes, so three UTF-16 units make 6. The arguments are voice 5, then program
    // 2, but the message has them the other way round: program first, then voice.
    poly->SetField(kFieldValue, abc.data(), 6, 5, 2);

    const auto ppc = OfId(f.host.Take(), FourCharCode("ppc"));
    ASSERT_EQ(ppc.size(), 2u);
    // The three letters fill the upper bytes (0x70, 0x70, 0x63) and the missing fourth one leaves
    // a zero in the lowest.
    EXPECT_EQ(FourCharCode("ppc"), 0x70706300);
    EXPECT_EQ(ppc[0].handle, mono->GetHandle());
    // One leading byte, the program and the value: 1 + 4 + 4 = 9 bytes. A monophonic int carries
    // neither a voice nor a size.
    EXPECT_EQ(ppc[0].payload, Bytes().U8(0).I32(0).I32(0x11223344).data) << "length 5 + 4";
    EXPECT_EQ(ppc[1].handle, poly->GetHandle());
    EXPECT_EQ(ppc[1].payload.size(), 19u) << "5 + voice 4 + size 4 + 3 characters";
    // 1 + 4 (program) + 4 (voice) + 4 (size) + 6 (text) = 19 bytes. The size field counts bytes,
    // not characters.
    EXPECT_EQ(ppc[1].payload, Bytes().U8(0).I32(2).I32(5).I32(6).Units(u"abc").data);
}

TEST(ParameterMessages, MetaControllerAndSysexToDsp) {
    ManagerFixture f;
    auto* e = f.Create<PatchParameterEnum>(0);
    f.host.Take();
    const std::u16string list = u"a,b,c,d,ef";
    ASSERT_EQ(list.size(), 10u);
    e->SetField(kFieldEnumList, list.data(), 20, 0, -1);
    // The shift binds tighter than the or, so this is 0x02000007: 2 in the top byte and 7 in the
    // low bits.
    const int32_t cc7 = 2 << 24 | 7;
    e->SetField(kFieldAutomation, &cc7, 4, 0, -1);
    const std::u16string sysex = u"F07D";
    e->SetField(kFieldAutomationSysex, sysex.data(), 8, 0, -1);

    // Take() empties the queue, so all three ids have to be picked out of this one capture.
    const auto all = f.host.Take();
    const auto meta = OfId(all, FourCharCode("meta"));
    ASSERT_EQ(meta.size(), 1u);
    // A count of 4 bytes plus 10 units of 2 bytes. The count holds 10, the number of units,
    // although SetField was given 20 bytes.
    EXPECT_EQ(meta[0].payload.size(), 24u);
    EXPECT_EQ(meta[0].payload, Bytes().MsgText(list).data);
    const auto ccid = OfId(all, FourCharCode("CCID"));
    ASSERT_EQ(ccid.size(), 1u);
    EXPECT_EQ(ccid[0].payload, Bytes().I32(cc7).data);
    const auto ccsx = OfId(all, FourCharCode("CCSX"));
    ASSERT_EQ(ccsx.size(), 1u);
    EXPECT_EQ(ccsx[0].payload, Bytes().MsgText(sysex).data);
    EXPECT_EQ(ccsx[0].handle, e->GetHandle());

    // Only the enum class sends "meta".
    auto* fl = f.Create<PatchParameterFloat>(6);
    const float top = 5.0f;
    fl->SetField(kFieldRangeMaximum, &top, 4, 0, -1);
    EXPECT_TRUE(OfId(f.host.Take(), FourCharCode("meta")).empty());
    // The new maximum still takes effect on the GUI side, even though no message tells of it.
    EXPECT_EQ(fl->MetaData().GetMaximum(), 5.0f);
}

TEST(ParameterMessages, NothingIsSentWithoutEngine) {
    ManagerFixture f;
    // Makes the host return a null DSP queue. It is set before the parameter is created, so
    // creation has to cope with the null too.
    f.host.engine = false;
    auto* p = f.Create<PatchParameterInt>(8);
    p->SetValue(-1, 4);
    const int32_t id = 3;
    p->SetField(kFieldAutomation, &id, 4, 0, -1);
    EXPECT_TRUE(f.host.Take().empty());
    // The edit is kept locally: a missing engine stops the message, not the change.
    EXPECT_EQ(p->GetValue(), 4);
}

TEST(ParameterMessages, LernFromDspSetsControllerWithoutEcho) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6);
    f.host.Take();
    // Forgets the changes reported during creation, so the count below belongs to the delivered
    // message alone.
    f.watcher.changes.clear();
    DeliverToGui(*p, FourCharCode("lern"), Bytes().I32(2 << 24 | 7).data);
    EXPECT_EQ(p->GetControllerId(), 2 << 24 | 7);
    ASSERT_EQ(f.watcher.Count(kFieldAutomation), 1);
    // An edit through SetField would have queued a "CCID" here. Sending one in answer to the DSP
    // side would return its own change to it.
    EXPECT_TRUE(f.host.Take().empty()) << "not sent back";
}

TEST(ParameterMessages, PpcFromDspAppliesValuesWithoutEcho) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6, 0x1400000);
    p->SetHostIndex(0);
    f.host.Take();
    f.host.automations.clear();

    // Samples the flag inside the callback, since it is already cleared again by the time
    // DeliverToGui returns.
    struct FlagWatcher : IPluginGui {
        PatchParameter_base* p = nullptr;
        std::vector<bool> seen;
        void OnParameterFieldChanged(int32_t, int32_t field, int32_t, const void*, int32_t) override {
            if (field == kFieldValue)
                seen.push_back(p->IsFromDsp());
        }
    } flags;
    flags.p = p;
    f.manager.AddWatcher(&flags);

    // After the leading byte come entries of voice, program and value: voice 3, program 0, 2.5,
    // then voice 0, program 7, 1.0. A voice of -1 ends the list. GetValue takes the program first,
    // so the first entry is read back as (0, 3).
    DeliverToGui(*p, FourCharCode("ppc"), Bytes().U8(1).I32(3).I32(0).F32(2.5f).I32(0).I32(7).F32(1.0f).I32(-1).data);
    EXPECT_EQ(p->GetValue(0, 3), 2.5f);
    EXPECT_EQ(p->GetValue(7, 0), 1.0f);
    EXPECT_TRUE(f.host.Take().empty()) << "nothing goes back to the DSP side";
    // Program 0 is current, so the entry for program 7 is stored without a call to the watchers.
    ASSERT_EQ(flags.seen.size(), 1u) << "only the current program's change is told";
    EXPECT_TRUE(flags.seen[0]) << "the from-DSP flag is set while the value is applied";
    EXPECT_FALSE(p->IsFromDsp());

    // A payload that ends without its -1 stops at its end.
    DeliverToGui(*p, FourCharCode("ppc"), Bytes().U8(0).I32(1).I32(0).F32(4.0f).data);
    EXPECT_EQ(p->GetValue(0, 1), 4.0f);
    // Voices outside the stores are dropped.
    DeliverToGui(*p, FourCharCode("ppc"), Bytes().U8(0).I32(500).I32(0).F32(4.0f).I32(-1).data);

    DeliverToGui(*p, FourCharCode("ppca"), Bytes().F32(0.5f).data);
    // "ppca" carries a normalised value: 0.5 of the default range 0 to 10 gives 5.0, stored for
    // voice 0 of the current program.
    EXPECT_EQ(p->GetValue(0, 0), 5.0f);
    // The watcher is declared after the fixture and is destroyed before it, so it must be removed
    // or the manager would keep a dangling pointer.
    f.manager.RemoveWatcher(&flags);
}

TEST(ParameterArchive, RoundTripAtTheCurrentVersion) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterEnum>(0, 0x1400000, u"2", u"a,b,c");
    // The temporary array lives until the end of the statement, which covers the whole call.
    p->SetField(kFieldAutomation, std::array<int32_t, 1>{4 << 24 | 1000}.data(), 4, 0, -1);
    p->SetSysexText(u"F0 7F");
    p->SetHostConnect(u"Program");
    p->SetRecordId(77);
    p->SetInOlderRecords(true);
    p->SetPolyphonicGate(true);
    // Sets voice 9 of program 3 alone to 1, while the other elements keep the default 2. This
    // makes a mix-up of voice and program show after loading.
    p->SetField(kFieldValue, std::array<int32_t, 1>{1}.data(), 4, 9, 3);
    const auto bytes = StoreBytes([&](CArchive& ar) { p->Serialize(ar); });

    // Belongs to no manager and has no description, so whatever it holds after Serialize came from
    // the bytes.
    PatchParameterEnum copy;
    LoadArchive in(bytes);
    copy.Serialize(in.ar);
    EXPECT_EQ(copy.GetHandle(), p->GetHandle());
    EXPECT_EQ(copy.GetName(), p->GetName());
    EXPECT_EQ(copy.GetControllerId(), 4 << 24 | 1000);
    EXPECT_EQ(copy.GetSysexText(), CString(u"F0 7F"));
    EXPECT_EQ(copy.GetHostConnect(), CString(u"Program"));
    EXPECT_EQ(copy.GetRecordId(), 77);
    EXPECT_TRUE(copy.IsInOlderRecords());
    EXPECT_TRUE(copy.IsPolyphonic());
    EXPECT_TRUE(copy.IsPolyphonicGate());
    EXPECT_EQ(copy.GetParameterId(), p->GetParameterId());
    EXPECT_EQ(copy.VoiceCount(), 128);
    EXPECT_EQ(copy.GetValue(3, 9), 1);
    // The neighbouring voice still has the default, so the stored 1 went to one element and no
    // other.
    EXPECT_EQ(copy.GetValue(3, 8), 2);
    EXPECT_EQ(copy.MetaData().GetEnumList(), u"a,b,c");
    // Storing the copy again must give identical bytes, which also covers record fields that have
    // no check of their own above.
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { copy.Serialize(ar); }), bytes);
}

TEST(ParameterArchive, OlderVersionsStopAtTheirGates) {
    EnsureParameterClasses();
    {
        // At this version the record is just the handle, an int16 and the name. The sample ends
        // there, and nothing may be left over or missing.
        DocumentVersion v(95400);
        PatchParameterInt p;
        LoadArchive in(Bytes().I32(123).I16(0).ArText(u"Gain").data);
        p.Serialize(in.ar);
        EXPECT_EQ(p.GetHandle(), 123);
        EXPECT_EQ(p.GetRecordId(), 123) << "before 111000 the handle is also the record id";
        EXPECT_EQ(p.GetName(), CString(u"Gain"));
        EXPECT_EQ(p.GetControllerId(), -1);
        EXPECT_EQ(in.file.GetRemaining(), 0);
    }
    {
        DocumentVersion v(96000);
        PatchParameterInt p;
        // A value the old record cannot supply. Reading -1 afterwards shows that Serialize resets
        // the field instead of leaving the earlier 5.
        p.SetParameterId(5);
        // After the name, this version adds the program-change byte (0), the controller (2 << 24 |
        // 7) and the private byte (1), but no sysex text.
        LoadArchive in(Bytes().I32(9).I16(0).ArText(u"G").U8(0).I32(2 << 24 | 7).U8(1).data);
        p.Serialize(in.ar);
        EXPECT_FALSE(p.GetIgnoreProgramChangeFlag());
        EXPECT_EQ(p.GetControllerId(), 2 << 24 | 7);
        EXPECT_TRUE(p.IsPrivate());
        EXPECT_EQ(p.GetSysexText(), CString());
        EXPECT_EQ(p.GetParameterId(), -1);
        EXPECT_EQ(p.VoiceCount(), 0) << "no stores before 111000";
        EXPECT_EQ(in.file.GetRemaining(), 0);
    }
}

TEST(ParameterArchive, CountsAndSizesMustFitTheStores) {
    EnsureParameterClasses();
    // Builds a current-version int record whose head is the same in each case. Only the polyphonic
    // byte, the store count, the element count and the element size vary.
    auto record = [](int32_t flagsPoly, int32_t s, int32_t e, int32_t size) {
        Bytes b;
        b.I32(1).I16(0).ArText(u"P").U8(1).I32(-1).ArText(u"").U8(0).U8(0).ArText(u"").I32(-1).I16(0).I32(0);
        b.U8(static_cast<uint8_t>(flagsPoly)).U8(0).I32(s).I32(e);
        // Writes at most four elements of at most 8 bytes, so a record that claims 129 programs
        // stays small. With a count of -1 the product is negative and no element is written.
        for (int i = 0; i < s * e && i < 4; ++i) {
            b.I32(size);
            for (int k = 0; k < size && k < 8; ++k)
                b.U8(0);
        }
        b.I32(0).I32(10); // metadata
        return b.data;
    };
    struct Case {
        const char* what;
        int32_t poly, s, e, size;
        bool refused;
    };
    // Here s counts the stores, one for each voice, and e the programs in each store. The first
    // two rows are valid and show that the checks do not refuse good records; each later row
    // breaks one rule.
    const Case cases[] = {
        {"one store of one int", 0, 1, 1, 4, false},
        {"no stores at all", 0, 0, 0, 4, false},
        {"two stores on a monophonic parameter", 0, 2, 1, 4, true},
        {"one store on a polyphonic parameter", 1, 1, 1, 4, true},
        {"more than 128 programs", 0, 1, 129, 4, true},
        {"negative element count", 0, 1, -1, 4, true},
        {"a store of no programs", 0, 1, 0, 4, true},
        {"an int element of 8 bytes", 0, 1, 1, 8, true},
        {"an int element of 2 bytes", 0, 1, 1, 2, true},
    };
    for (const Case& c : cases) {
        // A fresh parameter for each case, because a refused record may leave the previous one
        // partly filled.
        PatchParameterInt p;
        LoadArchive in(record(c.poly, c.s, c.e, c.size));
        bool refused = false;
        try {
            p.Serialize(in.ar);
        } catch (const CArchiveException&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.what;
    }

    // A text element whose size runs past the end of the archive is refused
    // without reserving that size first.
    PatchParameterText t;
    Bytes b;
    b.I32(1).I16(0).ArText(u"T").U8(1).I32(-1).ArText(u"").U8(0).U8(0).ArText(u"").I32(-1).I16(0).I32(0);
    // The size is a positive, even int32 just 15 below the maximum, so neither a sign check nor a
    // whole-character check catches it. Only comparing it with the 4 bytes that follow does.
    b.U8(0).U8(0).I32(1).I32(1).I32(0x7FFFFFF0).Units(u"ab");
    LoadArchive in(b.data);
    EXPECT_THROW(t.Serialize(in.ar), CArchiveException);
}

TEST(ParameterArchive, AStoredBoolByteOtherThanZeroOrOneReadsAsTrue) {
    EnsureParameterClasses();
    Bytes b;
    b.I32(1).I16(0).ArText(u"B").U8(1).I32(-1).ArText(u"").U8(0).U8(0).ArText(u"").I32(-1).I16(0).I32(0);
    // One store of one element, 1 byte long, holding 2. The record ends there because a bool has
    // no metadata.
    b.U8(0).U8(0).I32(1).I32(1).I32(1).U8(2);
    PatchParameterBool p;
    LoadArchive in(b.data);
    p.Serialize(in.ar);
    // Looks at the stored byte itself, since a bool getter would turn 2 into true and hide an
    // unconverted value.
    EXPECT_EQ(*static_cast<const uint8_t*>(p.Store(0)->ElementData(0)), 1) << "what the DSP twin and the pins get";
    EXPECT_TRUE(p.GetValue());
    EXPECT_EQ(p.GetNormalised(), 1.0f);
    EXPECT_EQ(p.ValueText(), CString(u"true"));
}

namespace {
// Collects the raw output without a queue or message header, so the comparison covers exactly what
// the parameter wrote.
struct ByteStream : my_output_stream {
    std::vector<uint8_t> data;
    void Write(const void* bytes, int32_t count) override {
        const auto* b = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), b, b + count);
    }
};
} // namespace

TEST(ParameterStreams, ValueMetadataAndHostValueForms) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8, 0x1000000, u"7");
    i->MetaData().SetRange(-2, 9);
    auto* fl = f.Create<PatchParameterFloat>(6, 0x1000000, u"1.5");
    auto* e = f.Create<PatchParameterEnum>(0, 0x1000000, u"1", u"a,b");
    auto* t = f.Create<PatchParameterText>(1, 0x1000000, u"x.wav", u"wav");
    auto* b = f.Create<PatchParameterBool>(4, 0x1000000, u"1");
    auto* blob = f.Create<PatchParameterBlob>(10);
    f.manager.SetProgramName(u"Lead", 0);
    // The casts name the exact template instance, and a host control of another class gives null.
    // The assertions below must therefore come before the rows use the pointers.
    auto* program = dynamic_cast<PatchParameter_host<int, MetaData_ranged<int>>*>(
        f.manager.FindOrCreateHostControlParameter(u"Program", true));
    auto* name = dynamic_cast<PatchParameter_host<CString, MetaData_filename>*>(
        f.manager.FindOrCreateHostControlParameter(u"ProgramName", true));
    ASSERT_NE(program, nullptr);
    ASSERT_NE(name, nullptr);

    struct Row {
        const char* what;
        std::function<void(my_output_stream&)> write;
        std::vector<uint8_t> bytes;
    };
    // Two kinds of length appear here. WriteValue puts a byte count before a text (10 for the five
    // characters of "x.wav"), while metadata and host values put a character count (4 for "Lead").
    const Row rows[] = {
        {"int value", [&](my_output_stream& s) { i->WriteValue(s); }, Bytes().I32(7).data},
        {"text value", [&](my_output_stream& s) { t->WriteValue(s); }, Bytes().I32(10).Units(u"x.wav").data},
        {"empty blob value", [&](my_output_stream& s) { blob->WriteValue(s); }, Bytes().I32(0).data},
        {"bool value", [&](my_output_stream& s) { b->WriteValue(s); }, Bytes().U8(1).data},
        {"int range", [&](my_output_stream& s) { i->WriteMetadata(s); }, Bytes().I32(-2).I32(9).data},
        {"float range", [&](my_output_stream& s) { fl->WriteMetadata(s); }, Bytes().F32(0).F32(10).data},
        {"enum list", [&](my_output_stream& s) { e->WriteMetadata(s); }, Bytes().MsgText(u"a,b").data},
        {"file extension", [&](my_output_stream& s) { t->WriteMetadata(s); }, Bytes().MsgText(u"wav").data},
        {"bool: no metadata", [&](my_output_stream& s) { b->WriteMetadata(s); }, {}},
        {"program", [&](my_output_stream& s) { program->WriteHostValue(s); }, Bytes().I32(0).data},
        {"program name", [&](my_output_stream& s) { name->WriteHostValue(s); }, Bytes().MsgText(u"Lead").data},
    };
    for (const Row& r : rows) {
        // A new stream for each row, as Write only appends.
        ByteStream s;
        r.write(s);
        EXPECT_EQ(s.data, r.bytes) << r.what;
    }
}
