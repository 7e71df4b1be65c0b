#!/usr/bin/env bash
# Instructions per sample of the whole command, level by level, counted by
# valgrind's callgrind (total Ir of the process divided by the input's
# samples; no timing, so the figures are the same run after run and can be
# set side by side across two builds of the same input).
#
# The inputs are made here: espeak-ng speech (default voice, about half a
# minute), resampled with sox without dither (-D) to 8 kHz and 48 kHz
# 16-bit mono, so every run on this machine codes the same samples; their
# SHA-256 sums are printed with the table, so two tables can be checked to
# have coded the same input. The runs:
#   - the plain round trip (level 0) and --quality=N for N = 1..9, on each file;
#   - --wave --jobs=1 --quality=N for N = 0, 1, 3, 5, 9, on the 48 kHz file.
# Each figure covers the whole process: start-up, reading, the encode, the
# decode and the writing. The fixed part is shown once, as the Ir of a
# round trip of a 100-sample file.
#
# The command is whatever BUILD_DIR holds (a Release build with or without
# -DADPCM_SIMD=OFF); the path it picks at run time is the one valgrind's
# CPU offers, which on an AVX2 machine is the AVX2 path.
#
#   bench/instruction_counts.sh BUILD_DIR OUT_FILE
#
# Needs valgrind, espeak-ng and sox. Runs are spread over JOBS processes
# (default 6); under callgrind the whole takes a few minutes.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: instruction_counts.sh BUILD_DIR OUT_FILE" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
out_file=$2
tool=$build/tool/adpcm-roundtrip
jobs=${JOBS:-6}
[ -x "$tool" ] || { echo "instruction_counts.sh: no $tool" >&2; exit 2; }
for need in valgrind espeak-ng sox soxi sha256sum; do
    command -v "$need" >/dev/null || { echo "instruction_counts.sh: needs $need" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/instruction_counts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Three paragraphs in the default voice: about half a minute, long enough
# that the fixed part is a small share even of level 0 at 8 kHz.
text="The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, \
and the shells she sells are surely sea shells. Peter Piper picked a peck of pickled peppers. \
Four score and seven years ago our fathers brought forth on this continent a new nation, \
conceived in liberty, and dedicated to the proposition that all men are created equal. \
It was the best of times, it was the worst of times, it was the age of wisdom, it was the age \
of foolishness. Call me Ishmael. Some years ago, never mind how long precisely, I went to sea."
espeak-ng -w "$work/speech.wav" "$text"
sox -D "$work/speech.wav" -r 8000 -b 16 -c 1 "$work/s8k.wav"
sox -D "$work/speech.wav" -r 48000 -b 16 -c 1 "$work/s48k.wav"
sox -D "$work/s8k.wav" "$work/short.wav" trim 0 100s

samples() { soxi -s "$1"; }

# One line per run: NAME FILE ARGUMENTS..., the longest first so that the
# parallel runs end close together.
{
    for n in 9 8 7 6 5; do
        echo "raw_s48k_$n s48k --quality=$n"
        case $n in 9 | 5) echo "wave_s48k_$n s48k --wave --jobs=1 --quality=$n" ;; esac
    done
    for n in 9 8 7 6 5; do
        echo "raw_s8k_$n s8k --quality=$n"
    done
    for n in 4 3 2 1; do
        echo "raw_s48k_$n s48k --quality=$n"
        case $n in 3 | 1) echo "wave_s48k_$n s48k --wave --jobs=1 --quality=$n" ;; esac
    done
    for n in 4 3 2 1; do
        echo "raw_s8k_$n s8k --quality=$n"
    done
    echo "raw_s48k_0 s48k"
    echo "wave_s48k_0 s48k --wave --jobs=1 --quality=0"
    echo "raw_s8k_0 s8k"
    echo "fixed_short_0 short"
} >"$work/runs"

run_one() {
    local name=$1 file=$2
    shift 2
    local dir=$work/$name
    mkdir -p "$dir"
    if ! valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" --log-file="$dir/valgrind.log" \
        "$tool" "$@" "$work/$file.wav" "$dir/stream" "$dir/decoded.wav" >"$dir/stdout" 2>"$dir/stderr"; then
        echo "instruction_counts.sh: $name failed (see below)" >&2
        cat "$dir/stderr" "$dir/valgrind.log" >&2
        return 1
    fi
    # callgrind's "totals:" line is the process's whole Ir count.
    sed -n 's/^totals: *//p' "$dir/cg.out" >"$dir/ir"
}
export -f run_one
export tool work

xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$work/runs"

ir() { cat "$work/$1/ir"; }
per_sample() { awk -v ir="$(ir "$1")" -v n="$(samples "$work/$2.wav")" 'BEGIN { printf "%.1f", ir / n }'; }

{
    echo "Instructions per sample (callgrind total Ir / input samples), $tool"
    simd=$(sed -n 's/^ADPCM_SIMD:BOOL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    echo "build: ${type:-?}, ADPCM_SIMD=${simd:-?}; $(valgrind --version); $(uname -m)"
    for file in s8k s48k; do
        echo "input $file: $(samples "$work/$file.wav") samples, sha256 $(sha256sum <"$work/$file.wav" | cut -c1-16)"
    done
    echo "fixed part (round trip of 100 samples): $(ir fixed_short_0) Ir"
    echo
    echo "| level | raw 8 kHz | raw 48 kHz | wave 48 kHz (--jobs=1) |"
    echo "|---:|---:|---:|---:|"
    for n in 0 1 2 3 4 5 6 7 8 9; do
        wave=-
        [ -d "$work/wave_s48k_$n" ] && wave=$(per_sample "wave_s48k_$n" s48k)
        echo "| $n | $(per_sample "raw_s8k_$n" s8k) | $(per_sample "raw_s48k_$n" s48k) | $wave |"
    done
    echo
    echo "Total Ir per run:"
    echo
    echo "| run | Ir |"
    echo "|---|---:|"
    cut -d' ' -f1 "$work/runs" | sort -t_ -k1,1r -k2,2 -k3,3n | while read -r name; do
        echo "| $name | $(ir "$name") |"
    done
} | tee "$out_file"
