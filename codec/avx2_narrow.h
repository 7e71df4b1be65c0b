// What the AVX2 path's narrow-window steps share (avx2_narrow.cpp, one
// survivor per index; avx2_narrow_pair.cpp, two): windows of up to seven
// indices, whose survivors fit one vector and whose targets (low - 1 to
// low + 14) fit two; the candidates of one survivor per index; lane
// shifts; the look-ahead key's parts; the attack test.
//
// The candidates: from the survivors at indices w.low + j (lane j of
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

namespace adpcm_avx2_narrow {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::store;
using adpcm_trellis::code_shift;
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
    const __m256i down_code = _mm256_and_si256(below, _mm256_set1_epi32(8 << code_shift));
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
        groups[m - 3] =
            finish(e, sample, _mm256_or_si256(_mm256_set1_epi32(m << code_shift), down_code));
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
    const __m256i code_bits = _mm256_or_si256(_mm256_slli_epi32(magnitude, code_shift),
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
            sample, _mm256_or_si256(ids, _mm256_slli_epi32(code, code_shift)));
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

// The widest window taken: its targets, low - 1 to low + width + 7, fill
// two vectors.
constexpr int widest = 7;
static_assert(1 + widest + adpcm_trellis::group_step(adpcm_trellis::group_count - 1) <= 16);


// Lane j of the result is lane j - k of v; lanes with no source are dead
// when the vector is a cost (or_dead), anything otherwise.
template <int k>
__m256i shifted(__m256i v) {
    const auto source = [](int j) { return (j - k) & 7; };
    return _mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(source(0), source(1), source(2), source(3), source(4), source(5),
                             source(6), source(7)));
}

template <int k>
__m256i shifted_cost(__m256i v) {
    const auto none = [](int j) { return j - k < 0 || j - k > 7 ? -1 : 0; };
    return _mm256_or_si256(shifted<k>(v), _mm256_setr_epi32(none(0), none(1), none(2), none(3),
                                                            none(4), none(5), none(6), none(7)));
}



// The indices [low, high) the look-ahead key weighs: the survivors the
// window can be placed on while holding the best (at index best), within
// the last step's targets; as the driver's centre_by_look_ahead.
struct key_range {
    int low;
    int high;
};

inline key_range key_range_of(int best, const window &w, const adpcm_trellis::level_row &row) {
    const int first = best - row.width + 1 + row.below;
    const int last = best + row.below + 1;
    return {first < w.target_low ? w.target_low : first,
            last > w.target_high ? w.target_high : last};
}

// The look-ahead keys of survivors of relative costs at indices from n:
// cost plus half, for the least of them among [low, high). The least key
// is below 2^31 (the best survivor's cost is 0), so a cost capped at 2^31
// changes no key that can be least, and the sum then cannot wrap: the same
// choice as the saturating keys of avx2_search.cpp, with a shorter chain.
// Dead costs and indices outside the range never win.
[[gnu::always_inline]] inline __m256i keys_of(__m256i cost, __m256i half, int n, int low,
                                              int high) {
    const __m256i indices = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(n));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(low), indices),
                        _mm256_cmpgt_epi32(indices, _mm256_set1_epi32(high - 1)));
    const __m256i capped = _mm256_min_epu32(cost, _mm256_set1_epi32(INT32_MIN));
    return _mm256_or_si256(_mm256_add_epi32(capped, half), outside);
}


// The index of the first lane of a or then b that holds least (without a
// branch: which vector holds it is as good as random).
inline int first_of(__m256i a, __m256i b, __m256i least, int n) {
    const auto in_a = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, least))));
    const auto in_b = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(b, least))));
    return n + __builtin_ctz(in_a | (in_b << 8U));
}


// Whether sample y is an attack for the best survivor, lane at of the
// targets from n whose words are low (lanes 0..7) and high (8..15): as the
// driver's is_attack.
[[gnu::always_inline]] inline bool attack(__m256i low, __m256i high, int n, int at,
                                          std::int32_t y) {
    const __m256i words = at < 8 ? low : high;
    const std::int32_t p =
        _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(words, _mm256_set1_epi32(at & 7))) >> 16;
    const std::int32_t d = y - p;
    const int index = n + at;
    return (d < 0 ? -d : d) >= adpcm_trellis::attack_steps *
                                   adpcm_tables::step_table[static_cast<std::size_t>(index)];
}

// The window's lanes past its width, as a mask.
inline __m256i past_width(int width) {
    return _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                              _mm256_set1_epi32(width - 1));
}


// Whether the sample's window is one taken here: narrow, below the top of
// the index range, with at most one sample of look-ahead.
inline bool taken(const window &w, int ahead) {
    return w.width <= widest && w.target_high < adpcm_trellis::index_count && ahead <= 1;
}

}  // namespace
}  // namespace adpcm_avx2_narrow
