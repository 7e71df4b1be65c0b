#!/usr/bin/env bash
# The Windows command end to end, in a scratch folder: its main paths, its
# failure lines and exit statuses (the same as on POSIX systems wherever the
# situation exists on Windows), the same-file guard, outputs replaced whole,
# binary files and console lines that end in CR LF.
#
#   windows_tool_test.sh RUNNER TOOL.exe SAMPLES_DIR CASE
#
# RUNNER runs a Windows program (wine on other systems; empty on Windows).
set -euo pipefail

runner=$1 tool=$2 samples=$3 case=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

failures=0
fail() {
    echo "FAILED ($case): $*" >&2
    failures=$((failures + 1))
}

# Runs the tool; sets out (standard output, as bytes in printf %q form),
# err and status.
run() {
    set +e
    $runner "$tool" "$@" >out.txt 2>err.txt
    status=$?
    set -e
    out=$(od -An -c out.txt | tr -s ' \n' ' ')
    err=$(od -An -c err.txt | tr -s ' \n' ' ')
}

# The console text of lines given as arguments, each ending in CR LF, in
# the form run gives.
lines() {
    local text=""
    for line in "$@"; do
        text="$text$line"$'\r\n'
    done
    printf '%s' "$text" >expected.txt
    od -An -c expected.txt | tr -s ' \n' ' '
}

expect() {  # expect WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

size() { if [ -e "$1" ]; then wc -c <"$1" | tr -d ' '; else echo none; fi; }

encode_ok=("encoding stream..." "finished encoding" "")
decode_ok=("writing wavefile header..." "decoding stream..." "decoding finished" "")

# A RIFF/WAVE file: wave FILE CHANNELS BITS DATA_HEX (the data as hex bytes).
wave() {
    local file=$1 channels=$2 bits=$3 data=$4
    local data_bytes=$((${#data} / 2))
    le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'; }
    le16() { printf '%04x' "$1" | sed 's/\(..\)\(..\)/\2\1/'; }
    local align=$((channels * bits / 8))
    local hex="52494646$(le32 $((36 + data_bytes)))57415645"
    hex="${hex}666d7420$(le32 16)$(le16 1)$(le16 "$channels")$(le32 8000)"
    hex="${hex}$(le32 $((8000 * align)))$(le16 "$align")$(le16 "$bits")"
    hex="${hex}64617461$(le32 "$data_bytes")$data"
    # shellcheck disable=SC2059
    printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" >"$file"
}

case $case in
round_trip)
    cp "$samples/speech.wav" in.wav
    run in.wav s.ima out.wav
    expect "console" "$(lines "${encode_ok[@]}" "${decode_ok[@]}")" "$out"
    expect "exit status" 0 "$status"
    # The sample holds a 44-byte header and its data chunk to the end.
    data=$(($(size in.wav) - 44))
    expect "stream length" $((data / 4)) "$(size s.ima)"
    expect "output length" $((44 + 4 * (data / 4))) "$(size out.wav)"
    ;;
binary_files)
    # PCM bytes that a text-mode file would change: LF, CR LF, and ^Z, which
    # ends a text-mode read.
    wave in.wav 1 16 "$(printf '0a1a0d0a1a0a0a0d%.0s' {1..64})"
    run in.wav s.ima out.wav
    expect "console" "$(lines "${encode_ok[@]}" "${decode_ok[@]}")" "$out"
    expect "stream length" 128 "$(size s.ima)"
    expect "output length" $((44 + 512)) "$(size out.wav)"
    # The stream read back is the stream written: decoding it again gives
    # the same samples (the header's rate is 0 now, as no chunk was read).
    cp out.wav first.wav
    run missing.wav s.ima out.wav
    cmp -s <(tail -c +45 first.wav) <(tail -c +45 out.wav) ||
        fail "a second decoding of the stream differs"
    ;;
failure_lines)
    wave in.wav 1 16 "00010002"
    wave stereo.wav 2 16 "0001000200030004"
    printf 'not a wave file' >text.wav
    mkdir folder
    while IFS='|' read -r name args expected_status expected_lines; do
        rm -f s.ima out.wav
        # shellcheck disable=SC2086
        run $args
        # The last line is the pass's empty one, which read leaves out.
        IFS=';' read -r -a wanted <<<"$expected_lines"
        wanted+=("")
        expect "$name: console" "$(lines "${wanted[@]}")" "$out"
        expect "$name: exit status" "$expected_status" "$status"
    done <<'CASES'
missing input|missing.wav s.ima out.wav|1|missing.wav: can't open;;s.ima: can't open;
folder as input|folder s.ima out.wav|1|folder: can't open;;s.ima: can't open;
folder as stream|in.wav folder out.wav|1|folder: can't create;;folder: can't open;
folder as output|in.wav s.ima folder|1|encoding stream...;finished encoding;;folder: can't create;
stream in a missing folder|in.wav nowhere/s.ima out.wav|1|nowhere/s.ima: can't create;;nowhere/s.ima: can't open;
not a WAVE file|text.wav s.ima out.wav|1|text.wav: not waveform file;;writing wavefile header...;decoding stream...;decoding finished;
stereo input|stereo.wav s.ima out.wav|1|stereo.wav: unsupported format. required: PCM/16 bit signed LE/mono;;writing wavefile header...;decoding stream...;decoding finished;
CASES
    ;;
usage)
    run in.wav s.ima
    expect "exit status" 2 "$status"
    expect "standard output" "" "$out"
    expect "standard error" "$(lines "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav (see adpcm-roundtrip --help)")" "$err"
    run --version
    expect "--version exit status" 0 "$status"
    [[ $out == *'\r \n'* ]] || fail "--version: no CR LF in [$out]"
    ;;
