// GUI pins: defaults from text, raw values per voice, update and disconnect
// delegates, the output pin's re-entrancy guard, per-voice pins and the owner
// map.
#include <gtest/gtest.h>

#include "gui_bindings/gui_pin.h"
#include "tests/gui_bindings/binding_log.h"

using StrList = std::vector<std::string>;

TEST(GuiPinIn, DefaultTextMakesADefaultVariableThatAWireReplaces) {
    BindingLog log;
    GuiPinIn<int> in;
    in.AddDelegate(new LoggingDelegate(log, "d1"));
    in.AddDelegate(new LoggingDelegate(log, "d2"));
    // The pin is unbound here, so the text makes a variable holding 5 and binds the pin to it.
    // Both delegates then hear an update for voice 0, in the order they were added.
    in.SetDefaultText(u"5");
    EXPECT_EQ(log, (StrList{"d1.update0", "d2.update0"}));
    EXPECT_TRUE(in.IsBound());
    int32_t size = 0;
    EXPECT_EQ(RawValueOf<int>(in, 0, &size), 5);
    EXPECT_EQ(size, 4);

    GuiPinOut<int> out;
    // The value is set before the pin is attached, so the 7 read at the end comes from attaching
    // and not from a later notification.
    out.SetSilently(7);
    log.clear();
    // Rewiring takes three steps in this order: leave the old variable, tell the pin it was
    // detached, attach it to the new one. The log shows the same order, with both disconnects
    // ahead of the updates.
    in.GetFeature()->RemoveControl(&in); // the default variable deletes itself
    in.OnDetached();
    in.AttachTo(&out);
    EXPECT_EQ(log, (StrList{"d1.disconnect", "d2.disconnect", "d1.update0", "d2.update0"}));
    EXPECT_EQ(in.GetValue(), 7);
}

TEST(GuiPinIn, DisconnectWalkStopsAtTheFirstHandler) {
    BindingLog log;
    GuiPinIn<int> in;
    // The true makes this delegate claim the disconnect, which ends the walk before d2 is asked.
    in.AddDelegate(new LoggingDelegate(log, "d1", true));
    in.AddDelegate(new LoggingDelegate(log, "d2"));
    in.NotifyDisconnect();
    EXPECT_EQ(log, StrList{"d1.disconnect"});
}

TEST(GuiPinIn, DefaultTextOnABoundPinSetsTheVariableAndAlwaysTellsTheDelegates) {
    BindingLog log;
    variable<float> v;
    v.SetSilently(1.5f);
    LoggingControl<float> other(log, "other");
    other.AttachTo(&v);
    GuiPinIn<float> in;
    in.AttachTo(&v);
    in.AddDelegate(new LoggingDelegate(log, "d"));
    log.clear();
    // The variable already holds 1.5, so the other control hears nothing, but the pin's own
    // delegate is still told.
    in.SetDefaultText(u"1.5");
    EXPECT_EQ(log, StrList{"d.update0"});
    log.clear();
    // A changed value reaches the other control first. The pin's delegate follows with one update,
    // not one for the variable's change and another for the text.
    in.SetDefaultText(u"2.5");
    EXPECT_EQ(log, (StrList{"other.value", "d.update0"}));
    EXPECT_EQ(v.Get(), 2.5f);
}

