// The candidates that the AVX2 extensions for several survivors per index make
// from eight parents of one slot at once: group 0's two nearest distinct
// reconstructions (branches 0 and 1) and the nearer sign of each of groups
// 1..4 (branches 2..5), as search/portable_extend.h's per_index_extend makes them, each a
// cost and a word holding the reconstruction in the high half and the
// link (make_link) in the low half.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2 include
// it.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/rule.h"
#include "search/both_pair.h"
#include "search/portable_extend.h"
#include "search/trellis.h"
#include "x86/lanes.h"

// The extensions' helpers are inlined whole when optimising, so that their
// vectors stay in registers rather than pass through memory between them;
// at -O0, where nothing would stay in registers anyway, each keeps a frame
// of its own, which the stack the header states has room for.
#if defined(__OPTIMIZE__)
#  define ADPCM_AVX2_INLINE [[gnu::always_inline]] inline
#  define ADPCM_AVX2_INLINE_MEMBER [[gnu::always_inline]]
#else
#  define ADPCM_AVX2_INLINE inline
#  define ADPCM_AVX2_INLINE_MEMBER
#endif

namespace adpcm_avx2_candidates {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::all_dead;
using adpcm_trellis::code_shift;

// The indices here are small and never negative, worked out in int.
constexpr std::size_t to_index(int n) noexcept { return static_cast<std::size_t>(n); }

// A survivor's candidates by branch: group 0's nearest and second nearest
// (branches 0 and 1), then the nearer sign of groups 1..4 (branches 2..5).
constexpr int branches = 6;
constexpr int branch_of_group(int g) { return g + 1; }

// The widest window the several-per-index kernels take (four vectors of
// parents); wider ones (the search's start from every index) run the
// portable extension.
constexpr int widest = 32;

// b where the lane mask m is set, else a: 32-bit lanes by blendv_ps, as
// GCC turns a byte blend whose mask feeds two blends into an extra byte
// compare and the blend; 16-bit lanes by the byte blend itself, written
// out for GCC for the same reason.
inline __m256i select(__m256i a, __m256i b, __m256i m) noexcept {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(m)));
}

inline __m256i select16(__m256i a, __m256i b, __m256i m) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
    __m256i out;
    __asm__("vpblendvb %3, %2, %1, %0" : "=x"(out) : "x"(a), "x"(b), "x"(m));
    return out;
#else
    return _mm256_blendv_epi8(a, b, m);
#endif
}

// b where the top bit of the lane of m is set, else a, for a mask whose
// other bits may be anything: GCC would first make such a mask whole with
// a compare (for every blend it feeds), so for GCC the blend is written
// out.
inline __m256i select_by_top_bit(__m256i a, __m256i b, __m256i m) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
    __m256i out;
    __asm__("vblendvps %3, %2, %1, %0" : "=x"(out) : "x"(a), "x"(b), "x"(m));
    return out;
#else
    return select(a, b, m);
#endif
}

// base + e * e, dead when that passes dead: e * e is at most room = ~base.
ADPCM_AVX2_INLINE __m256i cost_of(__m256i base, __m256i room, __m256i e) {
    return _mm256_add_epi32(base, _mm256_min_epu32(_mm256_mullo_epi32(e, e), room));
}

// One slot of eight parents: predictors p, costs base (dead where not
// extended) and ids, their links' parent ids. The functions below make
// their candidates from them and d, the predictor changes of the eight
// magnitudes at their indices; branch k goes to cost[k * stride] and
// word[k * stride].
struct slot_parents {
    __m256i p;
    __m256i base;
    __m256i ids;
};

// The predictor changes of the eight magnitudes by index, magnitude-major,
// as window_parents loads them: a rule's, or for the target of both
// families the pairs of the two rules' (search/both_pair.h), which the
// 16-bit form of x86/targets.h reads where both fit 15 bits.
using delta_rows = std::array<std::array<std::int32_t, adpcm_trellis::padded_count>, 8>;

