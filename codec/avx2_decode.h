// Decoding eight stretches of a stream at once, exactly, for the AVX2 path.
//
// Both recurrences of the decoder are clamped additions: the step index
// moves by a table value and is clamped to 0..88, the predictor moves by a
// delta and is clamped to the 16-bit range. A function x -> min(max(x + a,
// lo), hi) composed with another is again one of that form, so a stretch of
// codes reduces to three numbers that take its start state to its end state.
// A block is cut into eight stretches, one per vector lane:
//   1. each lane composes its stretch's step-index functions;
//   2. the lanes' start indices follow, one lane after the other;
//   3. each lane walks its stretch from its true start index, looking up
//      every delta, and composes the predictor functions;
//   4. the lanes' start predictors follow, one lane after the other;
//   5. each lane walks its stretch again, adding and clamping the deltas.
// Steps 1, 3 and 5 do eight samples per instruction; 2 and 4 are eight
// scalar steps per block.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "scalar.h"

namespace adpcm_avx2 {
// Internal linkage, as in scalar.h: compiled for AVX2 only here.
namespace {

using adpcm_scalar::fast_channel;

// Codes per lane, and per block.
constexpr std::size_t lane_codes = 128;
constexpr std::size_t block_codes = 8 * lane_codes;

// The code of step t + u of every lane, from four codes gathered per lane.
template <int u>
inline __m256i code_at(__m256i gathered) {
    return _mm256_and_si256(_mm256_srli_epi32(gathered, 8 * u), _mm256_set1_epi32(15));
}

// The codes of steps t..t+3 of every lane: four bytes from each stretch.
inline __m256i gather_codes(const std::uint8_t *codes, std::size_t t) {
    const __m256i lane_starts = _mm256_setr_epi32(
        0, lane_codes, 2 * lane_codes, 3 * lane_codes, 4 * lane_codes, 5 * lane_codes,
        6 * lane_codes, 7 * lane_codes);
    return _mm256_i32gather_epi32(reinterpret_cast<const int *>(codes + t), lane_starts, 1);
}

// The change of the table row that each code's magnitude bits make.
inline __m256i row_steps() {
    constexpr auto r = static_cast<int>(adpcm_tables::row_size);
    return _mm256_setr_epi32(-r, -r, -r, -r, 2 * r, 4 * r, 6 * r, 8 * r);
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
inline std::int32_t chain_lanes(const clamped_add &f, std::int32_t value, std::int32_t *starts) {
    alignas(32) std::int32_t add[8];
    alignas(32) std::int32_t low[8];
    alignas(32) std::int32_t high[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(add), f.add);
    _mm256_store_si256(reinterpret_cast<__m256i *>(low), f.low);
    _mm256_store_si256(reinterpret_cast<__m256i *>(high), f.high);
    for (int j = 0; j < 8; ++j) {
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
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i c[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                          _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                          _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                          _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (std::size_t j = 0; j < 8; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j * lane_codes), c[j]);
    }
}

// Decodes block_codes codes (one per byte, 0..15) with c into as many samples.
inline void decode_block(fast_channel &c, const std::uint8_t *codes, std::int16_t *out) {
    alignas(32) std::int32_t steps[lane_codes][8];
    alignas(32) std::int32_t starts[8];
    const __m256i row_change = row_steps();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i last_row = _mm256_set1_epi32(adpcm_tables::row_offset(adpcm_tables::max_step_index));
    const __m256i sample_min = _mm256_set1_epi32(-32768);
    const __m256i sample_max = _mm256_set1_epi32(32767);

    // 1. The step-index (row) functions of each stretch.
    clamped_add rows = identity();
    for (std::size_t t = 0; t < lane_codes; t += 4) {
        const __m256i g = gather_codes(codes, t);
        compose(rows, _mm256_permutevar8x32_epi32(row_change, code_at<0>(g)), zero, last_row);
        compose(rows, _mm256_permutevar8x32_epi32(row_change, code_at<1>(g)), zero, last_row);
        compose(rows, _mm256_permutevar8x32_epi32(row_change, code_at<2>(g)), zero, last_row);
        compose(rows, _mm256_permutevar8x32_epi32(row_change, code_at<3>(g)), zero, last_row);
    }
    // 2.
    c.row = chain_lanes(rows, c.row, starts);

    // 3. The deltas, and the predictor functions of each stretch.
    __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i *>(starts));
    clamped_add predictors = identity();
    const auto walk = [&](std::size_t t, __m256i code) {
        const __m256i entry =
            _mm256_i32gather_epi32(adpcm_tables::combined.data(), _mm256_add_epi32(row, code), 4);
        const __m256i delta = _mm256_srai_epi32(entry, adpcm_tables::row_bits);
        _mm256_store_si256(reinterpret_cast<__m256i *>(steps[t]), delta);
        // The next row by clamped addition rather than from the entry: the
        // gather stays off the path from one step to the next.
        row = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(row, _mm256_permutevar8x32_epi32(row_change, code)),
                             zero),
            last_row);
        compose(predictors, delta, sample_min, sample_max);
    };
    for (std::size_t t = 0; t < lane_codes; t += 4) {
        const __m256i g = gather_codes(codes, t);
        walk(t, code_at<0>(g));
        walk(t + 1, code_at<1>(g));
        walk(t + 2, code_at<2>(g));
        walk(t + 3, code_at<3>(g));
    }
    // 4.
    c.predictor = chain_lanes(predictors, c.predictor, starts);

    // 5. The samples, written over the deltas, then out in stream order.
    __m256i predictor = _mm256_load_si256(reinterpret_cast<const __m256i *>(starts));
    for (std::size_t t = 0; t < lane_codes; ++t) {
        auto *slot = reinterpret_cast<__m256i *>(steps[t]);
        predictor = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(predictor, _mm256_load_si256(slot)), sample_min),
            sample_max);
        _mm256_store_si256(slot, predictor);
    }
    for (std::size_t t = 0; t < lane_codes; t += 8) {
        store_transposed(steps + t, out + t);
    }
}

// Splits count bytes into their low and high nibbles, in that order for
// each byte (mono), or into two separate arrays (stereo).
inline void unpack_interleaved(const std::uint8_t *in, std::size_t count, std::uint8_t *out) {
    const __m128i mask = _mm_set1_epi8(15);
    for (std::size_t i = 0; i < count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i low = _mm_and_si128(v, mask);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(low, high));
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(low, high));
    }
}

inline void unpack_split(const std::uint8_t *in, std::size_t count, std::uint8_t *low_out,
                         std::uint8_t *high_out) {
    const __m128i mask = _mm_set1_epi8(15);
    for (std::size_t i = 0; i < count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_store_si128(reinterpret_cast<__m128i *>(low_out + i), _mm_and_si128(v, mask));
        _mm_store_si128(reinterpret_cast<__m128i *>(high_out + i),
                        _mm_and_si128(_mm_srli_epi16(v, 4), mask));
    }
}

}  // namespace
}  // namespace adpcm_avx2
