// The parts of the AVX2 path's narrow run (x86/one_per_index.cpp, one survivor
// per index over up to fifteen indices): the candidates of one vector of
// survivors (from one side where that is exact), and of two vectors in one
// of 16-bit lanes; lane shifts.
//
// The window's move, the attack test and the key's range are
// search/window.h's, as every path's.
//
// Every candidate maker gives each group's candidate per parent lane, its
// cost and its word, in the portable extensions' order of codes within group 0
// (one_per_index_extend, search/portable_extend.h).
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2 include
// it.
#pragma once

#include <immintrin.h>

#include "search/portable_extend.h"
#include "search/window.h"
#include "x86/candidates.h"
#include "x86/lanes.h"

namespace adpcm_avx2_narrow {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::load;
using adpcm_trellis::code_shift;
using adpcm_trellis::window;

// The rule's predictor changes of magnitude m at the eight step indices
// from low.
template <class rule>
inline __m256i changes(std::size_t m, std::size_t low) {
    return load(&adpcm_trellis::index_tables_of<rule>.delta_by_magnitude[m][low]);
}

// One group's candidates from the window's eight lanes.
struct group_lanes {
    __m256i cost;
    __m256i word;  // sample in the high half, link in the low
};

// The candidates of eight survivors, group by group: the survivors at
// indices low + j are lane j of predictors p and costs base (dead where
// not extended).
//
// Where no survivor's reconstructions on the side away from x are clamped
// (p - d >= -32768 where x >= p, p + d <= 32767 where x < p), the nearer
// of the two signs of a magnitude is x's side: up when x >= p, where up,
// clamped or not, is never farther (a tie, x == p or d == 0, goes to up,
// the earlier code), and down when x < p, where down is nearer unless
// d == 0, when both are the same sample and the up code comes first.
// Group 0's nearest then lies on that side too: the other side's errors
// are larger. So one side's eight reconstructions give every candidate,
// with the portable extension's codes (one_side, where exact() holds);
// otherwise all sixteen are weighed as it weighs them (both_sides).
template <class rule>
struct one_side {
    __m256i p;
    __m256i base;
    __m256i xs;
    __m256i below;      // x < p: the down side
    __m256i link_bits;  // the parent ids, and the down code where below
    std::size_t low;

    ADPCM_AVX2_INLINE_MEMBER one_side(__m256i predictors, __m256i costs, int first, std::int32_t x)
        : p(predictors),
          base(costs),
          xs(_mm256_set1_epi32(x)),
          below(_mm256_cmpgt_epi32(predictors, xs)),
          link_bits(_mm256_or_si256(
              _mm256_add_epi32(adpcm_avx2_lanes::lane_numbers(), _mm256_set1_epi32(first)),
              _mm256_and_si256(below, _mm256_set1_epi32(8 << code_shift)))),
          low(static_cast<std::size_t>(first)) {}

