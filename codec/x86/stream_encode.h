// The AVX2 path's top encoder tier: the speculation of stream/speculative.h with
// one segment per vector lane, each lane running the greedy magnitude search
// itself. Mono runs sixteen segments in two groups of eight lanes; stereo
// eight segments of two channels. Guessed starts, checkpoints and the walk
// over the boundaries are stream/speculative.h's, and the result is the serial
// encoder's bit for bit.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/coder.h"
#include "stream/speculative.h"
#include "x86/transpose.h"

namespace adpcm_avx2 {
// Internal linkage, as in common/coder.h; only x86/path.cpp, compiled for AVX2, includes
// this header.
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_coder::row_channel;

// Sixteen lanes of mono segments. Longer calls are cut into batches of
// sixteen segments of at most max_segment; the limit keeps the saved
// checkpoints (16 KiB) small enough for any stack.
struct sixteen_lane_mono {
    static constexpr std::size_t segments = 16;
    static constexpr std::size_t checkpoint = 64;
    static constexpr std::size_t warmup = 512;
    static constexpr std::size_t max_segment = 8192;
};
// Eight segments of two channels: the same sixteen lanes.
struct sixteen_lane_stereo {
    static constexpr std::size_t segments = 8;
    static constexpr std::size_t checkpoint = sixteen_lane_mono::checkpoint;
    static constexpr std::size_t warmup = sixteen_lane_mono::warmup;
    static constexpr std::size_t max_segment = sixteen_lane_mono::max_segment;
};

// The greedy search and the predictor change of one sample in eight lanes,
// for each rule the tier builds for: from the lanes' steps and the
// magnitudes d of their differences, the magnitude bits of the codes and
// the changes they make (before the sign). Each computes from the step by
// shifts and adds exactly what its rule's rows of the combined table hold,
// which matches_table checks for every row at compile time: gathering the
// thresholds and the changes from the table instead takes a second gather
// per eight lanes (docs/performance.md). A rule with no search here has no
// vector tier.
template <class rule>
struct lane_search;

// What a lane search gives: the lanes' magnitude bits 4, 2 and 1 as masks,
// and the change before the sign.
struct lane_found {
    __m256i m4;
    __m256i m2;
    __m256i m1;
    __m256i delta;
};

// One row of the combined table: its thresholds and its changes by magnitude.
consteval bool row_holds(std::size_t index, const std::int32_t (&thresholds)[7],
                         const std::int32_t (&changes)[8], const adpcm_tables::combined_table &t) {
    const std::int32_t *row = t.data() + index * adpcm_tables::row_size;
    for (std::size_t k = 0; k < 7; ++k) {
        if (row[adpcm_tables::row_codes + k] != thresholds[k]) {
            return false;
        }
    }
    for (unsigned m = 0; m < 8; ++m) {
        if ((row[m] >> adpcm_tables::row_bits) != changes[m]) {
            return false;
        }
    }
    return true;
}

// The standard rule: successive subtraction of the step, half and a
// quarter of it, each strictly greater-than; the change is an eighth of the
// step plus what was taken off.
template <>
struct lane_search<adpcm_rule::standard> {
    static consteval bool matches_table() {
        for (std::size_t i = 0; i < adpcm_tables::step_count; ++i) {
            const std::int32_t s = adpcm_tables::step_table[i];
            const std::int32_t h = s >> 1;
            const std::int32_t q = s >> 2;
            const std::int32_t thresholds[7] = {q, h, h + q, s, s + q, s + h, s + h + q};
            std::int32_t changes[8];
            for (unsigned m = 0; m < 8; ++m) {
                changes[m] = (s >> 3) + ((m & 4U) != 0 ? s : 0) + ((m & 2U) != 0 ? h : 0) +
                             ((m & 1U) != 0 ? q : 0);
            }
            if (!row_holds(i, thresholds, changes,
                           adpcm_tables::combined_of<adpcm_rule::standard>)) {
                return false;
            }
        }
        return true;
    }

