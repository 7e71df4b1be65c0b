// The codec's constant tables, and the one combined table that the fast
// paths run on. Everything here is computed at compile time.
//
// Every file of the codec includes this one, the CPU-specific ones compiled
// for their own instruction sets. So no function here may have external
// linkage, or at -O0 the linker could hand the portable path a copy built
// for another CPU: the builders are consteval (never emitted), the accessors
// that run at run time have internal linkage. The tables are data, the same
// bytes whoever builds them, and are kept once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace adpcm_tables {

// The standard IMA ADPCM step sizes, index 0 to 88. Ten to a row.
// clang-format off
inline constexpr std::array<std::int32_t, 89> step_table = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,
    19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
    337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
    876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
    5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// clang-format on

// Step-index change, looked up by the three magnitude bits of a code.
inline constexpr std::array<std::int32_t, 8> index_table = {-1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr std::int32_t max_step_index = 88;
inline constexpr std::size_t step_count = step_table.size();

// The combined table has one row per step index. A row holds, first, one
// entry per code (16): the signed change of the predictor and the offset of
// the row for the next step index; then the seven encoder thresholds (and a
// pad). Keeping the next row's offset rather than its index takes a shift
// off the serial path from one sample to the next.
inline constexpr std::size_t row_codes = 16;
inline constexpr std::size_t row_thresholds = 8;
inline constexpr std::size_t row_size = row_codes + row_thresholds;

// An entry packs the signed predictor change above bit row_bits and the
// next row's offset below it.
inline constexpr unsigned row_bits = 12;
inline constexpr std::int32_t row_mask = (1 << row_bits) - 1;
static_assert(row_size * (step_count - 1) <= static_cast<std::size_t>(row_mask));

// The predictor change a code makes at a step: the sum of the shifted steps
// that its magnitude bits name, negated when the sign bit is set.
consteval std::int32_t signed_delta(std::int32_t step, unsigned code) {
    std::int32_t delta = step >> 3;
    if ((code & 1U) != 0) {
        delta += step >> 2;
    }
    if ((code & 2U) != 0) {
        delta += step >> 1;
    }
    if ((code & 4U) != 0) {
        delta += step;
    }
    return (code & 8U) != 0 ? -delta : delta;
}

consteval std::int32_t next_index(std::int32_t index, unsigned code) {
    const std::int32_t next = index + index_table[code & 7U];
    return next < 0 ? 0 : (next > max_step_index ? max_step_index : next);
}

// The offset of a step index's row; the combined table's builder and the
// run-time accessor below share it.
inline constexpr auto row_stride = static_cast<std::int32_t>(row_size);

// The greedy magnitude search compares the remaining difference with the
// step, then half of it, then a quarter of it, each strictly greater-than.
// The three tests are monotone in the difference, so the magnitude equals
// the number of these seven sums of the same shifted steps that the
// difference exceeds.
consteval std::array<std::int32_t, 7> thresholds(std::int32_t step) {
    const std::int32_t s = step;
    const std::int32_t h = step >> 1;
    const std::int32_t q = step >> 2;
    return {q, h, h + q, s, s + q, s + h, s + h + q};
}

using combined_table = std::array<std::int32_t, row_size * step_count>;

consteval combined_table make_combined_table() {
    combined_table table{};
    for (std::size_t i = 0; i < step_count; ++i) {
        const std::int32_t step = step_table[i];
        for (unsigned code = 0; code < row_codes; ++code) {
            const std::int32_t next = next_index(static_cast<std::int32_t>(i), code);
            table[i * row_size + code] =
                signed_delta(step, code) * (1 << row_bits) + next * row_stride;
        }
        const auto t = thresholds(step);
        for (std::size_t k = 0; k < t.size(); ++k) {
            table[i * row_size + row_codes + k] = t[k];
        }
        // The pad exceeds any difference, so an eight-wide compare counts 7 at most.
        table[i * row_size + row_codes + 7] = 0x7FFFFFFF;
    }
    return table;
}

alignas(64) inline constexpr combined_table combined = make_combined_table();

namespace {  // NOLINT(cert-dcl59-cpp): internal linkage on purpose, as above

constexpr std::int32_t row_offset(std::int32_t index) { return index * row_stride; }
constexpr std::int32_t entry_delta(std::int32_t entry) { return entry >> row_bits; }
constexpr std::int32_t entry_row(std::int32_t entry) { return entry & row_mask; }

}  // namespace

}  // namespace adpcm_tables
