// DSP-side parameters and the DSP patch manager: controller values, reports
// to the GUI twin, messages from it, learning, filing by controller, program
// changes and voice starts.
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "dsp_fixtures.h"

namespace {

// Picks the messages with one id and keeps their order. It returns copies, so passing the
// temporary from Reports() straight in leaves nothing dangling.
std::vector<CapturedMessage> OfId(const std::vector<CapturedMessage>& all, int32_t id) {
    std::vector<CapturedMessage> out;
    for (const CapturedMessage& m : all) {
        if (m.id == id)
            out.push_back(m);
    }
    return out;
}

} // namespace

// On a parameter the second argument of OnMidiController is the voice; on the manager it is the
// controller id.
TEST(DspPatchParameter, ControllerValuesByType) {
    DspFixture f;
    // The class id has to fit the template type: Mirror casts the created object with dynamic_cast
    // and uses the result at once, so a mismatch would be a null pointer.
    auto* fl = f.Mirror<DspFloat>(22, 1);
    auto* in = f.Mirror<DspInt>(24, 2);
    auto* b = f.Mirror<DspBool>(23, 3);
    auto* t = f.Mirror<DspText>(20, 4);
    auto* e = f.Mirror<DspEnum>(21, 5);
    e->MetaData().SetEnumList(u"a=1,b=5,c=9");
    t->SetAllFromText(u"abc");

    // The numeric parameters run from 0 to 10 here: 0.25 gives 2.5, and 0.99 gives 9.9, cut to 9.
    // The enum has three items, so 0.5 * 3 = 1.5 picks item 1, whose value is 5.
    fl->OnMidiController(0, 0, 0.25f);
    in->OnMidiController(0, 0, 0.99f);
    b->OnMidiController(0, 0, 0.5f);
    t->OnMidiController(0, 0, 0.7f);
    e->OnMidiController(0, 0, 0.5f);
    EXPECT_FLOAT_EQ(fl->GetValue(), 2.5f);
    EXPECT_EQ(in->GetValue(), 9);
    EXPECT_TRUE(b->GetValue());
    EXPECT_EQ(t->GetValue(), CString()) << "a text that receives a controller becomes empty";
    EXPECT_EQ(e->GetValue(), 5);

    EXPECT_FLOAT_EQ(fl->GetNormalised(), 0.25f);
    // Read back from the stored 9 and not from the 0.99 that came in, so the fraction lost by the
    // int is gone.
    EXPECT_FLOAT_EQ(in->GetNormalised(), 0.9f);
    EXPECT_EQ(b->GetNormalised(), 1.0f);
    EXPECT_EQ(t->GetNormalised(), 0.0f);
    // Converting a float that does not fit, or a NaN, to int is undefined in C++, so both have to
    // be caught before the conversion.
    in->SetNormalised(-1e30f);
    EXPECT_EQ(in->GetValue(), INT32_MIN) << "a host value far outside 0..1 stays inside the int range";
    in->SetNormalised(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(in->GetValue(), 0);
    // The value is still 2.5, so the position in this empty range would be 0 / 0.
    fl->MetaData().SetRange(2.5f, 2.5f);
    EXPECT_EQ(fl->GetNormalised(), 0.0f) << "not a number reads 0";
}

// A value outside the range (a pin or a stored program may hold one) reads
// back as the nearer end, in a range that starts away from 0 and in one that
// runs downwards; inside the range it reads back as its position.
TEST(DspPatchParameter, NormalisedReadBackOfValuesInsideAndOutsideTheRange) {
    DspFixture f;
    auto* fl = f.Mirror<DspFloat>(22, 1);
    auto* in = f.Mirror<DspInt>(24, 2);
    // A position is (value - minimum) / (maximum - minimum), held to 0..1. In the range 6 to 2 the
    // value 5 gives -1 / -4 = 0.25, and 9 lies beyond the start, so it reads 0.
    const struct {
        float minimum, maximum, value, normalised;
    } cases[] = {{2.0f, 6.0f, 4.0f, 0.5f},     {2.0f, 6.0f, 2.0f, 0.0f},    {2.0f, 6.0f, 6.0f, 1.0f},
                 {2.0f, 6.0f, 1.0f, 0.0f},     {2.0f, 6.0f, 9.0f, 1.0f},    {2.0f, 6.0f, -8.0f, 0.0f},
                 {6.0f, 2.0f, 5.0f, 0.25f},    {6.0f, 2.0f, 9.0f, 0.0f},    {6.0f, 2.0f, 0.0f, 1.0f},
                 {-10.0f, 10.0f, 5.0f, 0.75f}, {-10.0f, 10.0f, 30.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum);
        fl->MetaData().SetRange(c.minimum, c.maximum);
        // WriteRaw takes data, byte count, program and voice. It puts the value into the store as
        // it is, which is how one outside the range gets there.
        fl->WriteRaw(&c.value, 4, 0, 0);
        EXPECT_FLOAT_EQ(fl->GetNormalised(), c.normalised);
        // All numbers in the table are whole, so the int parameter can share it without rounding.
        in->MetaData().SetRange(static_cast<int32_t>(c.minimum), static_cast<int32_t>(c.maximum));
        const auto whole = static_cast<int32_t>(c.value);
        in->WriteRaw(&whole, 4, 0, 0);
        EXPECT_FLOAT_EQ(in->GetNormalised(), c.normalised);
    }
}

// A host's 0..1 (setParameter) to each parameter type, the table of
// README.md. Outside a processing call the GUI twin takes the host's value,
// inside one the DSP twin takes it from the automation ring: both must land
// on the same value, whichever thread the host called from, and give the
// same place in 0..1 back (what the host is told of a value set elsewhere).
TEST(DspPatchParameter, AHostValueMapsToEachTypeAsOnTheGuiTwin) {
    // Each parameter exists twice, once in the GUI fixture and once in the DSP fixture. Ranges and
    // lists are set on both by hand, because nothing connects the two fixtures.
    ManagerFixture gui;
    DspFixture dsp;
    // The item values 0, 10 and 20 differ from the positions 0, 1 and 2, so code that mixed up
    // value and position would fail.
    const char16_t* const items = u"Off=0,Low=10,High=20";
    auto* guiList = gui.Create<PatchParameterEnum>(DT_ENUM, 0x1000000, u"", items);
    auto* dspList = dsp.Mirror<DspEnum>(21, 1);
    dspList->MetaData().SetEnumList(items);
    auto* guiInt = gui.Create<PatchParameterInt>(DT_INT);
    auto* dspInt = dsp.Mirror<DspInt>(24, 2);
    guiInt->MetaData().SetRange(0, 10);
    dspInt->MetaData().SetRange(0, 10);
    auto* guiSigned = gui.Create<PatchParameterInt>(DT_INT);
    auto* dspSigned = dsp.Mirror<DspInt>(24, 3);
    guiSigned->MetaData().SetRange(-5, 5);
    dspSigned->MetaData().SetRange(-5, 5);
    auto* guiFloat = gui.Create<PatchParameterFloat>(DT_FLOAT);
    auto* dspFloat = dsp.Mirror<DspFloat>(22, 4);
    guiFloat->MetaData().SetRange(-1.0f, 1.0f);
    dspFloat->MetaData().SetRange(-1.0f, 1.0f);
    auto* guiBool = gui.Create<PatchParameterBool>(DT_BOOL);
    auto* dspBool = dsp.Mirror<DspBool>(23, 5);

    // Sets the host's value on both twins: each one's value and read-back.
    struct Landed {
        float guiValue, dspValue, guiBack, dspBack;
    };
    // Returns a function that sets both twins and reads them back. It captures the two pointers by
    // value, so it stays valid after this call for as long as the fixtures live. Casting to float
    // lets bool, int and float share one table.
    const auto both = [](auto* guiTwin, auto* dspTwin) {
        return [guiTwin, dspTwin](float x) {
            guiTwin->SetNormalised(x);
            dspTwin->SetNormalised(x);
            return Landed{static_cast<float>(guiTwin->GetValue()), static_cast<float>(dspTwin->GetValue()),
                          guiTwin->GetNormalised(), dspTwin->GetNormalised()};
        };
    };
    // Each call of both() yields its own lambda type; std::function gives them a common one. The
    // table below refers to these variables by reference, so they have to outlive it.
    const std::function<Landed(float)> list = both(guiList, dspList);
    const std::function<Landed(float)> whole = both(guiInt, dspInt);
    const std::function<Landed(float)> signedWhole = both(guiSigned, dspSigned);
    const std::function<Landed(float)> real = both(guiFloat, dspFloat);
    const std::function<Landed(float)> onOff = both(guiBool, dspBool);
    // Traces: in the list 0.34 * 3 = 1.02 picks item 1, value 10, at place 1 of 0..2, so it reads
    // back 0.5. With 1.0 the product is 3, past the end, hence the last item. For -5..5, 0.25
    // gives -2.5, truncated to -2, which reads back as 3 / 10.
    const struct {
        const char* type;
        const std::function<Landed(float)>& set;
        float host, value, readBack;
    } cases[] = {
        // A list: the item at x * count rounded down (the last from
        // (count - 1) / count on), as its value; read back as its place.
        {"list", list, 0.0f, 0.0f, 0.0f},
        {"list", list, 0.3f, 0.0f, 0.0f},
        {"list", list, 0.34f, 10.0f, 0.5f},
        {"list", list, 0.66f, 10.0f, 0.5f},
        {"list", list, 0.67f, 20.0f, 1.0f},
        {"list", list, 1.0f, 20.0f, 1.0f},
        // An int range: minimum + (maximum - minimum) * x, truncated toward 0.
        {"int 0..10", whole, 0.55f, 5.0f, 0.5f},
        {"int 0..10", whole, 0.99f, 9.0f, 0.9f},
        {"int 0..10", whole, 1.0f, 10.0f, 1.0f},
        {"int -5..5", signedWhole, 0.25f, -2.0f, 0.3f},
        {"int -5..5", signedWhole, 0.0f, -5.0f, 0.0f},
        // A float range: minimum + (maximum - minimum) * x.
        {"float -1..1", real, 0.25f, -0.5f, 0.25f},
        {"float -1..1", real, 1.0f, 1.0f, 1.0f},
        // A bool: on from 0.5.
        {"bool", onOff, 0.49f, 0.0f, 0.0f},
        {"bool", onOff, 0.5f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.host);
        const Landed landed = c.set(c.host);
        EXPECT_FLOAT_EQ(landed.guiValue, c.value) << "GUI twin";
        EXPECT_FLOAT_EQ(landed.dspValue, c.value) << "DSP twin";
        EXPECT_FLOAT_EQ(landed.guiBack, c.readBack) << "GUI twin";
        EXPECT_FLOAT_EQ(landed.dspBack, c.readBack) << "DSP twin";
    }

    // Texts and blobs ignore the host's value and read back 0.
    auto* guiText = gui.Create<PatchParameterText>(DT_TEXT, 0x1000000, u"abc");
    auto* dspText = dsp.Mirror<DspText>(20, 6);
    dspText->SetAllFromText(u"abc");
    auto* guiBlob = gui.Create<PatchParameter<MpBlob, MetaData_none>>(DT_BLOB);
    auto* dspBlob = dsp.Mirror<dsp_patch_parameter<MpBlob, MetaData_none>>(28, 7);
    // Three arbitrary bytes; both twins have to hold them unchanged after each host value in the
    // loop.
    const MpBlob blob(3, "xyz");
    guiBlob->SetValue(-1, blob);
    dspBlob->WriteRaw(blob.GetData(), blob.GetSize(), 0, 0);
    // Covers both ends and the middle, so a text or blob that cleared itself at any of these would
    // be noticed.
    for (const float x : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "at " << x);
        guiText->SetNormalised(x);
        dspText->SetNormalised(x);
        guiBlob->SetNormalised(x);
        dspBlob->SetNormalised(x);
        EXPECT_EQ(guiText->GetValue(), CString(u"abc"));
        EXPECT_EQ(dspText->GetValue(), CString(u"abc"));
        EXPECT_EQ(guiBlob->GetValue(), blob);
        EXPECT_EQ(dspBlob->GetValue(), blob);
        EXPECT_EQ(guiText->GetNormalised(), 0.0f);
        EXPECT_EQ(dspText->GetNormalised(), 0.0f);
        EXPECT_EQ(guiBlob->GetNormalised(), 0.0f);
        EXPECT_EQ(dspBlob->GetNormalised(), 0.0f);
    }
}

