// Decoding sixteen stretches of a stream at once, exactly, for the AVX2 path.
//
// Both recurrences of the decoder are clamped additions: the step index
// moves by a table value and is clamped to 0..88, the predictor moves by a
// delta and is clamped to the 16-bit range. A function x -> min(max(x + a,
// lo), hi) composed with another is again one of that form, so a stretch of
// codes reduces to three numbers that take its start state to its end state.
// A chunk of 2048 codes per channel (never a WAVE block) is cut into
// sixteen stretches, one per lane of two groups of eight
// vector lanes:
//   1. each lane composes its stretch's step-index functions;
//   2. the lanes' start indices follow, one lane after the other;
//   3. each lane walks its stretch from its true start index, looking up
//      every delta, and composes the predictor functions;
//   4. the lanes' start predictors follow, one lane after the other;
//   5. each lane walks its stretch again, adding and clamping the deltas.
// Steps 1, 3 and 5 do eight samples per instruction; 2 and 4 are sixteen
// scalar steps per chunk.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/coder.h"
#include "x86/transpose.h"

namespace adpcm_avx2 {
// Internal linkage, as in common/coder.h; only x86/path.cpp, compiled for AVX2, includes
// this header.
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_coder::row_channel;

// A chunk is groups * 8 stretches of lane_codes codes. Two groups of eight
// lanes give every step two independent chains of vector work.
constexpr std::size_t groups = 2;
constexpr std::size_t lane_codes = 128;
constexpr std::size_t lanes = 8 * groups;
constexpr std::size_t chunk_codes = lanes * lane_codes;

// Codes laid out by step: codes[t][8 * g + j] is code t of lane j of group g.
using code_rows = std::uint8_t[lane_codes][lanes];
static_assert(lanes == 16, "one 16-byte row per step");

inline __m256i code_at(const code_rows &codes, std::size_t g, std::size_t t) {
    return _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&codes[t][8 * g])));
}

inline void store_row(code_rows &codes, std::size_t t, __m128i row) {
    _mm_store_si128(reinterpret_cast<__m128i *>(codes[t]), row);
}

inline __m128i low_nibbles(__m128i v) { return _mm_and_si128(v, _mm_set1_epi8(15)); }
inline __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(15));
}

// A mono chunk's codes, from chunk_codes / 2 bytes: lane j's stretch is
// lane_codes / 2 consecutive bytes, each the codes of two steps.
inline void mono_codes(const std::uint8_t *in, code_rows &codes) {
    constexpr std::size_t stride = lane_codes / 2;
    for (std::size_t t = 0; t < lane_codes; t += 16) {
        __m128i first[4];
        __m128i second[4];
        transpose_8x8_epi8(in + t / 2, stride, first);
        transpose_8x8_epi8(in + 8 * stride + t / 2, stride, second);
        for (std::size_t k = 0; k < 4; ++k) {
            // Bytes 2k and 2k+1 of each lane: steps t+4k .. t+4k+3.
            const __m128i low0 = low_nibbles(first[k]);
            const __m128i low1 = low_nibbles(second[k]);
            const __m128i high0 = high_nibbles(first[k]);
            const __m128i high1 = high_nibbles(second[k]);
            store_row(codes, t + 4 * k, _mm_unpacklo_epi64(low0, low1));
            store_row(codes, t + 4 * k + 1, _mm_unpacklo_epi64(high0, high1));
            store_row(codes, t + 4 * k + 2, _mm_unpackhi_epi64(low0, low1));
            store_row(codes, t + 4 * k + 3, _mm_unpackhi_epi64(high0, high1));
        }
    }
}

