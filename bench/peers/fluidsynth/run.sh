#!/usr/bin/env bash
# Our SoundFont player against FluidSynth on the same held chords: each case
# (bank, program, keys) rendered by bench/soundfont_voice_bench.cpp and by
# chord.c (FluidSynth's library, reverb and chorus off), one after the
# other on one pinned core, for several rounds; prints the median (min-max)
# ns per note-sample and per voice-sample of each, and FluidSynth's time
# over ours (above 1: ours is faster).
#
# usage: bench/peers/fluidsynth/run.sh [ROUNDS]     (default 5)
# env:   CPU=N (the core; default the last one allowed), BUILD=build/release
#        (a Release build configured with -DWB_BENCH=ON; built here when the
#        benchmark is missing), CASES="TimGM6mb:0:8 ..." (bank:program:keys),
#        WORK=/tmp/fluidsynth-peer
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
ROUNDS=${1:-5}
BUILD=${BUILD:-$ROOT/build/release}
WORK=${WORK:-/tmp/fluidsynth-peer}
CPU=${CPU:-$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')}
CASES=${CASES:-"TimGM6mb:0:8 TimGM6mb:0:32 TimGM6mb:0:64 TimGM6mb:48:8 TimGM6mb:48:32 TimGM6mb:48:64
  FluidR3_GM:0:8 FluidR3_GM:0:32 FluidR3_GM:0:64 FluidR3_GM:48:8 FluidR3_GM:48:32 FluidR3_GM:48:64
  TimGM6mb:16:32 FluidR3_GM:16:32"}

"$ROOT/scripts/install-deps" >/dev/null
mkdir -p "$WORK"
gcc -O2 -o "$WORK/chord" "$HERE/chord.c" $(pkg-config --cflags --libs fluidsynth)
OURS=$BUILD/bench/wb_bench_soundfont_voice
if [ ! -x "$OURS" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "${WB_JOBS:-3}" --target wb_bench_soundfont_voice
fi
echo "# $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), core $CPU, $ROUNDS rounds," \
     "FluidSynth $(pkg-config --modversion fluidsynth)"

results=$WORK/results.tsv
: > "$results"
for ((r = 1; r <= ROUNDS; r++)); do
  for c in $CASES; do
    IFS=: read -r bank program keys <<< "$c"
    taskset -c "$CPU" "$OURS" --benchmark_filter="^SoundFontChord/$bank/program:$program/notes:$keys/" \
      --benchmark_format=json 2>/dev/null > "$WORK/ours.json"
    python3 - "$WORK/ours.json" "$bank" "$program" "$keys" >> "$results" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print("\t".join(["ours", *sys.argv[2:5], str(b["ns_per_note_sample"]), str(b.get("ns_per_voice_sample", 0)),
                 str(b["sounding"])]))
PY
    line=$(taskset -c "$CPU" "$WORK/chord" "/usr/share/sounds/sf2/$bank.sf2" "$program" "$keys")
    note=$(sed 's/.*ns_per_note_sample=\([^ ]*\).*/\1/' <<< "$line")
    voice=$(sed 's/.*ns_per_voice_sample=\([^ ]*\).*/\1/' <<< "$line")
    per=$(sed 's/.*voices_per_note=\([^ ]*\).*/\1/' <<< "$line")
    printf "fluidsynth\t%s\t%s\t%s\t%s\t%s\t%s\n" "$bank" "$program" "$keys" "$note" "$voice" "$per" >> "$results"
  done
done

python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    engine, bank, program, keys, note, voice, share = line.split("\t")
    rows.setdefault((bank, int(program), int(keys)), {}).setdefault(engine, []).append(
        (float(note), float(voice), float(share)))
def fig(values):
    return f"{statistics.median(values):6.2f} ({min(values):.2f}-{max(values):.2f})"
print("bank        prog keys | ns/note-sample: ours            fluidsynth        ratio | "
      "ns/voice-sample: ours          fluidsynth        ratio | voices/key ours fluid")
for (bank, program, keys), e in sorted(rows.items()):
    o, f = e["ours"], e["fluidsynth"]
    on, ov = [x[0] for x in o], [x[1] for x in o]
    fn, fv = [x[0] for x in f], [x[1] for x in f]
    print(f"{bank:11s} {program:4d} {keys:4d} | {fig(on)} {fig(fn)} {statistics.median(fn) / statistics.median(on):5.2f} | "
          f"{fig(ov)} {fig(fv)} {statistics.median(fv) / statistics.median(ov):5.2f} | "
          f"{statistics.median(x[2] for x in o):.2f} {statistics.median(x[2] for x in f):.2f}")
PY
