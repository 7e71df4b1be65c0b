#!/usr/bin/env bash
# Makes the benchmarks' speech: espeak-ng, two voices and two texts,
# resampled with sox to 8, 16, 22.05 and 48 kHz (16-bit mono), in the
# folder given; prints one RATE_LABEL=FILE.wav argument per line.
#
#   bench/speech_at_four_rates.sh FOLDER
set -euo pipefail

work=$1
espeak-ng -w "$work/a.wav" "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers."
espeak-ng -v en-us -p 70 -w "$work/b.wav" "Four score and seven years ago our fathers brought forth on this continent a new nation, conceived in liberty, and dedicated to the proposition that all men are created equal."
for rate in 8000 16000 22050 48000; do
    for voice in a b; do
        sox "$work/$voice.wav" -r "$rate" -b 16 "$work/${voice}_$rate.wav"
        echo "$((rate / 1000))k=$work/${voice}_$rate.wav"
    done
done