    static lane_found search(__m256i step, __m256i d) {
        const __m256i half = _mm256_srai_epi32(step, 1);
        const __m256i quarter = _mm256_srai_epi32(step, 2);
        const __m256i m4 = _mm256_cmpgt_epi32(d, step);
        const __m256i a4 = _mm256_and_si256(m4, step);
        d = _mm256_sub_epi32(d, a4);
        const __m256i m2 = _mm256_cmpgt_epi32(d, half);
        const __m256i a2 = _mm256_and_si256(m2, half);
        d = _mm256_sub_epi32(d, a2);
        const __m256i m1 = _mm256_cmpgt_epi32(d, quarter);
        const __m256i a1 = _mm256_and_si256(m1, quarter);
        const __m256i delta = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(step, 3), a4),
                                               _mm256_add_epi32(a2, a1));
        return {m4, m2, m1, delta};
    }
};

// The product rule: the changes c[m] = ((2m + 1) * step) >> 3, of which the
// upper four are the lower four plus the step (8 * step / 8 is whole), and a
// threshold (c[k] + c[k + 1]) >> 1 is exceeded exactly when 2d > c[k] +
// c[k + 1]. So the magnitude is a binary search over those sums with 2d:
// the middle sum first (c[3] + c[4]); past it, the upper sums are the lower
// ones plus twice the step, which 2d sheds; then the sum of c[1] and c[2];
// then c[0] + c[1] or c[2] + c[3] as that went. The change is c[m & 3],
// picked by the two low bits, plus the step for bit 2.
template <>
struct lane_search<adpcm_rule::product> {
    // c[m] as search computes it.
    static constexpr std::int32_t change(std::int32_t s, unsigned m) {
        const std::int32_t odd[4] = {s, 3 * s, 5 * s, 7 * s};
        return ((m & 4U) != 0 ? s : 0) + (odd[m & 3U] >> 3);
    }

    static consteval bool matches_table() {
        for (std::size_t i = 0; i < adpcm_tables::step_count; ++i) {
            const std::int32_t s = adpcm_tables::step_table[i];
            std::int32_t thresholds[7];
            std::int32_t changes[8];
            for (unsigned m = 0; m < 8; ++m) {
                changes[m] = change(s, m);
            }
            for (unsigned k = 0; k < 7; ++k) {
                thresholds[k] = (changes[k] + changes[k + 1]) >> 1;
            }
            if (!row_holds(i, thresholds, changes,
                           adpcm_tables::combined_of<adpcm_rule::product>)) {
                return false;
            }
        }
        return true;
    }

    static lane_found search(__m256i step, __m256i d) {
        const __m256i step2 = _mm256_add_epi32(step, step);
        const __m256i step3 = _mm256_add_epi32(step2, step);
        const __m256i step5 = _mm256_add_epi32(step3, step2);
        const __m256i step7 = _mm256_add_epi32(step5, step2);
        const __m256i c0 = _mm256_srai_epi32(step, 3);
        const __m256i c1 = _mm256_srai_epi32(step3, 3);
        const __m256i c2 = _mm256_srai_epi32(step5, 3);
        const __m256i c3 = _mm256_srai_epi32(step7, 3);
        __m256i twice = _mm256_add_epi32(d, d);
        const __m256i middle = _mm256_add_epi32(_mm256_add_epi32(c3, step), c0);
        const __m256i m4 = _mm256_cmpgt_epi32(twice, middle);
        twice = _mm256_sub_epi32(twice, _mm256_and_si256(m4, step2));
        const __m256i m2 = _mm256_cmpgt_epi32(twice, _mm256_add_epi32(c1, c2));
        const __m256i last =
            _mm256_blendv_epi8(_mm256_add_epi32(c0, c1), _mm256_add_epi32(c2, c3), m2);
        const __m256i m1 = _mm256_cmpgt_epi32(twice, last);
        const __m256i low =
            _mm256_blendv_epi8(_mm256_blendv_epi8(c0, c1, m1), _mm256_blendv_epi8(c2, c3, m1), m2);
        const __m256i delta = _mm256_add_epi32(low, _mm256_and_si256(m4, step));
        return {m4, m2, m1, delta};
    }
};

