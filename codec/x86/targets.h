// The search's targets on the AVX2 path (search/portable_extend.h's one_rule
// and both_rules): what a candidate's words hold, how the several-per-index
// extensions compare and store them, and the look-ahead key and attack
// test the target's spans take.
//
// One rule: a candidate's one word holds its reconstruction in the high
// half and its link in the low half (x86/candidates.h makes them).
//
// Both families (search/both_pair.h): a survivor's word is already the pair
// of predictors, so a candidate keeps two words, the pair and the link. A
// pair is two 16-bit lanes, the standard rule's low and the product rule's
// high, so the two rules' reconstructions are one saturating add or
// subtract of a pair of predictor changes (the clamp to 16 bits is the
// saturation), their distances to x one max, min and subtract, and the sum
// of their squares (halved, as the target's error is: both_rules) one
// multiply-add and a shift. That holds while every predictor
// change fits 15 bits (indices below pair_changes_fit) and every distance
// does; other parents take the exact form in 32-bit lanes, which gives the
// same integers as the portable both_rules.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2
// include it.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "search/both_pair.h"
#include "search/portable_extend.h"
#include "x86/candidates.h"
#include "x86/lanes.h"
#include "x86/look_ahead.h"

namespace adpcm_avx2_targets {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_candidates::select;
using adpcm_avx2_candidates::slot_parents;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::load;
using adpcm_trellis::code_shift;
using adpcm_trellis::link;

template <class rule>
struct one_rule {
    using portable = adpcm_trellis::one_rule<rule>;
    using delta_rule = rule;
    static constexpr std::size_t parts = 1;
    static constexpr adpcm_trellis::centre_fn key = adpcm_avx2_look_ahead::look_ahead_centre<rule>;
    using keys = adpcm_avx2_look_ahead::one_rule_keys<rule>;
    static constexpr adpcm_trellis::predictor_fn attack_predictor = adpcm_trellis::own_predictor;

    // The survivors' predictor words, and their links, from candidates'
    // first and last words.
    static __m256i predictors_of(__m256i first, __m256i /*last*/) {
        return _mm256_srai_epi32(first, 16);
    }
    static __m256i links_of(__m256i /*first*/, __m256i last) { return last; }

    // Set in the top bit of a lane where the two words' reconstructions (the
    // high halves) are equal.
    static __m256i same_sample(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(a, b); }
    // The same in every bit of the lane.
    static __m256i same_sample_lanes(__m256i a, __m256i b) {
        return _mm256_srai_epi32(_mm256_cmpeq_epi16(a, b), 16);
    }
    static void store_targets(std::int32_t *predictor, link *links, const __m256i (&word)[parts]) {
        adpcm_avx2_lanes::store_targets(predictor, links, word[0]);
    }
    static std::int32_t sample_of(const std::uint32_t (&word)[parts]) {
        return static_cast<std::int32_t>(word[0]) >> 16;
    }
    static unsigned link_of(const std::uint32_t (&word)[parts]) { return word[0] & 0xFFFFU; }
};

struct both {
    using portable = adpcm_trellis::both_rules;
    using delta_rule = adpcm_rule::both;
    // The pair, then the link.
    static constexpr std::size_t parts = 2;
    static constexpr adpcm_trellis::centre_fn key =
        adpcm_avx2_look_ahead::look_ahead_centre_of<adpcm_avx2_look_ahead::both_keys>;
    using keys = adpcm_avx2_look_ahead::both_keys;
    static constexpr adpcm_trellis::predictor_fn attack_predictor = adpcm_trellis::standard_of;

    static __m256i predictors_of(__m256i first, __m256i /*last*/) { return first; }
    static __m256i links_of(__m256i /*first*/, __m256i last) { return last; }