TEST(GuiPinIn, RawWriteSetsTheBoundVariableWithoutOriginator) {
    BindingLog log;
    GuiPinOut<int> out;
    GuiPinIn<int> in;
    in.AddDelegate(new LoggingDelegate(log, "in"));
    out.AddDelegate(new LoggingDelegate(log, "out"));
    SetRaw(in, 3); // unbound: nothing
    EXPECT_EQ(out.Get(), 0);
    in.AttachTo(&out);
    log.clear();
    SetRaw(in, 3);
    // The writing pin is notified as well, because the write names no originator to leave out. The
    // output's own delegates come before the controls attached to it.
    EXPECT_EQ(log, (StrList{"out.update0", "in.update0"}));
    EXPECT_EQ(out.Get(), 3);
    log.clear();
    // An int needs four bytes. A shorter block and a null pointer are both dropped without a
    // notification, and the value stays 3.
    const uint8_t shortBlock[2] = {1, 2};
    in.SetValueRaw(shortBlock, 2, 0); // too short for an int: refused
    in.SetValueRaw(nullptr, 4, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(out.Get(), 3);
}

TEST(GuiPinOut, RawWriteTellsTheControlsButNotItsDelegatesDefaultTextTellsBoth) {
    BindingLog log;
    GuiPinOut<int> out;
    out.AddDelegate(new LoggingDelegate(log, "out"));
    LoggingControl<int> c(log, "c");
    c.AttachTo(&out);
    log.clear();
    // A raw write straight to the output skips its own delegates. In the test above they were
    // called because the write came in through an attached input.
    SetRaw(out, 9);
    EXPECT_EQ(log, StrList{"c.value"});
    log.clear();
    out.SetDefaultText(u"10");
    EXPECT_EQ(log, (StrList{"out.update0", "c.value"}));
    log.clear();
    // An output compares first and stays silent for an equal value, whereas an input pin tells its
    // delegates even then.
    out.SetDefaultText(u"10"); // unchanged
    EXPECT_TRUE(log.empty());
}

namespace {

// A delegate that writes the pin again from inside its update.
class Rewriter : public IGuiPinUpdateDelegate {
public:
    explicit Rewriter(GuiPinOut<int>& pin) : pin_(pin) {}
    // The delegate deletes itself on release, so it must be made with new and not be touched after
    // the pin has let go of it.
    void Release() override { delete this; }
    void OnUpdate(int32_t) override {
        ++calls;
        pin_.Set(pin_.Get() + 100, nullptr);
        pin_.SetAndNotifyAll(-1);
    }
    bool OnDisconnect() override { return false; }
    // Static, so the test can read the count without keeping a pointer to a delegate that the pin
    // releases. It has to be reset before each use.
    static inline int calls = 0;

private:
    GuiPinOut<int>& pin_;
};

} // namespace

TEST(GuiPinOut, ASetFromInsideItsOwnSetIsDropped) {
    GuiPinOut<int> out;
    out.AddDelegate(new Rewriter(out));
    Rewriter::calls = 0;
    out.Set(1, nullptr);
    EXPECT_EQ(out.Get(), 1);
    EXPECT_EQ(Rewriter::calls, 1);
}

TEST(GuiPinOut, DeletingItReturnsItsInputsToTheNullVariableWithADisconnect) {
    BindingLog log;
    GuiPinIn<CString> in;
    in.AddDelegate(new LoggingDelegate(log, "a"));
    // This one claims the disconnect, so c is missing from the expected log.
    in.AddDelegate(new LoggingDelegate(log, "b", true));
    in.AddDelegate(new LoggingDelegate(log, "c"));
    {
        GuiPinOut<CString> out;
        out.AddDelegate(new LoggingDelegate(log, "out"));
        out.SetSilently(u"abc");
        in.AttachTo(&out);
        EXPECT_EQ(in.GetValue(), CString(u"abc"));
        // Drops the entries made by attaching, so the log holds just what the output's destruction
        // causes at the closing brace.
        log.clear();
    }
    // The output releases its own delegates before it lets go of its controls, so "out" hears no
    // disconnect. The input's walk then runs from a to b and stops there.
    EXPECT_EQ(log, (StrList{"out.release", "a.disconnect", "b.disconnect"}));
    EXPECT_FALSE(in.IsBound());
    EXPECT_EQ(in.GetValue(), CString());
}

TEST(GuiPinOut, RemovingAControlRunsItsDisconnectWalk) {
    BindingLog log;
    GuiPinOut<bool> out;
    out.AddDelegate(new LoggingDelegate(log, "out"));
    GuiPinIn<bool> in;
    in.AttachTo(&out);
    log.clear();
    // The input has no delegates of its own, so the single entry shows that the walk also reaches
    // those of the output it was attached to.
    out.RemoveControl(&in);
    in.OnDetached();
    EXPECT_EQ(log, StrList{"out.disconnect"});
}

TEST(GuiPin, TextRawBlocks) {
    GuiPinOut<CString> out;
    out.SetSilently(u"abc");
    int32_t size = 0;
    EXPECT_EQ(RawValueOf<CString>(out, 0, &size), CString(u"abc"));
    // Sizes are in bytes: three UTF-16 units make 6, with no terminator counted.
    EXPECT_EQ(size, 6);
    const char16_t text[] = u"xyz";
    // Five bytes hold two whole UTF-16 units, x and y.
    out.SetValueRaw(text, 5, 0); // the odd last byte is ignored
    EXPECT_EQ(out.Get(), CString(u"xy"));
    // A size of zero is a valid empty text, not a refused write as a short block is for an int.
    out.SetValueRaw(text, 0, 0);
    EXPECT_EQ(out.Get(), CString());

    GuiPinOut<bool> flag;
    // Any non-zero byte counts as true.
    const uint8_t two = 2;
    flag.SetValueRaw(&two, 1, 0);
    EXPECT_TRUE(flag.Get());
    EXPECT_TRUE(RawValueOf<bool>(flag, 0, &size));
    EXPECT_EQ(size, 1);

    GuiPinOut<double> number;
    SetRaw(number, 2.25);
    EXPECT_EQ(RawValueOf<double>(number, 0, &size), 2.25);
    EXPECT_EQ(size, 8);

    GuiPinOut<MpBlob> blob;
    const uint8_t bytes[] = {9, 8, 7};
    blob.SetValueRaw(bytes, 3, 0);
    EXPECT_EQ(blob.Get().GetSize(), 3);
    EXPECT_EQ(blob.Get().GetData()[2], 7);
    EXPECT_EQ(blob.GetDatatype(), 10);
    EXPECT_EQ(number.GetDatatype(), 3);
}

TEST(GuiArrayPin, OutputRawWriteTellsTheAttachedInputsWithTheVoice) {
    BindingLog log;
    GuiArrayPin<int, StoragePolicyOutput> out;
    out.AddDelegate(new LoggingDelegate(log, "out"));
    GuiArrayPin<int, StoragePolicyInput> a, b;
    a.AddDelegate(new LoggingDelegate(log, "a"));
    b.AddDelegate(new LoggingDelegate(log, "b"));
    EXPECT_TRUE(a.AttachTo(&out));
    // Attaching replays the whole storage: one update for each of the 128 voices, from 0 to 127.
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.front(), "a.update0");
    EXPECT_EQ(log.back(), "a.update127");
    b.AttachTo(&out);
    log.clear();

    // The inputs are told in the order they were attached, with the voice that changed. The
    // output's own delegate stays silent, as with a plain output pin.
    SetRaw(out, 42, 3);
    EXPECT_EQ(log, (StrList{"a.update3", "b.update3"}));
    EXPECT_EQ(RawValueOf<int>(a, 3), 42);
    EXPECT_EQ(RawValueOf<int>(b, 4), 0);
    log.clear();
    // Writing an equal value to the same voice stops at the comparison, so no input is told.
    SetRaw(out, 42, 3);
    EXPECT_TRUE(log.empty());
}

