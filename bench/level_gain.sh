#!/usr/bin/env bash
# One level of two builds side by side on the benchmarks' speech (six
# voices at 8, 16, 22.05 and 48 kHz, bench/speech_at_four_rates.sh): for
# each rate, the gain in SNR of the new build over the old, the mean over
# the voices and the least, in the raw stream and in WAVE blocks at the
# default block size for the rate, and each build's mean SNR. Both builds
# run block_quality on each recording, in parallel over the machine's
# cores (JOBS at once; the SNRs do not depend on the load).
#
#   bench/level_gain.sh OLD_BUILD NEW_BUILD LEVEL [block_quality options...]
#
# For example, with --decoder=both (the codes made for both families) and
# --played-by=libavcodec (decoded by the other family's rule). Needs
# espeak-ng and sox; both builds must have the benchmarks (ADPCM_BENCH).
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: level_gain.sh OLD_BUILD NEW_BUILD LEVEL [options...]" >&2; exit 2; }
old=$1/bench/block_quality
new=$2/bench/block_quality
level=$3
shift 3
for program in "$old" "$new"; do
    [ -x "$program" ] || { echo "level_gain.sh: $program not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/level_gain.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/speech_at_four_rates.sh" "$work" >"$work/args" 2>/dev/null

# One job per build and recording: its raw and block SNRs on one line.
jobs=$work/jobs
: >"$jobs"
while IFS= read -r arg; do
    for build in old new; do
        echo "$build ${arg%%=*} ${arg#*=}" >>"$jobs"
    done
done <"$work/args"
export old new level work
export options="$*"
# shellcheck disable=SC2016  # expanded by the shell xargs starts
xargs -P "${JOBS:-$(nproc)}" -L 1 bash -c '
    program=$old; [ "$0" = new ] && program=$new
    # shellcheck disable=SC2086  # the options are words
    "$program" --level="$level" --repetitions=1 $options "$1=$2" |
        awk -v b="$0" -v f="$2" "\$1 == \"$1\" { print b, \$1, f, \$3, \$4 }"
' <"$jobs" >"$work/results"

echo "level $level, new build against old, gain in dB: mean over the voices / least; SNR old -> new (${options:-standard target and family})"
printf '%-5s %20s %20s %18s %18s\n' rate "raw gain" "blocks gain" "raw SNR" "blocks SNR"
for rate in 8k 16k 22k 48k; do
    awk -v r="$rate" '
        $2 == r { snr[$1, $3, "raw"] = $4; snr[$1, $3, "wave"] = $5; files[$3] = 1 }
        END {
            n = 0
            for (f in files) {
                n++
                dr = snr["new", f, "raw"] - snr["old", f, "raw"]
                dw = snr["new", f, "wave"] - snr["old", f, "wave"]
                sr += dr; sw += dw
                if (n == 1 || dr < lr) lr = dr
                if (n == 1 || dw < lw) lw = dw
                or += snr["old", f, "raw"]; nr += snr["new", f, "raw"]
                ow += snr["old", f, "wave"]; nw += snr["new", f, "wave"]
            }
            if (n == 0) exit
            printf "%-5s %+9.3f / %+7.3f %+9.3f / %+7.3f %7.2f -> %7.2f %7.2f -> %7.2f\n",
                   r, sr / n, lr, sw / n, lw, or / n, nr / n, ow / n, nw / n
        }' "$work/results"
done