    static __m256i same_sample(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
    static __m256i same_sample_lanes(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
    static void store_targets(std::int32_t *predictor, link *links, const __m256i (&word)[parts]) {
        adpcm_avx2_lanes::store(predictor, word[0]);
        adpcm_avx2_lanes::store_links(links, word[1]);
    }
    static std::int32_t sample_of(const std::uint32_t (&word)[parts]) {
        return static_cast<std::int32_t>(word[0]);
    }
    static unsigned link_of(const std::uint32_t (&word)[parts]) { return word[1] & 0xFFFFU; }
};

// The first index at which a predictor change of either rule passes 15 bits.
consteval int first_wide_change() {
    for (int i = 0; i < adpcm_trellis::index_count; ++i) {
        for (std::size_t m = 0; m < 8; ++m) {
            const auto ui = static_cast<std::size_t>(i);
            if (adpcm_trellis::index_tables_of<adpcm_rule::standard>.delta[ui][m] > 32767 ||
                adpcm_trellis::index_tables_of<adpcm_rule::product>.delta[ui][m] > 32767) {
                return i;
            }
        }
    }
    return adpcm_trellis::index_count;
}
inline constexpr int pair_changes_fit = first_wide_change();

// a where a is no more than b (unsigned), in every lane: the mask of it.
inline __m256i not_above(__m256i a, __m256i b) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(a, b), a);
}

// base + error, dead when that passes dead: room = ~base.
inline __m256i cost_plus(__m256i base, __m256i room, __m256i error) {
    return _mm256_add_epi32(base, _mm256_min_epu32(error, room));
}

// The same in 32-bit lanes, exact for every pair and index: each rule's
// reconstruction clamped, its squared error, the two added and halved;
// deltas(m, ds, dp) gives the two rules' predictor changes of magnitude m
// at the parents' indices.
template <class delta_fn>
ADPCM_AVX2_INLINE void pair_errors_exact(const slot_parents &in, const delta_fn &deltas,
                                         std::int32_t x, __m256i (&r)[16], __m256i (&e)[16]) {
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i top = _mm256_set1_epi32(32767);
    const __m256i bottom = _mm256_set1_epi32(-32768);
    const __m256i standard = _mm256_srai_epi32(_mm256_slli_epi32(in.p, 16), 16);
    const __m256i product = _mm256_srai_epi32(in.p, 16);
    for (std::size_t m = 0; m < 8; ++m) {
        __m256i ds;
        __m256i dp;
        deltas(m, ds, dp);
        for (int negative = 0; negative < 2; ++negative) {
            const __m256i rs = negative != 0
                                   ? _mm256_max_epi32(_mm256_sub_epi32(standard, ds), bottom)
                                   : _mm256_min_epi32(_mm256_add_epi32(standard, ds), top);
            const __m256i rp = negative != 0
                                   ? _mm256_max_epi32(_mm256_sub_epi32(product, dp), bottom)
                                   : _mm256_min_epi32(_mm256_add_epi32(product, dp), top);
            const __m256i es = _mm256_abs_epi32(_mm256_sub_epi32(xs, rs));
            const __m256i ep = _mm256_abs_epi32(_mm256_sub_epi32(xs, rp));
            const std::size_t k = m + 8 * static_cast<std::size_t>(negative);
            r[k] = _mm256_or_si256(_mm256_slli_epi32(rp, 16),
                                   _mm256_and_si256(rs, _mm256_set1_epi32(0xFFFF)));
            e[k] = adpcm_avx2_lanes::summed_errors(_mm256_mullo_epi32(es, es),
                                                   _mm256_mullo_epi32(ep, ep));
        }
    }
}

// How candidates' errors compare: as signed integers where every one is
// below 2^31 (the 16-bit form's), else as unsigned ones; `none` is an
// error above every real one, which marks a code left out.
template <bool below_2_31>
struct error_order;
template <>
struct error_order<true> {
    static __m256i above(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
    static __m256i least(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }
    static __m256i none() { return _mm256_set1_epi32(INT32_MAX); }
};
template <>
struct error_order<false> {
    static __m256i above(__m256i a, __m256i b) {
        return _mm256_andnot_si256(not_above(a, b), all_dead());
    }
    static __m256i least(__m256i a, __m256i b) { return _mm256_min_epu32(a, b); }
    static __m256i none() { return all_dead(); }
};

// One slot of eight parents' candidates for the target of both families,
// as the portable extensions of both_rules make them: group 0's nearest
// pair, with `second` its nearest other pair (per_index_of), then the
// nearer sign of each of groups 1..4, each a cost, a pair and a link, in
// branches in that order; branch k goes to cost[k * stride], pair[k *
// stride] and link[k * stride]. r and e are group 0's reconstructions and
// errors (codes 0..3, then 8..11), ordered by `order`; code(m, negative)
// gives another code's.
template <bool second, class order, class code_fn>
ADPCM_AVX2_INLINE void choose_candidates(__m256i *cost, __m256i *pair, __m256i *link_word,
                                         std::size_t stride, const slot_parents &in,
                                         const __m256i (&r)[8], const __m256i (&e)[8],
                                         const code_fn &code) {
    const __m256i room = _mm256_xor_si256(in.base, all_dead());
    const auto code_bits = [](int c) { return _mm256_set1_epi32(c << code_shift); };
    const auto group_zero_code = [](int k) { return k < 4 ? k : k + 4; };
    // Group 0: the nearest, the first on a tie.
    __m256i ea = e[0];
    __m256i ra = r[0];
    __m256i ca = code_bits(0);
    for (int k = 1; k < 8; ++k) {
        const __m256i nearer = order::above(ea, e[k]);
        ea = order::least(ea, e[k]);
        ra = select(ra, r[k], nearer);
        ca = select(ca, code_bits(group_zero_code(k)), nearer);
    }
    cost[0] = cost_plus(in.base, room, ea);
    pair[0] = ra;
    link_word[0] = _mm256_or_si256(ca, in.ids);
    if constexpr (second) {
        // The nearest of those with another pair, the first on a tie; eb
        // stays none (the candidate dead) when there is none.
        const __m256i none = order::none();
        __m256i eb = select(e[0], none, _mm256_cmpeq_epi32(r[0], ra));
        __m256i rb = r[0];
        __m256i cb = _mm256_setzero_si256();
        for (int k = 1; k < 8; ++k) {
            const __m256i ek = select(e[k], none, _mm256_cmpeq_epi32(r[k], ra));
            const __m256i nearer = order::above(eb, ek);
            eb = order::least(eb, ek);
            rb = select(rb, r[k], nearer);
            cb = select(cb, code_bits(group_zero_code(k)), nearer);
        }
        cost[stride] = _mm256_or_si256(cost_plus(in.base, room, eb), _mm256_cmpeq_epi32(eb, none));
        pair[stride] = rb;
        link_word[stride] = _mm256_or_si256(cb, in.ids);
    }
    // Groups 1..4: the nearer sign, up on a tie.
    constexpr std::size_t groups_from = second ? 2 : 1;
    for (int m = 4; m < 8; ++m) {
        const std::size_t at = (groups_from + static_cast<std::size_t>(m - 4)) * stride;
        __m256i up_error;
        __m256i down_error;
        const __m256i up = code(m, false, up_error);
        const __m256i down_sample = code(m, true, down_error);
        const __m256i down = order::above(up_error, down_error);
        cost[at] = cost_plus(in.base, room, order::least(up_error, down_error));
        pair[at] = select(up, down_sample, down);
        link_word[at] = _mm256_or_si256(select(code_bits(m), code_bits(m | 8), down), in.ids);
    }
}

// The candidates in the 16-bit form, each code's reconstruction and error
// made where it is weighed; false where the form does not hold for a live
// parent (a distance of 2^15 - 1 or more: a saturated difference reads
// 32767 or 32768), and then what was written is to be made again by the
// exact form. Its errors are below 2^30.
template <bool second>
ADPCM_AVX2_INLINE bool narrow_candidates(__m256i *cost, __m256i *pair, __m256i *link_word,
                                         std::size_t stride, const slot_parents &in,
                                         const __m256i *d, std::int32_t x) {
    const __m256i xs = _mm256_set1_epi16(static_cast<std::int16_t>(x));
    __m256i farthest = _mm256_setzero_si256();
    const auto error_of = [&](__m256i r) {
        const __m256i distance = _mm256_abs_epi16(_mm256_subs_epi16(xs, r));
        farthest = _mm256_max_epu16(farthest, distance);
        return _mm256_srli_epi32(_mm256_madd_epi16(distance, distance), 1);
    };
    __m256i r[8];
    __m256i e[8];
    for (int m = 0; m < 4; ++m) {
        r[m] = _mm256_adds_epi16(in.p, d[m]);
        r[m + 4] = _mm256_subs_epi16(in.p, d[m]);
    }
    for (int k = 0; k < 8; ++k) {
        e[k] = error_of(r[k]);
    }
    choose_candidates<second, error_order<true>>(
        cost, pair, link_word, stride, in, r, e, [&](int m, bool negative, __m256i &error) {
            const __m256i sample =
                negative ? _mm256_subs_epi16(in.p, d[m]) : _mm256_adds_epi16(in.p, d[m]);
            error = error_of(sample);
            return sample;
        });
    // Dead parents (whose predictors may be anything) make dead candidates
    // whatever their errors.
    const __m256i nearest_far = _mm256_set1_epi16(32766);
    const __m256i near =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(farthest, nearest_far), nearest_far),
                        _mm256_cmpeq_epi32(in.base, all_dead()));
    return _mm256_testc_si256(near, all_dead()) != 0;
}