    // Whether no live lane's largest change on the side away from x leaves
    // 16 bits: p + d > 32767 where x < p, p - d < -32768 where x >= p.
    ADPCM_AVX2_INLINE_MEMBER bool exact() const {
        const __m256i largest = changes<rule>(7, low);
        const __m256i live = _mm256_andnot_si256(_mm256_cmpeq_epi32(base, all_dead()), all_dead());
        const __m256i away = _mm256_blendv_epi8(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), _mm256_sub_epi32(p, largest)),
            _mm256_cmpgt_epi32(_mm256_add_epi32(p, largest), _mm256_set1_epi32(32767)), below);
        const __m256i clamped = _mm256_and_si256(live, away);
        return _mm256_testz_si256(clamped, clamped) != 0;
    }

    ADPCM_AVX2_INLINE_MEMBER group_lanes finish(__m256i error, __m256i sample,
                                                __m256i code_bits) const {
        return {add_saturated(base, _mm256_mullo_epi32(error, error)),
                adpcm_avx2_lanes::pack_sample_link(sample, _mm256_or_si256(link_bits, code_bits))};
    }

    // Magnitude m's reconstruction on x's side and its distance from x.
    ADPCM_AVX2_INLINE_MEMBER __m256i on_side(std::size_t m, __m256i &sample) const {
        const __m256i d = changes<rule>(m, low);
        sample = _mm256_min_epi32(
            _mm256_max_epi32(
                _mm256_add_epi32(p, _mm256_sub_epi32(_mm256_xor_si256(d, below), below)),
                _mm256_set1_epi32(-32768)),
            _mm256_set1_epi32(32767));
        return _mm256_abs_epi32(_mm256_sub_epi32(xs, sample));
    }

    // Group g's candidates; the down code comes with link_bits, but for a
    // change of 0 (magnitude 0 at index 0), whose up code comes first.
    ADPCM_AVX2_INLINE_MEMBER group_lanes group(int g) const {
        if (g != 0) {
            const auto m = static_cast<std::size_t>(g) + 3;
            __m256i sample;
            const __m256i e = on_side(m, sample);
            return finish(e, sample, _mm256_set1_epi32(static_cast<int>(m) << code_shift));
        }
        // The nearest of magnitudes 0..3, the lower on a tie, by pairs;
        // the magnitude rides below the error in one key.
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
        for (std::size_t m = 0; m < 4; ++m) {
            const __m256i e = on_side(m, c[m].sample);
            c[m].key =
                _mm256_or_si256(_mm256_slli_epi32(e, 2), _mm256_set1_epi32(static_cast<int>(m)));
        }
        const near best = nearer(nearer(c[0], c[1]), nearer(c[2], c[3]));
        const __m256i magnitude = _mm256_and_si256(best.key, _mm256_set1_epi32(3));
        const __m256i unchanged = _mm256_and_si256(_mm256_cmpeq_epi32(best.sample, p),
                                                   _mm256_set1_epi32(8 << code_shift));
        return {add_saturated(base, _mm256_mullo_epi32(_mm256_srli_epi32(best.key, 2),
                                                       _mm256_srli_epi32(best.key, 2))),
                adpcm_avx2_lanes::pack_sample_link(
                    best.sample,
                    _mm256_xor_si256(
                        _mm256_or_si256(link_bits, _mm256_slli_epi32(magnitude, code_shift)),
                        _mm256_and_si256(unchanged, below)))};
    }
};

// All sixteen reconstructions, as the portable extension weighs them.
template <class rule>
struct both_sides {
    __m256i p;
    __m256i base;
    __m256i xs;
    __m256i ids;
    std::size_t low;

    ADPCM_AVX2_INLINE_MEMBER both_sides(__m256i predictors, __m256i costs, int first,
                                        std::int32_t x)
        : p(predictors),
          base(costs),
          xs(_mm256_set1_epi32(x)),
          ids(_mm256_add_epi32(adpcm_avx2_lanes::lane_numbers(), _mm256_set1_epi32(first))),
          low(static_cast<std::size_t>(first)) {}

    // A reconstruction, its distance from x and its code.
    struct near {
        __m256i error;
        __m256i sample;
        __m256i code;
    };

    // Code m (0..7) or m | 8 (down).
    ADPCM_AVX2_INLINE_MEMBER near reconstruction(std::size_t m, bool down) const {
        const __m256i d = changes<rule>(m, low);
        const __m256i sample =
            down ? _mm256_max_epi32(_mm256_sub_epi32(p, d), _mm256_set1_epi32(-32768))
                 : _mm256_min_epi32(_mm256_add_epi32(p, d), _mm256_set1_epi32(32767));
        return {_mm256_abs_epi32(_mm256_sub_epi32(xs, sample)), sample,
                _mm256_set1_epi32(static_cast<int>(down ? m | 8 : m))};
    }

