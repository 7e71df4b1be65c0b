// The codec's constant tables, and the one combined table that the fast
// paths run on, built from a decoder rule (common/rule.h). Everything here
// is computed at compile time.
//
// Every file of the codec includes this one, the CPU-specific ones compiled
// for their own instruction sets. So no function here may have external
// linkage, or at -O0 the linker could hand the portable path a copy built
// for another CPU: the builders only ever initialise constants (they are
// never called at run time, so never emitted; the linkage test checks the
// AVX2 files at -O0), the accessors that run at run time have internal
// linkage. The tables are data, the same
// bytes whoever builds them, and are kept once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/rule.h"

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

// The predictor change a code makes at a step under a rule: its
// magnitude's, negated when the sign bit is set.
template <class rule>
constexpr std::int32_t signed_delta(std::int32_t step, unsigned code) {
    const std::int32_t delta = rule::change(step, code & 7U);
    return (code & 8U) != 0 ? -delta : delta;
}

constexpr std::int32_t next_index(std::int32_t index, unsigned code) {
    const std::int32_t next = index + index_table[code & 7U];
    return next < 0 ? 0 : (next > max_step_index ? max_step_index : next);
}

// The offset of a step index's row; the combined table's builder and the
// run-time accessor below share it.
inline constexpr auto row_stride = static_cast<std::int32_t>(row_size);

using combined_table = std::array<std::int32_t, row_size * step_count>;

template <class rule>
constexpr combined_table make_combined_table() {
    combined_table table{};
    for (std::size_t i = 0; i < step_count; ++i) {
        const std::int32_t step = step_table[i];
        for (unsigned code = 0; code < row_codes; ++code) {
            const std::int32_t next = next_index(static_cast<std::int32_t>(i), code);
            table[i * row_size + code] =
                signed_delta<rule>(step, code) * (1 << row_bits) + next * row_stride;
        }
        const auto t = rule::thresholds(step);
        for (std::size_t k = 0; k < t.size(); ++k) {
            table[i * row_size + row_codes + k] = t[k];
        }
        // The pad exceeds any difference, so an eight-wide compare counts 7 at most.
        table[i * row_size + row_codes + 7] = 0x7FFFFFFF;
    }
    return table;
}

// The combined table of a rule, and of the standard one.
template <class rule>
alignas(64) inline constexpr combined_table combined_of = make_combined_table<rule>();
inline constexpr const combined_table &combined = combined_of<adpcm_rule::standard>;

// What the kernels rely on in a rule, checked on its combined table, one
// property at a time so that a rule that breaks one is told which. A rule
// that broke one would need that kernel changed first.
template <class rule>
consteval bool every_cell(auto holds) {
    const combined_table &t = combined_of<rule>;
    for (std::size_t i = 0; i < step_count; ++i) {
        const std::int32_t *row = t.data() + i * row_size;
        if (!holds(row, [&](unsigned code) { return row[code] >> row_bits; })) {
            return false;
        }
    }
    return true;
}

// Every search extension weighs p + d and p - d of one magnitude, and the
// AVX2 stream decoder's pair table holds magnitudes alone: a negative
// code's change is minus the positive one's.
template <class rule>
consteval bool signs_mirror() {
    return every_cell<rule>([](const std::int32_t *, auto change) {
        for (unsigned m = 0; m < 8; ++m) {
            if (change(m | 8U) != -change(m)) {
                return false;
            }
        }
        return true;
    });
}

// The AVX2 narrow run (x86/narrow_run.h, one_side and two_vector_one_side)
// tests magnitude 7 alone for clamping on the side away from x: no change
// is negative or above it.
template <class rule>
consteval bool magnitude_seven_is_largest() {
    return every_cell<rule>([](const std::int32_t *, auto change) {
        for (unsigned m = 0; m < 8; ++m) {
            if (change(m) < 0 || change(m) > change(7)) {
                return false;
            }
        }
        return true;
    });
}

// Group 0 of two slots in 16-bit signed lanes (x86/candidates.h,
// group_zero_both): magnitudes 0..3 fit 15 bits.
template <class rule>
consteval bool group_zero_fits_15_bits() {
    return every_cell<rule>([](const std::int32_t *, auto change) {
        for (unsigned m = 0; m < 4; ++m) {
            if (change(m) > 32767) {
                return false;
            }
        }
        return true;
    });
}

// Two source vectors in 16-bit lanes (x86/narrow_run.h,
// two_vector_candidates) and the AVX2 stream decoder's two changes to a
// word (x86/stream_decode.h): every change fits 16 bits.
template <class rule>
consteval bool changes_fit_16_bits() {
    return every_cell<rule>([](const std::int32_t *, auto change) {
        for (unsigned m = 0; m < 8; ++m) {
            if (change(m) > 65535) {
                return false;
            }
        }
        return true;
    });
}

// The magnitude is the count of thresholds the difference exceeds
// (common/coder.h's exceeds, the AVX2 four-chain tier's popcount_coder, the
// AVX2 look-ahead key's half_errors): the thresholds do not fall.
template <class rule>
consteval bool thresholds_rise() {
    return every_cell<rule>([](const std::int32_t *row, auto) {
        for (std::size_t k = 1; k < row_thresholds - 1; ++k) {
            if (row[row_codes + k] < row[row_codes + k - 1]) {
                return false;
            }
        }
        return true;
    });
}

// Each rule the codec builds, checked for each property.
template <class rule>
struct rule_holds_for_the_kernels {
    static_assert(signs_mirror<rule>(),
                  "the search and the AVX2 stream decoder need mirrored signs");
    static_assert(magnitude_seven_is_largest<rule>(),
                  "the AVX2 narrow run's clamp test needs magnitude 7 the largest change");
    static_assert(group_zero_fits_15_bits<rule>(),
                  "x86/candidates.h's group 0 of two slots needs 15-bit changes");
    static_assert(changes_fit_16_bits<rule>(),
                  "the AVX2 narrow run and stream decoder need 16-bit changes");
    static_assert(thresholds_rise<rule>(), "the threshold-counting coders need rising thresholds");
    static constexpr bool value = true;
};
static_assert(rule_holds_for_the_kernels<adpcm_rule::standard>::value);
static_assert(rule_holds_for_the_kernels<adpcm_rule::product>::value);

namespace {  // NOLINT(cert-dcl59-cpp): internal linkage on purpose, as above

constexpr std::int32_t row_offset(std::int32_t index) { return index * row_stride; }
constexpr std::int32_t entry_delta(std::int32_t entry) { return entry >> row_bits; }
constexpr std::int32_t entry_row(std::int32_t entry) { return entry & row_mask; }

}  // namespace

}  // namespace adpcm_tables
