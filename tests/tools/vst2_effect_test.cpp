// The effect base classes seen from a host: calls through the AEffect record
// reach the right virtual operation with the right arguments, a record that is
// not ours or a broken call gets the neutral answer, and no exception crosses.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/vst2/audio_effect.h"

namespace {

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
};

// Where RecordingHost logs, or null for no logging. It does not own the vector, so a test that
// points it at a local one must set it back to null before that vector goes.
std::vector<HostCall>* gHostCalls = nullptr;
VstTimeInfo gTime{};

// Plays the host for every Probe. It logs the call first and answers after, so opcodes that get
// the neutral 0 are recorded too.
intptr_t RecordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (gHostCalls != nullptr)
        gHostCalls->push_back({opcode, index, value, ptr, opt});
    if (opcode == audioMasterVersion)
        return kVstVersion;
    // The answer is an address passed as an integer, so a test can check that the effect hands
    // back this very record.
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<intptr_t>(&gTime);
    if (opcode == audioMasterProcessEvents)
        return 1;
    return 0;
}

class Editor : public AEffEditor {
public:
    explicit Editor(AudioEffect* effect) : AEffEditor(effect) {}
    // Hands out the address of a member, so the pointer a caller gets is good only while the
    // editor lives.
    bool getRect(ERect** r) override {
        *r = &rect;
        return true;
    }
    void idle() override { ++idles; }
    bool onKeyDown(VstKeyCode& key) override {
        lastKey = key;
        return true;
    }
    ERect rect{0, 0, 300, 400};
    int idles = 0;
    VstKeyCode lastKey{};
};

// An effect with 4 programs and 3 parameters that doubles its input and keeps what each call
// brought it. The tests call through its AEffect record and then read these public fields to see
// what arrived. The "last" fields start at values such as -1 or null, which the tests do not send
// on a good call, so an untouched field shows that nothing came through.
class Probe : public AudioEffectX {
public:
    // The flag is optional and not owned; it must outlive the probe, whose destructor writes to
    // it.
    explicit Probe(bool* destroyed = nullptr) : AudioEffectX(RecordingHost, 4, 3), destroyed_(destroyed) {
        setNumInputs(1);
        setNumOutputs(1);
        canProcessReplacing();
    }
    ~Probe() override {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    void processReplacing(float** in, float** out, int32_t n) override {
        // Switched on by a test to see what the record's callback does when the operation fails.
        if (throwing)
            throw std::runtime_error("boom");
        for (int32_t i = 0; i < n; ++i)
            out[0][i] = 2 * in[0][i];
    }
    void process(float** in, float** out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i)
            out[0][i] += 2 * in[0][i];
    }
    float getParameter(int32_t index) override {
        // An int is not a std::exception, so this takes the path for exceptions that carry no
        // message.
        if (throwing)
            throw 42;
        // Gives each index its own value: index 2 reads as 0.5.
        return 0.25f * static_cast<float>(index);
    }
    void setParameter(int32_t index, float value) override {
        lastIndex = index;
        lastValue = value;
    }
    void resume() override { ++resumes; }
    void suspend() override { ++suspends; }
    // Counts the call before passing it to the base class, which keeps the current program that
    // effGetProgram later reports.
    void setProgram(int32_t program) override {
        ++programSets;
        AudioEffectX::setProgram(program);
    }
    int32_t processEvents(VstEvents* events) override {
        lastEvents = events;
        return 1;
    }
    int32_t canDo(char* text) override { return std::strcmp(text, "yes") == 0 ? 1 : -1; }
    bool getEffectName(char* name) override {
        if (throwing)
            throw std::runtime_error("no name");
        std::strcpy(name, "Probe");
        return true;
    }
    // The returned size differs for a preset (1) and a bank (3), so the result alone tells which
    // one was asked for.
    int32_t getChunk(void** data, bool isPreset) override {
        *data = chunk;
        return isPreset ? 1 : 3;
    }
    int32_t setChunk(void*, int32_t size, bool isPreset) override {
        lastChunkSize = size;
        lastChunkPreset = isPreset;
        return 1;
    }
    // Prints both numbers with their roles, so swapped arguments would show up in the text.
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override {
        std::snprintf(text, kVstMaxProgNameLen, "c%d i%d", category, index);
        return true;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override {
        lastIn = in;
        lastOut = out;
        return true;
    }

    bool throwing = false;
    int resumes = 0, suspends = 0, programSets = 0;
    int32_t lastIndex = -1;
    float lastValue = -1;
    VstEvents* lastEvents = nullptr;
    char chunk[3] = {'a', 'b', 'c'};
    int32_t lastChunkSize = -1;
    bool lastChunkPreset = false;
    VstSpeakerArrangement* lastIn = nullptr;
    VstSpeakerArrangement* lastOut = nullptr;

private:
    bool* destroyed_;
};

// Goes through the record's function pointer as a host does, not through the C++ object, so the
// dispatcher itself is under test.
intptr_t Call(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

TEST(Vst2Effect, RecordCarriesTheObjectAndItsSettings) {
    Probe probe;
    AEffect* e = probe.getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->magic, 0x56737450); // "VstP"
    EXPECT_EQ(AudioEffect::FromRecord(e), &probe);
    EXPECT_EQ(e->numPrograms, 4);
    EXPECT_EQ(e->numParams, 3);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 1);
    // Compares the whole flag word, so an unexpected extra flag fails as well.
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    probe.isSynth();
    probe.programsAreChunks();
    // Turning chunks on and off again must leave no trace: below, only the synth flag has been
    // added.
    probe.programsAreChunks(false);
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsIsSynth);

    AEffect copy = *e; // a record that this object does not own
    // The copy has the right magic and the same contents, yet is refused: the record's own address
    // counts, not just what it holds.
    EXPECT_EQ(AudioEffect::FromRecord(&copy), nullptr);
    AEffect wrongMagic = *e;
    wrongMagic.magic = 0;
    EXPECT_EQ(AudioEffect::FromRecord(&wrongMagic), nullptr);
    EXPECT_EQ(AudioEffect::FromRecord(nullptr), nullptr);
}