    // Group g's candidates: the nearer sign (up on a tie) of magnitude g +
    // 3, or for group 0 the nearest of codes 0..3 then 8..11, the earlier
    // on a tie: pairs, then pairs of pairs, the earlier side winning ties
    // at every level, so the result is the first nearest, as in one pass.
    ADPCM_AVX2_INLINE_MEMBER group_lanes group(int g) const {
        const auto nearer = [](const near &a, const near &b) {
            const __m256i take_b = _mm256_cmpgt_epi32(a.error, b.error);
            return near{_mm256_min_epi32(a.error, b.error),
                        _mm256_blendv_epi8(a.sample, b.sample, take_b),
                        _mm256_blendv_epi8(a.code, b.code, take_b)};
        };
        near best{};
        if (g != 0) {
            const auto m = static_cast<std::size_t>(g) + 3;
            best = nearer(reconstruction(m, false), reconstruction(m, true));
        } else {
            near c[8];
            for (std::size_t k = 0; k < 8; ++k) {
                c[k] = reconstruction(k & 3U, k >= 4);
            }
            best = nearer(nearer(nearer(c[0], c[1]), nearer(c[2], c[3])),
                          nearer(nearer(c[4], c[5]), nearer(c[6], c[7])));
        }
        return {add_saturated(base, _mm256_mullo_epi32(best.error, best.error)),
                adpcm_avx2_lanes::pack_sample_link(
                    best.sample, _mm256_or_si256(ids, _mm256_slli_epi32(best.code, code_shift)))};
    }
};

// Candidates of two vectors of eight survivors in one vector of 16-bit
// lanes, a group at a time: two runs of eight indices (one per index over
// up to fifteen). Group 0's nearest reconstruction and the nearer sign of
// groups 1..4, in the portable extension's order of codes; each group's come
// out as one group_lanes a half.
//
// Reconstructions and errors fit 16 bits, so both halves go in one vector
// of 16 lanes, in the order packs_epi32 leaves them (lanes 0..3 of half 0,
// then of half 1, in the low 128 bits; 4..7 in the high), whose unpacks
// give each half's eight 32-bit lanes back in order. Samples are biased by
// 32768, so that the coder's clamping is unsigned saturation, and the
// sixteen reconstructions cost little more than one side's eight.
template <class rule>
struct two_vector_candidates {
    // A candidate: its error, biased sample and code << code_shift, 16 bits each.
    struct near {
        __m256i error;
        __m256i sample;
        __m256i code;
    };

    std::size_t low[2];
    __m256i base[2];
    __m256i p;
    __m256i xs;
    __m256i ids;

    // Halves 0 and 1: the predictors and costs (dead where not extended)
    // of the survivors at indices low + j and low + 8 + j; with one
    // survivor per index a survivor's id is its index.
    ADPCM_AVX2_INLINE_MEMBER two_vector_candidates(__m256i p0, __m256i p1, __m256i base0,
                                                   __m256i base1, int first, std::int32_t x)
        : low{static_cast<std::size_t>(first), static_cast<std::size_t>(first + 8)},
          base{base0, base1},
          p(_mm256_xor_si256(_mm256_packs_epi32(p0, p1), bias())),
          xs(_mm256_set1_epi16(static_cast<short>(x + 32768))),
          ids(_mm256_add_epi16(
              _mm256_setr_epi16(0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7),
              _mm256_blend_epi32(_mm256_set1_epi16(static_cast<short>(first)),
                                 _mm256_set1_epi16(static_cast<short>(first + 8)), 0xCC))) {}

    static __m256i bias() { return _mm256_set1_epi16(static_cast<short>(0x8000)); }

    __m256i error_of(__m256i r) const {
        return _mm256_or_si256(_mm256_subs_epu16(xs, r), _mm256_subs_epu16(r, xs));
    }

    // The predictor change of magnitude m, in both halves' 16-bit lanes.
    __m256i delta(std::size_t m) const {
        return _mm256_packus_epi32(changes<rule>(m, low[0]), changes<rule>(m, low[1]));
    }

    // Each half's cost and word of a candidate; none marks lanes without one.
    ADPCM_AVX2_INLINE_MEMBER void widen(const near &c, __m256i none, group_lanes *out) const {
        const __m256i square_low = _mm256_or_si256(_mm256_mullo_epi16(c.error, c.error), none);
        const __m256i square_high = _mm256_or_si256(_mm256_mulhi_epu16(c.error, c.error), none);
        const __m256i link = _mm256_or_si256(ids, c.code);
        const __m256i sample = _mm256_xor_si256(c.sample, bias());
        out[0] = {add_saturated(base[0], _mm256_unpacklo_epi16(square_low, square_high)),
                  _mm256_unpacklo_epi16(link, sample)};
        out[1] = {add_saturated(base[1], _mm256_unpackhi_epi16(square_low, square_high)),
                  _mm256_unpackhi_epi16(link, sample)};
    }