// A stereo chunk's codes, from chunk_codes bytes (frames): the left
// channel's from the low nibbles, the right's from the high ones.
inline void stereo_codes(const std::uint8_t *in, code_rows &left, code_rows &right) {
    constexpr std::size_t stride = lane_codes;
    for (std::size_t t = 0; t < lane_codes; t += 8) {
        __m128i first[4];
        __m128i second[4];
        transpose_8x8_epi8(in + t, stride, first);
        transpose_8x8_epi8(in + 8 * stride + t, stride, second);
        for (std::size_t k = 0; k < 4; ++k) {
            // Bytes 2k and 2k+1 of each lane: steps t+2k and t+2k+1.
            const __m128i low0 = low_nibbles(first[k]);
            const __m128i low1 = low_nibbles(second[k]);
            const __m128i high0 = high_nibbles(first[k]);
            const __m128i high1 = high_nibbles(second[k]);
            store_row(left, t + 2 * k, _mm_unpacklo_epi64(low0, low1));
            store_row(left, t + 2 * k + 1, _mm_unpackhi_epi64(low0, low1));
            store_row(right, t + 2 * k, _mm_unpacklo_epi64(high0, high1));
            store_row(right, t + 2 * k + 1, _mm_unpackhi_epi64(high0, high1));
        }
    }
}

// The step-index functions of all sixteen stretches, one byte lane each.
// f(i) = min(max(i + add, low), high) on 0..88, where low = f(0) and high =
// f(88). While low < high, add lies within -88..88 (f(0) = low forces add
// <= low, f(88) = high forces add >= -88), so eight bits hold it; once low
// == high, f is constant and add no longer matters, so saturating is safe.
struct index_functions {
    __m128i add;
    __m128i low;
    __m128i high;
};

// The step-index change of every code, by its four bits (the sign bit
// changes nothing), as bytes for one shuffle.
constexpr std::array<std::int8_t, 16> make_index_change_bytes() {
    std::array<std::int8_t, 16> bytes{};
    for (std::size_t code = 0; code < bytes.size(); ++code) {
        bytes[code] = static_cast<std::int8_t>(adpcm_tables::index_table[code & 7U]);
    }
    return bytes;
}
alignas(16) inline constexpr auto index_change_bytes = make_index_change_bytes();

inline index_functions compose_indices(const code_rows &codes) {
    const __m128i index_change =
        _mm_load_si128(reinterpret_cast<const __m128i *>(index_change_bytes.data()));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(static_cast<char>(adpcm_tables::max_step_index));
    index_functions f = {zero, zero, top};
    for (std::size_t t = 0; t < lane_codes; ++t) {
        const __m128i code = _mm_load_si128(reinterpret_cast<const __m128i *>(codes[t]));
        const __m128i step = _mm_shuffle_epi8(index_change, code);
        f.add = _mm_adds_epi8(f.add, step);
        f.low = _mm_min_epi8(_mm_max_epi8(_mm_add_epi8(f.low, step), zero), top);
        f.high = _mm_min_epi8(_mm_max_epi8(_mm_add_epi8(f.high, step), zero), top);
    }
    return f;
}

// Each lane's start step index, given the chunk's start row; returns the
// row after the chunk.
inline std::int32_t chain_indices(const index_functions &f, std::int32_t row,
                                  std::int32_t *starts) {
    alignas(16) std::int8_t add[lanes];
    alignas(16) std::int8_t low[lanes];
    alignas(16) std::int8_t high[lanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(add), f.add);
    _mm_store_si128(reinterpret_cast<__m128i *>(low), f.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(high), f.high);
    constexpr auto row_size = static_cast<std::int32_t>(adpcm_tables::row_size);
    std::int32_t index = row / row_size;
    for (std::size_t j = 0; j < lanes; ++j) {
        starts[j] = index;
        const std::int32_t v = index + add[j];
        index = v < low[j] ? low[j] : (v > high[j] ? high[j] : v);
    }
    return index * row_size;
}

// The predictor changes of two codes in a row, as magnitudes (the sign bits
// apply them): entry pair_stride * index + 8 * (first & 7) + (second & 7)
// holds the first's in its low 16 bits and the second's, at the index the
// first leaves, in its high 16 bits. One gather then serves two steps.
inline constexpr int pair_shift = 6;
inline constexpr std::size_t pair_stride = std::size_t{1} << pair_shift;
static_assert(pair_stride == std::size_t{8} * 8, "a row per step index of 8 x 8 magnitude pairs");

