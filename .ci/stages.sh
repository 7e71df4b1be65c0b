# shellcheck shell=bash disable=SC2034
# Stages of the CI scripts, sourced by them: each stage's wall time, and
# stages that run beside others with their output in a log of their own, so
# that two cores stay busy while no two stages' lines mix.
#
#   stage NAME COMMAND...        runs COMMAND, its output as it comes, timed
#   stage_start NAME COMMAND...  runs COMMAND in the background, its output
#                                into the stage's log, timed
#   stage_wait NAME...           waits for those stages and prints each log
#                                whole; a failed stage fails the script, and
#                                its siblings still running are stopped
#   stage_times                  every stage's start and time so far
#
# The logs and the times go to ADPCM_CI_LOGS (build/ci-logs), which the
# scripts that one calls share; the times count from the first script's
# start.

# Whether this script is the first, which prints the times at its end.
stage_top=""
if [ -z "${ADPCM_CI_LOGS:-}" ]; then
    stage_top=1
    ADPCM_CI_LOGS="$PWD/build/ci-logs"
    rm -rf "$ADPCM_CI_LOGS"
fi
mkdir -p "$ADPCM_CI_LOGS"
ADPCM_CI_LOGS=$(cd "$ADPCM_CI_LOGS" && pwd)
export ADPCM_CI_LOGS
export ADPCM_CI_EPOCH="${ADPCM_CI_EPOCH:-$(date +%s)}"

declare -A stage_pids=()

stage_now() {
    echo $(($(date +%s) - ADPCM_CI_EPOCH))
}

# stage_run COMMAND...: runs COMMAND with errexit in force inside it and
# sets stage_status. (Run as "COMMAND || ...", a function runs with errexit
# ignored, and a failure in its middle would go unseen; so this must itself
# be called as a plain command, as stage and stage_start must.)
stage_run() {
    set +e
    (
        set -e
        "$@"
    )
    stage_status=$?
    set -e
}

# Records one stage's start, time and outcome.
stage_record() {
    local name=$1 started=$2 status=$3 outcome=passed
    [ "$status" = 0 ] || outcome="FAILED ($status)"
    printf '%s\t%s\t%s\t%s\n' "$started" $(($(stage_now) - started)) "$name" "$outcome" \
        >>"$ADPCM_CI_LOGS/times"
}

stage() {
    local name=$1 started status
    shift
    started=$(stage_now)
    echo "== $name"
    stage_run "$@"
    status=$stage_status
    stage_record "$name" "$started" "$status"
    echo "== $name: $([ "$status" = 0 ] && echo passed || echo FAILED) in $(($(stage_now) - started)) s"
    return "$status"
}

stage_start() {
    local name=$1
    shift
    echo "== $name: started beside the rest (log: $ADPCM_CI_LOGS/$name.log)"
    (
        started=$(stage_now)
        stage_run "$@"
        status=$stage_status
        stage_record "$name" "$started" "$status"
        exit "$status"
    ) </dev/null >"$ADPCM_CI_LOGS/$name.log" 2>&1 &
    stage_pids[$name]=$!
}

# A process and all its descendants.
stage_tree() {
    local child
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        stage_tree "$child"
    done
}

# Stops the background stages still running, with the builds and tests they
# started (listed first, so that none is left behind as an orphan).
stage_stop_all() {
    local name pids=()
    for name in "${!stage_pids[@]}"; do
        mapfile -t -O ${#pids[@]} pids < <(stage_tree "${stage_pids[$name]}")
    done
    [ ${#pids[@]} = 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
    for name in "${!stage_pids[@]}"; do
        wait "${stage_pids[$name]}" 2>/dev/null || true
        unset "stage_pids[$name]"
    done
}
trap stage_stop_all EXIT

stage_wait() {
    local name status
    for name in "$@"; do
        status=0
        wait "${stage_pids[$name]}" || status=$?
        unset "stage_pids[$name]"
        echo "== $name (ran beside the rest)"
        cat "$ADPCM_CI_LOGS/$name.log"
        if [ "$status" != 0 ]; then
            echo "== $name: FAILED ($status)" >&2
            stage_stop_all
            return "$status"
        fi
        echo "== $name: passed"
    done
}

stage_times() {
    echo "== time per stage (s from the start; s taken; stages beside one another overlap)"
    sort -n "$ADPCM_CI_LOGS/times" | awk -F '\t' '{ printf "%6d %6d  %-28s %s\n", $1, $2, $3, $4 }'
}
