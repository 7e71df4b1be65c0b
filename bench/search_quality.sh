#!/usr/bin/env bash
# The search encoder's quality and speed table: makes speech with espeak-ng
# (two voices, two texts), resamples it with sox to 8, 16, 22.05 and 48 kHz,
# and runs search_quality on it (plus its generated chords, plucked tones
# and noise). The audio is made in a scratch folder and removed afterwards.
#
#   bench/search_quality.sh [BUILD_DIR] [REPETITIONS] [search_quality options...]
#
# Defaults: build/release, 5 repetitions. Needs espeak-ng and sox; the
# build must have the benchmarks (ADPCM_BENCH).
set -euo pipefail

build=${1:-build/release}
repetitions=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
program=$build/bench/search_quality
[ -x "$program" ] || { echo "search_quality.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/search_quality.XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t args < <("$(dirname "$0")/speech_at_four_rates.sh" "$work")
"$program" --repetitions="$repetitions" "$@" "${args[@]}"