// The candidates of one slot of eight parents (choose_candidates), d the
// pairs of predictor changes at the parents' indices; narrow: every live
// parent's index is below pair_changes_fit; deltas as pair_errors_exact's.
template <bool second, class delta_fn>
ADPCM_AVX2_INLINE void pair_candidates_of(__m256i *cost, __m256i *pair, __m256i *link_word,
                                          std::size_t stride, const slot_parents &in,
                                          const __m256i *d, bool narrow, const delta_fn &deltas,
                                          std::int32_t x) {
    if (narrow && narrow_candidates<second>(cost, pair, link_word, stride, in, d, x)) {
        return;
    }
    __m256i r[16];
    __m256i e[16];
    pair_errors_exact(in, deltas, x, r, e);
    const __m256i group_zero_r[8] = {r[0], r[1], r[2], r[3], r[8], r[9], r[10], r[11]};
    const __m256i group_zero_e[8] = {e[0], e[1], e[2], e[3], e[8], e[9], e[10], e[11]};
    choose_candidates<second, error_order<false>>(cost, pair, link_word, stride, in, group_zero_r,
                                                  group_zero_e,
                                                  [&](int m, bool negative, __m256i &error) {
                                                      const int k = m + (negative ? 8 : 0);
                                                      error = e[k];
                                                      return r[k];
                                                  });
}

// The same for parents at the eight consecutive indices from first.
template <bool second>
ADPCM_AVX2_INLINE void pair_candidates(__m256i *cost, __m256i *pair, __m256i *link_word,
                                       std::size_t stride, const slot_parents &in, const __m256i *d,
                                       int first, std::int32_t x) {
    const auto i = static_cast<std::size_t>(first);
    pair_candidates_of<second>(
        cost, pair, link_word, stride, in, d, first + 8 <= pair_changes_fit,
        [&](std::size_t m, __m256i &ds, __m256i &dp) {
            ds = load(&adpcm_trellis::index_tables_of<adpcm_rule::standard>.delta_by_magnitude[m][i]);
            dp = load(&adpcm_trellis::index_tables_of<adpcm_rule::product>.delta_by_magnitude[m][i]);
        },
        x);
}

}  // namespace
}  // namespace adpcm_avx2_targets
