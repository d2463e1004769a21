// The pin lists of the routing, shaping and source modules: pin indices are
// stored in projects, so names, directions, types, defaults, lists and flags
// stay exactly as listed here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "modules/utility/ug_clipper.h"
#include "modules/utility/ug_comparator.h"
#include "modules/utility/ug_pan.h"
#include "modules/utility/ug_peak_det.h"
#include "modules/utility/ug_random.h"
#include "modules/utility/ug_sample_hold.h"
#include "modules/utility/ug_switch.h"
#include "modules/utility/ug_test_tone.h"
#include "modules/utility/ug_thrasher.h"
#include "modules/utility/ug_wave_shaper.h"
#include "tests/modules_midi/pin_table.h"

namespace {

// Short names for the datatype constants, which keep each pin row on one line. A row holds name,
// direction, datatype, default text, metadata and flags; the direction is 0 for an input such as
// "Input" and 1 for an output such as "Left Out".
constexpr int A = DT_AUDIO, E = DT_ENUM, B = DT_BOOL, D = DT_DOUBLE, T = DT_TEXT;
// Pan and X-Mix share this list, and it is compared as a whole text, so a changed space or letter
// fails both cases.
constexpr const char16_t* kFadeLaws = u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root";

// Builds a table of modules with their expected pins, then compares each module's own list with it
// by position. Two swapped pins therefore fail at both indices, even though the set of pins is the
// same.
TEST(UtilityPins, ListsAreStable) {
    // Holds a unique_ptr, so a Case can be moved but not copied. That is why the table grows by
    // push_back of temporaries: a braced list of cases for the vector would have to copy them.
    struct Case {
        // Serves only as the label in failure messages; it is not compared with anything the
        // module reports.
        const char* type;
        std::unique_ptr<ug_base> module;
        std::vector<ListedPin> pins;
    };
    std::vector<Case> cases;
    cases.push_back({"Pan",
                     std::make_unique<ug_pan>(),
                     {{u"Input", 0, A, u"0", u"", IO_LINEAR_INPUT},
                      {u"Pan", 0, A, u"0", u"5,-5,5,-5", IO_NON_LINEAR},
                      {u"Left Out", 1, A, u"5", u"", 0},
                      {u"Right Out", 1, A, u"5", u"", 0},
                      {u"Volume", 0, A, u"8", u"", IO_NON_LINEAR},
                      {u"Fade Law", 0, E, u"1", kFadeLaws, IO_MINIMISED}}});
    cases.push_back({"X-Mix",
                     std::make_unique<ug_cross_fade>(),
                     {{u"Input A", 0, A, u"0", u"", IO_LINEAR_INPUT},
                      {u"Input B", 0, A, u"0", u"", IO_LINEAR_INPUT},
                      {u"Mix", 0, A, u"0", u"5,-5,5,-5", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"5", u"", 0},
                      {u"Fade Law", 0, E, u"1", kFadeLaws, IO_MINIMISED}}});
    // "{AUTO}" is matched as literal text. The spare pin is the last row in both switches, after
    // the pins with a fixed role.
    cases.push_back({"Switch (1->Many)",
                     std::make_unique<ug_switch>(),
                     {{u"Choice", 0, E, u"0", u"{AUTO}", 0},
                      {u"Input", 0, A, u"0", u"", IO_LINEAR_INPUT},
                      {u"Spare Output", 1, A, u"", u"", IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO}}});
    // Output stays at index 1, ahead of the spare pin. Unlike the spare output above, the spare
    // input also carries IO_LINEAR_INPUT.
    cases.push_back(
        {"Switch (Many->1)",
         std::make_unique<ug_switch2>(),
         {{u"Choice", 0, E, u"0", u"{AUTO}", 0},
          {u"Output", 1, A, u"", u"", 0},
          {u"Spare Input", 0, A, u"", u"", IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_LINEAR_INPUT}}});
    // The default shape is one text: the compiler joins the two adjacent literals, so the last
    // point reads "(5.0,5.0)". Its eleven points run from -5 to 5 with equal x and y.
    cases.push_back(
        {"WaveShaper",
         std::make_unique<ug_wave_shaper>(),
         {{u"Signal In", 0, A, u"0", u"", IO_NON_LINEAR},
          {u"Signal Out", 1, A, u"", u"", 0},
          {u"Ignore Program Change", 0, B, u"0", u"", IO_PRIVATE | IO_MINIMISED},
          {u"shape", 1, T,
           u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,"
           u"5.0)",
           u"", IO_PRIVATE | IO_GUI_PIN | IO_PATCH_PARAMETER}}});
    // Same four pins as WaveShaper; only the default of "shape" differs, a formula in place of a
    // point list.
    cases.push_back({"WaveShaper2",
                     std::make_unique<ug_wave_shaper2>(),
                     {{u"Signal In", 0, A, u"0", u"", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"", u"", 0},
                      {u"Ignore Program Change", 0, B, u"0", u"", IO_PRIVATE | IO_MINIMISED},
                      {u"shape", 1, T, u"5 * sin(x/PI)", u"", IO_PRIVATE | IO_GUI_PIN | IO_PATCH_PARAMETER}}});
    // The defaults of the two limits are 5 and -2, and only Lo Limit has metadata, whose spaces
    // count in the comparison.
    cases.push_back({"Clipper",
                     std::make_unique<ug_clipper>(),
                     {{u"Signal In", 0, A, u"0", u"", IO_NON_LINEAR},
                      {u"Hi Limit", 0, A, u"5", u"", IO_NON_LINEAR},
                      {u"Lo Limit", 0, A, u"-2", u"-100, 0, 0, -10", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"", u"", 0}}});
    // The two output levels are doubles rather than audio pins, yet their defaults are still
    // listed as text.
    cases.push_back({"Comparator",
                     std::make_unique<ug_comparator>(),
                     {{u"Input A", 0, A, u"8", u"", IO_NON_LINEAR},
                      {u"Input B", 0, A, u"8", u"", IO_NON_LINEAR},
                      {u"Output", 1, A, u"0", u"", 0},
                      {u"Hi Out Val", 0, D, u"5", u"", IO_MINIMISED},
                      {u"Lo Out Val", 0, D, u"-5", u"", IO_MINIMISED}}});
    cases.push_back({"Sample and Hold",
                     std::make_unique<ug_sample_hold>(),
                     {{u"Audio", 0, A, u"8", u"", IO_LINEAR_INPUT},
                      {u"Hold", 0, A, u"8", u"", IO_NON_LINEAR},
                      {u"Output", 1, A, u"0", u"", 0}}});
    cases.push_back({"Peak Follower",
                     std::make_unique<ug_peak_det>(),
                     {{u"Signal in", 0, A, u"0", u"", IO_NON_LINEAR},
                      {u"Attack", 0, A, u"8", u"", IO_NON_LINEAR},
                      {u"Decay", 0, A, u"7", u"", IO_NON_LINEAR},
                      {u"Signal Out", 1, A, u"0", u"", 0}}});
    cases.push_back({"random",
                     std::make_unique<ug_random>(),
                     {{u"Trigger in", 0, B, u"1", u"", IO_NON_LINEAR}, {u"Output", 1, A, u"", u"", 0}}});
    cases.push_back({"1 KHz Tone", std::make_unique<ug_test_tone>(), {{u"Signal Out", 1, A, u"0", u"", 0}}});
    // Freq and Resonance are the only rows of direction 1 in this table that carry IO_NON_LINEAR.
    cases.push_back({"Thrasher",
                     std::make_unique<UThrasher>(),
                     {{u"Signal in", 0, A, u"0", u"", IO_NON_LINEAR},
                      {u"Freq", 1, A, u"", u"", IO_NON_LINEAR},
                      {u"Resonance", 1, A, u"", u"", IO_NON_LINEAR},
                      {u"Number of test points", 0, D, u"20", u"", IO_MINIMISED}}});

    for (Case& c : cases) {
        const std::vector<ListedPin> pins = ListedPins(*c.module);
        // An ASSERT, because the loop below indexes both lists up to pins.size(). A wrong count
        // ends the whole test, so the cases after it are not checked in that run.
        ASSERT_EQ(pins.size(), c.pins.size()) << c.type;
        for (size_t i = 0; i < pins.size(); ++i) {
            const ListedPin& got = pins[i];
            const ListedPin& want = c.pins[i];
            // For example "Pan pin 1" for the pin at index 1 of Pan.
            const std::string label = std::string(c.type) + " pin " + std::to_string(i);
            // Compared inside EXPECT_TRUE, so a failure prints the label but not the two texts;
            // the same holds for the default text and the metadata below.
            EXPECT_TRUE(got.name == want.name) << label;
            EXPECT_EQ(got.direction, want.direction) << label;
            EXPECT_EQ(got.datatype, want.datatype) << label;
            EXPECT_TRUE(got.defaultText == want.defaultText) << label;
            EXPECT_TRUE(got.metadata == want.metadata) << label;
            EXPECT_EQ(got.flags, want.flags) << label;
        }
        // Each class makes new instances of itself (voice clones).
        std::unique_ptr<ug_base> made(c.module->Create());
        // typeid on a reference to a polymorphic class gives the type of the object itself. A
        // class that merely inherits Create() from another module would return that module's type
        // and fail here.
        const ug_base& original = *c.module;
        const ug_base& copy = *made;
        EXPECT_EQ(typeid(copy), typeid(original)) << c.type;
    }
}

} // namespace
