// The pin lists of Drum Trigger, MIDI Filter, KeyBoard, Controllers and
// Trigger to MIDI.
#include <gtest/gtest.h>

#include <memory>

#include "engine/dsp_helpers.h"
#include "modules/midi/ug_cv_midi.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_filter.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "tests/modules_midi/pin_table.h"

namespace {

constexpr int A = DT_AUDIO, E = DT_ENUM, M = DT_MIDI;
// Entries after All=-1 count up from 0, so a stored value is one less than its label: 0 selects
// "1" and 15 selects "16". The default "-1" therefore means All, while "0" means channel 1.
const std::u16string kChannels = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

std::vector<ListedPin> DrumPins() {
    std::vector<ListedPin> pins{{u"MIDI In", 0, M, u"", u"", 0},
                                {u"Channel", 0, E, u"-1", kChannels, IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE},
                                {u"Open HH Decay", 0, A, u"5", u"", IO_NON_LINEAR},
                                {u"Pedal HH Decay", 0, A, u"3.5", u"", IO_NON_LINEAR},
                                {u"Close HH Decay", 0, A, u"2.5", u"", IO_NON_LINEAR}};
    // Each trigger is followed at once by its own "Vel" output. All of these share one name, so
    // only position tells which trigger a velocity belongs to.
    auto pair = [&pins](const char16_t* trig) {
        pins.push_back({trig, 1, A, u"0", u"", 0});
        pins.push_back({u"Vel", 1, A, u"0", u"", 0});
    };
    for (const char16_t* t : {u"Kick Trig", u"Snare Trig", u"Hi Hat Trig"})
        pair(t);
    // The one decay output sits between the Hi Hat pair and the Cow Bell pair, which is why the
    // pairs are added in two loops.
    pins.push_back({u"Hi Hat Decay", 1, A, u"0", u"", 0});
    for (const char16_t* t : {u"Cow Bell Trig", u"Tom1 Trig", u"Tom2 Trig", u"Tom3 Trig", u"Clap Trig", u"Crash Trig",
                              u"Tamb Trig", u"Ride Trig", u"User1 Trig", u"User2 Trig"})
        pair(t);
    // The four note inputs come after the User2 pair and before the User3 and User4 pairs.
    // Grouping them by user would shift the indices that saved projects rely on.
    pins.push_back({u"User1 Note #", 0, E, u"62", u"range 0,127", IO_MINIMISED});
    pins.push_back({u"User2 Note #", 0, E, u"64", u"range 0,127", IO_MINIMISED});
    pins.push_back({u"User3 Note #", 0, E, u"70", u"range 0,127", IO_MINIMISED});
    pins.push_back({u"User4 Note #", 0, E, u"37", u"range 0,127", IO_MINIMISED});
    pair(u"User3 Trig");
    pair(u"User4 Trig");
    return pins;
}

// Builds each module on its own, without a container, and compares its whole pin list with a
// literal table. The vector comparison covers length, order and every field, so an inserted, moved
// or renamed pin fails.
TEST(MidiModulePins, ListsAreStable) {
    struct Case {
        const char* type;
        std::unique_ptr<ug_base> module;
        std::vector<ListedPin> pins;
    };
    // Filled by push_back because a Case owns its module through a unique_ptr and can only be
    // moved; a braced list of cases would have to copy them.
    std::vector<Case> cases;
    cases.push_back({"Drum Trigger", std::make_unique<ug_drum_trigger>(), DrumPins()});
    // The defaults span each full range. The channels here are plain numbers from 1 to 16, not the
    // zero-based list values of the other modules.
    cases.push_back({"MIDI Filter",
                     std::make_unique<ug_midi_filter>(),
                     {{u"MIDI In", 0, M, u"", u"", 0},
                      {u"MIDI Out", 1, M, u"", u"", 0},
                      {u"Channel Lo", 0, E, u"1", u"range 1,16", IO_NON_LINEAR},
                      {u"Channel Hi", 0, E, u"16", u"range 1,16", IO_NON_LINEAR},
                      {u"Note Lo", 0, E, u"0", u"range 0,127", IO_NON_LINEAR},
                      {u"Note Hi", 0, E, u"127", u"range 0,127", IO_NON_LINEAR},
                      {u"Velocity Lo", 0, E, u"0", u"range 0,127", IO_NON_LINEAR},
                      {u"Velocity Hi", 0, E, u"127", u"range 0,127", IO_NON_LINEAR}}});
    cases.push_back(
        {"KeyBoard",
         std::make_unique<ug_midi_keyboard>(),
         {{u"Channel", 0, E, u"0", u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE},
          {u"MIDI Out", 1, M, u"", u"", 0}}});
    // The default text is compared literally, so the "0" on this MIDI input is distinct from the
    // empty default of the other MIDI inputs.
    std::vector<ListedPin> controllers{{u"MIDI In", 0, M, u"0", u"", 0},
                                       {u"Channel", 0, E, u"-1", kChannels, IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE}};
    // Four inputs share the name "Type" and differ only in their default, 1 to 4.
    for (const char16_t* d : {u"1", u"2", u"3", u"4"})
        controllers.push_back({u"Type", 0, E, d, kControllerNameText, IO_NON_LINEAR});
    controllers.push_back({u"Aftertouch", 1, A, u"", u"", 0});
    controllers.push_back({u"Bender", 1, A, u"", u"", 0});
    for (int i = 0; i < 4; ++i)
        controllers.push_back({u"Controller", 1, A, u"", u"", 0});
    cases.push_back({"Controllers", std::make_unique<ug_midi_controllers>(), controllers});
    // The trailing space in the "Freq Scale" metadata is part of the compared text.
    cases.push_back({"Trigger to MIDI",
                     std::make_unique<ug_cv_midi>(),
                     {{u"Gate", 0, A, u"0", u"", IO_NON_LINEAR},
                      {u"Pitch", 0, A, u"5", u"", IO_NON_LINEAR},
                      {u"Velocity", 0, A, u"5", u"", IO_NON_LINEAR},
                      {u"Channel", 0, E, u"0", kChannels, IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE},
                      {u"MIDI Out", 1, M, u"", u"", 0},
                      {u"Freq Scale", 0, E, u"0", u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED}}});
    for (Case& c : cases)
        EXPECT_EQ(ListedPins(*c.module), c.pins) << c.type;
    // 5 inputs, 3 pairs, 1 decay, 10 pairs, 4 note numbers and 2 pairs: 5 + 6 + 1 + 20 + 4 + 4 =
    // 40.
    EXPECT_EQ(DrumPins().size(), 40u);
}

} // namespace
