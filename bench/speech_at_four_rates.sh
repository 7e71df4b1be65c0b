#!/usr/bin/env bash
# Makes the benchmarks' speech: espeak-ng, six voices (men's and women's,
# high and low) over three texts, resampled with sox (no dither, so every
# run codes the same samples) to 8, 16, 22.05 and 48 kHz (16-bit mono), in
# the folder given; prints one RATE_LABEL=FILE.wav argument per line.
#
#   bench/speech_at_four_rates.sh FOLDER [VOICE...]   (voices a to f; all by default)
#   bench/speech_at_four_rates.sh --describe VOICE    (the voice's espeak-ng options and text)
set -euo pipefail

texts=(
    "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers."
    "Four score and seven years ago our fathers brought forth on this continent a new nation, conceived in liberty, and dedicated to the proposition that all men are created equal."
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of foolishness. Call me Ishmael. Some years ago, never mind how long precisely, I went to sea."
)
# Name, espeak-ng options, text.
voices=(
    "a||0"
    "b|-v en-us -p 70|1"
    "c|-v en-us+f3|2"
    "d|-v en-gb-scotland -p 30|0"
    "e|-v en-029+m3|1"
    "f|-v en-gb-x-rp+f4 -p 60|2"
)

voice_row() {
    local row
    for row in "${voices[@]}"; do
        [ "${row%%|*}" = "$1" ] && { echo "$row"; return 0; }
    done
    echo "speech_at_four_rates.sh: no voice $1" >&2
    exit 2
}

if [ "${1:-}" = --describe ]; then
    IFS='|' read -r name espeak_options text <<<"$(voice_row "$2")"
    echo "voice $name: espeak-ng ${espeak_options:-(default voice)}, text $((text + 1))"
    exit 0
fi

work=$1
shift
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for row in "${voices[@]}"; do
        names+=("${row%%|*}")
    done
fi
for name in "${names[@]}"; do
    IFS='|' read -r name espeak_options text <<<"$(voice_row "$name")"
    # shellcheck disable=SC2086 # the options are words
    espeak-ng $espeak_options -w "$work/$name.wav" "${texts[$text]}"
    for rate in 8000 16000 22050 48000; do
        sox -D "$work/$name.wav" -r "$rate" -b 16 "$work/${name}_$rate.wav"
    done
done
for rate in 8000 16000 22050 48000; do
    for name in "${names[@]}"; do
        echo "$((rate / 1000))k=$work/${name}_$rate.wav"
    done
done
