// The AVX2 look-ahead key (centre_fn), which every AVX2 span kernel uses.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2
// include it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "search/portable_extend.h"
#include "x86/lanes.h"

namespace adpcm_avx2_look_ahead {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::least_of;
using adpcm_avx2_lanes::load;
using adpcm_trellis::layer;

// The look-ahead key over one sample, eight indices at a time: the greedy
// code from each survivor is the count of its index's thresholds that the
// difference exceeds, and the thresholds and predictor changes of eight
// consecutive indices are each one load. The keys are the narrow run's
// (keys_of, x86/lanes.h); where the least is not below 2^31 (no survivor in
// the range has cost 0, or none is live), and for longer look-ahead, the
// portable key decides.
template <class rule>
inline int look_ahead_centre(const layer &l, int slots, int low, int high, int fallback,
                             const adpcm_trellis::ahead_samples &ahead) {
    if (ahead.count != 1) {
        return adpcm_trellis::look_ahead_centre<rule>(l, slots, low, high, fallback, ahead);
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
            const __m256i half =
                adpcm_avx2_lanes::half_errors<rule>(load(&l.predictor[us][un]), n, x);
            const __m256i key =
                adpcm_avx2_lanes::keys_of(load(&l.cost[us][un]), half, n, low, high);
            keys[slot][v] = key;
            least = _mm256_min_epu32(least, key);
        }
    }
    least = least_of(least);
    if (_mm256_extract_epi32(least, 0) < 0) {
        return adpcm_trellis::look_ahead_centre<rule>(l, slots, low, high, fallback, ahead);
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

}  // namespace
}  // namespace adpcm_avx2_look_ahead