TEST(GuiArrayPin, InputRawWriteAlwaysTellsTheOutputPin) {
    BindingLog log;
    GuiArrayPin<float, StoragePolicyOutput> out;
    out.AddDelegate(new LoggingDelegate(log, "out"));
    GuiArrayPin<float, StoragePolicyInput> in, other;
    in.AddDelegate(new LoggingDelegate(log, "in"));
    other.AddDelegate(new LoggingDelegate(log, "other"));
    in.AttachTo(&out);
    other.AttachTo(&out);
    log.clear();
    SetRaw(in, 0.5f, 3);
    // All attached inputs hear the change, the writer included, and the output's delegates come
    // last.
    EXPECT_EQ(log, (StrList{"in.update3", "other.update3", "out.update3"}));
    log.clear();
    SetRaw(in, 0.5f, 3);
    // The value is unchanged, so the inputs stay silent, but a write from an input still reaches
    // the output's delegates.
    EXPECT_EQ(log, StrList{"out.update3"});
    EXPECT_EQ(RawValueOf<float>(out, 3), 0.5f);
}

TEST(GuiArrayPin, UnattachedAndOutOfRangeVoicesAreRefused) {
    BindingLog log;
    GuiArrayPin<int, StoragePolicyInput> in;
    // Without a storage the write is lost, while a read still gives a zero of the full four bytes,
    // so a reader gets a valid block.
    SetRaw(in, 5, 0);
    int32_t size = 0;
    EXPECT_EQ(RawValueOf<int>(in, 0, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_FALSE(in.IsBound());
    GuiPinOut<int> plain;
    // A refused attach must leave no trace on the other side either, which the next line checks.
    EXPECT_FALSE(in.AttachTo(&plain)); // not a per-voice storage
    EXPECT_FALSE(plain.HasControls());

    GuiArrayPin<int, StoragePolicyOutput> out;
    out.AddDelegate(new LoggingDelegate(log, "out"));
    in.AttachTo(&out);
    log.clear();
    // Voices run from 0 to 127. 128 is the first one past the end, and writes outside the range
    // are dropped on the input and output side alike.
    SetRaw(in, 5, 128);
    SetRaw(in, 5, -1);
    SetRaw(out, 5, 200);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(RawValueOf<int>(out, 128), 0);
}

TEST(GuiArrayPin, EitherSideMayGoFirst) {
    auto* out = new GuiArrayPin<CString, StoragePolicyOutput>();
    auto* in = new GuiArrayPin<CString, StoragePolicyInput>();
    in->AttachTo(out);
    // The output must clear the input's pointer to its storage, or deleting the input afterwards
    // would reach into freed memory.
    delete out; // the input forgets its storage
    EXPECT_FALSE(in->IsBound());
    delete in;

    out = new GuiArrayPin<CString, StoragePolicyOutput>();
    in = new GuiArrayPin<CString, StoragePolicyInput>();
    in->AttachTo(out);
    delete in; // leaves the storage
    EXPECT_FALSE(out->HasControls());
    delete out;
}

TEST(HasGuiPins, KeepsTheFirstPinOfAnIndexAndDeletesOwnedPinsOnly) {
    BindingLog log;
    GuiPinOut<int> member;
    member.AddDelegate(new LoggingDelegate(log, "member"));
    {
        HasGuiPins owner;
        auto* owned = new GuiPinIn<int>();
        owned->AddDelegate(new LoggingDelegate(log, "owned"));
        // The true hands the pin to the owner, which deletes it in its destructor. The member pin
        // registered below stays with the test.
        owner.AddPin(2, owned, true);
        member.Register(&owner, 1, new LoggingDelegate(log, "registered"));
        auto* second = new GuiPinIn<int>();
        // Index 2 is taken, so the first pin stays and the owner does not take this one over. The
        // test has to delete it itself.
        owner.AddPin(2, second, true); // dropped
        EXPECT_EQ(owner.GetPin(2), owned);
        EXPECT_EQ(owner.GetPin(1), &member);
        EXPECT_EQ(owner.GetPin(3), nullptr);
        delete second;
        log.clear();
    }
    EXPECT_EQ(log, StrList{"owned.release"});
    // The member pin outlives its owner and keeps both delegates: its own and the one added by
    // Register.
    EXPECT_EQ(member.Delegates().size(), 2u);
}

TEST(GuiPinDelegates, AandCCallTheirOwner) {
    // Declared ahead of the pins, so it is destroyed after them and the delegates never hold a
    // dangling owner.
    struct Owner : HasGuiPins {
        void Changed() { ++changed; }
        void OnGuiPinChanged(int32_t pinIndex, int32_t voice) override {
            lastIndex = pinIndex;
            lastVoice = voice;
        }
        int changed = 0, lastIndex = -1, lastVoice = -1;
    } owner;
    GuiArrayPin<int, StoragePolicyOutput> out;
    GuiArrayPin<int, StoragePolicyInput> in;
    in.Register(&owner, 4, new GuiPinUpdateDelegate_C(&owner, 4));
    in.AddDelegate(new GuiPinUpdateDelegate_A<Owner>(&owner, &Owner::Changed));
    in.AttachTo(&out);
    // Attaching sends one update per voice, and this delegate calls its method without arguments
    // for each of the 128. The single write to voice 77 below makes it 129.
    EXPECT_EQ(owner.changed, 128);
    SetRaw(out, 1, 77);
    EXPECT_EQ(owner.lastIndex, 4);
    EXPECT_EQ(owner.lastVoice, 77);
    EXPECT_EQ(owner.changed, 129);
}

TEST(GuiPinIn, ADefaultVariableGoesWithItsPin) {
    // ASan reports the default variable if destroying the pin leaks it.
    auto* text = new GuiPinIn<CString>();
    text->SetDefaultText(u"hello");
    EXPECT_EQ(text->GetValue(), CString(u"hello"));
    delete text;

    GuiPinIn<MpBlob> blob;
    blob.SetDefaultText(u"1 2 3"); // a blob has no text form: empty
    // The pin gets its default variable even though the text gives it no content.
    EXPECT_TRUE(blob.IsBound());
    EXPECT_EQ(blob.GetValue().GetSize(), 0);

    GuiPinIn<bool> flag;
    flag.SetDefaultText(u"0.9");
    EXPECT_FALSE(flag.GetValue());
    flag.SetDefaultText(u"2"); // bound now: the default variable takes it
    EXPECT_TRUE(flag.GetValue());
}
