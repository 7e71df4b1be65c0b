// Lane helpers that the AVX2 search units share: eight 32-bit lanes of
// costs (unsigned, dead at all ones), samples and links, and the greedy
// code's error that the look-ahead key adds.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2 include
// it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "search/portable_extend.h"
#include "search/trellis.h"

namespace adpcm_avx2_lanes {
namespace {  // NOLINT(cert-dcl59-cpp)

inline __m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
inline __m256i all_dead() { return _mm256_set1_epi32(-1); }

// a + b, or dead when that overflows (or a is dead): a beyond ~b, the
// most that fits beside b, sums to dead.
inline __m256i add_saturated(__m256i a, __m256i b) {
    return _mm256_add_epi32(_mm256_min_epu32(a, _mm256_xor_si256(b, all_dead())), b);
}

// The target of both families' error of a code from its two squared
// errors a and b (search/portable_extend.h, both_rules::summed_error): their
// sum halved, rounded down, without passing 32 bits.
inline __m256i summed_errors(__m256i a, __m256i b) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(a, 1), _mm256_srli_epi32(b, 1)),
                            _mm256_and_si256(_mm256_and_si256(a, b), _mm256_set1_epi32(1)));
}

// The least lane (unsigned), in every lane.
inline __m256i least_of(__m256i v) {
    v = _mm256_min_epu32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epu32(v, _mm256_shuffle_epi32(v, 0x4E));
    return _mm256_min_epu32(v, _mm256_shuffle_epi32(v, 0xB1));
}

// The least lane (unsigned) of v[0..count), count at least 1, in every
// lane.
inline __m256i least_of(const __m256i *v, int count) {
    __m256i least = v[0];
    for (int k = 1; k < count; ++k) {
        least = _mm256_min_epu32(least, v[k]);
    }
    return least_of(least);
}

// The lanes of v that hold least, as the bits of a mask.
inline unsigned lanes_holding(__m256i v, __m256i least) {
    return static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, least))));
}

// The first lane of v[0..count) (eight lanes each, counted from lane 0 of
// v[0]) that holds least; without a branch, as which vector holds it is as
// good as random.
inline int first_lane_of(const __m256i *v, int count, __m256i least) {
    std::uint64_t lanes = 0;
    for (int k = 0; k < count; ++k) {
        lanes |= static_cast<std::uint64_t>(lanes_holding(v[k], least))
                 << (8U * static_cast<unsigned>(k));
    }
    return __builtin_ctzll(lanes);
}

// Costs made relative to the least: less least, dead staying dead. Every
// AVX2 extension that keeps its targets in registers ends with it.
inline __m256i relative_to(__m256i cost, __m256i least) {
    return _mm256_blendv_epi8(_mm256_sub_epi32(cost, least), cost,
                              _mm256_cmpeq_epi32(cost, all_dead()));
}

inline __m256i lane_numbers() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// The lanes of the eight indices from n that lie below end.
inline __m256i lanes_below(int n, int end) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(end),
                              _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(n)));
}

// The eight costs from index n, dead at and past end.
inline __m256i costs_below(const std::uint32_t *costs, int n, int end) {
    return _mm256_or_si256(load(costs + n), _mm256_xor_si256(lanes_below(n, end), all_dead()));
}

// The id of the first of the targets of the first `slots` slots (the
// lowest slot, then the lowest index) whose cost is least: when every one
// is dead, the first target's.
inline int first_holding(const adpcm_trellis::layer &to, int slots, const adpcm_trellis::window &w,
                         __m256i least) {
    for (int s = 0; s < slots; ++s) {
        const std::uint32_t *costs = to.cost[static_cast<std::size_t>(s)].data();
        for (int n = w.target_low; n < w.target_high; n += 8) {
            const unsigned hits = lanes_holding(costs_below(costs, n, w.target_high), least);
            if (hits != 0) {
                return adpcm_trellis::survivor_id(s, n + __builtin_ctz(hits));
            }
        }
    }
    return adpcm_trellis::survivor_id(0, w.target_low);
}

// The portable make_relative (search/portable_extend.h) over a layer in
// memory, eight indices at a time, on the register helpers above: the
// least of the first `slots` slots over the targets, its id (the lowest
// slot, then the lowest index), the costs less the least. Lanes past the
// targets are dead to the search for the least and left alone after it
// (less 0).
inline int make_relative(adpcm_trellis::layer &to, int slots, const adpcm_trellis::window &w) {
    const int end = w.target_high;
    __m256i least = all_dead();
    for (int s = 0; s < slots; ++s) {
        const std::uint32_t *costs = to.cost[static_cast<std::size_t>(s)].data();
        for (int n = w.target_low; n < end; n += 8) {
            least = _mm256_min_epu32(least, costs_below(costs, n, end));
        }
    }
    least = least_of(least);
    const int best = first_holding(to, slots, w, least);
    for (int s = 0; s < slots; ++s) {
        std::uint32_t *costs = to.cost[static_cast<std::size_t>(s)].data();
        for (int n = w.target_low; n < end; n += 8) {
            store(costs + n,
                  relative_to(load(costs + n), _mm256_and_si256(least, lanes_below(n, end))));
        }
    }
    return best;
}

