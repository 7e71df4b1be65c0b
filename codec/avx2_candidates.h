// The candidates of a narrow window's survivors for the AVX2 and AVX-512
// whole-sample runs: from the survivors at indices w.low + j (lane j of
// predictors p and costs base, dead past the window's width), each group's
// candidate per parent lane, its cost and its word, in the portable step's
// order within group 0 (one_per_index_step, search_steps.h).
//
// Internal linkage, as in coder.h; only units compiled with -mavx2 include
// it.
#pragma once

#include <immintrin.h>

#include "avx2_lanes.h"
#include "search_steps.h"

namespace adpcm_avx2_candidates {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::load;
using adpcm_trellis::step_tables;
using adpcm_trellis::window;

// One group's candidates from the window's eight lanes.
struct group_lanes {
    __m256i cost;
    __m256i word;  // sample in the high half, link in the low
};

// The survivors at indices w.low + j are lane j of predictors p and costs
// base, dead past the window's width.
//
// Where no survivor's reconstructions on the side away from x are clamped
// (p - d >= -32768 where x >= p, p + d <= 32767 where x < p), the nearer
// of the two signs of a magnitude is x's side: up when x >= p, where up,
// clamped or not, is never farther (a tie, x == p or d == 0, goes to up,
// the earlier code), and down when x < p, where down is nearer unless
// d == 0, when both are the same sample and the up code comes first.
// Group 0's nearest then lies on that side too: the other side's errors
// are larger. So one side's eight reconstructions give every candidate,
// with the portable step's codes; otherwise all sixteen are weighed as it
// weighs them.
[[gnu::always_inline]] inline bool make_groups_one_side(__m256i p, __m256i base,
                                                        const window &w, std::int32_t x,
                                                        group_lanes *groups) {
    const auto ui = static_cast<std::size_t>(w.low);
    const __m256i largest = load(&step_tables.delta_by_magnitude[7][ui]);
    const __m256i live = _mm256_andnot_si256(_mm256_cmpeq_epi32(base, all_dead()), all_dead());
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i below = _mm256_cmpgt_epi32(p, xs);  // x < p: the down side
    // The largest change on the side away from x leaves 16 bits in a live
    // lane: p + d > 32767 where x < p, p - d < -32768 where x >= p.
    const __m256i away = _mm256_blendv_epi8(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), _mm256_sub_epi32(p, largest)),
        _mm256_cmpgt_epi32(_mm256_add_epi32(p, largest), _mm256_set1_epi32(32767)), below);
    const __m256i clamped = _mm256_and_si256(live, away);
    if (_mm256_testz_si256(clamped, clamped) == 0) {
        return false;
    }
    const __m256i ids = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                         _mm256_set1_epi32(w.low));
    const __m256i down_code = _mm256_and_si256(below, _mm256_set1_epi32(8 << 8));
    const auto finish = [&](__m256i error, __m256i sample, __m256i code_bits) {
        return group_lanes{add_saturated(base, _mm256_mullo_epi32(error, error)),
                           adpcm_avx2_lanes::pack_sample_link(
                               sample, _mm256_or_si256(ids, code_bits))};
    };
    // Magnitude m's reconstruction on x's side and its distance from x.
    const auto on_side = [&](int m, __m256i &sample) {
        const __m256i d = load(&step_tables.delta_by_magnitude[static_cast<std::size_t>(m)][ui]);
        sample = _mm256_min_epi32(
            _mm256_max_epi32(
                _mm256_add_epi32(p, _mm256_sub_epi32(_mm256_xor_si256(d, below), below)),
                _mm256_set1_epi32(-32768)),
            _mm256_set1_epi32(32767));
        return _mm256_abs_epi32(_mm256_sub_epi32(xs, sample));
    };
    for (int m = 4; m < 8; ++m) {
        __m256i sample;
        const __m256i e = on_side(m, sample);
        groups[m - 3] = finish(e, sample, _mm256_or_si256(_mm256_set1_epi32(m << 8), down_code));
    }
    // Group 0: the nearest of magnitudes 0..3, the lower on a tie, by
    // pairs; the magnitude rides below the error in one key.
    struct near {
        __m256i key;  // error << 2 | magnitude
        __m256i sample;
    };
    const auto nearer = [](const near &a, const near &b) {
        const __m256i take_b = _mm256_cmpgt_epi32(a.key, b.key);
        return near{_mm256_min_epi32(a.key, b.key),
                    _mm256_blendv_epi8(a.sample, b.sample, take_b)};
    };
    near c[4];
    for (int m = 0; m < 4; ++m) {
        const __m256i e = on_side(m, c[m].sample);
        c[m].key = _mm256_or_si256(_mm256_slli_epi32(e, 2), _mm256_set1_epi32(m));
    }
    const near best = nearer(nearer(c[0], c[1]), nearer(c[2], c[3]));
    const __m256i magnitude = _mm256_and_si256(best.key, _mm256_set1_epi32(3));
    // The down code, except for a change of 0 (magnitude 0 at index 0).
    const __m256i unchanged = _mm256_cmpeq_epi32(best.sample, p);
    const __m256i code_bits = _mm256_or_si256(_mm256_slli_epi32(magnitude, 8),
                                              _mm256_andnot_si256(unchanged, down_code));
    groups[0] = finish(_mm256_srli_epi32(best.key, 2), best.sample, code_bits);
    return true;
}