template <class rule>
struct vector_encoder {
    using tier = sixteen_lane_mono;
    static constexpr std::size_t groups = 2;
    static constexpr std::size_t lanes = 8 * groups;
    static_assert(lanes == tier::segments);
    static constexpr std::size_t checkpoint = tier::checkpoint;
    static constexpr std::size_t warmup = tier::warmup;
    static constexpr std::size_t checkpoints = tier::max_segment / checkpoint;

    struct state {
        __m256i predictor[groups];
        __m256i index[groups];
    };

    // Turns 8 samples of each of 8 lanes (lane j's at in + j * stride) into
    // one vector per step.
    static void load_transposed(const std::int16_t *in, std::size_t stride, __m256i x[8]) {
        __m128i r[8];
        for (std::size_t j = 0; j < 8; ++j) {
            r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j * stride));
        }
        __m128i rows[8];
        transpose_8x8_epi16(r, rows);
        for (std::size_t k = 0; k < 8; ++k) {
            x[k] = _mm256_cvtepi16_epi32(rows[k]);
        }
    }

    static_assert(lane_search<rule>::matches_table(),
                  "the lanes' search computes what the rule's table holds");

    // One sample in each of eight lanes, exactly as the table coder codes
    // it (lane_search, checked against the table). Returns the codes.
    static __m256i encode_step(__m256i &predictor, __m256i &index, __m256i x) {
        const __m256i step = _mm256_i32gather_epi32(adpcm_tables::step_table.data(), index, 4);
        const __m256i diff = _mm256_sub_epi32(x, predictor);
        const __m256i negative = _mm256_srai_epi32(diff, 31);
        const lane_found found = lane_search<rule>::search(step, _mm256_abs_epi32(diff));
        const __m256i delta = found.delta;
        const __m256i magnitude =
            _mm256_or_si256(_mm256_and_si256(found.m4, _mm256_set1_epi32(4)),
                            _mm256_or_si256(_mm256_and_si256(found.m2, _mm256_set1_epi32(2)),
                                            _mm256_and_si256(found.m1, _mm256_set1_epi32(1))));
        const __m256i code =
            _mm256_or_si256(magnitude, _mm256_and_si256(negative, _mm256_set1_epi32(8)));
        const __m256i change = _mm256_sub_epi32(_mm256_xor_si256(delta, negative), negative);
        predictor = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(predictor, change), _mm256_set1_epi32(-32768)),
            _mm256_set1_epi32(32767));
        const __m256i index_change =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(adpcm_tables::index_table.data()));
        index = _mm256_min_epi32(
            _mm256_max_epi32(
                _mm256_add_epi32(index, _mm256_permutevar8x32_epi32(index_change, magnitude)),
                _mm256_setzero_si256()),
            _mm256_set1_epi32(adpcm_tables::max_step_index));
        return code;
    }

    // Eight steps of every lane from pcm + lane * stride + t; with out, the
    // codes go to out + (lane * stride + t) / 2.
    static void encode_eight(state &s, const std::int16_t *pcm, std::size_t stride,
                             std::uint8_t *out) {
        __m256i x[groups][8];
        for (std::size_t g = 0; g < groups; ++g) {
            load_transposed(pcm + 8 * g * stride, stride, x[g]);
        }
        __m256i codes[groups][8];
        for (std::size_t u = 0; u < 8; ++u) {
            for (std::size_t g = 0; g < groups; ++g) {
                codes[g][u] = encode_step(s.predictor[g], s.index[g], x[g][u]);
            }
        }
        if (out == nullptr) {
            return;
        }
        for (std::size_t g = 0; g < groups; ++g) {
            // Lane j's four bytes, in stream order, in one 32-bit lane.
            __m256i bytes = _mm256_setzero_si256();
            for (std::size_t k = 0; k < 4; ++k) {
                const __m256i pair =
                    _mm256_or_si256(codes[g][2 * k], _mm256_slli_epi32(codes[g][2 * k + 1], 4));
                const int shift = 8 * static_cast<int>(k);
                bytes = _mm256_or_si256(bytes, _mm256_sllv_epi32(pair, _mm256_set1_epi32(shift)));
            }
            alignas(32) std::uint32_t words[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(words), bytes);
            for (std::size_t j = 0; j < 8; ++j) {
                std::memcpy(out + (8 * g + j) * stride / 2, &words[j], 4);
            }
        }
    }

    static void save(const state &s, row_channel *to) {
        alignas(32) std::int32_t p[lanes];
        alignas(32) std::int32_t i[lanes];
        for (std::size_t g = 0; g < groups; ++g) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(p + 8 * g), s.predictor[g]);
            _mm256_store_si256(reinterpret_cast<__m256i *>(i + 8 * g), s.index[g]);
        }
        for (std::size_t j = 0; j < lanes; ++j) {
            to[j] = {p[j], adpcm_tables::row_offset(i[j])};
        }
    }

    static void encode_batch(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                             std::size_t segment) {
        // saved[k][j]: lane j's speculative state at checkpoint k.
        row_channel saved[checkpoints][lanes];
        row_channel guess[lanes];
        state s;
        for (std::size_t g = 0; g < groups; ++g) {
            s.predictor[g] = _mm256_setzero_si256();
            s.index[g] = _mm256_setzero_si256();
        }
        // The guesses: the warmup samples before each segment from a
        // cleared state. Lane j runs on the samples before segment j + 1,
        // all within the batch; the states then move up one lane, and lane
        // 0 takes the true state.
        const std::int16_t *window = pcm + segment - warmup;
        for (std::size_t t = 0; t < warmup; t += 8) {
            encode_eight(s, window + t, segment, nullptr);
        }
        alignas(32) std::int32_t p[lanes + 1];
        alignas(32) std::int32_t i[lanes + 1];
        for (std::size_t g = 0; g < groups; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 1 + 8 * g), s.predictor[g]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(i + 1 + 8 * g), s.index[g]);
        }
        p[0] = c.predictor;
        i[0] = c.row / static_cast<std::int32_t>(adpcm_tables::row_size);
        for (std::size_t g = 0; g < groups; ++g) {
            s.predictor[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 8 * g));
            s.index[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(i + 8 * g));
        }
        save(s, guess);
        const std::size_t spans = segment / checkpoint;
        for (std::size_t k = 0; k < spans; ++k) {
            save(s, saved[k]);
            for (std::size_t t = k * checkpoint; t < (k + 1) * checkpoint; t += 8) {
                encode_eight(s, pcm + t, segment, out + t / 2);
            }
        }
        row_channel end[lanes];
        save(s, end);
        c = adpcm_speculative::walk_mono_boundaries<rule, checkpoint>(
            end[0], lanes, guess, end, {&saved[0][0], 1, lanes}, out, pcm, segment);
    }

    // Encodes count samples into count / 2 bytes; returns how many samples
    // it took (whole batches), leaving the rest to the caller.
    static std::size_t encode(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                              std::size_t count) {
        return adpcm_speculative::for_each_batch<tier>(
            count, [&](std::size_t at, std::size_t segment) {
                encode_batch(c, out + at / 2, pcm + at, segment);
            });
    }
};