// Lanes r .. r + 7 of the vectors a and b laid end to end: alignr works
// within 128-bit halves, so the halves between the two come from one
// permute.
template <int r>
inline __m256i across(__m256i a, __m256i b) {
    if constexpr (r == 0) {
        return a;
    } else {
        const __m256i middle = _mm256_permute2x128_si256(a, b, 0x21);
        if constexpr (r < 4) {
            return _mm256_alignr_epi8(middle, a, 4 * r);
        } else {
            return _mm256_alignr_epi8(b, middle, 4 * r - 16);
        }
    }
}

// A candidate's reconstruction and the link a target taking it keeps
// (below 2^16) share one word, the sample in the high half, so that a
// target moves one word for both.
inline __m256i pack_sample_link(__m256i sample, __m256i l) {
    return _mm256_or_si256(_mm256_slli_epi32(sample, 16), l);
}

// Stores eight targets' links from their words.
inline void store_links(adpcm_trellis::link *links, __m256i words) {
    const __m256i l = _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(links),
                     _mm_packus_epi32(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1)));
}

// Stores eight targets' predictors and links from their words.
inline void store_targets(std::int32_t *predictor, adpcm_trellis::link *links, __m256i words) {
    store(predictor, _mm256_srai_epi32(words, 16));
    store_links(links, words);
}

// Half the squared error of the greedy code for sample y from survivors
// with predictors p at the eight indices from n: the look-ahead key's part
// that does not hang on the costs, so that it can be ready when they are.
// The greedy code for sample y from survivors with predictors p at the
// eight indices from n, as masks: over[k] holds where its magnitude m
// exceeds k, negative where its sign is.
struct greedy_codes {
    __m256i over[7];
    __m256i negative;
};

template <class rule>
[[gnu::always_inline]] inline greedy_codes greedy_code(__m256i p, int n, std::int32_t y) {
    constexpr const adpcm_trellis::index_tables &tables = adpcm_trellis::index_tables_of<rule>;
    const auto un = static_cast<std::size_t>(n);
    const __m256i diff = _mm256_sub_epi32(_mm256_set1_epi32(y), p);
    const __m256i d = _mm256_abs_epi32(diff);
    // The thresholds rise, so the count exceeded names the magnitude.
    greedy_codes c;
    for (std::size_t k = 0; k < 7; ++k) {
        c.over[k] = _mm256_cmpgt_epi32(d, load(&tables.threshold_by_rank[k][un]));
    }
    c.negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), diff);
    return c;
}

// The reconstructions of codes c by the rule from predictors p at the
// eight indices from n: the change picked in three rounds of pairs.
template <class rule>
[[gnu::always_inline]] inline __m256i greedy_reconstruction(__m256i p, int n,
                                                            const greedy_codes &c) {
    constexpr const adpcm_trellis::index_tables &tables = adpcm_trellis::index_tables_of<rule>;
    const auto un = static_cast<std::size_t>(n);
    const auto delta_of = [&](std::size_t m) { return load(&tables.delta_by_magnitude[m][un]); };
    const auto pick = [](__m256i low, __m256i high, __m256i take_high) {
        return _mm256_blendv_epi8(low, high, take_high);
    };
    const __m256i delta = pick(pick(pick(delta_of(0), delta_of(1), c.over[0]),
                                    pick(delta_of(2), delta_of(3), c.over[2]), c.over[1]),
                               pick(pick(delta_of(4), delta_of(5), c.over[4]),
                                    pick(delta_of(6), delta_of(7), c.over[6]), c.over[5]),
                               c.over[3]);
    return _mm256_blendv_epi8(
        _mm256_min_epi32(_mm256_add_epi32(p, delta), _mm256_set1_epi32(32767)),
        _mm256_max_epi32(_mm256_sub_epi32(p, delta), _mm256_set1_epi32(-32768)), c.negative);
}

template <class rule>
[[gnu::always_inline]] inline __m256i half_errors(__m256i p, int n, std::int32_t y) {
    const __m256i r = greedy_reconstruction<rule>(p, n, greedy_code<rule>(p, n, y));
    const __m256i e = _mm256_abs_epi32(_mm256_sub_epi32(_mm256_set1_epi32(y), r));
    return _mm256_srli_epi32(_mm256_mullo_epi32(e, e), 1);
}

// The look-ahead keys of survivors of relative costs at indices from n:
// cost plus half, for the least of them among [low, high). Costs are
// capped at 2^31 (half is below 2^31, so the sum cannot wrap): where the
// least key is below 2^31, as it is whenever the best survivor (cost 0)
// is in the range, it is exact and the same survivor's as the portable
// key's 64 bits; lanes outside the range never win.
[[gnu::always_inline]] inline __m256i keys_of(__m256i cost, __m256i half, int n, int low,
                                              int high) {
    const __m256i indices =
        _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(n));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(low), indices),
                        _mm256_cmpgt_epi32(indices, _mm256_set1_epi32(high - 1)));
    const __m256i capped = _mm256_min_epu32(cost, _mm256_set1_epi32(INT32_MIN));
    return _mm256_or_si256(_mm256_add_epi32(capped, half), outside);
}

}  // namespace
}  // namespace adpcm_avx2_lanes
