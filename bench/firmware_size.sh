#!/usr/bin/env bash
# What the codec costs in a Cortex-M firmware: for each core at -Os and -O2,
# the flash (text and constants) and RAM (data and bss) that each group of
# operations adds to an empty firmware, from arm-none-eabi-size on images
# linked with --gc-sections (tests/firmware/size_probe.c): (a) the decoder
# alone, (b) encoder and decoder, (c) and the WAVE block operations, (d)
# and the search. Prints a Markdown table. The stack of each call is the
# test firmware's to measure (ctest --preset cortex-m4 -V prints it).
#
#   bench/firmware_size.sh [BUILD_ROOT]    (default: build/size)
#
# Needs gcc-arm-none-eabi and libnewlib-arm-none-eabi.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build/size}

echo "| core | flags | (a) decoder | (b) + encoder | (c) + blocks | (d) + search |"
echo "|---|---|---:|---:|---:|---:|"
for core in cortex-m0 cortex-m4 cortex-m7; do
    for type in MinSizeRel Release; do
        dir="$root/$core-$type"
        cmake --preset "$core" -B "$dir" -DCMAKE_BUILD_TYPE="$type" >/dev/null
        cmake --build "$dir" --target size_probes >/dev/null
        # text (code and constants) and data + bss of each probe
        read -r -a flash < <(for p in 0 1 2 3 4; do
            arm-none-eabi-size "$dir/tests/firmware/size_probe_$p.elf" | awk 'NR == 2 { print $1 }'
        done | tr '\n' ' ')
        read -r -a ram < <(for p in 0 1 2 3 4; do
            arm-none-eabi-size "$dir/tests/firmware/size_probe_$p.elf" | awk 'NR == 2 { print $2 + $3 }'
        done | tr '\n' ' ')
        flags=$([ "$type" = MinSizeRel ] && echo -Os || echo -O2)
        row="| $core | $flags |"
        for p in 1 2 3 4; do
            row="$row $((flash[p] - flash[0])) B flash, $((ram[p] - ram[0])) B RAM |"
        done
        echo "$row"
    done
done
