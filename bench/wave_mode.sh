#!/usr/bin/env bash
# The WAVE mode's whole-process speeds, side by side with hyperfine: the
# raw stream at level 9 against WAVE level 9 on one thread (a 120-second
# 16 kHz speech-like input); WAVE level 9 on 1, 2 and every processor's
# thread (10 minutes of 48 kHz stereo); and --decode --wave against the raw
# decoder (10 minutes of 48 kHz mono). The files are made in a scratch
# folder and removed afterwards.
#
#   bench/wave_mode.sh [BUILD_DIR] [RUNS]
#
# Defaults: build/release, 3 runs. Needs hyperfine; the build must have the
# benchmarks (ADPCM_BENCH).
set -euo pipefail

build=${1:-build/release}
runs=${2:-3}
tool=$(cd "$build/tool" && pwd)/adpcm-roundtrip
make_speech=$(cd "$build/bench" && pwd)/make_speech_wave
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/wave_mode.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make_speech" long16.wav 120 16000 >/dev/null
hyperfine -N -w 1 -r "$runs" --export-json encode.json \
    "$tool --quality=9 long16.wav raw.ima raw.wav" \
    "$tool --wave --quality=9 --jobs=1 long16.wav one.wav one_out.wav"

"$make_speech" stereo48.wav 600 48000 2 >/dev/null
hyperfine -N -w 1 -r "$runs" --export-json jobs.json \
    "$tool --wave --quality=9 --jobs=1 stereo48.wav one.wav one_out.wav" \
    "$tool --wave --quality=9 --jobs=2 stereo48.wav two.wav two_out.wav" \
    "$tool --wave --quality=9 --jobs=$jobs stereo48.wav all.wav all_out.wav"
for n in two all; do
    cmp -s one.wav $n.wav || { echo "wave_mode.sh: --jobs=1 and the $n-thread file differ" >&2; exit 1; }
done

"$make_speech" long48.wav 600 48000 >/dev/null
"$tool" long48.wav l48.ima l48_out.wav >/dev/null
"$tool" --wave long48.wav l48.wav l48_wave_out.wav >/dev/null
hyperfine -N -w 2 -r $((runs * 4)) --export-json decode.json \
    "$tool --decode --rate=48000 l48.ima raw_decoded.wav" \
    "$tool --decode --wave l48.wav wave_decoded.wav"

mean() { grep -o '"mean": *[0-9.e-]*' "$1" | sed -n "${2}p" | sed 's/.*: *//'; }
awk -v raw="$(mean encode.json 1)" -v one16="$(mean encode.json 2)" \
    -v one="$(mean jobs.json 1)" -v two="$(mean jobs.json 2)" -v all="$(mean jobs.json 3)" \
    -v jobs="$jobs" -v rawd="$(mean decode.json 1)" -v waved="$(mean decode.json 2)" 'BEGIN {
    printf "WAVE level 9, one thread: %.2f x the raw stream level 9 speed\n", raw / one16
    printf "WAVE level 9, --jobs=2: %.2f x one thread (%.2f per thread)\n", one / two, one / two / 2
    printf "WAVE level 9, --jobs=%d: %.2f x one thread (%.2f per thread)\n", jobs, one / all, one / all / jobs
    printf "--decode --wave: %.2f x the raw decoder speed\n", rawd / waved
}'
