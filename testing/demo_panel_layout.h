// Where the demo synth's panel puts its controls: the panel size and each
// control module's panel rectangle (left, top, right, bottom; an empty
// rectangle takes the size the control asks for). The demo project writes
// them; the panel tests find the controls by them.
#pragma once

namespace demo_panel {

struct Place {
    const char* title;
    int left, top, right, bottom;
};

constexpr int kWidth = 480;
constexpr int kHeight = 272;

// Group boxes, behind the controls.
constexpr Place kOscillatorBox{"Oscillator", 8, 6, 104, 196};
constexpr Place kFilterBox{"Filter", 112, 6, 248, 196};
constexpr Place kEnvelopeBox{"Envelope", 256, 6, 392, 196};
constexpr Place kOutputBox{"Output", 400, 6, 472, 196};
constexpr Place kProgramBox{"Program", 8, 204, 236, 266};
constexpr Place kNotesBox{"Notes", 244, 204, 472, 266};

// Controls. The knobs and sliders: a title above the image, a readout below.
constexpr Place kWaveform{"Waveform", 18, 34, 94, 34};
constexpr Place kCutoff{"Cutoff", 122, 34, 122, 34};
constexpr Place kResonance{"Resonance", 184, 34, 184, 34};
constexpr Place kAttack{"Attack", 268, 34, 268, 34};
constexpr Place kRelease{"Release", 328, 34, 328, 34};
constexpr Place kLevel{"Level", 418, 34, 418, 34};
constexpr Place kProgramList{"Program List", 18, 228, 226, 252};
constexpr Place kNotes{"Notes", 254, 220, 462, 244};

// The knobs and sliders in the order of the host's parameters.
constexpr Place kDragged[] = {kCutoff, kResonance, kAttack, kRelease};

} // namespace demo_panel
