#!/usr/bin/env bash
# The search encoder's quality and speed table: makes speech with espeak-ng
# (two voices, two texts), resamples it with sox to 8, 16, 22.05 and 48 kHz,
# and runs search_quality on it (plus its generated chords, plucked tones
# and noise). The audio is made in a scratch folder and removed afterwards;
# sox runs without dither (-D), so every run codes the same samples.
#
#   bench/search_quality.sh [BUILD_DIR] [REPETITIONS] [search_quality options...]
#
# Defaults: build/release, 5 repetitions. Needs espeak-ng and sox; the
# build must have the benchmarks (ADPCM_BENCH). With COMPARE_WITH=OTHER_BUILD
# the other build's search_quality runs next, on the same files, with the
# same options: two tables side by side from one run.
set -euo pipefail

build=${1:-build/release}
repetitions=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
program=$build/bench/search_quality
[ -x "$program" ] || { echo "search_quality.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/search_quality.XXXXXX")
trap 'rm -rf "$work"' EXIT

espeak-ng -w "$work/a.wav" "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers."
espeak-ng -v en-us -p 70 -w "$work/b.wav" "Four score and seven years ago our fathers brought forth on this continent a new nation, conceived in liberty, and dedicated to the proposition that all men are created equal."

args=()
for rate in 8000 16000 22050 48000; do
    for voice in a b; do
        sox -D "$work/$voice.wav" -r "$rate" -b 16 "$work/${voice}_$rate.wav"
        args+=("$((rate / 1000))k=$work/${voice}_$rate.wav")
    done
done
"$program" --repetitions="$repetitions" "$@" "${args[@]}"
if [ -n "${COMPARE_WITH:-}" ]; then
    echo "--- $COMPARE_WITH"
    "$COMPARE_WITH/bench/search_quality" --repetitions="$repetitions" "$@" "${args[@]}"
fi