same_file)
    wave in.wav 1 16 "$(printf '0001%.0s' {1..64})"
    mkdir sub
    ln in.wav hard.wav
    # The input as the stream, as the output; the stream as the output; by
    # the same name, other spellings, another case and a hard link.
    while IFS='|' read -r name args expected_lines; do
        rm -f s.ima out.wav
        cp -f in.wav keep.wav
        # shellcheck disable=SC2086
        run $args
        # The last line is the pass's empty one, which read leaves out.
        IFS=';' read -r -a wanted <<<"$expected_lines"
        wanted+=("")
        expect "$name: console" "$(lines "${wanted[@]}")" "$out"
        expect "$name: exit status" 1 "$status"
        cmp -s in.wav keep.wav || fail "$name: the input was overwritten"
    done <<'CASES'
input as stream|in.wav in.wav out.wav|in.wav: same file as in.wav;;writing wavefile header...;decoding stream...;decoding finished;
input as stream, other spelling|in.wav sub/../in.wav out.wav|sub/../in.wav: same file as in.wav;;writing wavefile header...;decoding stream...;decoding finished;
input as stream, backslashes|in.wav .\in.wav out.wav|.\in.wav: same file as in.wav;;writing wavefile header...;decoding stream...;decoding finished;
input as stream, other case|in.wav IN.WAV out.wav|IN.WAV: same file as in.wav;;writing wavefile header...;decoding stream...;decoding finished;
input as stream, hard link|in.wav hard.wav out.wav|hard.wav: same file as in.wav;;writing wavefile header...;decoding stream...;decoding finished;
input as output|in.wav s.ima in.wav|encoding stream...;finished encoding;;in.wav: same file as in.wav;
input as output, hard link|in.wav s.ima hard.wav|encoding stream...;finished encoding;;hard.wav: same file as in.wav;
stream as output|in.wav s.ima s.ima|encoding stream...;finished encoding;;s.ima: same file as s.ima;
stream as output, other spelling|in.wav s.ima ./sub/../s.ima|encoding stream...;finished encoding;;./sub/../s.ima: same file as s.ima;
CASES
    # Different files are never the same file, however often the tool runs.
    for _ in 1 2 3; do
        run in.wav s.ima out.wav
        expect "different files: console" "$(lines "${encode_ok[@]}" "${decode_ok[@]}")" "$out"
    done
    ;;
replace)
    # Outputs are written beside their names and moved over them when done:
    # older files are replaced whole, another hard link to the older stream
    # keeps the older content, and nothing is left beside them.
    wave in.wav 1 16 "$(printf '0001%.0s' {1..64})"
    printf 'old stream' >s.ima
    printf 'old output' >out.wav
    ln s.ima hard.ima
    run in.wav s.ima out.wav
    expect "console" "$(lines "${encode_ok[@]}" "${decode_ok[@]}")" "$out"
    expect "exit status" 0 "$status"
    expect "stream length" 32 "$(size s.ima)"
    expect "output length" $((44 + 128)) "$(size out.wav)"
    expect "hard link" "old stream" "$(cat hard.ima)"
    # The stream as the output, by another spelling, while the new stream
    # waits beside the older one: refused, and the new stream then replaces
    # the older one.
    mkdir sub
    printf 'old stream' >s.ima
    run in.wav s.ima ./sub/../s.ima
    expect "same file: console" "$(lines "${encode_ok[@]}" "./sub/../s.ima: same file as s.ima" "")" "$out"
    expect "same file: exit status" 1 "$status"
    expect "same file: stream length" 32 "$(size s.ima)"
    left=$(find . -name '*.tmp')
    expect "temporary files left" "" "$left"
    ;;
wave_threads)
    # The WAVE mode's blocks searched on several threads: the same file for
    # every thread count, and decoded back alone to what the round trip
    # wrote.
    cp "$samples/speech.wav" in.wav
    run --wave --quality=1 --jobs=1 in.wav one.wav out1.wav
    expect "one thread: console" "$(lines "${encode_ok[@]}" "${decode_ok[@]}")" "$out"
    expect "one thread: exit status" 0 "$status"
    run --wave --quality=1 --jobs=4 in.wav four.wav out4.wav
    expect "four threads: exit status" 0 "$status"
    cmp -s one.wav four.wav || fail "the file differs between 1 and 4 threads"
    run --decode --wave four.wav alone.wav
    expect "decode alone: console" "$(lines "${decode_ok[@]}")" "$out"
    cmp -s out4.wav alone.wav || fail "decoding alone differs from the round trip's"
    ;;
full_disk)
    wave in.wav 1 16 "$(printf '0001%.0s' {1..64})"
    run in.wav /dev/full out.wav
    expect "full stream: exit status" 1 "$status"
    [[ $out == *"/ d e v / f u l l : c a n ' t w r i t e"* ]] ||
        fail "full stream: no can't write line in [$out]"
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "$case: passed"
