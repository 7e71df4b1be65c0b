#!/usr/bin/env bash
# IMA ADPCM WAVE blocks against the raw stream at the same level: makes
# speech with espeak-ng (six voices, three texts), resamples it with sox to 8,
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

mapfile -t args < <("$(dirname "$0")/speech_at_four_rates.sh" "$work")
"$program" "$@" "${args[@]}"
