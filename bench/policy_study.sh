#!/usr/bin/env bash
# Survivor policies for the top levels against level 9: makes speech with
# espeak-ng (six voices, three texts) at 8, 16, 22.05 and 48 kHz, and runs
# policy_study on it for each policy given, the raw stream and WAVE blocks
# at the default block size for each rate (256 bytes at 8 kHz, 512 at 16
# and 22.05, 1024 at 48). One line per policy, form and rate: the mean gain
# over level 9 of the six voices, the least, and the survivors extended
# per sample (level 9 extends about 79).
#
#   bench/policy_study.sh [BUILD_DIR] PER_INDEX,WIDTH,BELOW,POOL,WIDE...
#
# For example 4,20,5,0,0 (a model of level 9 itself) or 1,20,5,48,8. Needs
# espeak-ng and sox; the build must have the benchmarks (ADPCM_BENCH).
set -euo pipefail

build=${1:-build/release}
shift $(( $# > 0 ? 1 : 0 ))
program=$build/bench/policy_study
[ -x "$program" ] || { echo "policy_study.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/policy_study.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/speech_at_four_rates.sh" "$work" >/dev/null 2>&1

for policy in "$@"; do
    IFS=, read -r per_index width below pool wide <<<"$policy"
    for form in raw blocks; do
        for rate in 8000 16000 22050 48000; do
            mode=raw
            if [ "$form" = blocks ]; then
                case $rate in 8000) mode=256 ;; 16000 | 22050) mode=512 ;; *) mode=1024 ;; esac
            fi
            "$program" "$mode" "$per_index" "$width" "$below" "$pool" "$wide" "$work"/?_"$rate".wav |
                awk -v p="$policy" -v f="$form" -v m="$mode" -v r="$rate" '
                    { sum += $8; ext += $10; n++; if (n == 1 || $8 < least) least = $8 }
                    END { printf "%-14s %-6s %5s %6d Hz: gain %+.3f mean, %+.3f least; extended %.0f\n",
                          p, f, m, r, sum / n, least, ext / n }'
        done
    done
done