consteval delta_rows make_pair_deltas() {
    delta_rows t{};
    for (std::size_t m = 0; m < 8; ++m) {
        for (std::size_t i = 0; i < t[m].size(); ++i) {
            t[m][i] = adpcm_trellis::both_pair(
                adpcm_trellis::index_tables_of<adpcm_rule::standard>.delta_by_magnitude[m][i],
                adpcm_trellis::index_tables_of<adpcm_rule::product>.delta_by_magnitude[m][i]);
        }
    }
    return t;
}

template <class rule>
struct deltas_of {
    static constexpr const delta_rows &rows =
        adpcm_trellis::index_tables_of<rule>.delta_by_magnitude;
};
template <>
struct deltas_of<adpcm_rule::both> {
    alignas(64) static constexpr delta_rows rows = make_pair_deltas();
};

// The parents in window vector v (the eight indices from w.low + 8 * v):
// the predictor changes d of the eight magnitudes at their indices, and in
// each of the first `slots` slots their predictors, costs (dead outside
// the window: every live survivor inside it is extended) and ids.
template <class rule, std::size_t slots>
ADPCM_AVX2_INLINE void window_parents(const adpcm_trellis::layer &from,
                                      const adpcm_trellis::window &w, int v, __m256i (&d)[8],
                                      slot_parents (&in)[slots]) {
    const int first = w.low + 8 * v;
    const auto i = static_cast<std::size_t>(first);
    for (std::size_t m = 0; m < 8; ++m) {
        d[m] = adpcm_avx2_lanes::load(&deltas_of<rule>::rows[m][i]);
    }
    const __m256i outside = _mm256_cmpgt_epi32(
        _mm256_add_epi32(adpcm_avx2_lanes::lane_numbers(), _mm256_set1_epi32(8 * v + 1)),
        _mm256_set1_epi32(w.width));
    for (std::size_t s = 0; s < slots; ++s) {
        in[s] = {adpcm_avx2_lanes::load(&from.predictor[s][i]),
                 _mm256_or_si256(adpcm_avx2_lanes::load(&from.cost[s][i]), outside),
                 _mm256_add_epi32(
                     adpcm_avx2_lanes::lane_numbers(),
                     _mm256_set1_epi32(adpcm_trellis::survivor_id(static_cast<int>(s), first)))};
    }
}

// Group 0 as the portable group_zero: codes 0..3, then 8..11. Errors are
// kept as x - r, whose clamp is one max or min.
ADPCM_AVX2_INLINE void group_zero(__m256i *cost, __m256i *word, std::size_t stride,
                                  const slot_parents &in, const __m256i *d, std::int32_t x) {
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i below_top = _mm256_set1_epi32(x - 32767);
    const __m256i above_bottom = _mm256_set1_epi32(x + 32768);
    const __m256i diff = _mm256_sub_epi32(xs, in.p);
    const __m256i room = _mm256_xor_si256(in.base, all_dead());
    const auto word_of = [&](__m256i error, __m256i code_bits) {
        const __m256i sample = _mm256_sub_epi32(xs, error);
        return _mm256_or_si256(_mm256_slli_epi32(sample, 16), _mm256_or_si256(code_bits, in.ids));
    };
    __m256i t[8];
    __m256i e[8];
    for (int k = 0; k < 8; ++k) {
        t[k] = k < 4 ? _mm256_max_epi32(_mm256_sub_epi32(diff, d[k]), below_top)
                     : _mm256_min_epi32(_mm256_add_epi32(diff, d[k - 4]), above_bottom);
        e[k] = _mm256_abs_epi32(t[k]);
    }
    const auto code_bits = [](int k) {
        return _mm256_set1_epi32((k < 4 ? k : k + 4) << code_shift);
    };
    // The nearest, the first on a tie.
    __m256i ea = e[0];
    __m256i ta = t[0];
    __m256i ca = code_bits(0);
    for (int k = 1; k < 8; ++k) {
        const __m256i nearer = _mm256_cmpgt_epi32(ea, e[k]);
        ea = _mm256_min_epi32(ea, e[k]);
        ta = select(ta, t[k], nearer);
        ca = select(ca, code_bits(k), nearer);
    }
    // The nearest of those with another reconstruction (x - r differs),
    // the first on a tie; eb stays all ones when there is none.
    __m256i eb = _mm256_or_si256(e[0], _mm256_cmpeq_epi32(t[0], ta));
    __m256i tb = t[0];
    __m256i cb = code_bits(0);
    for (int k = 1; k < 8; ++k) {
        const __m256i ek = _mm256_or_si256(e[k], _mm256_cmpeq_epi32(t[k], ta));
        const __m256i least = _mm256_min_epu32(eb, ek);
        const __m256i keep = _mm256_cmpeq_epi32(least, eb);
        eb = least;
        tb = select(t[k], tb, keep);
        cb = select(code_bits(k), cb, keep);
    }
    cost[0] = cost_of(in.base, room, ea);
    word[0] = word_of(ta, ca);
    cost[stride] = _mm256_or_si256(cost_of(in.base, room, eb), _mm256_cmpeq_epi32(eb, all_dead()));
    word[stride] = word_of(tb, cb);
}

