#!/usr/bin/env bash
# Whole-tool benchmark: times the round trip of a long speech-like 48 kHz
# mono recording beside the I/O floor (the same bytes read and written by
# cat and head) and beside the literal round trip (the reference codec in
# 256- and 64-byte stdio pieces), side by side in one hyperfine run; prints
# the ratios, checks that the tool's two files equal the literal ones byte
# for byte, and prints the tool's peak resident memory for a 1-second, the
# timed, and a 1-hour input.
#
#   bench/roundtrip.sh [BUILD_DIR] [MINUTES] [RECORDING.wav]
#
# Defaults: build/release, 20 minutes, synthesized speech. A recording
# (16-bit mono 48 kHz, e.g. espeak-ng speech resampled by sox) is repeated
# with sox to the length instead.
#
# Needs hyperfine, GNU time (/usr/bin/time) and jq (and sox for a
# recording); the build must have the benchmarks (ADPCM_BENCH).
set -euo pipefail

build=${1:-build/release}
minutes=${2:-20}
recording=${3:-}
tool=$build/tool/adpcm-roundtrip
maker=$build/bench/make_speech_wave
literal=$build/bench/reference_roundtrip
for f in "$tool" "$maker" "$literal"; do
    [ -x "$f" ] || { echo "roundtrip.sh: $f not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/roundtrip.XXXXXX")
trap 'rm -rf "$work"' EXIT

input=$work/input.wav
if [ -n "$recording" ]; then
    seconds=$(soxi -D "$recording")
    repeats=$(awk -v total=$((minutes * 60)) -v one="$seconds" 'BEGIN { print int(total / one) }')
    sox "$recording" -t wav -e signed -b 16 -c 1 -r 48000 "$input" repeat "$repeats" \
        trim 0 $((minutes * 60))
else
    "$maker" "$input" $((minutes * 60)) 48000
fi
size=$(stat -c %s "$input")
stream_bytes=$(((size - 44) / 4))
output_bytes=$((4 * stream_bytes + 44))

# The floor reads the input and writes a stream-sized file, reads that and
# writes an output-sized file: what a round trip must move, and no more.
floor="cat '$input' >/dev/null && head -c $stream_bytes /dev/zero >'$work/floor.ima' \
&& cat '$work/floor.ima' >/dev/null && head -c $output_bytes /dev/zero >'$work/floor.wav'"
roundtrip="'$tool' '$input' '$work/out.ima' '$work/out.wav' >/dev/null"
reference="'$literal' '$input' '$work/ref.ima' '$work/ref.wav'"

hyperfine --style basic --warmup 2 --runs 15 --export-json "$work/times.json" \
    -n roundtrip "$roundtrip" -n floor "$floor" -n literal "$reference"

jq -r '.results | (map({(.command): .median}) | add) as $m |
    "median: round trip \($m.roundtrip * 1000 | floor) ms, floor \($m.floor * 1000 | floor) ms, " +
    "literal \($m.literal * 1000 | floor) ms\n" +
    "round trip / floor: \(($m.roundtrip / $m.floor) * 100 | round / 100)\n" +
    "literal / floor: \(($m.literal / $m.floor) * 100 | round / 100)"' "$work/times.json"

cmp "$work/out.ima" "$work/ref.ima" && cmp "$work/out.wav" "$work/ref.wav" &&
    echo "stream and output identical to the literal round trip's"

# Peak resident memory: independent of the input's length.
peak_kib() {
    /usr/bin/time -f '%M' -o "$work/rss" "$tool" "$1" "$work/rss.ima" "$work/rss.wav" >/dev/null
    cat "$work/rss"
}
"$maker" "$work/second.wav" 1 48000
echo "peak RSS, 1 s input: $(peak_kib "$work/second.wav") KiB"
echo "peak RSS, $minutes min input: $(peak_kib "$input") KiB"
rm -f "$input" "$work"/out.* "$work"/ref.* "$work"/floor.*
"$maker" "$work/hour.wav" 3600 48000
echo "peak RSS, 60 min input: $(peak_kib "$work/hour.wav") KiB"

# The tool's output must be what the reference makes; the tests check that
# on every path, and this checks it stayed a round trip of the right size.
[ "$(stat -c %s "$work/rss.wav")" -eq $((4 * ($(stat -c %s "$work/hour.wav") - 44) / 4 + 44)) ]