template <class rule>
consteval std::array<std::uint32_t, adpcm_tables::step_count * pair_stride> make_pair_table() {
    std::array<std::uint32_t, adpcm_tables::step_count * pair_stride> table{};
    for (std::size_t i = 0; i < adpcm_tables::step_count; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        for (unsigned first = 0; first < 8; ++first) {
            const std::int32_t next = adpcm_tables::next_index(index, first);
            for (unsigned second = 0; second < 8; ++second) {
                const auto a = static_cast<std::uint32_t>(
                    adpcm_tables::signed_delta<rule>(adpcm_tables::step_table[i], first));
                const auto b = static_cast<std::uint32_t>(adpcm_tables::signed_delta<rule>(
                    adpcm_tables::step_table[static_cast<std::size_t>(next)], second));
                table[i * pair_stride + std::size_t{8} * first + second] = a | (b << 16U);
            }
        }
    }
    return table;
}

template <class rule>
alignas(64) inline constexpr auto pair_table = make_pair_table<rule>();
static_assert(lane_codes % 2 == 0);

// The change of the step index that each code's magnitude bits make.
inline __m256i index_steps() {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(adpcm_tables::index_table.data()));
}

// f(x) = min(max(x + add, low), high), the composition so far.
struct clamped_add {
    __m256i add;
    __m256i low;
    __m256i high;
};

// Then x -> clamp(x + step, floor, ceiling).
inline void compose(clamped_add &f, __m256i step, __m256i floor, __m256i ceiling) {
    f.add = _mm256_add_epi32(f.add, step);
    f.low = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(f.low, step), floor), ceiling);
    f.high = _mm256_max_epi32(_mm256_min_epi32(_mm256_add_epi32(f.high, step), ceiling), floor);
}

inline clamped_add identity() {
    // Far outside every range the values take, and far from overflow.
    return {_mm256_setzero_si256(), _mm256_set1_epi32(-(1 << 28)), _mm256_set1_epi32(1 << 28)};
}

// The start value of each lane, given the first lane's: each lane's
// composed function applied to the one before's start. Returns the value
// after the last lane.
inline std::int32_t chain_lanes(const clamped_add (&f)[groups], std::int32_t value,
                                std::int32_t *starts) {
    alignas(32) std::int32_t add[lanes];
    alignas(32) std::int32_t low[lanes];
    alignas(32) std::int32_t high[lanes];
    for (std::size_t g = 0; g < groups; ++g) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(add + 8 * g), f[g].add);
        _mm256_store_si256(reinterpret_cast<__m256i *>(low + 8 * g), f[g].low);
        _mm256_store_si256(reinterpret_cast<__m256i *>(high + 8 * g), f[g].high);
    }
    for (std::size_t j = 0; j < lanes; ++j) {
        starts[j] = value;
        const std::int32_t v = value + add[j];
        value = v < low[j] ? low[j] : (v > high[j] ? high[j] : v);
    }
    return value;
}

// Transposes the predictors of eight steps, one vector per step with a lane
// per stretch, into eight samples per stretch.
inline void store_transposed(const std::int32_t (*steps)[8], std::int16_t *out) {
    __m128i r[8];
    for (int u = 0; u < 8; ++u) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(steps[u]));
        r[u] = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
    __m128i c[8];
    transpose_8x8_epi16(r, c);
    for (std::size_t j = 0; j < 8; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j * lane_codes), c[j]);
    }
}