// Group 0 of both slots at once in 16-bit lanes, the same result: packing
// the slots' predictors puts slot 0's eight in the low four words of each
// 128-bit half and slot 1's in the high four, which the unpacks put back
// in order; the saturating add and subtract are the reconstructions'
// clamp, and an error (at most 65535) is the larger less the smaller. An
// excluded reconstruction's error is 0xFFFF, which a real one can reach
// too: when some lane's second comes out at 0xFFFF, this returns false and
// writes nothing, and the 32-bit form decides.
ADPCM_AVX2_INLINE bool group_zero_both(__m256i *cost, __m256i *word, std::size_t slot_stride,
                                       std::size_t stride, const slot_parents (&in)[2],
                                       const __m256i *d, std::int32_t x) {
    const __m256i xs = _mm256_set1_epi16(static_cast<std::int16_t>(x));
    const __m256i p = _mm256_packs_epi32(in[0].p, in[1].p);
    __m256i r[8];
    __m256i e[8];
    for (int k = 0; k < 4; ++k) {
        const __m256i dk = _mm256_packs_epi32(d[k], d[k]);
        r[k] = _mm256_adds_epi16(p, dk);
        r[k + 4] = _mm256_subs_epi16(p, dk);
    }
    for (int k = 0; k < 8; ++k) {
        e[k] = _mm256_sub_epi16(_mm256_max_epi16(xs, r[k]), _mm256_min_epi16(xs, r[k]));
    }
    const auto code_bits = [](int k) {
        return _mm256_set1_epi16(static_cast<std::int16_t>((k < 4 ? k : k + 4) << code_shift));
    };
    // The nearest, the first on a tie: a later one only when nearer.
    __m256i ea = e[0];
    __m256i ra = r[0];
    __m256i ca = code_bits(0);
    for (int k = 1; k < 8; ++k) {
        const __m256i least = _mm256_min_epu16(ea, e[k]);
        const __m256i keep = _mm256_cmpeq_epi16(least, ea);
        ea = least;
        ra = select16(r[k], ra, keep);
        ca = select16(code_bits(k), ca, keep);
    }
    // The nearest of those with another reconstruction.
    __m256i eb = _mm256_or_si256(e[0], _mm256_cmpeq_epi16(r[0], ra));
    __m256i rb = r[0];
    __m256i cb = code_bits(0);
    for (int k = 1; k < 8; ++k) {
        const __m256i ek = _mm256_or_si256(e[k], _mm256_cmpeq_epi16(r[k], ra));
        const __m256i least = _mm256_min_epu16(eb, ek);
        const __m256i keep = _mm256_cmpeq_epi16(least, eb);
        eb = least;
        rb = select16(r[k], rb, keep);
        cb = select16(code_bits(k), cb, keep);
    }
    const __m256i unsure = _mm256_cmpeq_epi16(eb, all_dead());
    if (_mm256_testz_si256(unsure, unsure) == 0) {
        return false;
    }
    const __m256i ids = _mm256_packs_epi32(in[0].ids, in[1].ids);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i link_a = _mm256_or_si256(ca, ids);
    const __m256i link_b = _mm256_or_si256(cb, ids);
    for (std::size_t s = 0; s < 2; ++s) {
        const __m256i room = _mm256_xor_si256(in[s].base, all_dead());
        const std::size_t at = s * slot_stride;
        if (s == 0) {
            cost[at] = cost_of(in[0].base, room, _mm256_unpacklo_epi16(ea, zero));
            word[at] = _mm256_unpacklo_epi16(link_a, ra);
            cost[at + stride] = cost_of(in[0].base, room, _mm256_unpacklo_epi16(eb, zero));
            word[at + stride] = _mm256_unpacklo_epi16(link_b, rb);
        } else {
            cost[at] = cost_of(in[1].base, room, _mm256_unpackhi_epi16(ea, zero));
            word[at] = _mm256_unpackhi_epi16(link_a, ra);
            cost[at + stride] = cost_of(in[1].base, room, _mm256_unpackhi_epi16(eb, zero));
            word[at + stride] = _mm256_unpackhi_epi16(link_b, rb);
        }
    }
    return true;
}

