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

speech="$(dirname "$0")/speech_at_four_rates.sh"

# This build's table and, with COMPARE_WITH, the other build's after it.
run_tables() {
    "$program" --repetitions="$repetitions" "${options[@]}" "$@"
    if [ -n "${COMPARE_WITH:-}" ]; then
        echo "--- $COMPARE_WITH"
        "$COMPARE_WITH/bench/search_quality" --repetitions="$repetitions" "${options[@]}" "$@"
    fi
}

if [ "$each_voice" = 1 ]; then
    for name in a b c d e f; do
        "$speech" --describe "$name"
        mapfile -t args < <("$speech" "$work" "$name")
        run_tables "${args[@]}"
        echo
    done
else
    mapfile -t args < <("$speech" "$work")
    run_tables "${args[@]}"
fi
