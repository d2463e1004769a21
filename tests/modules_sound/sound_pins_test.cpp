// The pin lists of the sound modules: pin indices are stored in projects, so
// names, directions, types, defaults and flags stay exactly as listed here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "modules/sound/ug_control_plugs.h"
#include "modules/sound/ug_delay.h"
#include "modules/sound/ug_envelope.h"
#include "modules/sound/ug_feedback_delay.h"
#include "modules/sound/ug_filter_1pole.h"
#include "modules/sound/ug_filter_allpass.h"
#include "modules/sound/ug_filter_biquad.h"
#include "modules/sound/ug_filter_eq_parametric.h"
#include "modules/sound/ug_filter_sv.h"
#include "modules/sound/ug_oscillator2.h"
#include "modules/sound/ug_oscillator_pd.h"

namespace {

// One listed pin, copied by value so that it stays valid after the module's own descriptions are
// gone. A pin's index is not a field: it is the position in the vector, which is why the order of
// rows in the tables below matters as much as their content.
struct Pin {
    std::u16string name;
    int direction;
    int datatype;
    std::u16string defaultText;
    int flags;
};

// Asks the module to append its pin descriptions to a list, then flattens each into a Pin in the
// same order, so element i of the result is pin index i.
std::vector<Pin> Listed(ug_base& module) {
    PlugDescriptionList list;
    module.ListPins(list);
    std::vector<Pin> pins;
    for (InterfaceObject* d : list)
        pins.push_back({d->NameRef().Str(), d->GetDirection(), d->Datatype(), d->DefaultRef().Str(), d->Flags()});
    // Has to follow the loop, which still reads names and defaults through the pointers in the
    // list.
    DeletePlugDescriptionList(list);
    return pins;
}

// Short names keep each table row on one line. A row reads name, direction (0 for an input, 1 for
// an output), datatype, default text, flags.
constexpr int A = DT_AUDIO, E = DT_ENUM, B = DT_BOOL, F = DT_FLOAT;

TEST(SoundPins, ListsAreStable) {
    // The type text only labels failure messages; it is not compared with anything in the module.
    struct Case {
        const char* type;
        std::unique_ptr<ug_base> module;
        std::vector<Pin> pins;
    };
    // Filled by push_back of temporaries because a Case holds a unique_ptr and can only be moved;
    // a braced initialiser list would need to copy it.
    std::vector<Case> cases;
    // The output sits at index 3 with inputs on both sides, so grouping rows by direction would
    // change the indices being checked.
    cases.push_back({"Oscillator",
                     std::make_unique<ug_oscillator2>(),
                     {{u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Pulse Width", 0, A, u"5", IO_NON_LINEAR},
                      {u"Waveform", 0, E, u"1", IO_NON_LINEAR},
                      {u"Audio Out", 1, A, u"0", 0},
                      {u"Sync", 0, A, u"0", IO_NON_LINEAR},
                      {u"Phase Mod", 0, A, u"0", IO_NON_LINEAR},
                      {u"Freq Scale", 0, E, u"0", IO_MINIMISED},
                      {u"PM Depth", 0, A, u"5", IO_NON_LINEAR},
                      {u"Smooth Peaks (Gibbs Effect)", 0, B, u"1", IO_MINIMISED},
                      {u"Sync X-Fade (Anti Alias)", 0, B, u"1", IO_MINIMISED}}});
    cases.push_back({"Phase Dist Osc",
                     std::make_unique<ug_oscillator_pd>(),
                     {{u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Modulation Depth", 0, A, u"5", IO_NON_LINEAR},
                      {u"Audio Out", 1, A, u"0", 0},
                      {u"Wave1", 0, E, u"0", IO_NON_LINEAR},
                      {u"Wave2", 0, E, u"0", IO_NON_LINEAR},
                      {u"Freq Scale", 0, E, u"0", IO_MINIMISED}}});
    cases.push_back({"ADSR",
                     std::make_unique<ug_adsr>(),
                     {{u"Gate", 0, A, u"1", IO_NON_LINEAR},
                      {u"Attack", 0, A, u"0", IO_NON_LINEAR},
                      {u"Decay", 0, A, u"5", IO_NON_LINEAR},
                      {u"Sustain", 0, A, u"7", IO_NON_LINEAR},
                      {u"Release", 0, A, u"4", IO_NON_LINEAR},
                      {u"Overall Level", 0, A, u"10", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"0", 0}}});
    {
        // Built in code because the rates and levels alternate: "Rate n" is pin 1 + 2n and "Level
        // n" is pin 2 + 2n. For n = 7 that gives 15 and 16, so "Overall Level" is 17, "Signal Out"
        // 18, "Sus Seg" 19 and "End Seg" 20.
        std::vector<Pin> pins{{u"Gate", 0, A, u"1", IO_NON_LINEAR}};
        // Indexed by the digit in the pin name, as is the next array: "Rate 3" defaults to 3 and
        // "Level 3" to 2.
        const char16_t* rates[] = {u"2", u"5", u"6", u"3", u"6", u"6", u"6", u"6"};
        const char16_t* levels[] = {u"10", u"6", u"8", u"2", u"0", u"0", u"0", u"0"};
        for (int n = 0; n < 8; ++n) {
            // The parentheses choose the count-and-character constructor; braces would make a
            // string of two characters. Adding n to u'0' yields one digit only for n up to 9.
            const std::u16string digit(1, char16_t(u'0' + n));
            pins.push_back({u"Rate " + digit, 0, A, rates[n], IO_NON_LINEAR});
            pins.push_back({u"Level " + digit, 0, A, levels[n], IO_NON_LINEAR});
        }
        pins.push_back({u"Overall Level", 0, A, u"10", IO_NON_LINEAR});
        pins.push_back({u"Signal Out", 1, A, u"0", 0});
        pins.push_back({u"Sus Seg", 0, E, u"2", 0});
        pins.push_back({u"End Seg", 0, E, u"4", 0});
        cases.push_back({"8 Stage Env", std::make_unique<ug_8_stage>(), pins});
    }
    // Defaults are compared as text, so the empty default of the two signal pins is different from
    // u"0".
    cases.push_back({"Delay",
                     std::make_unique<ug_delay>(),
                     {{u"Signal In", 0, A, u"", IO_LINEAR_INPUT},
                      {u"Modulation", 0, A, u"5", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"", 0},
                      {u"Delay Time (secs)", 0, F, u"0.25", IO_MINIMISED},
                      {u"Interpolate Output", 0, B, u"0", IO_MINIMISED},
                      {u"Feedback", 0, A, u"0", IO_NON_LINEAR}}});
    // Differs from "Delay" in two defaults only: "Modulation" is 10 instead of 5, and the delay
    // time is 1.0 instead of 0.25.
    cases.push_back({"Delay2",
                     std::make_unique<ug_delay2>(),
                     {{u"Signal In", 0, A, u"", IO_LINEAR_INPUT},
                      {u"Modulation", 0, A, u"10", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"", 0},
                      {u"Delay Time (secs)", 0, F, u"1.0", IO_MINIMISED},
                      {u"Interpolate Output", 0, B, u"0", IO_MINIMISED},
                      {u"Feedback", 0, A, u"0", IO_NON_LINEAR}}});
    cases.push_back({"Feedback Delay",
                     std::make_unique<ug_feedback_delay>(),
                     {{u"Audio In", 0, A, u"0", IO_LINEAR_INPUT},
                      {u"Audio Out", 1, A, u"5", 0},
                      {u"Delay Time Out", 1, A, u"5", 0}}});
    // The unnamed enum input takes index 0, which leaves the two outputs at 1 and 2, the same
    // places as in "Feedback Delay".
    cases.push_back({"(feedback delay output half)",
                     std::make_unique<ug_feedback_delay_out>(),
                     {{u"", 0, E, u"0", 0}, {u"Audio Out", 1, A, u"5", 0}, {u"Delay Time Out", 1, A, u"5", 0}}});
    // Flags are compared as a whole mask, so one extra or missing bit fails the check.
    cases.push_back({"Control Plugs",
                     std::make_unique<ug_control_plugs>(),
                     {{u"", 1, A, u"", IO_AUTO_RENAME | IO_CONTAINER_IO | IO_PRIVATE}}});
    // Shared by the low pass and high pass cases, each of which gets its own copy. If one of them
    // ever differs, it needs a table of its own.
    const std::vector<Pin> onePole{{u"Signal", 0, A, u"0", IO_LINEAR_INPUT},
                                   {u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                                   {u"Output", 1, A, u"0", 0},
                                   {u"Freq Scale", 0, E, u"0", IO_NON_LINEAR | IO_MINIMISED}};
    cases.push_back({"1 Pole LP", std::make_unique<ug_filter_1pole>(), onePole});
    cases.push_back({"1 Pole HP", std::make_unique<ug_filter_1pole_hp>(), onePole});
    // The one-pole list with "Resonance" inserted at index 2, which moves "Output" to 3 and "Freq
    // Scale" to 4.
    cases.push_back({"All Pass",
                     std::make_unique<ug_filter_allpass>(),
                     {{u"Signal", 0, A, u"0", IO_LINEAR_INPUT},
                      {u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Resonance", 0, A, u"5", IO_NON_LINEAR},
                      {u"Output", 1, A, u"0", 0},
                      {u"Freq Scale", 0, E, u"0", IO_NON_LINEAR | IO_MINIMISED}}});
    // Private pins are listed too and take up an index: "Mode" and "Boost/Cut" put "Freq Scale" at
    // 6.
    cases.push_back({"Moog Filter",
                     std::make_unique<ug_filter_biquad>(),
                     {{u"Signal", 0, A, u"0", IO_LINEAR_INPUT},
                      {u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Resonance", 0, A, u"5", IO_NON_LINEAR},
                      {u"Output", 1, A, u"0", 0},
                      {u"Mode", 0, E, u"0", IO_PRIVATE},
                      {u"Boost/Cut", 0, A, u"0", IO_NON_LINEAR | IO_PRIVATE},
                      {u"Freq Scale", 0, E, u"0", IO_NON_LINEAR | IO_MINIMISED}}});
    // Same seven pins as "Moog Filter", except that "Mode" and "Boost/Cut" are not private here.
    cases.push_back({"Parametric EQ",
                     std::make_unique<ug_filter_eq_parametric>(),
                     {{u"Signal", 0, A, u"0", IO_LINEAR_INPUT},
                      {u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Resonance", 0, A, u"5", IO_NON_LINEAR},
                      {u"Output", 1, A, u"0", 0},
                      {u"Mode", 0, E, u"0", 0},
                      {u"Boost/Cut", 0, A, u"0", IO_NON_LINEAR},
                      {u"Freq Scale", 0, E, u"0", IO_NON_LINEAR | IO_MINIMISED}}});
    // Four outputs at 3 to 6 push "Freq Scale" to 7.
    cases.push_back({"SV Filter",
                     std::make_unique<ug_filter_sv>(),
                     {{u"Signal", 0, A, u"0", IO_LINEAR_INPUT},
                      {u"Pitch", 0, A, u"5", IO_NON_LINEAR},
                      {u"Resonance", 0, A, u"5", IO_NON_LINEAR},
                      {u"Low Pass", 1, A, u"0", 0},
                      {u"Hi Pass", 1, A, u"0", 0},
                      {u"Band Pass", 1, A, u"0", 0},
                      {u"Band Reject", 1, A, u"0", 0},
                      {u"Freq Scale", 0, E, u"0", IO_NON_LINEAR | IO_MINIMISED}}});

    for (Case& c : cases) {
        const std::vector<Pin> got = Listed(*c.module);
        // Stops the whole test on a count mismatch, since the loop below indexes both vectors with
        // i; later cases are then not checked. The comparisons inside the loop carry on after a
        // failure, so one run reports every differing field of a module.
        ASSERT_EQ(got.size(), c.pins.size()) << c.type;
        for (size_t i = 0; i < got.size(); ++i) {
            const Pin& g = got[i];
            const Pin& w = c.pins[i];
            EXPECT_TRUE(g.name == w.name) << c.type << " pin " << i;
            EXPECT_EQ(g.direction, w.direction) << c.type << " pin " << i;
            EXPECT_EQ(g.datatype, w.datatype) << c.type << " pin " << i;
            EXPECT_TRUE(g.defaultText == w.defaultText) << c.type << " pin " << i;
            EXPECT_EQ(g.flags, w.flags) << c.type << " pin " << i;
        }
    }
}

} // namespace
