// The demo synth through the real binary interface: what a player hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "tests/e2e/demo_plugin.h"

namespace {

// Where two renders first part, for the failure message.
std::string FirstDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    for (size_t c = 0; c < a.size() && c < b.size(); ++c) {
        for (size_t i = 0; i < a[c].size() && i < b[c].size(); ++i) {
            if (a[c][i] != b[c][i])
                return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " + std::to_string(a[c][i]) +
                       " vs " + std::to_string(b[c][i]);
        }
    }
    return "same samples, different shapes";
}

const std::vector<float>& Left(const std::vector<std::vector<float>>& channels) { return channels.at(0); }

class DemoSynth : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(synth.Loaded()) << synth.Error(); }
    DemoInstance synth;
};

TEST_F(DemoSynth, ReportsItselfAsAStereoSynthWithItsPanelAndPrograms) {
    AEffect* e = synth.Effect();
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_NE(e->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(e->numPrograms, 4);
    // The plug-in's own order (the README's): program parameters first, then
    // writable before read-only, then by name.
    const char* const order[] = {"Attack", "Cutoff", "Release", "Resonance", "Waveform"};
    EXPECT_EQ(e->numParams, 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(synth.ParameterIndex(order[index]), index) << order[index];
    EXPECT_EQ(synth.ProgramName(0), "Bright Saw");
    EXPECT_EQ(synth.ProgramName(3), "Dark Bass");
}

TEST_F(DemoSynth, SilenceBeforeTheFirstNoteIsExactZeros) {
    const auto out = synth.Render(Score().Seconds(0.8).Note(60, 100, 0.5, 0.2));
    for (const auto& channel : out) {
        for (int64_t i = 0; i < Frame(0.5); ++i)
            ASSERT_EQ(channel[static_cast<size_t>(i)], 0.0f) << "frame " << i;
        EXPECT_GT(Rms(channel, Frame(0.55), Frame(0.1)), 1e-3);
    }
    EXPECT_EQ(out[0], out[1]);
}

TEST_F(DemoSynth, AHeldNotePlaysItsPitch) {
    for (int key : {45, 57, 69, 76}) {
        SCOPED_TRACE(key);
        const auto out = synth.Render(Score().Seconds(1.0).Note(key, 100, 0.0, 0.8));
        const double expected = KeyFrequency(key);
        const double measured = MeasuredPitch(Left(out), Frame(0.35), Frame(0.4), expected);
        EXPECT_NEAR(measured / expected, 1.0, 0.005) << measured << " Hz";
    }
}

TEST_F(DemoSynth, TheNinthHeldNoteStealsTheOldestVoice) {
    // The oldest note, 36, has no harmonic in common with the others (all at
    // 261 Hz or above), so its fundamental shows whether it still sounds.
    Score score;
    score.Seconds(1.6).Note(36, 100, 0.0, 1.5);
    const int others[] = {60, 62, 64, 65, 67, 69, 71};
    for (int i = 0; i < 7; ++i)
        score.Note(others[i], 100, 0.02 * (i + 1), 1.5);
    score.Note(72, 100, 0.6, 0.9);
    const auto out = synth.Render(score);
    const auto& x = Left(out);
    const double before = ToneLevel(x, Frame(0.3), Frame(0.25), KeyFrequency(36));
    const double after = ToneLevel(x, Frame(0.9), Frame(0.4), KeyFrequency(36));
    EXPECT_GT(before, 0.01);
    EXPECT_LT(after, before * 0.01) << "the oldest note still sounds";
    // The eight others sound.
    EXPECT_GT(ToneLevel(x, Frame(0.9), Frame(0.4), KeyFrequency(60)), 0.01);
    EXPECT_GT(ToneLevel(x, Frame(0.9), Frame(0.4), KeyFrequency(72)), 0.01);
}

TEST_F(DemoSynth, TheHoldPedalHoldsReleasedNotesUntilItIsLifted) {
    auto play = [&](bool pedal) {
        DemoInstance fresh;
        Score score;
        score.Seconds(1.8).Note(57, 100, 0.0, 0.3);
        if (pedal)
            score.Controller(64, 127, 0.1).Controller(64, 0, 1.2);
        return Left(fresh.Render(score));
    };
    const auto held = play(true);
    const auto free = play(false);
    const double playing = Rms(held, Frame(0.15), Frame(0.1));
    ASSERT_GT(playing, 1e-3);
    EXPECT_GT(Rms(held, Frame(0.8), Frame(0.3)), 0.3 * playing) << "released while the pedal is down";
    EXPECT_LT(Rms(free, Frame(0.8), Frame(0.3)), 1e-3 * playing) << "no pedal, the note ends";
    EXPECT_LT(Rms(held, Frame(1.6), Frame(0.2)), 1e-3 * playing) << "lifting the pedal releases it";
}

TEST_F(DemoSynth, HostAutomationOfCutoffLowersTheHighFrequencies) {
    const int cutoff = synth.ParameterIndex("Cutoff");
    ASSERT_GE(cutoff, 0);
    const Score score = Score().Seconds(1.6).Note(45, 100, 0.0, 1.5).Automate(cutoff, 0.55f, 0.8);
    // From the thread that made the instance, and from the thread that
    // processes (as hosts automate during playback).
    for (bool audioThread : {false, true}) {
        SCOPED_TRACE(audioThread ? "audio thread" : "GUI thread");
        DemoInstance fresh;
        ASSERT_TRUE(fresh.Loaded());
        std::vector<std::vector<float>> out;
        if (audioThread)
            std::thread([&] { out = fresh.Render(score); }).join();
        else
            out = fresh.Render(score);
        const auto& x = Left(out);
        const double open = EnergyAbove(x, Frame(0.45), Frame(0.3), 1500.0);
        const double closed = EnergyAbove(x, Frame(1.15), Frame(0.3), 1500.0);
        EXPECT_LT(closed, open * 0.1) << open << " then " << closed;
        EXPECT_NEAR(fresh.GetParameter(cutoff), 0.55f, 1e-6);
    }
}

TEST_F(DemoSynth, AProgramChangeChangesTheSound) {
    const Score score = Score().Seconds(0.6).Note(48, 100, 0.0, 0.5);
    const auto first = Left(synth.Render(score));
    DemoInstance other;
    other.SetProgram(2);
    EXPECT_EQ(other.GetProgram(), 2);
    const auto second = Left(other.Render(score));
    double difference = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        difference += (first[i] - second[i]) * (first[i] - second[i]);
    difference = std::sqrt(difference / static_cast<double>(first.size()));
    EXPECT_GT(difference, 0.2 * Rms(first, 0, static_cast<int64_t>(first.size())));
    // And while playing, from the host, between blocks.
    synth.SetProgram(3);
    const auto third = Left(synth.Render(score));
    EXPECT_NE(third, first);
}

TEST(DemoSynthChunks, AChunkRestoresTheSameSoundInAFreshInstance) {
    // A bank chunk, which a host restores before choosing the program again,
    // and the chunk of one program, which goes into the current program.
    for (bool oneProgram : {false, true}) {
        SCOPED_TRACE(oneProgram ? "one program" : "bank");
        DemoInstance synth;
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        const int cutoff = synth.ParameterIndex("Cutoff");
        const int resonance = synth.ParameterIndex("Resonance");
        ASSERT_GE(cutoff, 0);
        ASSERT_GE(resonance, 0);
        synth.SetProgram(1);
        synth.SetParameter(cutoff, 0.8f);
        synth.SetParameter(resonance, 0.65f);
        const std::vector<uint8_t> chunk = synth.GetChunk(oneProgram);
        ASSERT_FALSE(chunk.empty());

        DemoInstance fresh;
        ASSERT_TRUE(fresh.Loaded());
        if (oneProgram) {
            fresh.SetProgram(1);
            fresh.SetChunk(chunk, true);
        } else {
            fresh.SetChunk(chunk);
            fresh.SetProgram(1);
        }
        EXPECT_FLOAT_EQ(fresh.GetParameter(cutoff), 0.8f);
        EXPECT_FLOAT_EQ(fresh.GetParameter(resonance), 0.65f);

        const Score score = Score().Seconds(1.2).Note(57, 100, 0.0, 0.7).Note(64, 90, 0.2, 0.6);
        const auto original = synth.Render(score);
        const auto restored = fresh.Render(score);
        EXPECT_TRUE(original == restored) << FirstDifference(original, restored);
        EXPECT_GT(Rms(original[0], 0, Frame(0.5)), 1e-3);
    }
}

TEST(DemoSynthBlocks, TheSameRenderWithBlocksOf64_441And512IsTheSameAudio) {
    // The engine's sub-block follows the host's block size (128 samples for
    // blocks of 512, 64 for 64, 63 for 441). Three steps work per sub-block or
    // per process call, so the first milliseconds after a note-on depend on
    // where the sub-blocks fall:
    // - A voice that wakes for a note joins the engine at the start of the
    //   sub-block that holds its note-on (and was suspended at a sub-block
    //   end), so its oscillator feeds the filter a piece of its old waveform
    //   before the gate rises. The amplifier is still shut, but the ladder,
    //   nearly closed until its envelope opens it, keeps that input for a few
    //   hundred samples.
    // - The oscillator's 20-sample table cross-fade takes its weight afresh as
    //   countdown / 20 in every process call and steps it by 1/21 per sample,
    //   so a fade that a sub-block boundary splits follows another curve.
    // - At engine start "Smooth Peaks" arrives after "Waveform" and puts the
    //   richest table back while the first fade runs; the table for the pitch
    //   is chosen only at the end of the call in which that fade ends, the end
    //   of the first sub-block, so the first note starts on the richest table
    //   for as long as that sub-block lasts.
    // Outside the first 20 ms after each note-on the renders are the same bit
    // for bit; inside, they differ by less than -50 dB of their peak (about
    // -56 dB measured).
    const double starts[] = {0.0, 0.1234, 0.5001};
    const Score score = Score()
                            .Seconds(1.5)
                            .Note(48, 100, starts[0], 1.0)
                            .Note(55, 90, starts[1], 0.8)
                            .Note(62, 80, starts[2], 0.6)
                            .Controller(64, 127, 0.7)
                            .Controller(64, 0, 1.1);
    auto afterOnset = [&](size_t frame) {
        for (double start : starts) {
            const auto first = static_cast<size_t>(Frame(start));
            if (frame >= first && frame < first + static_cast<size_t>(Frame(0.02)))
                return true;
        }
        return false;
    };
    std::vector<std::vector<float>> reference;
    double peak = 0.0;
    for (int block : {512, 64, 441}) {
        SCOPED_TRACE(block);
        DemoInstance synth(Demo().plugin, block);
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        const auto out = synth.Render(score);
        if (reference.empty()) {
            reference = out;
            for (float v : out[0])
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            ASSERT_GT(peak, 1e-2);
            continue;
        }
        ASSERT_EQ(out.size(), reference.size());
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t c = 0; c < out.size(); ++c) {
            ASSERT_EQ(out[c].size(), reference[c].size());
            for (size_t i = 0; i < out[c].size(); ++i) {
                if (!afterOnset(i)) {
                    ASSERT_EQ(out[c][i], reference[c][i]) << "channel " << c << " frame " << i;
                    continue;
                }
                const double d = std::fabs(out[c][i] - reference[c][i]);
                if (d > worst) {
                    worst = d;
                    worstAt = i;
                }
            }
        }
        EXPECT_LT(worst, 3.16e-3 * peak) << "largest difference at frame " << worstAt
                                         << "; first: " << FirstDifference(reference, out);
    }
}

// A phrase of three notes at three velocities after eleven notes that take
// every voice (eight held, three stolen onto the reserve), and after the
// same with notes that find no voice and wait (each moves the voice search
// on, and is let go before it sounds). Once the voices have fallen silent
// the phrase takes the same voices and plays the same bytes: the voices
// carry the same history, the mix adds them in the same order, and with
// white noise, which every voice draws from the engine's one generator in
// voice order, each note gets the same draws (both histories draw the same
// noise, so the phrase starts from the same noise state).
TEST(DemoSynthVoices, TheSameNotesAfterTheVoicesFellSilentPlayTheSameBytes) {
    struct Case {
        const char* name;
        const char* waveform;
    };
    for (const Case& c : {Case{"saw", "1"}, Case{"white-noise", "5"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string plugin = PackProject(std::string("voices-") + c.name, {"--waveform", c.waveform}, error);
        ASSERT_FALSE(plugin.empty()) << error;
        const auto play = [&](int waiting) {
            DemoInstance synth(plugin);
            EXPECT_TRUE(synth.Loaded()) << synth.Error();
            Score before;
            before.Seconds(2.5);
            for (int n = 0; n < 11; ++n)
                before.Note(48 + n, 100, n < 8 ? 0.1 + 0.01 * n : 0.25 + 0.0005 * (n - 8), n < 8 ? 0.5 : 0.35);
            for (int n = 0; n < waiting; ++n)
                before.Note(80 + n, 100, 0.252 + 0.0005 * n, 0.002);
            std::vector<std::vector<float>> out = synth.Render(before);
            const auto phrase = synth.Render(
                Score().Seconds(1.0).Note(48, 100, 0.05, 0.5).Note(55, 70, 0.05, 0.5).Note(64, 40, 0.05, 0.5));
            for (size_t channel = 0; channel < out.size(); ++channel)
                out[channel].insert(out[channel].end(), phrase[channel].begin(), phrase[channel].end());
            return out;
        };
        const auto reference = play(1);
        ASSERT_FALSE(reference.empty());
        EXPECT_GT(Rms(reference[0], Frame(2.6), Frame(0.3)), 1e-3);
        // Eight more waiting notes move the search past the last voice: the
        // phrase's first note would come after its others in voice order.
        const auto moved = play(9);
        EXPECT_TRUE(reference == moved) << FirstDifference(reference, moved);
    }
}

} // namespace
