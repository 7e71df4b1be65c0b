#!/usr/bin/env bash
# IMA ADPCM WAVE blocks against the raw stream at the same level: makes
# speech with espeak-ng (two voices, two texts), resamples it with sox to 8,
# 16, 22.05 and 48 kHz, and runs block_quality on it. The audio is made in
# a scratch folder and removed afterwards.
#
#   bench/block_quality.sh [BUILD_DIR] [block_quality options...]
#
# Defaults: build/release, level 9. Needs espeak-ng and sox; the build must
# have the benchmarks (ADPCM_BENCH).
set -euo pipefail

build=${1:-build/release}
shift $(( $# > 1 ? 1 : $# ))
program=$build/bench/block_quality
[ -x "$program" ] || { echo "block_quality.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/block_quality.XXXXXX")
trap 'rm -rf "$work"' EXIT

espeak-ng -w "$work/a.wav" "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers."
espeak-ng -v en-us -p 70 -w "$work/b.wav" "Four score and seven years ago our fathers brought forth on this continent a new nation, conceived in liberty, and dedicated to the proposition that all men are created equal."

args=()
for rate in 8000 16000 22050 48000; do
    for voice in a b; do
        sox "$work/$voice.wav" -r "$rate" -b 16 "$work/${voice}_$rate.wav"
        args+=("$((rate / 1000))k=$work/${voice}_$rate.wav")
    done
done
"$program" "$@" "${args[@]}"