// Decodes a chunk's codes with c into chunk_codes samples in stream order,
// by the rule's changes.
template <class rule>
void decode_chunk(row_channel &c, const code_rows &codes, std::int16_t *out) {
    alignas(32) std::int32_t steps[groups][lane_codes][8];
    alignas(32) std::int32_t starts[lanes];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sample_min = _mm256_set1_epi32(-32768);
    const __m256i sample_max = _mm256_set1_epi32(32767);

    // 1. The step-index functions of each stretch.
    const index_functions indices = compose_indices(codes);
    // 2. Each stretch's start index, one after the other.
    c.row = chain_indices(indices, c.row, starts);

    // 3. The deltas, two steps per gather, and the predictor functions of
    // each stretch. The step index runs in units of a pair-table row.
    const __m256i pair_change = _mm256_slli_epi32(index_steps(), pair_shift);
    const __m256i last_pair_row =
        _mm256_set1_epi32(static_cast<int>(pair_stride) * adpcm_tables::max_step_index);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    const __m256i magnitude_bits = _mm256_set1_epi32(7);
    __m256i pair_row[groups];
    clamped_add predictors[groups];
    for (std::size_t g = 0; g < groups; ++g) {
        pair_row[g] = _mm256_slli_epi32(
            _mm256_load_si256(reinterpret_cast<const __m256i *>(starts + 8 * g)), pair_shift);
        predictors[g] = identity();
    }
    const auto next_pair_row = [&](__m256i r, __m256i code) {
        return _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(r, _mm256_permutevar8x32_epi32(pair_change, code)),
                             zero),
            last_pair_row);
    };
    // The signed change from a magnitude and its code's sign bit.
    const auto with_sign = [](__m256i magnitude, __m256i code) {
        const __m256i negative = _mm256_srai_epi32(_mm256_slli_epi32(code, 28), 31);
        return _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
    };
    for (std::size_t t = 0; t < lane_codes; t += 2) {
        for (std::size_t g = 0; g < groups; ++g) {
            const __m256i first = code_at(codes, g, t);
            const __m256i second = code_at(codes, g, t + 1);
            const __m256i slot = _mm256_add_epi32(
                pair_row[g],
                _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(first, magnitude_bits), 3),
                                 _mm256_and_si256(second, magnitude_bits)));
            const __m256i entry = _mm256_i32gather_epi32(
                reinterpret_cast<const int *>(pair_table<rule>.data()), slot, 4);
            const __m256i delta1 = with_sign(_mm256_and_si256(entry, low_half), first);
            const __m256i delta2 = with_sign(_mm256_srli_epi32(entry, 16), second);
            _mm256_store_si256(reinterpret_cast<__m256i *>(steps[g][t]), delta1);
            _mm256_store_si256(reinterpret_cast<__m256i *>(steps[g][t + 1]), delta2);
            // The next rows by clamped addition rather than from a table: the
            // gather stays off the path from one step to the next.
            pair_row[g] = next_pair_row(next_pair_row(pair_row[g], first), second);
            compose(predictors[g], delta1, sample_min, sample_max);
            compose(predictors[g], delta2, sample_min, sample_max);
        }
    }
    // 4. Each stretch's start predictor, one after the other.
    c.predictor = chain_lanes(predictors, c.predictor, starts);

    // 5. The samples, written over the deltas, then out in stream order.
    __m256i predictor[groups];
    for (std::size_t g = 0; g < groups; ++g) {
        predictor[g] = _mm256_load_si256(reinterpret_cast<const __m256i *>(starts + 8 * g));
    }
    for (std::size_t t = 0; t < lane_codes; ++t) {
        for (std::size_t g = 0; g < groups; ++g) {
            auto *slot = reinterpret_cast<__m256i *>(steps[g][t]);
            predictor[g] = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_add_epi32(predictor[g], _mm256_load_si256(slot)),
                                 sample_min),
                sample_max);
            _mm256_store_si256(slot, predictor[g]);
        }
    }
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t t = 0; t < lane_codes; t += 8) {
            store_transposed(steps[g] + t, out + g * 8 * lane_codes + t);
        }
    }
}

}  // namespace
}  // namespace adpcm_avx2