// Stereo: group 0's lanes are the left channel of eight segments of frames,
// group 1's the right channel of the same segments, so a step encodes one
// frame of each segment.
template <class rule>
struct vector_stereo_encoder {
    using mono = vector_encoder<rule>;
    using tier = sixteen_lane_stereo;
    static constexpr std::size_t segments = tier::segments;
    static constexpr std::size_t lanes = 2 * segments;
    static_assert(lanes == mono::lanes);
    static constexpr std::size_t checkpoint = tier::checkpoint;
    static constexpr std::size_t warmup = tier::warmup;
    static constexpr std::size_t checkpoints = tier::max_segment / checkpoint;
    using state = typename mono::state;

    // Eight frames of each of eight segments (segment j's at frames + j *
    // stride frames): the left samples per step, then the right ones.
    static void load_frames(const std::int16_t *frames, std::size_t stride, __m256i left[8],
                            __m256i right[8]) {
        alignas(16) std::int16_t l[8][8];
        alignas(16) std::int16_t r[8][8];
        const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
        for (std::size_t j = 0; j < 8; ++j) {
            const std::int16_t *f = frames + 2 * j * stride;
            const __m128i a =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(f)), split);
            const __m128i b =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(f + 8)), split);
            _mm_store_si128(reinterpret_cast<__m128i *>(l[j]), _mm_unpacklo_epi64(a, b));
            _mm_store_si128(reinterpret_cast<__m128i *>(r[j]), _mm_unpackhi_epi64(a, b));
        }
        mono::load_transposed(l[0], 8, left);
        mono::load_transposed(r[0], 8, right);
    }

    static void encode_eight(state &s, const std::int16_t *frames, std::size_t stride,
                             std::uint8_t *out) {
        __m256i x[2][8];
        load_frames(frames, stride, x[0], x[1]);
        __m256i codes[2][8];
        for (std::size_t u = 0; u < 8; ++u) {
            for (std::size_t g = 0; g < 2; ++g) {
                codes[g][u] = mono::encode_step(s.predictor[g], s.index[g], x[g][u]);
            }
        }
        if (out == nullptr) {
            return;
        }
        // Segment j's eight bytes, in stream order, in two 32-bit lanes.
        __m256i words[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (std::size_t u = 0; u < 8; ++u) {
            const __m256i byte = _mm256_or_si256(codes[0][u], _mm256_slli_epi32(codes[1][u], 4));
            words[u / 4] = _mm256_or_si256(
                words[u / 4],
                _mm256_sllv_epi32(byte, _mm256_set1_epi32(static_cast<int>(8 * (u % 4)))));
        }
        alignas(32) std::uint32_t w[2][8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(w[0]), words[0]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(w[1]), words[1]);
        for (std::size_t j = 0; j < 8; ++j) {
            std::memcpy(out + j * stride, &w[0][j], 4);
            std::memcpy(out + j * stride + 4, &w[1][j], 4);
        }
    }

    // Lane j: left channel of segment j; lane 8 + j: right channel.
    static void encode_batch(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
                             std::size_t segment) {
        row_channel saved[checkpoints][lanes];
        row_channel guess[lanes];
        state s;
        for (std::size_t g = 0; g < 2; ++g) {
            s.predictor[g] = _mm256_setzero_si256();
            s.index[g] = _mm256_setzero_si256();
        }
        // As for mono: segment j runs on the frames before segment j + 1,
        // then the states move up one segment and segment 0 takes the truth.
        const std::int16_t *window = pcm + 2 * (segment - warmup);
        for (std::size_t t = 0; t < warmup; t += 8) {
            encode_eight(s, window + 2 * t, segment, nullptr);
        }
        alignas(32) std::int32_t p[2][segments + 1];
        alignas(32) std::int32_t i[2][segments + 1];
        for (std::size_t g = 0; g < 2; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p[g] + 1), s.predictor[g]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(i[g] + 1), s.index[g]);
            p[g][0] = c[g].predictor;
            i[g][0] = c[g].row / static_cast<std::int32_t>(adpcm_tables::row_size);
            s.predictor[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p[g]));
            s.index[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(i[g]));
        }
        mono::save(s, guess);
        const std::size_t spans = segment / checkpoint;
        for (std::size_t k = 0; k < spans; ++k) {
            mono::save(s, saved[k]);
            for (std::size_t t = k * checkpoint; t < (k + 1) * checkpoint; t += 8) {
                encode_eight(s, pcm + 2 * t, segment, out + t);
            }
        }
        row_channel end[lanes];
        mono::save(s, end);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            c[ch] = adpcm_speculative::walk_channel_boundaries<rule, checkpoint>(
                end[8 * ch], ch, segments, [ch](std::size_t j) { return 8 * ch + j; }, guess, end,
                {&saved[0][0], 1, lanes}, out, pcm, segment);
        }
    }

    // Encodes frames frames into as many bytes; returns how many frames it
    // took (whole batches), leaving the rest to the caller.
    static std::size_t encode(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
                              std::size_t frames) {
        return adpcm_speculative::for_each_batch<tier>(
            frames, [&](std::size_t at, std::size_t segment) {
                encode_batch(c, out + at, pcm + 2 * at, segment);
            });
    }
};

}  // namespace
}  // namespace adpcm_avx2