// A change only marks the parameter as waiting; the message is written when the queue is pumped in
// Reports(). Several changes before that share one message.
TEST(DspPatchParameter, ReportsCollectChangesIntoOneMessage) {
    DspFixture f;
    auto* p = f.Mirror<DspFloat>(22, 77);
    // Files the parameter under CC 1, which is how the manager finds it in the two calls that
    // follow.
    f.manager->SetController(p, 2 << 24 | 1);
    f.manager->OnMidiController(0, 2 << 24 | 1, 0.1f);
    f.manager->OnMidiController(0, 2 << 24 | 1, 0.2f);
    auto reports = OfId(f.Reports(), FourCharCode("ppc"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].handle, 77);
    // The payload is a flag byte, then voice, program and value for each changed element, then -1
    // as the end mark. The first value, 1.0 from 0.1, no longer appears.
    EXPECT_EQ(reports[0].payload, Bytes().U8(0).I32(0).I32(0).F32(2.0f).I32(-1).data)
        << "a controller change reports with flag 0 and the latest value";

    p->SetNormalised(0.5f);
    reports = OfId(f.Reports(), FourCharCode("ppc"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload, Bytes().U8(1).I32(0).I32(0).F32(5.0f).I32(-1).data)
        << "host automation alone reports with flag 1";
    // Writing a report also clears the change marks, so the same value is not sent twice.
    EXPECT_TRUE(f.Reports().empty()) << "nothing left to report";

    // Variable-size values carry their size; programs go from the highest down.
    auto* t = f.Mirror<DspText>(20, 78);
    const std::u16string ab = u"ab";
    // Sizes are in bytes: 4 stores "ab" in program 5, and 2 stores only "a" in program 9. The test
    // sets the change mark of each program itself.
    t->WriteRaw(ab.data(), 4, 5, 0);
    t->Store(0)->SetChanged(5, true);
    t->WriteRaw(ab.data(), 2, 9, 0);
    t->Store(0)->SetChanged(9, true);
    // One flag byte, then per element 8 bytes for voice and program, 4 for the size and the text
    // itself, then 4 for the end mark: 1 + 14 + 16 + 4 = 35.
    EXPECT_EQ(t->ReportLength(), 1 + (8 + 4 + 2) + (8 + 4 + 4) + 4);
    // The store was written directly, so the test itself has to put the parameter in the queue.
    f.app.dspToGui.QueueClient(t);
    reports = OfId(f.Reports(), FourCharCode("ppc"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload,
              Bytes().U8(1).I32(0).I32(9).I32(2).Units(u"a").I32(0).I32(5).I32(4).Units(u"ab").I32(-1).data);

    // Without an owner the parameter changes silently.
    auto* silent = f.Mirror<DspFloat>(22, 79);
    // Undoes the owner that Mirror set. The value still changes, but no message is written.
    silent->SetOwnerHandle(-1);
    silent->SetNormalised(1.0f);
    EXPECT_TRUE(f.Reports().empty());
}

TEST(DspPatchParameter, MessagesFromTheGuiTwin) {
    DspFixture f;
    auto* p = f.Mirror<DspFloat>(22, 5);
    // Opening sends the start values, and the first block delivers them to the probe. Clearing the
    // record afterwards makes sure that later counts cover only what the messages cause.
    f.Open();
    f.master->ProcessBlock(32);
    f.probe->received.clear();

    // The payload is the new minimum followed by the new maximum.
    DeliverToDsp(*p, FourCharCode("meta"), Bytes().F32(0.0f).F32(100.0f).data);
    EXPECT_EQ(p->MetaData().GetMaximum(), 100.0f);
    DeliverToDsp(*p, FourCharCode("CCSX"), Bytes().MsgText(u"F0").data);
    EXPECT_EQ(p->GetSysexText(), CString(u"F0"));
    DeliverToDsp(*p, FourCharCode("CCID"), Bytes().I32(2 << 24 | 9).data);
    EXPECT_EQ(p->GetControllerId(), 2 << 24 | 9);
    EXPECT_EQ(f.manager->FiledUnder(2 << 24 | 9).size(), 1u);
    // The id -2 asks for learning: the parameter leaves its old place under CC 9 and becomes the
    // manager's learn target.
    DeliverToDsp(*p, FourCharCode("CCID"), Bytes().I32(-2).data);
    EXPECT_EQ(f.manager->GetLearnTarget(), p);
    EXPECT_TRUE(f.manager->FiledUnder(2 << 24 | 9).empty());

    // A value for another program is stored, not sent.
    DeliverToDsp(*p, FourCharCode("ppc"), Bytes().U8(0).I32(4).F32(3.0f).data);
    f.master->ProcessBlock(32);
    EXPECT_TRUE(f.probe->received.empty());
    float stored = 0;
    // ElementData gives raw bytes, so the float is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&stored, p->Store(0)->ElementData(4), 4);
    EXPECT_EQ(stored, 3.0f);

    // Now the value is for the current program, so it reaches the probe as a pin event in the next
    // block.
    DeliverToDsp(*p, FourCharCode("ppc"), Bytes().U8(0).I32(0).F32(6.0f).data);
    f.master->ProcessBlock(32);
    ASSERT_EQ(f.probe->received.size(), 1u);
    EXPECT_EQ(f.probe->received[0].value, 6.0f);
}

TEST(DspPatchManager, LearnFilesSendsLernAndSetsTheValueInOneCall) {
    DspFixture f;
    auto* p = f.Mirror<DspFloat>(22, 31);
    // Setting the id -2 on the parameter is enough to register it as the learn target.
    p->SetControllerId(-2);
    ASSERT_EQ(f.manager->GetLearnTarget(), p);
    const int32_t cc7 = 2 << 24 | 7;
    // This one call ends the learning, files the parameter under CC 7, queues "lern" for the GUI
    // twin and applies the value, 0.5 of 0..10.
    f.manager->OnMidiController(0, cc7, 0.5f);
    EXPECT_EQ(f.manager->GetLearnTarget(), nullptr);
    EXPECT_EQ(f.manager->FiledUnder(cc7).size(), 1u);
    EXPECT_EQ(p->GetControllerId(), -2) << "its own id waits for the GUI twin's CCID";
    EXPECT_FLOAT_EQ(p->GetValue(), 5.0f) << "the learning controller already sets the value";
    // Kept in a variable because reading the messages takes them away; both ids are then looked up
    // in the same batch.
    const auto all = f.Reports();
    const auto lern = OfId(all, FourCharCode("lern"));
    ASSERT_EQ(lern.size(), 1u);
    EXPECT_EQ(lern[0].handle, 31);
    EXPECT_EQ(lern[0].payload, Bytes().I32(cc7).data);
    EXPECT_EQ(OfId(all, FourCharCode("ppc")).size(), 1u);
}

// Neither the channel mode messages hosts send around the transport (all
// notes off, all sound off, ...) nor the per-voice values of played notes
// answer a pending learn: the value stays as stored until a controller the
// player moves arrives.
TEST(DspPatchManager, APendingLearnIgnoresChannelModeMessagesAndNotes) {
    DspFixture f;
    auto* p = f.Mirror<DspFloat>(22, 31);
    p->SetControllerId(-2);
    // Compared again after the loop. Each ignored message carries 0.0, which says little by
    // itself, so the learn target and the filing are checked after each one.
    const float stored = p->GetValue();
    std::vector<int32_t> ignored;
    // Controllers 120 to 127 are the channel mode messages of MIDI; 119, just below them, is
    // learnt further down.
    for (int32_t cc = 120; cc <= 127; ++cc)
        ignored.push_back(2 << 24 | cc);
    // The per-voice types, each with key 60 in the low bits as a played note would send it.
    for (const int32_t type : {19, 20, 21, 22, 23, 24, 25, 27})
        ignored.push_back(type << 24 | 60);
    for (const int32_t id : ignored) {
        f.manager->OnMidiController(0, id, 0.0f);
        EXPECT_EQ(f.manager->GetLearnTarget(), p) << std::hex << id;
        EXPECT_TRUE(f.manager->FiledUnder(id).empty()) << std::hex << id;
    }
    EXPECT_EQ(p->GetValue(), stored);
    EXPECT_TRUE(OfId(f.Reports(), FourCharCode("lern")).empty());
    // Learning leaves the parameter's own id at -2, so setting -2 again has to arm it anew even
    // though the id does not change.
    for (const int32_t learnt : {2 << 24 | 119, 6 << 24}) { // the last plain CC, the bender
        p->SetControllerId(-2);
        f.manager->OnMidiController(0, learnt, 0.25f);
        EXPECT_EQ(f.manager->GetLearnTarget(), nullptr) << learnt;
        EXPECT_EQ(f.manager->FiledUnder(learnt).size(), 1u) << learnt;
        EXPECT_FLOAT_EQ(p->GetValue(), 2.5f) << learnt;
    }
}

TEST(DspPatchManager, FilingByControllerType) {
    DspFixture f;
    // The last two arguments are programs and voices; more than one voice makes the parameter
    // polyphonic.
    auto* poly = f.Mirror<DspFloat>(22, 1, 128, 128);
    auto* mono = f.Mirror<DspFloat>(22, 2);
    auto* polyCC = f.Mirror<DspFloat>(22, 3, 128, 128);
    // Per-voice controllers are filed by type alone, with no key in the id. When 19 << 24 | 60
    // arrives, the type finds the parameters and the key selects the voice.
    f.manager->SetController(poly, 19 << 24);
    f.manager->SetController(mono, 19 << 24);
    f.manager->SetController(polyCC, 2 << 24 | 7);

    f.manager->OnMidiController(0, 19 << 24 | 60, 0.5f);
    EXPECT_EQ(poly->GetValue(60), 5.0f) << "poly pitch 60 reaches voice 60";
    EXPECT_EQ(poly->GetValue(0), 0.0f);
    EXPECT_EQ(mono->GetValue(0), 5.0f) << "a monophonic parameter takes it as voice 0";

    // A polyphonic parameter on an ordinary controller answers to that
    // controller, not to CC 0.
    f.manager->OnMidiController(0, 2 << 24 | 0, 1.0f);
    EXPECT_EQ(polyCC->GetValue(0), 0.0f);
    f.manager->OnMidiController(0, 2 << 24 | 7, 1.0f);
    EXPECT_EQ(polyCC->GetValue(0), 10.0f);

    f.manager->OnMidiController(0, 2 << 24 | 8, 1.0f); // nothing filed: ignored
    // The id -1 means no controller. Only the monophonic parameter is left under the poly pitch
    // type.
    f.manager->SetController(poly, -1);
    EXPECT_EQ(f.manager->FiledUnder(19 << 24).size(), 1u) << "re-filing removes the old entry";
}

TEST(DspPatchManager, ProgramChanges) {
    DspFixture f;
    // Both parameters are bound to the same probe pin. Since one has 128 programs and the other a
    // single one, the number of values the probe receives tells which of them resent.
    auto* per = f.Mirror<DspFloat>(22, 1);
    auto* single = f.Mirror<DspFloat>(22, 2, 1);
    // Only program 3 holds 7; the others keep the 0 that Mirror wrote, so a 7 at the probe has to
    // come from the program change.
    per->WriteRaw(std::array<float, 1>{7.0f}.data(), 4, 3, 0);
    f.Open();
    f.master->ProcessBlock(32);
    f.probe->received.clear();

    DeliverToDsp(*f.container, FourCharCode("xxxx"), {}); // containers ignore what they do not know
    // Sends "setp" through a real queue and reads it back into the manager, so the message is
    // decoded as in normal use. The 4 ahead of the program is that number's size in bytes.
    auto setp = [&](int32_t program) {
        interThreadQue q(256);
        my_msg_que_output_stream s(q, 0, FourCharCode("setp"));
        s << int32_t{4} << program;
        s.Send();
        // Passes the message on by its id alone. Its manager pointer has no initial value, so it
        // has to be set before the dispatch.
        struct R : interThreadQueUser {
            dsp_patch_manager* m;
            bool OnQueueMessage(int32_t, int32_t id, my_input_stream& in) override {
                m->OnUiMsg(id, in);
                return true;
            }
        } r;
        r.m = f.manager.get();
        q.DispatchQueueMessages(r);
    };
    setp(0);
    EXPECT_TRUE(f.link.midiPrograms.empty()) << "\"setp\" with the current program does nothing";
    EXPECT_TRUE(f.link.voicePrograms.empty());
    // A real change reaches three places: MIDI out, the voices, and the pins of parameters that
    // have programs.
    setp(3);
    EXPECT_EQ(f.manager->GetCurrentProgram(), 3);
    EXPECT_EQ(f.link.midiPrograms, std::vector<int32_t>{3});
    EXPECT_EQ(f.link.voicePrograms, std::vector<int16_t>{3});
    f.master->ProcessBlock(32);
    ASSERT_EQ(f.probe->received.size(), 1u) << "only the parameter with programs resends";
    EXPECT_EQ(f.probe->received[0].value, 7.0f);
    (void)single;

    f.probe->received.clear();
    // 128 and -1 lie just outside the valid programs on either side. Both leave program 3 in force
    // and send nothing to the probe.
    setp(128);
    setp(-1);
    EXPECT_EQ(f.manager->GetCurrentProgram(), 3) << "a program outside 0..127 is no program";
    f.master->ProcessBlock(32);
    EXPECT_TRUE(f.probe->received.empty());

    // A change from the host also goes to the plug-in's program through the link and to the GUI
    // side as "pat2". That message is addressed to the container, whose handle the fake link gives
    // as 4321.
    f.manager->SetProgramFromHost(5);
    EXPECT_EQ(f.link.pluginProgram, 5);
    const auto pat2 = OfId(f.Reports(), FourCharCode("pat2"));
    ASSERT_EQ(pat2.size(), 1u);
    EXPECT_EQ(pat2[0].handle, 4321);
    EXPECT_EQ(pat2[0].payload, Bytes().I32(5).data);
}

TEST(DspPatchManager, VoiceStartParameters) {
    DspFixture f;
    auto* trigger = f.Mirror<DspInt>(24, 1, 128, 128);
    auto* gate = f.Mirror<DspFloat>(22, 2, 128, 128);
    gate->SetPolyphonicGate(true);
    auto* pitch = f.Mirror<DspFloat>(22, 3, 128, 128);
    // Type 24 turns this int into a counter that goes up with voice starts, as the calls below
    // show.
    trigger->SetControllerId(24 << 24);
    f.Open();
    const auto& starters = f.manager->VoiceStartParameters();
    // Counting, rather than just searching, also shows that each starter is entered exactly once.
    EXPECT_EQ(std::count(starters.begin(), starters.end(), gate), 0) << "a gate parameter does not start voices";
    EXPECT_EQ(std::count(starters.begin(), starters.end(), trigger), 1);
    EXPECT_EQ(std::count(starters.begin(), starters.end(), pitch), 1);

    // Voice 60 starts at 0 and goes to 1, then to 2. The last flag asks for the retrigger; the one
    // before it makes no difference to the count here.
    f.manager->OnVoiceStart(0, 60, true, true);
    EXPECT_EQ(trigger->GetValue(60), 1);
    f.manager->OnVoiceStart(0, 60, false, true);
    EXPECT_EQ(trigger->GetValue(60), 2);
    f.manager->OnVoiceStart(0, 60, false, false);
    EXPECT_EQ(trigger->GetValue(60), 2) << "unchanged without retrigger";

    // A polyphonic gate starts and releases notes of its key.
    f.link.forwarded.clear();
    // A value of 1 starts the note of key 60 and 0 releases it. The gate value itself is also
    // forwarded to the voice both times, hence the two entries.
    gate->OnMidiController(0, 60, 1.0f);
    EXPECT_EQ(f.link.notesOn, std::vector<int32_t>{60});
    gate->OnMidiController(0, 60, 0.0f);
    EXPECT_EQ(f.link.released, std::vector<int32_t>{60});
    ASSERT_EQ(f.link.forwarded.size(), 2u);
    EXPECT_EQ(f.link.forwarded[0].key, 60);
}

// Builds parameters from a module description instead of mirroring a GUI twin: the manager assigns
// the handle, picks the class by datatype and connects the parameter by itself.
TEST(DspPatchManager, ParametersWithoutGuiTwin) {
    DspFixture f;
    // Both pin descriptions point at this variable, so it has to live as long as they do.
    int32_t storage = 0;
    ModuleParameterInfo description;
    // Datatype 8 yields an int parameter, as the cast to DspInt below confirms.
    description.datatype = 8;
    description.defaultText = u"3";
    description.flags = 0x2;
    description.automation = 2 << 24 | 11;
    InterfaceObject mono(&storage, PinValueType::Int, u"X", 0, DT_INT, u"0", u"", 0);
    auto* p = f.manager->CreateParameter(description, &mono, f.probe->GetPlug(0));
    ASSERT_NE(p, nullptr);
    // Handles of 0 and above belong to document modules, so a negative one cannot collide with
    // them, and the master still finds the parameter by it.
    EXPECT_LT(p->GetHandle(), 0) << "an internal handle";
    EXPECT_EQ(f.master->FindObjectByHandle(p->GetHandle()), p);
    EXPECT_EQ(p->GetOwnerHandle(), -1);
    EXPECT_EQ(p->VoiceCount(), 1);
    EXPECT_EQ(p->Store(0)->Count(), 1) << "description flag 0x2: one program";
    EXPECT_EQ(dynamic_cast<DspInt*>(p)->GetValue(), 3);
    EXPECT_EQ(f.manager->FiledUnder(2 << 24 | 11).size(), 1u);
    ASSERT_EQ(p->DrivenPlugs().size(), 1u);
    // The parameter does not write to the probe's pin directly: its driven plug belongs to the
    // setter module. The plug is marked as changed from the start.
    EXPECT_EQ(p->DrivenPlugs()[0]->GetOwner(), f.setter);
    EXPECT_TRUE(p->DrivenPlugs()[0]->HasFlag(UPF_CHANGED));

    // The voice-id parameter holds each voice's own number.
    description.flags = 0;
    description.automation = 27 << 24;
    // The IO_POLYPHONIC flag on the pin is what gives this parameter 128 voices; the one above had
    // none and got a single voice.
    InterfaceObject poly(&storage, PinValueType::Int, u"Id", 0, DT_INT, u"0", u"", IO_POLYPHONIC);
    auto* id = dynamic_cast<DspInt*>(f.manager->CreateParameter(description, &poly, f.probe->GetPlug(0)));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->VoiceCount(), 128);
    EXPECT_EQ(id->GetValue(0), 0);
    EXPECT_EQ(id->GetValue(77), 77);
    EXPECT_EQ(id->DrivenPlugs().size(), 0u) << "the setter has no fixed voice-id plug here";

    description.datatype = 5; // audio: no parameter class
    // A datatype without a parameter class gives null and no half-made parameter, so callers have
    // to check the result.
    EXPECT_EQ(f.manager->CreateParameter(description, &mono, nullptr), nullptr);

    // Nothing reports: there is no GUI twin.
    p->OnMidiController(0, 0, 1.0f);
    EXPECT_EQ(dynamic_cast<DspInt*>(p)->GetValue(), 10);
    EXPECT_TRUE(f.Reports().empty());
}

TEST(DspPatchParameter, DrivenByAModuleOutput) {
    DspFixture f;
    // Set up by hand instead of through Mirror, which would make the probe the owner and bind to
    // an input. Here the owner is the source and plug 0 its output, so the module drives the
    // parameter.
    auto* p = dynamic_cast<DspFloat*>(f.manager->CreateMirror(22));
    p->SetHandle(60);
    p->AllocateStores(128, 1);
    p->SetAllFromText(u"1");
    // The owner has to be set before BindOwnerPlug, which looks up the index among that owner's
    // plugs.
    p->SetOwnerHandle(f.source->GetHandle());
    p->BindOwnerPlug(0);
    EXPECT_TRUE(p->IsDrivenByModuleOutput());
    EXPECT_EQ(f.link.watched, std::vector<dsp_patch_parameter_base*>{p}) << "the watcher module follows the output";

    f.source->out = 4.0f;
    // The value is read from the plug, so the output variable is set first. Voice 3 is passed on
    // purpose, although the parameter has only one voice.
    p->SetFromPin(3, f.source->GetPlug(0));
    EXPECT_EQ(p->GetValue(0), 4.0f) << "a monophonic parameter takes it as voice 0";
    const auto reports = OfId(f.Reports(), FourCharCode("ppc"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload, Bytes().U8(0).I32(0).I32(0).F32(4.0f).I32(-1).data);

    f.Open();
    f.master->ProcessBlock(32);
    p->ResendValue(false, 0);
    f.master->ProcessBlock(32);
    // Start-up may bring the probe other values, so only a last value of 4 would count as
    // something this parameter sent.
    EXPECT_TRUE(f.probe->received.empty() || f.probe->received.back().value != 4.0f)
        << "a parameter driven by a module output sends nothing to pins";

    auto* text = dynamic_cast<DspText*>(f.manager->CreateMirror(20));
    text->AllocateStores(1, 1);
    f.source->text = u"out.wav";
    // Plug 1 is the source's text output; the parameter takes over its current text.
    text->SetFromSource(0, f.source->GetPlug(1));
    EXPECT_EQ(text->GetValue(), CString(u"out.wav"));

    text->SetOwnerHandle(f.source->GetHandle());
    // The source has two plugs, 0 and 1, so 7 is out of range and must leave a null source plug
    // instead of reading past the end.
    text->BindOwnerPlug(7);
    EXPECT_EQ(text->GetSourcePlug(), nullptr) << "an index outside the owner's plugs binds nothing";
}