// Groups 1..4: the nearer sign, up on a tie, to branches 2..5. Where no
// reconstruction of these magnitudes clamps (no lane within d[7] of a
// rail, nearly always), that is the sign of x - p, up when x = p:
// |x - p| - d against |x - p| + d.
ADPCM_AVX2_INLINE void groups_one_to_four(__m256i *cost, __m256i *word, std::size_t stride,
                                          const slot_parents &in, const __m256i *d,
                                          std::int32_t x) {
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i diff = _mm256_sub_epi32(xs, in.p);
    const __m256i room = _mm256_xor_si256(in.base, all_dead());
    const __m256i over_top =
        _mm256_cmpgt_epi32(_mm256_add_epi32(in.p, d[7]), _mm256_set1_epi32(32767));
    const __m256i under_bottom =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), _mm256_sub_epi32(in.p, d[7]));
    const __m256i clamps = _mm256_or_si256(over_top, under_bottom);
    if (_mm256_testz_si256(clamps, clamps) != 0) {
        const __m256i distance = _mm256_abs_epi32(diff);
        const __m256i towards = _mm256_or_si256(diff, _mm256_set1_epi32(1));
        const __m256i sign_bits = _mm256_or_si256(
            in.ids,
            _mm256_and_si256(_mm256_srai_epi32(diff, 31), _mm256_set1_epi32(8 << code_shift)));
        for (int m = 4; m < 8; ++m) {
            const auto branch = static_cast<std::size_t>(m - 2);
            const __m256i sample = _mm256_add_epi32(in.p, _mm256_sign_epi32(d[m], towards));
            cost[branch * stride] =
                cost_of(in.base, room, _mm256_abs_epi32(_mm256_sub_epi32(distance, d[m])));
            word[branch * stride] =
                _mm256_or_si256(_mm256_slli_epi32(sample, 16),
                                _mm256_or_si256(sign_bits, _mm256_set1_epi32(m << code_shift)));
        }
        return;
    }
    const __m256i below_top = _mm256_set1_epi32(x - 32767);
    const __m256i above_bottom = _mm256_set1_epi32(x + 32768);
    for (int m = 4; m < 8; ++m) {
        const __m256i up = _mm256_max_epi32(_mm256_sub_epi32(diff, d[m]), below_top);
        const __m256i down = _mm256_min_epi32(_mm256_add_epi32(diff, d[m]), above_bottom);
        const __m256i eu = _mm256_abs_epi32(up);
        const __m256i ed = _mm256_abs_epi32(down);
        const __m256i take_down = _mm256_cmpgt_epi32(eu, ed);
        const __m256i code = select(_mm256_set1_epi32(m << code_shift),
                                    _mm256_set1_epi32((m | 8) << code_shift), take_down);
        const auto branch = static_cast<std::size_t>(m - 2);
        const __m256i sample = _mm256_sub_epi32(xs, select(up, down, take_down));
        cost[branch * stride] = cost_of(in.base, room, _mm256_min_epi32(eu, ed));
        word[branch * stride] =
            _mm256_or_si256(_mm256_slli_epi32(sample, 16), _mm256_or_si256(code, in.ids));
    }
}

}  // namespace
}  // namespace adpcm_avx2_candidates