TEST(Vst2Effect, DispatcherReachesTheOperations) {
    Probe probe;
    AEffect* e = probe.getAeffect();
    EXPECT_EQ(Call(e, effGetVstVersion), 2400);
    char text[64] = {};
    EXPECT_EQ(Call(e, effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Probe");
    char yes[] = "yes", no[] = "no";
    EXPECT_EQ(Call(e, effCanDo, 0, 0, yes), 1);
    EXPECT_EQ(Call(e, effCanDo, 0, 0, no), -1);
    EXPECT_EQ(Call(e, effGetProgramNameIndexed, 2, 5, text), 1);
    EXPECT_STREQ(text, "c5 i2") << "category in value, program in index";

    // The rate travels in the float argument, while the block size on the next line travels in
    // value.
    Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Call(e, effSetBlockSize, 0, 256);
    EXPECT_EQ(probe.getSampleRate(), 48000.0f);
    EXPECT_EQ(probe.getBlockSize(), 256);
    // Value 1 resumes and 0 suspends, so each counter must end at exactly 1.
    Call(e, effMainsChanged, 0, 1);
    Call(e, effMainsChanged, 0, 0);
    EXPECT_EQ(probe.resumes, 1);
    EXPECT_EQ(probe.suspends, 1);

    Call(e, effSetProgram, 0, 3);
    EXPECT_EQ(Call(e, effGetProgram), 3);
    // With 4 programs the valid range is 0 to 3. Neither 4 nor -1 may reach setProgram, so the
    // count stays at 1 from the good call before.
    Call(e, effSetProgram, 0, 4); // past the last program
    Call(e, effSetProgram, 0, -1);
    EXPECT_EQ(probe.programSets, 1);

    VstEvents events{};
    EXPECT_EQ(Call(e, effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(probe.lastEvents, &events);

    void* data = nullptr;
    // Index 1 asks for the preset and 0 for the bank, matching the sizes 1 and 3 that getChunk
    // returns.
    EXPECT_EQ(Call(e, effGetChunk, 1, 0, &data), 1);
    EXPECT_EQ(Call(e, effGetChunk, 0, 0, &data), 3);
    EXPECT_EQ(data, probe.chunk);
    EXPECT_EQ(Call(e, effSetChunk, 1, 3, probe.chunk), 1);
    EXPECT_EQ(probe.lastChunkSize, 3);
    EXPECT_TRUE(probe.lastChunkPreset);
    // Put back to -1 so that a refused call can be told from one that arrived: the good call above
    // left 3 here.
    probe.lastChunkSize = -1;
    EXPECT_EQ(Call(e, effSetChunk, 0, -5, probe.chunk), 0);
    EXPECT_EQ(Call(e, effSetChunk, 0, 10, nullptr), 0);
    EXPECT_EQ(probe.lastChunkSize, -1) << "a chunk call that breaks the rules does not reach the effect";

    VstSpeakerArrangement in{}, out{};
    // The input arrangement's address travels as an integer in value and the output's in ptr; the
    // probe must get both unchanged.
    EXPECT_EQ(Call(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    EXPECT_EQ(probe.lastIn, &in);
    EXPECT_EQ(probe.lastOut, &out);

    e->setParameter(e, 2, 0.75f);
    EXPECT_EQ(probe.lastIndex, 2);
    EXPECT_EQ(probe.lastValue, 0.75f);
    EXPECT_EQ(e->getParameter(e, 2), 0.5f);
}

TEST(Vst2Effect, ReplacingWritesAndAccumulatingAdds) {
    Probe probe;
    AEffect* e = probe.getAeffect();
    float input[4] = {1, 2, 3, 4};
    float output[4] = {10, 10, 10, 10};
    float* in[] = {input};
    float* out[] = {output};
    // The 10s already in the output must vanish, leaving the doubled input 2, 4, 6, 8.
    e->processReplacing(e, in, out, 4);
    EXPECT_EQ(std::vector<float>(output, output + 4), (std::vector<float>{2, 4, 6, 8}));
    // Adds the doubled input to what the last call left: 2 + 2 = 4 up to 8 + 8 = 16.
    e->process(e, in, out, 4);
    EXPECT_EQ(std::vector<float>(output, output + 4), (std::vector<float>{4, 8, 12, 16}));
    e->process(e, in, out, -1);
    e->processReplacing(e, in, nullptr, 4);
    EXPECT_EQ(std::vector<float>(output, output + 4), (std::vector<float>{4, 8, 12, 16}))
        << "a call with a negative length or without its buffers does nothing";
}

TEST(Vst2Effect, NoExceptionCrossesAndBrokenCallsLogOnce) {
    Probe probe;
    AEffect* e = probe.getAeffect();
    probe.throwing = true;
    float input[2] = {1, 1}, output[2] = {0, 0};
    float* in[] = {input};
    float* out[] = {output};
    char text[64] = {};
    testing::internal::CaptureStderr();
    // The same failure twice on purpose: each call must answer 0, but the log may name it only
    // once.
    EXPECT_EQ(Call(e, effGetEffectName, 0, 0, text), 0);
    EXPECT_EQ(Call(e, effGetEffectName, 0, 0, text), 0);
    e->processReplacing(e, in, out, 2);
    // A parameter of index 1 would read 0.25, so 0 is the neutral answer after the throw and not
    // the probe's own value.
    EXPECT_EQ(e->getParameter(e, 1), 0.0f);
    AEffect stranger{}; // a record that is not ours, handed to our callbacks
    // The zeroed record has no magic. This call, the null one and the processing call after them
    // are three broken calls that share a single log line.
    EXPECT_EQ(e->dispatcher(&stranger, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    e->processReplacing(&stranger, in, out, 2);
    std::string log = testing::internal::GetCapturedStderr();
    // Counts by searching again one character past each hit, which ends when find returns npos.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("exception in the dispatcher: no name"), 1u) << log;
    EXPECT_EQ(count("exception in processReplacing: boom"), 1u) << log;
    EXPECT_EQ(count("exception in getParameter: unknown exception"), 1u) << log;
    EXPECT_EQ(count("not a live effect"), 1u) << log;
}

TEST(Vst2Effect, CloseDeletesTheEffect) {
    bool destroyed = false;
    // Allocated with new because effClose deletes it. After that call neither probe nor e may be
    // used; only the flag on the stack can still be read.
    auto* probe = new Probe(&destroyed);
    AEffect* e = probe->getAeffect();
    EXPECT_EQ(Call(e, effClose), 1);
    EXPECT_TRUE(destroyed);
}

TEST(Vst2Effect, EditorOpcodesReachTheEditor) {
    Probe probe;
    AEffect* e = probe.getAeffect();
    ERect* rect = nullptr;
    EXPECT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 0) << "no editor yet";
    // Not deleted by the test itself: setEditor hands it to the effect, and setting null at the
    // end destroys it. Every use of editor must therefore come before that.
    auto* editor = new Editor(&probe);
    probe.setEditor(editor);
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->rect);
    // Only a non-null address is needed as the parent window; this Editor draws nothing into it.
    int window = 0;
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, &window), 1);
    EXPECT_TRUE(editor->isOpen());
    Call(e, effEditIdle);
    EXPECT_EQ(editor->idles, 1);
    // The character comes in index, the virtual key in value and the modifier in the float
    // argument, so 2.0f must arrive as the integer 2.
    EXPECT_EQ(Call(e, effEditKeyDown, 'a', 3, nullptr, 2.0f), 1);
    EXPECT_EQ(editor->lastKey.character, 'a');
    EXPECT_EQ(editor->lastKey.virt, 3);
    EXPECT_EQ(editor->lastKey.modifier, 2);
    EXPECT_EQ(Call(e, effEditClose), 1);
    EXPECT_FALSE(editor->isOpen());
    probe.setEditor(nullptr); // deletes the editor
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
}

TEST(Vst2Effect, HostCallsCarryTheirArguments) {
    std::vector<HostCall> calls;
    // Set before the probe is built, so host calls made during construction would be logged too;
    // the exact count of five below shows there are none.
    gHostCalls = &calls;
    Probe probe;
    probe.setParameterAutomated(1, 0.5f);
    probe.wantEvents();
    EXPECT_EQ(probe.getTimeInfo(kVstTempoValid), &gTime);
    VstEvents events{};
    EXPECT_TRUE(probe.sendVstEventsToHost(&events));
    EXPECT_EQ(probe.getMasterVersion(), 2400);
    // Cleared before the first ASSERT, which may leave the test early and would otherwise leave
    // the pointer aimed at a dead vector.
    gHostCalls = nullptr;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[0].index, 1);
    EXPECT_EQ(calls[0].opt, 0.5f);
    // Automating a parameter must set it in the effect itself as well as tell the host.
    EXPECT_EQ(probe.lastValue, 0.5f);
    EXPECT_EQ(calls[1].opcode, audioMasterWantMidi);
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].opcode, audioMasterGetTime);
    EXPECT_EQ(calls[2].value, kVstTempoValid);
    EXPECT_EQ(calls[3].opcode, audioMasterProcessEvents);
    EXPECT_EQ(calls[3].ptr, &events);
    EXPECT_EQ(calls[4].opcode, audioMasterVersion);
}

TEST(Vst2Effect, ArrangementsHoldEveryChannel) {
    Probe probe;
    VstSpeakerArrangement* source = nullptr;
    ASSERT_TRUE(probe.allocateArrangement(&source, 10)); // more than the declared eight
    source->type = kSpeakerArr102;
    // Entries past the declared array are reached through this pointer to the first one, which
    // relies on the allocation having room for all ten.
    VstSpeakerProperties* speakers = &source->speakers[0];
    for (int i = 0; i < 10; ++i) {
        speakers[i].type = i;
        std::snprintf(speakers[i].name, sizeof speakers[i].name, "S%d", i);
    }
    VstSpeakerArrangement* copy = nullptr;
    ASSERT_TRUE(probe.matchArrangement(&copy, source));
    EXPECT_EQ(copy->type, kSpeakerArr102);
    EXPECT_EQ(copy->numChannels, 10);
    // Compares all ten entries, so a copy limited to the declared eight would fail.
    EXPECT_EQ(std::memcmp(&copy->speakers[0], speakers, 10 * sizeof(VstSpeakerProperties)), 0);

    VstSpeakerArrangement* empty = nullptr;
    ASSERT_TRUE(probe.allocateArrangement(&empty, 0));
    EXPECT_EQ(empty->numChannels, 0);
    source->numChannels = -1;
    EXPECT_FALSE(probe.matchArrangement(&copy, source));
    // The true count is put back before the record is released, so deallocation sees it as it was
    // allocated.
    source->numChannels = 10;
    EXPECT_TRUE(probe.deallocateArrangement(&source));
    // Deallocation takes the pointer's address so that it can null the caller's variable.
    EXPECT_EQ(source, nullptr);
    probe.deallocateArrangement(&copy);
    probe.deallocateArrangement(&empty);
}

} // namespace
