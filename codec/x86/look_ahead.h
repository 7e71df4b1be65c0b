// The AVX2 look-ahead key (centre_fn), which every AVX2 span kernel uses.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2
// include it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "search/both_pair.h"
#include "search/portable_extend.h"
#include "x86/lanes.h"

namespace adpcm_avx2_look_ahead {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::least_of;
using adpcm_avx2_lanes::load;
using adpcm_trellis::layer;

// The look-ahead keys over one sample y of a target, eight survivors at a
// time (cost, predictor words p at the indices from n), and where the
// least of them decides.
//
// One rule: the narrow run's keys (keys_of, x86/lanes.h), exact where the
// least is below 2^31 (no survivor in the range has cost 0, or none is
// live, otherwise).
template <class rule>
struct one_rule_keys {
    [[gnu::always_inline]] static __m256i keys(__m256i cost, __m256i p, int n, int low, int high,
                                               std::int32_t y) {
        return adpcm_avx2_lanes::keys_of(cost, adpcm_avx2_lanes::half_errors<rule>(p, n, y), n, low,
                                         high);
    }
    static bool exact(__m256i least) { return _mm256_extract_epi32(least, 0) >= 0; }
    static constexpr adpcm_trellis::centre_fn portable = adpcm_trellis::look_ahead_centre<rule>;
};

// Both families (search/both_pair.h): the standard rule's greedy code from
// the pair's standard predictor, decoded by both rules, the error of the
// two (summed_errors, below 2^32) halved as a single rule's: the narrow
// run's keys, exact where a single rule's are.
struct both_keys {
    [[gnu::always_inline]] static __m256i keys(__m256i cost, __m256i p, int n, int low, int high,
                                               std::int32_t y) {
        const __m256i standard = _mm256_srai_epi32(_mm256_slli_epi32(p, 16), 16);
        const __m256i product = _mm256_srai_epi32(p, 16);
        const adpcm_avx2_lanes::greedy_codes c =
            adpcm_avx2_lanes::greedy_code<adpcm_rule::standard>(standard, n, y);
        const __m256i ys = _mm256_set1_epi32(y);
        const __m256i es = _mm256_abs_epi32(_mm256_sub_epi32(
            ys, adpcm_avx2_lanes::greedy_reconstruction<adpcm_rule::standard>(standard, n, c)));
        const __m256i ep = _mm256_abs_epi32(_mm256_sub_epi32(
            ys, adpcm_avx2_lanes::greedy_reconstruction<adpcm_rule::product>(product, n, c)));
        const __m256i half = _mm256_srli_epi32(
            adpcm_avx2_lanes::summed_errors(_mm256_mullo_epi32(es, es), _mm256_mullo_epi32(ep, ep)),
            1);
        return adpcm_avx2_lanes::keys_of(cost, half, n, low, high);
    }
    static bool exact(__m256i least) { return _mm256_extract_epi32(least, 0) >= 0; }
    static constexpr adpcm_trellis::centre_fn portable =
        adpcm_trellis::look_ahead_centre_of<adpcm_trellis::both_rules>;
};

// The look-ahead key (centre_fn) over one sample, eight indices at a time:
// the greedy code from each survivor is the count of its index's
// thresholds that the difference exceeds, and the thresholds and predictor
// changes of eight consecutive indices are each one load. Where the least
// key is not exact, and for longer look-ahead, the portable key decides.
template <class target_keys>
inline int look_ahead_centre_of(const layer &l, int slots, int low, int high, int fallback,
                                const adpcm_trellis::ahead_samples &ahead) {
    if (ahead.count != 1) {
        return target_keys::portable(l, slots, low, high, fallback, ahead);
    }
    const std::int32_t x = ahead.ring[ahead.first];
    const __m256i all_dead = _mm256_set1_epi32(-1);
    constexpr int most_vectors = (adpcm_trellis::padded_count + 7) / 8;
    __m256i keys[adpcm_trellis::max_slots][most_vectors];
    __m256i least = all_dead;
    const int vectors = (high - low + 7) / 8;
    for (int v = 0; v < vectors; ++v) {
        const int n = low + 8 * v;
        const auto un = static_cast<std::size_t>(n);
        for (int slot = 0; slot < slots; ++slot) {
            const auto us = static_cast<std::size_t>(slot);
            const __m256i key = target_keys::keys(load(&l.cost[us][un]), load(&l.predictor[us][un]),
                                                  n, low, high, x);
            keys[slot][v] = key;
            least = _mm256_min_epu32(least, key);
        }
    }
    least = least_of(least);
    if (!target_keys::exact(least)) {
        return target_keys::portable(l, slots, low, high, fallback, ahead);
    }
    for (int slot = 0; slot < slots; ++slot) {
        for (int v = 0; v < vectors; ++v) {
            const auto hits = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys[slot][v], least))));
            if (hits != 0) {
                return adpcm_trellis::survivor_id(slot, low + 8 * v + __builtin_ctz(hits));
            }
        }
    }
    return fallback;
}

template <class rule>
inline int look_ahead_centre(const layer &l, int slots, int low, int high, int fallback,
                             const adpcm_trellis::ahead_samples &ahead) {
    return look_ahead_centre_of<one_rule_keys<rule>>(l, slots, low, high, fallback, ahead);
}

}  // namespace
}  // namespace adpcm_avx2_look_ahead