    // Group g (1..4): the nearer sign, up on a tie.
    ADPCM_AVX2_INLINE_MEMBER void group(int g, group_lanes *out) const {
        const auto m = static_cast<std::size_t>(g) + 3;
        const __m256i d = delta(m);
        const __m256i up = _mm256_adds_epu16(p, d);
        const __m256i down = _mm256_subs_epu16(p, d);
        const __m256i error_up = error_of(up);
        const __m256i e = _mm256_min_epu16(error_up, error_of(down));
        const __m256i keep_up = _mm256_cmpeq_epi16(e, error_up);
        const auto code = [](std::size_t c) {
            return _mm256_set1_epi16(static_cast<short>(c << code_shift));
        };
        widen({e, _mm256_blendv_epi8(down, up, keep_up),
               _mm256_blendv_epi8(code(m | 8), code(m), keep_up)},
              _mm256_setzero_si256(), out);
    }

    // Group 0's reconstructions: codes 0..3, then 8..11.
    ADPCM_AVX2_INLINE_MEMBER void group_zero_reconstructions(near (&c)[8]) const {
        for (std::size_t m = 0; m < 4; ++m) {
            const __m256i d = delta(m);
            const __m256i up = _mm256_adds_epu16(p, d);
            const __m256i down = _mm256_subs_epu16(p, d);
            c[m] = {error_of(up), up, _mm256_set1_epi16(static_cast<short>(m << code_shift))};
            c[m + 4] = {error_of(down), down,
                        _mm256_set1_epi16(static_cast<short>((m | 8) << code_shift))};
        }
    }

    // The nearest of c, the earlier on a tie: pairs, then pairs of pairs;
    // the earlier side wins ties at every level, so the result is the first
    // nearest, as in one pass.
    ADPCM_AVX2_INLINE_MEMBER static near nearest(const near (&c)[8]) {
        const auto nearer = [](const near &a, const near &b) {
            const __m256i e = _mm256_min_epu16(a.error, b.error);
            const __m256i keep_a = _mm256_cmpeq_epi16(e, a.error);
            return near{e, _mm256_blendv_epi8(b.sample, a.sample, keep_a),
                        _mm256_blendv_epi8(b.code, a.code, keep_a)};
        };
        return nearer(nearer(nearer(c[0], c[1]), nearer(c[2], c[3])),
                      nearer(nearer(c[4], c[5]), nearer(c[6], c[7])));
    }

    // Group 0's nearest, into out: half 0's, then half 1's.
    ADPCM_AVX2_INLINE_MEMBER void group_zero_nearest(group_lanes *out) const {
        near c[8];
        group_zero_reconstructions(c);
        widen(nearest(c), _mm256_setzero_si256(), out);
    }
};

// two_vector_candidates where one side's reconstructions give every candidate
// (one_side's argument: no live lane's change on the side away from x
// clamps). Lanes where x < p are mirrored (v -> 65535 - v, biased), which
// makes their down side the up side, as unsigned saturation mirrors too:
// each magnitude then needs one reconstruction and one error.
template <class rule>
struct two_vector_one_side {
    using candidates = two_vector_candidates<rule>;
    using near = typename candidates::near;

    const candidates &c;
    __m256i below;      // x < p: the down side
    __m256i p;          // mirrored where below
    __m256i xs;         // mirrored where below
    __m256i down_code;  // the down code's bit where below

    ADPCM_AVX2_INLINE_MEMBER explicit two_vector_one_side(const candidates &made)
        : c(made),
          below(_mm256_cmpgt_epi16(_mm256_xor_si256(made.p, candidates::bias()),
                                   _mm256_xor_si256(made.xs, candidates::bias()))),
          p(_mm256_xor_si256(made.p, below)),
          xs(_mm256_xor_si256(made.xs, below)),
          down_code(_mm256_and_si256(below, _mm256_set1_epi16(8 << code_shift))) {}

