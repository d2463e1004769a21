/* Renders a held chord through FluidSynth's library, as
 * bench/soundfont_voice_bench.cpp plays it on our SoundFont player: a
 * program change on MIDI channel 1, then the N keys from 60 - N / 2 up at
 * velocity 100, held for the given seconds, in blocks of 64 samples at
 * 48 kHz, reverb and chorus off. Before the chord the same synth renders as
 * long with no keys; that CPU time is subtracted.
 *
 * usage: chord BANK.sf2 PROGRAM NOTES [SECONDS]
 * Prints one line of key=value figures: cpu_s, idle_cpu_s, net_cpu_s,
 * ns_per_note_sample, voice_samples (the active voices summed over the
 * blocks), ns_per_voice_sample. CPU time of the rendering thread. */
#include <fluidsynth.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kBlock = 64 };
static const double kRate = 48000.0;

static double thread_cpu_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Renders `blocks` blocks; adds the active voices of each block to *voices. */
static double render(fluid_synth_t* synth, long blocks, double* voices) {
    static float left[kBlock], right[kBlock];
    double active = 0.0;
    const double start = thread_cpu_seconds();
    for (long b = 0; b < blocks; ++b) {
        fluid_synth_write_float(synth, kBlock, left, 0, 1, right, 0, 1);
        active += fluid_synth_get_active_voice_count(synth);
    }
    const double cpu = thread_cpu_seconds() - start;
    if (voices)
        *voices += active;
    return cpu;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: chord BANK.sf2 PROGRAM NOTES [SECONDS]\n");
        return 2;
    }
    const int program = atoi(argv[2]);
    const int notes = atoi(argv[3]);
    const double seconds = argc > 4 ? atof(argv[4]) : 20.0;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.polyphony", 1024);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, argv[1], 1) == FLUID_FAILED) {
        fprintf(stderr, "chord: cannot load %s\n", argv[1]);
        return 1;
    }
    fluid_synth_program_change(synth, 0, program);
    const long blocks = (long)(seconds * kRate / kBlock);
    const double idle = render(synth, blocks, NULL);
    const int first = 60 - notes / 2;
    for (int k = 0; k < notes; ++k)
        fluid_synth_noteon(synth, 0, first + k, 100);
    double voiceBlocks = 0.0;
    const double cpu = render(synth, blocks, &voiceBlocks);
    const double net = cpu - idle;
    const double samples = seconds * kRate;
    const double voiceSamples = voiceBlocks * kBlock;
    printf("cpu_s=%.6f idle_cpu_s=%.6f net_cpu_s=%.6f ns_per_note_sample=%.4f voice_samples=%.0f "
           "voices_per_note=%.3f ns_per_voice_sample=%.4f\n",
           cpu, idle, net, notes > 0 ? net * 1e9 / (notes * samples) : 0.0, voiceSamples,
           notes > 0 ? voiceSamples / (notes * samples) : 0.0, voiceSamples > 0 ? net * 1e9 / voiceSamples : 0.0);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