// The survivors at indices w.low + j are lane j of predictors p and costs
// base, dead past the window's width.
[[gnu::always_inline]] inline void make_groups(__m256i p, __m256i base, const window &w,
                                               std::int32_t x, group_lanes *groups) {
    const auto ui = static_cast<std::size_t>(w.low);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i ids = _mm256_add_epi32(lanes, _mm256_set1_epi32(w.low));
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i top = _mm256_set1_epi32(32767);
    const __m256i bottom = _mm256_set1_epi32(-32768);
    __m256i up[8];
    __m256i down[8];
    __m256i error_up[8];
    __m256i error_down[8];
    for (int m = 0; m < 8; ++m) {
        const __m256i d = load(&step_tables.delta_by_magnitude[static_cast<std::size_t>(m)][ui]);
        up[m] = _mm256_min_epi32(_mm256_add_epi32(p, d), top);
        down[m] = _mm256_max_epi32(_mm256_sub_epi32(p, d), bottom);
        error_up[m] = _mm256_abs_epi32(_mm256_sub_epi32(xs, up[m]));
        error_down[m] = _mm256_abs_epi32(_mm256_sub_epi32(xs, down[m]));
    }
    const auto word = [&](__m256i sample, __m256i code) {
        return adpcm_avx2_lanes::pack_sample_link(
            sample, _mm256_or_si256(ids, _mm256_slli_epi32(code, 8)));
    };
    // Group 0: the nearest of codes 0..3 then 8..11, the earlier on a tie.
    // Pairs, then pairs of pairs: the earlier side wins ties at every
    // level, so the result is the first nearest, as in one pass.
    struct near {
        __m256i error;
        __m256i sample;
        __m256i code;
    };
    const auto nearer = [](const near &a, const near &b) {
        const __m256i take_b = _mm256_cmpgt_epi32(a.error, b.error);
        return near{_mm256_min_epi32(a.error, b.error),
                    _mm256_blendv_epi8(a.sample, b.sample, take_b),
                    _mm256_blendv_epi8(a.code, b.code, take_b)};
    };
    near g0[8];
    for (int k = 0; k < 8; ++k) {
        const int m = k & 3;
        g0[k] = k < 4 ? near{error_up[m], up[m], _mm256_set1_epi32(m)}
                      : near{error_down[m], down[m], _mm256_set1_epi32(m | 8)};
    }
    const near first = nearer(nearer(nearer(g0[0], g0[1]), nearer(g0[2], g0[3])),
                              nearer(nearer(g0[4], g0[5]), nearer(g0[6], g0[7])));
    groups[0] = {add_saturated(base, _mm256_mullo_epi32(first.error, first.error)),
                 word(first.sample, first.code)};
    // Groups 1..4: the nearer sign, up on a tie.
    for (int m = 4; m < 8; ++m) {
        const __m256i take_down = _mm256_cmpgt_epi32(error_up[m], error_down[m]);
        const __m256i e = _mm256_min_epi32(error_up[m], error_down[m]);
        groups[m - 3] = {add_saturated(base, _mm256_mullo_epi32(e, e)),
                         word(_mm256_blendv_epi8(up[m], down[m], take_down),
                              _mm256_blendv_epi8(_mm256_set1_epi32(m), _mm256_set1_epi32(m | 8),
                                                 take_down))};
    }
}

// Every group's candidates, from one side where that is exact.
[[gnu::always_inline]] inline void make_candidates(__m256i p, __m256i base, const window &w,
                                                   std::int32_t x, group_lanes *groups) {
    if (!make_groups_one_side(p, base, w, x, groups)) {
        make_groups(p, base, w, x, groups);
    }
}

}  // namespace
}  // namespace adpcm_avx2_candidates
