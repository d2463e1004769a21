// "Pan" places one audio input between a left and a right output, with a
// volume input that follows the VCA's "Decibel" response; "X-Mix" (the same
// fade laws, derived from it) cross-fades between two inputs. The power laws
// read shared 514-entry curve tables, so a streaming position costs table
// reads instead of square roots or sines.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

// Fills the shared "Equal Power Curve" (sqrt) and "Sin Equal Power Curve"
// tables when their filled mark is clear. Engine start.
void BuildEqualPowerTables(ug_base* module, ULookup** sqrtTable, ULookup** sinTable);
// A 514-entry curve read at 512 x with linear interpolation; x must lie in
// 0..1 (a negative x or one that is not a number reads entry 0).
float ReadCurveTable(const float* table, float x);

inline constexpr char16_t kFadeLawList[] = u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root";
inline constexpr char16_t kFadeLawHint[] = u"Chooses different cross fade laws";

class ug_pan : public ug_base {
public:
    enum Pin { PN_INPUT, PN_PAN, PN_LEFT_OUT, PN_RIGHT_OUT, PN_VOLUME, PN_FADE_LAW, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum FadeLaw : int16_t { kEqualIntensity = 0, kEqualPower = 1, kSqrRoot = 2 };

    ug_pan() = default;
    ug_base* Create() override { return new ug_pan; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: fills the shared tables, chooses the table of the stored
    // fade law, then opens.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Graph build: the input with the position or the volume, both per voice.
    bool HasPolyphonicNonLinearInput() const override;

    // [audio] Also [gui] at engine start.
    void SelectFadeTable();
    // Left and right gains of a position (-0.5 left .. +0.5 right).
    void ComputeGains(float position);
    // The volume response: the "db Curve" up to 10 V, its formula above.
    float VolumeToGain(float v) const;
    float LeftGain() const { return leftGain_; }
    float RightGain() const { return rightGain_; }

    // [audio] Process functions.
    void ProcessLinearLaw(int offset, int count) noexcept;
    void ProcessTableLaw(int offset, int count) noexcept;
    void ProcessFixedGains(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

protected:
    // The clamped fade position of a pan or mix value: 0.5 - p in 0..1.
    static float FadePosition(float p);

    int16_t fadeLaw_ = kEqualPower;
    const float* currentTable_ = nullptr;
    ULookup* sinTable_ = nullptr;  // "Sin Equal Power Curve"
    ULookup* sqrtTable_ = nullptr; // "Equal Power Curve"
    ULookup* dbTable_ = nullptr;   // "db Curve"
    float leftGain_ = 0.0f;
    float rightGain_ = 0.0f;
    float* inputPtr_ = nullptr; // X-Mix: "Input A"
    float* panPtr_ = nullptr;   // X-Mix: "Mix"
    float* leftPtr_ = nullptr;  // X-Mix: "Signal Out"
    float* rightPtr_ = nullptr;
    float* volumePtr_ = nullptr;
};

inline constexpr ModulePin ug_pan::kPins[] = {
    {PN_INPUT, Bind<&ug_pan::inputPtr_>, u"Input", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT, u"Audio signal input"},
    {PN_PAN, Bind<&ug_pan::panPtr_>, u"Pan", kPinIn, DT_AUDIO, u"0", u"5,-5,5,-5", IO_NON_LINEAR,
     u"-5V = Left, +5V = Right"},
    {PN_LEFT_OUT, Bind<&ug_pan::leftPtr_>, u"Left Out", kPinOut, DT_AUDIO, u"5"},
    {PN_RIGHT_OUT, Bind<&ug_pan::rightPtr_>, u"Right Out", kPinOut, DT_AUDIO, u"5"},
    {PN_VOLUME, Bind<&ug_pan::volumePtr_>, u"Volume", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR,
     u"Controls the Volume of the input signal. 10 V = original volume, 0 V = silence"},
    {PN_FADE_LAW, Bind<&ug_pan::fadeLaw_>, u"Fade Law", kPinIn, DT_ENUM, u"1", kFadeLawList, IO_MINIMISED,
     kFadeLawHint},
};
WB_CHECK_PIN_TABLE(ug_pan::kPins, ug_pan::kPinCount);
inline constexpr ModuleDescriptor ug_pan::kType{"Pan", 437, 303, MTF_STRUCTURE_VIEW, kPins};

// "X-Mix": +5 V on "Mix" passes "Input A" alone, -5 V "Input B" alone. The
// Pan's left gain belongs to "Input B", its right gain to "Input A".
class ug_cross_fade : public ug_pan {
public:
    enum Pin { PN_INPUT_A, PN_INPUT_B, PN_MIX, PN_SIGNAL_OUT, PN_FADE_LAW, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_cross_fade() = default;
    ug_base* Create() override { return new ug_cross_fade; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override { return ug_pan::Open(); }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void ProcessLinearLaw(int offset, int count) noexcept;
    void ProcessTableLaw(int offset, int count) noexcept;
    void ProcessFixedGains(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    float* inputBPtr_ = nullptr;
};

inline constexpr ModulePin ug_cross_fade::kPins[] = {
    {PN_INPUT_A, Bind<&ug_cross_fade::inputPtr_>, u"Input A", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_INPUT_B, Bind<&ug_cross_fade::inputBPtr_>, u"Input B", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_MIX, Bind<&ug_cross_fade::panPtr_>, u"Mix", kPinIn, DT_AUDIO, u"0", u"5,-5,5,-5", IO_NON_LINEAR,
     u"Varies the mix from +5V - Input A, to -5V - Input B"},
    {PN_SIGNAL_OUT, Bind<&ug_cross_fade::leftPtr_>, u"Signal Out", kPinOut, DT_AUDIO, u"5"},
    {PN_FADE_LAW, Bind<&ug_cross_fade::fadeLaw_>, u"Fade Law", kPinIn, DT_ENUM, u"1", kFadeLawList, IO_MINIMISED,
     kFadeLawHint},
};
WB_CHECK_PIN_TABLE(ug_cross_fade::kPins, ug_cross_fade::kPinCount);
inline constexpr ModuleDescriptor ug_cross_fade::kType{"X-Mix", 442, 303, MTF_STRUCTURE_VIEW, kPins};
