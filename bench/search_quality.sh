#!/usr/bin/env bash
# The search encoder's quality and speed table: makes speech with espeak-ng
# (six voices, three texts), resamples it with sox to 8, 16, 22.05 and
# 48 kHz, and runs search_quality on it (plus its generated chords, plucked
# tones and noise). The audio is made in a scratch folder and removed
# afterwards; sox runs without dither (-D), so every run codes the same
# samples.
#
#   bench/search_quality.sh [BUILD_DIR] [REPETITIONS] [--each-voice] [search_quality options...]
#
# One table over every voice, or with --each-voice one table per voice, so
# that the spread of the gains between voices shows. Defaults: build/release,
# 5 repetitions. Needs espeak-ng and sox; the build must have the benchmarks
# (ADPCM_BENCH). With COMPARE_WITH=OTHER_BUILD the other build's
# search_quality runs next on the same files with the same options: two
# tables side by side from one run.
set -euo pipefail

build=${1:-build/release}
repetitions=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
each_voice=0
options=()
for arg in "$@"; do
    if [ "$arg" = --each-voice ]; then each_voice=1; else options+=("$arg"); fi
done
program=$build/bench/search_quality
[ -x "$program" ] || { echo "search_quality.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/search_quality.XXXXXX")
trap 'rm -rf "$work"' EXIT

texts=(
    "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers."
    "Four score and seven years ago our fathers brought forth on this continent a new nation, conceived in liberty, and dedicated to the proposition that all men are created equal."
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of foolishness. Call me Ishmael. Some years ago, never mind how long precisely, I went to sea."
)
# Name, espeak-ng options, text: men's and women's voices, high and low.
voices=(
    "a||0"
    "b|-v en-us -p 70|1"
    "c|-v en-us+f3|2"
    "d|-v en-gb-scotland -p 30|0"
    "e|-v en-029+m3|1"
    "f|-v en-gb-x-rp+f4 -p 60|2"
)

names=()
for voice in "${voices[@]}"; do
    IFS='|' read -r name espeak_options text <<<"$voice"
    # shellcheck disable=SC2086 # the options are words
    espeak-ng $espeak_options -w "$work/$name.wav" "${texts[$text]}"
    for rate in 8000 16000 22050 48000; do
        sox -D "$work/$name.wav" -r "$rate" -b 16 "$work/${name}_$rate.wav"
    done
    names+=("$name")
done

# The program's arguments for the voices given: LABEL=FILE for each rate.
speech_args() {
    local rate name
    for rate in 8000 16000 22050 48000; do
        for name in "$@"; do
            printf '%s\n' "$((rate / 1000))k=$work/${name}_$rate.wav"
        done
    done
}

# This build's table and, with COMPARE_WITH, the other build's after it.
run_tables() {
    "$program" --repetitions="$repetitions" "${options[@]}" "$@"
    if [ -n "${COMPARE_WITH:-}" ]; then
        echo "--- $COMPARE_WITH"
        "$COMPARE_WITH/bench/search_quality" --repetitions="$repetitions" "${options[@]}" "$@"
    fi
}

if [ "$each_voice" = 1 ]; then
    for voice in "${voices[@]}"; do
        IFS='|' read -r name espeak_options text <<<"$voice"
        echo "voice $name: espeak-ng ${espeak_options:-(default voice)}, text $((text + 1))"
        mapfile -t args < <(speech_args "$name")
        run_tables "${args[@]}"
        echo
    done
else
    mapfile -t args < <(speech_args "${names[@]}")
    run_tables "${args[@]}"
fi