    // Whether no live lane's largest change on the side away from x
    // reaches the rail (reaching it unclamped counts too: that only sends
    // the sample to two_vector_candidates).
    ADPCM_AVX2_INLINE_MEMBER bool exact() const {
        const __m256i dead = _mm256_packs_epi32(_mm256_cmpeq_epi32(c.base[0], all_dead()),
                                                _mm256_cmpeq_epi32(c.base[1], all_dead()));
        const __m256i rail =
            _mm256_cmpeq_epi16(_mm256_subs_epu16(p, c.delta(7)), _mm256_setzero_si256());
        return _mm256_testc_si256(dead, rail) != 0;
    }

    // Magnitude m's reconstruction on x's side (mirrored) and its error.
    ADPCM_AVX2_INLINE_MEMBER near on_side(std::size_t m) const {
        const __m256i s = _mm256_adds_epu16(p, c.delta(m));
        return {_mm256_or_si256(_mm256_subs_epu16(xs, s), _mm256_subs_epu16(s, xs)), s,
                _mm256_set1_epi16(static_cast<short>(m << code_shift))};
    }

    // The candidate of reconstruction n (mirrored) with its own code bits.
    ADPCM_AVX2_INLINE_MEMBER void widen(const near &n, __m256i code, group_lanes *out) const {
        c.widen({n.error, _mm256_xor_si256(n.sample, below), code}, _mm256_setzero_si256(), out);
    }

    // Group g (1..4): magnitude g + 3 on x's side.
    ADPCM_AVX2_INLINE_MEMBER void group(int g, group_lanes *out) const {
        const near n = on_side(static_cast<std::size_t>(g) + 3);
        widen(n, _mm256_or_si256(n.code, down_code), out);
    }

    // Group 0: the nearest of magnitudes 0..3 on x's side, the lower on a
    // tie; its down code, but for a change of 0 (magnitude 0 at index 0),
    // whose up code comes first.
    ADPCM_AVX2_INLINE_MEMBER void group_zero_nearest(group_lanes *out) const {
        const auto nearer = [](const near &a, const near &b) {
            const __m256i e = _mm256_min_epu16(a.error, b.error);
            const __m256i keep_a = _mm256_cmpeq_epi16(e, a.error);
            return near{e, adpcm_avx2_candidates::select16(b.sample, a.sample, keep_a),
                        adpcm_avx2_candidates::select16(b.code, a.code, keep_a)};
        };
        const near n = nearer(nearer(on_side(0), on_side(1)), nearer(on_side(2), on_side(3)));
        const __m256i unchanged = _mm256_cmpeq_epi16(n.sample, p);
        widen(n, _mm256_or_si256(n.code, _mm256_andnot_si256(unchanged, down_code)), out);
    }
};

// The widest window taken with `sources` vectors of survivors (lane
// 8 * sources - 1 stays dead): its targets, low - 1 to low + width + 7,
// fill one vector more.
constexpr int widest_of(int sources) { return 8 * sources - 1; }
static_assert(1 + widest_of(1) + adpcm_trellis::group_step(adpcm_trellis::group_count - 1) <= 16);
static_assert(1 + widest_of(2) + adpcm_trellis::group_step(adpcm_trellis::group_count - 1) <= 24);

// Lane j of the result is lane j - k of v; lanes with no source are dead
// when the vector is a cost (shifted_cost), anything otherwise.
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

// Whether the sample's window is one taken here with `sources` vectors of
// survivors: the row's own width (the next window is gathered from the
// targets at the row's width), narrow enough, below the top of the index
// range, with at most one sample of look-ahead.
inline bool taken(const window &w, int row_width, int ahead, int sources) {
    return w.width == row_width && w.width <= widest_of(sources) &&
           w.target_high < adpcm_trellis::index_count && ahead <= 1;
}

}  // namespace
}  // namespace adpcm_avx2_narrow
