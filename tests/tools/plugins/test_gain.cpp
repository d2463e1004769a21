// A stereo gain effect for the host tests, built on our effect base class.
// Parameter 0 "Gain" maps 0..1 to a gain of 0..2 (0.5 is unity, exact in
// floating point); program 0 "Unity" and program 1 "Half" set it.
#include <cstdio>
#include <cstring>

#include "platform/vst2/audio_effect.h"

namespace {

// Multiplies two input channels by a gain of twice value_, which is the state shared by all the
// calls. setParameter and setProgram write it, and both processing calls read it once at the start
// of a block. The entry point creates the object and hands the host its AEffect.
class TestGain : public AudioEffectX {
public:
    explicit TestGain(audioMasterCallback master) : AudioEffectX(master, 2, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(('W' << 24) | ('b' << 16) | ('T' << 8) | 'g');
        canProcessReplacing();
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override {
        const float gain = 2.0f * value_;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * gain;
    }

    // Adds to what the output buffers already hold, where processReplacing overwrites it, so the
    // caller must have filled or cleared them first.
    void process(float** inputs, float** outputs, int32_t frames) override {
        const float gain = 2.0f * value_;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] += inputs[c][i] * gain;
    }

    void setParameter(int32_t index, float value) override {
        if (index == 0)
            value_ = value;
    }
    float getParameter(int32_t index) override { return index == 0 ? value_ : 0.0f; }
    void getParameterName(int32_t index, char* text) override { std::strcpy(text, index == 0 ? "Gain" : ""); }

    void setProgram(int32_t program) override {
        // The base class call comes along because getProgramName reads curProgram, which this
        // class does not set itself.
        AudioEffect::setProgram(program);
        // Program 1 gives a gain of 2 * 0.25 = 0.5; any other number gives unity.
        value_ = program == 1 ? 0.25f : 0.5f;
    }
    void getProgramName(char* name) override { std::strcpy(name, curProgram == 1 ? "Half" : "Unity"); }

    bool getEffectName(char* name) override {
        std::strcpy(name, "WB Test Gain");
        return true;
    }
    bool getVendorString(char* text) override {
        std::strcpy(text, "Wirebloom Tests");
        return true;
    }
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

private:
    float value_ = 0.5f;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback master) {
    // No effect exists yet, so the query passes null for it; a host that answers 0 gets no
    // plug-in.
    if (master(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return (new TestGain(master))->getAeffect();
}
