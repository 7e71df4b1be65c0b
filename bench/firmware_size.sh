#!/usr/bin/env bash
# What the codec costs in a Cortex-M firmware: for each core at -Os and -O2,
# the flash (text and constants) and RAM (data and bss) that each group of
# operations adds to an empty firmware, from arm-none-eabi-size on images
# linked with --gc-sections (tests/firmware/size_probe.c): (a) the decoder
# alone, (b) encoder and decoder, (c) and the WAVE block decoder, (c') and
# the WAVE block encoder, which at levels 1 to 9 searches, (d) and the
# search's own calls. Prints a Markdown table: flash / RAM, in bytes. Then
# the instructions per sample of the decoder's and the level-0 encoder's
# inner loops (adpcm_decode_mono, adpcm_encode_mono) on Cortex-M4 and M7: the
# instructions from the target of the function's last backward branch to
# that branch, in arm-none-eabi-objdump -d, over the two samples of a code
# byte. The stack of each call is the
# test firmware's to measure (ctest --preset cortex-m4 -V prints it).
#
#   bench/firmware_size.sh [BUILD_ROOT]    (default: build/size)
#
# Needs gcc-arm-none-eabi and libnewlib-arm-none-eabi.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build/size}

# loop_count IMAGE FUNCTION: the instructions of FUNCTION's inner loop.
loop_count() {
    local addrs=() lines=() line i target=-1 last=-1 count=0
    while IFS= read -r line; do
        [[ $line =~ ^\ *([0-9a-f]+):$'\t'(.*)$ ]] || continue
        [[ ${BASH_REMATCH[2]} == .word* ]] && continue
        addrs+=($((16#${BASH_REMATCH[1]})))
        lines+=("${BASH_REMATCH[2]}")
    done < <(arm-none-eabi-objdump -d --no-show-raw-insn "$1" | sed -n "/<$2>:/,/^\$/p")
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        if [[ ${lines[i]} =~ ^b([a-z][a-z])?(\.n|\.w)?$'\t'([0-9a-f]+)\  ]] &&
            ((16#${BASH_REMATCH[3]} < addrs[i])); then
            target=$((16#${BASH_REMATCH[3]})) last=$i
            break
        fi
    done
    for ((i = 0; i <= last; i++)); do
        ((addrs[i] >= target)) && count=$((count + 1))
    done
    echo "$count"
}

loops=""

echo "| core | flags | (a) decoder | (b) + encoder | (c) + block decoder | (c') + block encoder | (d) + search |"
echo "|---|---|---:|---:|---:|---:|---:|"
for core in cortex-m0 cortex-m4 cortex-m7; do
    for type in MinSizeRel Release; do
        dir="$root/$core-$type"
        cmake --preset "$core" -B "$dir" -DCMAKE_BUILD_TYPE="$type" >/dev/null
        cmake --build "$dir" --target size_probes >/dev/null
        # text (code and constants) and data + bss of each probe
        flash=() ram=()
        for p in 0 1 2 3 4 5; do
            read -r text data bss _ < <(arm-none-eabi-size "$dir/tests/firmware/size_probe_$p.elf" | tail -n 1)
            flash+=("$text")
            ram+=($((data + bss)))
        done
        flags=$([ "$type" = MinSizeRel ] && echo -Os || echo -O2)
        row="| $core | $flags |"
        for p in 1 2 3 4 5; do
            row="$row $((flash[p] - flash[0])) / $((ram[p] - ram[0])) |"
        done
        echo "$row"
        # ARMv6-M has no conditional execution: its loop has branches of its
        # own, which this count does not follow.
        [ "$core" != cortex-m0 ] || continue
        image="$dir/tests/firmware/size_probe_2.elf"
        decoder=$(loop_count "$image" adpcm_decode_mono)
        encoder=$(loop_count "$image" adpcm_encode_mono)
        loops+="| $core | $flags | $decoder / 2 = $((decoder / 2)).$((decoder % 2 * 5)) |"
        loops+=" $encoder / 2 = $((encoder / 2)).$((encoder % 2 * 5)) |"$'\n'
    done
done
echo
echo "| core | flags | decoder: instructions a code byte / per sample | level-0 encoder |"
echo "|---|---|---:|---:|"
printf '%s' "$loops"
