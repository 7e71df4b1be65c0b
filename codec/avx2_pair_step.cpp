// The AVX2 path's step for two survivors per index (search_steps.h's
// two_per_index_step, which defines the result), kept in registers from the
// layer it reads to the layer it writes.
//
// Parents sit in vectors by their offset from the window's low index, eight
// per vector. Each survivor's six candidates (group 0's two nearest
// distinct reconstructions, the nearer sign of each of groups 1..4) are
// made for all of a vector's parents at once: group 0 for both slots in
// 16-bit lanes, groups 1..4 by the sign of x - p where nothing can clamp.
// A target takes its group-g candidates from the parent g's step below it
// (group 0 from the one above), a fixed lane distance for the whole window,
// so each target vector takes them from its parent vectors shifted across
// lanes in registers; the offsets, and which vectors hold live parents, are
// known when the kernel is compiled, one kernel for each count of parent
// and target vectors.
//
// The portable step inserts a target's twelve candidates one by one into
// two slots. That leaves slot 0 the cheapest candidate (the first on a
// tie: a later one moves in only when cheaper) and slot 1 the cheapest of
// those whose reconstruction differs from slot 0's (again the first on a
// tie: what slot 0 pushes down is the best of the rest, and a candidate
// like slot 0 only ever replaces it), so here each slot is a tree of
// lane-wise minimums in the candidates' order. The ends of the index range,
// where clamping sends more candidates to one target: index 0 takes its
// extra candidates in its tree, and index 88 is settled from the same
// candidate vectors, parent by parent. Costs are then made relative to the
// least before the layer is written once.
//
// Windows wider than the kernels take (the search's start from every
// index) run the portable step.
//
// Like avx2.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include <array>
#  include <cstddef>
#  include <cstdint>
#  include <utility>

#  include "kernels.h"
#  include "search_steps.h"

// The step's helpers are inlined whole when optimising, so that its vectors
// stay in registers rather than pass through memory between them; at -O0,
// where nothing would stay in registers anyway, each keeps a frame of its
// own, which the stack the header states has room for.
#  if defined(__OPTIMIZE__)
#    define PAIR_INLINE [[gnu::always_inline]] inline
#    define PAIR_INLINE_MEMBER [[gnu::always_inline]]
#  else
#    define PAIR_INLINE inline
#    define PAIR_INLINE_MEMBER
#  endif

namespace {

using adpcm_trellis::dead;
using adpcm_trellis::index_count;
using adpcm_trellis::layer;
using adpcm_trellis::code_shift;
using adpcm_trellis::link;
using adpcm_trellis::padded_count;
using adpcm_trellis::step_tables;
using adpcm_trellis::two_per_index_step;
using adpcm_trellis::window;

// The indices here are small and never negative, worked out in int.
constexpr std::size_t to_index(int n) noexcept { return static_cast<std::size_t>(n); }

inline __m256i load(const void *p) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
inline void store(void *p, __m256i v) noexcept {
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}
inline __m256i ones() noexcept { return _mm256_set1_epi32(-1); }
inline __m256i lane_numbers() noexcept { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// b where the lane mask m is set, else a: 32-bit lanes by blendv_ps, as
// GCC turns a byte blend whose mask feeds two blends into an extra byte
// compare and the blend; 16-bit lanes by the byte blend itself, written
// out for GCC for the same reason.
inline __m256i select(__m256i a, __m256i b, __m256i m) noexcept {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(m)));
}

inline __m256i select16(__m256i a, __m256i b, __m256i m) noexcept {
#  if defined(__GNUC__) && !defined(__clang__)
    __m256i out;
    __asm__("vpblendvb %3, %2, %1, %0" : "=x"(out) : "x"(a), "x"(b), "x"(m));
    return out;
#  else
    return _mm256_blendv_epi8(a, b, m);
#  endif
}

// Candidates or survivors, eight to a vector: costs, and in one word each
// the reconstruction in the high half and the link (make_link) in the low
// half. Kept as two arrays of vectors, never as a record of both, so that
// the compiler moves whole vectors only.
template <std::size_t n>
struct vectors {
    __m256i cost[n];
    __m256i word[n];
};

// One vector of candidates or survivors, as a value.
struct cost_word {
    __m256i cost;
    __m256i word;
};

// The first cheapest of c[lo, hi) in the portable order, as a balanced
// tree: the earlier of two wins a tie.
template <std::size_t lo, std::size_t hi, std::size_t n>
PAIR_INLINE cost_word first_cheapest(const vectors<n> &c) {
    if constexpr (hi - lo == 1) {
        return {c.cost[lo], c.word[lo]};
    } else {
        constexpr std::size_t mid = (lo + hi) / 2;
        const cost_word a = first_cheapest<lo, mid>(c);
        const cost_word b = first_cheapest<mid, hi>(c);
        const __m256i least = _mm256_min_epu32(a.cost, b.cost);
        return {least, select(b.word, a.word, _mm256_cmpeq_epi32(least, a.cost))};
    }
}

// Candidate kinds: group 0's nearest and second nearest, then groups 1..4.
constexpr int kinds = 6;
static_assert(adpcm_trellis::group_step(1) == 2 && adpcm_trellis::group_step(4) == 8,
              "group g climbs 2g");

// Where a target's candidates of one kind and slot come from: the parent
// vectors shifted so that lane q of target vector k holds parent lane
// 8 * k + q - shift. At index 0 the target also takes group 0 from parent
// 0 (its fall clamped), in lane 0 only and before the rest.
// (cppcheck misses the members' use as template arguments.)
struct source {
    int slot;  // cppcheck-suppress unusedStructMember
    int kind;
    int shift;
    bool lane_zero_only;  // cppcheck-suppress unusedStructMember
};

// The sources of target vector k in the portable order (parents by
// index, slot 0 before 1, kinds in order), leaving out those that read no
// parent vector. bottom: the targets start at index 0 = low, else at low - 1.
struct source_list {
    std::array<source, 16> at{};
    std::size_t count = 0;
};

constexpr void add_source(source_list &l, int parent_vectors, int k, source src) {
    const int first = 8 * k - src.shift;
    if (first < 8 * parent_vectors && first + 7 >= 0) {
        l.at[l.count] = src;
        ++l.count;
    }
}

constexpr source_list sources_of(int parent_vectors, int k, bool bottom) {
    source_list l;
    if (bottom && k == 0) {
        for (int s = 0; s < 2; ++s) {
            add_source(l, parent_vectors, k, {s, 0, 0, true});
            add_source(l, parent_vectors, k, {s, 1, 0, true});
        }
    }
    for (int g = adpcm_trellis::group_count - 1; g >= 1; --g) {
        for (int s = 0; s < 2; ++s) {
            add_source(l, parent_vectors, k,
                       {s, g + 1, adpcm_trellis::group_step(g) + (bottom ? 0 : 1), false});
        }
    }
    const int shift = adpcm_trellis::group_step(0) + (bottom ? 0 : 1);
    for (int s = 0; s < 2; ++s) {
        add_source(l, parent_vectors, k, {s, 0, shift, false});
        add_source(l, parent_vectors, k, {s, 1, shift, false});
    }
    return l;
}

// A window's candidates, at [(slot * kinds + kind) * parent_vectors + v].
template <int parent_vectors>
using candidate_vectors = vectors<to_index(2 * kinds * parent_vectors)>;

// Lanes r .. r + 7 of the vectors a and b laid end to end: alignr works
// within 128-bit halves, so the halves between the two come from one
// permute.
template <int r>
PAIR_INLINE __m256i across(__m256i a, __m256i b) {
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

// Parent vector a of one slot and kind (dead outside the window's vectors),
// cost or word.
template <int parent_vectors, bool of_cost>
PAIR_INLINE __m256i vector_at(const candidate_vectors<parent_vectors> &c, int slot, int kind,
                              int a) {
    if (a < 0 || a >= parent_vectors) {
        return of_cost ? ones() : _mm256_setzero_si256();
    }
    const auto at = to_index((slot * kinds + kind) * parent_vectors + a);
    return of_cost ? c.cost[at] : c.word[at];
}

// One source's candidates for target vector k.
template <int parent_vectors, int k, source src>
PAIR_INLINE void shifted(const candidate_vectors<parent_vectors> &c, __m256i &cost, __m256i &word) {
    constexpr int first = 8 * k - src.shift;
    constexpr int a = first >= 0 ? first / 8 : -1;
    constexpr int r = first - 8 * a;
    if constexpr (r == 0) {
        cost = vector_at<parent_vectors, true>(c, src.slot, src.kind, a);
        word = vector_at<parent_vectors, false>(c, src.slot, src.kind, a);
    } else {
        cost = across<r>(vector_at<parent_vectors, true>(c, src.slot, src.kind, a),
                         vector_at<parent_vectors, true>(c, src.slot, src.kind, a + 1));
        word = across<r>(vector_at<parent_vectors, false>(c, src.slot, src.kind, a),
                         vector_at<parent_vectors, false>(c, src.slot, src.kind, a + 1));
    }
    if constexpr (src.lane_zero_only) {
        cost = _mm256_or_si256(cost, _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
    }
}

// The sources but group 0's seconds, each of which follows its first
// (same slot and shift): a first is never dearer than its second and comes
// before it, so the second can win only where the first is excluded.
// seconds: where each first's second goes among the seconds.
struct kept_list {
    std::array<std::size_t, 16> at{};
    std::array<std::size_t, 16> second{};
    std::size_t count = 0;
    std::size_t seconds = 0;
};

constexpr kept_list without_seconds(const source_list &l) {
    kept_list kept;
    for (std::size_t j = 0; j < l.count; ++j) {
        if (l.at[j].kind == 1) {
            continue;
        }
        kept.at[kept.count] = j;
        if (l.at[j].kind == 0) {
            kept.second[kept.count] = kept.seconds;
            ++kept.seconds;
        }
        ++kept.count;
    }
    return kept;
}

// Room for one target vector's kept candidates and seconds, shared by the
// target vectors in turn.
constexpr std::size_t most_kept = 12;
constexpr std::size_t most_seconds = 6;
struct take_room {
    vectors<most_kept> kept;
    vectors<most_seconds> seconds;
};

// Target vector k's two slots from its candidates: slot 0 the first
// cheapest, slot 1 the first cheapest of those with another reconstruction
// (a group-0 first whose reconstruction is slot 0's gives way to its
// second, which never has it too).
template <int parent_vectors, int k, bool bottom, std::size_t... q>
PAIR_INLINE void take_two(const candidate_vectors<parent_vectors> &c, take_room &room,
                          __m256i *cost, __m256i *word, std::index_sequence<q...> /*unused*/) {
    static constexpr source_list list = sources_of(parent_vectors, k, bottom);
    static constexpr kept_list kept = without_seconds(list);
    static_assert(kept.count <= most_kept && kept.seconds <= most_seconds);
    vectors<most_kept> &all = room.kept;
    vectors<most_seconds> &seconds = room.seconds;
    const auto gather = [&](auto at) {
        constexpr std::size_t j = kept.at[at];
        shifted<parent_vectors, k, list.at[j]>(c, all.cost[at], all.word[at]);
        if constexpr (list.at[j].kind == 0) {
            constexpr std::size_t second = kept.second[at];
            shifted<parent_vectors, k, list.at[j + 1]>(c, seconds.cost[second],
                                                       seconds.word[second]);
        }
    };
    (gather(std::integral_constant<std::size_t, q>{}), ...);
    const cost_word first = first_cheapest<0, sizeof...(q)>(all);
    cost[0] = first.cost;
    word[0] = first.word;
    const __m256i first_word = first.word;
    // Dead where the reconstruction (the word's high half) is slot 0's.
    const auto exclude = [&](auto at) {
        constexpr std::size_t j = kept.at[at];
        const __m256i same = _mm256_srai_epi32(_mm256_cmpeq_epi16(all.word[at], first_word), 16);
        if constexpr (list.at[j].kind == 0) {
            constexpr std::size_t second = kept.second[at];
            all.cost[at] = select(all.cost[at], seconds.cost[second], same);
            all.word[at] = select(all.word[at], seconds.word[second], same);
        } else {
            all.cost[at] = _mm256_or_si256(all.cost[at], same);
        }
    };
    (exclude(std::integral_constant<std::size_t, q>{}), ...);
    const cost_word second = first_cheapest<0, sizeof...(q)>(all);
    cost[1] = second.cost;
    word[1] = second.word;
}

// base + e * e, dead when that passes dead: e * e is at most room = ~base.
PAIR_INLINE __m256i cost_of(__m256i base, __m256i room, __m256i e) {
    return _mm256_add_epi32(base, _mm256_min_epu32(_mm256_mullo_epi32(e, e), room));
}

// One slot of eight parents: predictors p, costs base (dead where not
// extended) and ids, their links' parent ids. The functions below make
// their candidates from them and d, the predictor changes of the eight
// magnitudes at their indices; kind k goes to cost[k * stride] and
// word[k * stride].
struct slot_parents {
    __m256i p;
    __m256i base;
    __m256i ids;
};

// Group 0 as the portable group_zero: codes 0..3, then 8..11. Errors are
// kept as x - r, whose clamp is one max or min.
PAIR_INLINE void group_zero(__m256i *cost, __m256i *word, std::size_t stride,
                            const slot_parents &in, const __m256i *d, std::int32_t x) {
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i below_top = _mm256_set1_epi32(x - 32767);
    const __m256i above_bottom = _mm256_set1_epi32(x + 32768);
    const __m256i diff = _mm256_sub_epi32(xs, in.p);
    const __m256i room = _mm256_xor_si256(in.base, ones());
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
    const auto code_bits = [](int k) { return _mm256_set1_epi32((k < 4 ? k : k + 4) << code_shift); };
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
    cost[stride] = _mm256_or_si256(cost_of(in.base, room, eb), _mm256_cmpeq_epi32(eb, ones()));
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
PAIR_INLINE bool group_zero_both(__m256i *cost, __m256i *word, std::size_t slot_stride,
                                 std::size_t stride, const slot_parents (&in)[2], const __m256i *d,
                                 std::int32_t x) {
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
    const __m256i unsure = _mm256_cmpeq_epi16(eb, ones());
    if (_mm256_testz_si256(unsure, unsure) == 0) {
        return false;
    }
    const __m256i ids = _mm256_packs_epi32(in[0].ids, in[1].ids);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i link_a = _mm256_or_si256(ca, ids);
    const __m256i link_b = _mm256_or_si256(cb, ids);
    for (std::size_t s = 0; s < 2; ++s) {
        const __m256i room = _mm256_xor_si256(in[s].base, ones());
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

// Groups 1..4: the nearer sign, up on a tie, to kinds 2..5. Where no
// reconstruction of these magnitudes clamps (no lane within d[7] of a
// rail, nearly always), that is the sign of x - p, up when x = p:
// |x - p| - d against |x - p| + d.
PAIR_INLINE void groups_one_to_four(__m256i *cost, __m256i *word, std::size_t stride,
                                    const slot_parents &in, const __m256i *d, std::int32_t x) {
    const __m256i xs = _mm256_set1_epi32(x);
    const __m256i diff = _mm256_sub_epi32(xs, in.p);
    const __m256i room = _mm256_xor_si256(in.base, ones());
    const __m256i over_top =
        _mm256_cmpgt_epi32(_mm256_add_epi32(in.p, d[7]), _mm256_set1_epi32(32767));
    const __m256i under_bottom =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), _mm256_sub_epi32(in.p, d[7]));
    const __m256i clamps = _mm256_or_si256(over_top, under_bottom);
    if (_mm256_testz_si256(clamps, clamps) != 0) {
        const __m256i distance = _mm256_abs_epi32(diff);
        const __m256i towards = _mm256_or_si256(diff, _mm256_set1_epi32(1));
        const __m256i sign_bits = _mm256_or_si256(
            in.ids, _mm256_and_si256(_mm256_srai_epi32(diff, 31), _mm256_set1_epi32(8 << code_shift)));
        for (int m = 4; m < 8; ++m) {
            const auto kind = static_cast<std::size_t>(m - 2);
            const __m256i sample = _mm256_add_epi32(in.p, _mm256_sign_epi32(d[m], towards));
            cost[kind * stride] =
                cost_of(in.base, room, _mm256_abs_epi32(_mm256_sub_epi32(distance, d[m])));
            word[kind * stride] =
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
        const __m256i code =
            select(_mm256_set1_epi32(m << code_shift), _mm256_set1_epi32((m | 8) << code_shift), take_down);
        const auto kind = static_cast<std::size_t>(m - 2);
        const __m256i sample = _mm256_sub_epi32(xs, select(up, down, take_down));
        cost[kind * stride] = cost_of(in.base, room, _mm256_min_epi32(eu, ed));
        word[kind * stride] =
            _mm256_or_si256(_mm256_slli_epi32(sample, 16), _mm256_or_si256(code, in.ids));
    }
}

template <int parent_vectors, int target_vectors, bool bottom>
struct pair_kernel {
    // Target vector k's slot s at [2 * k + s].
    using survivors = vectors<to_index(2 * target_vectors)>;

    static int step(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        candidate_vectors<parent_vectors> c;
        make_candidates(from, w, x, c);
        survivors t;
        take_all(c, t, std::make_integer_sequence<int, target_vectors>{});
        constexpr int highest = index_count - 1;
        if (w.low + w.width > highest - adpcm_trellis::group_step(adpcm_trellis::group_count - 1)) {
            patch_top(c, w, t);
        }
        return finish(to, links, w, t);
    }

    PAIR_INLINE_MEMBER static void make_candidates(const layer &from, const window &w,
                                                   std::int32_t x,
                                                   candidate_vectors<parent_vectors> &c) {
        const __m256i width = _mm256_set1_epi32(w.width);
        for (int v = 0; v < parent_vectors; ++v) {
            const auto i = to_index(w.low + 8 * v);
            __m256i d[8];
            for (std::size_t m = 0; m < 8; ++m) {
                d[m] = load(&step_tables.delta_by_magnitude[m][i]);
            }
            const __m256i outside = _mm256_cmpgt_epi32(
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(8 * v + 1)), width);
            slot_parents in[2];
            for (int s = 0; s < 2; ++s) {
                const auto us = static_cast<std::size_t>(s);
                const __m256i cost = load(&from.cost[us][i]);
                // Extended: every live survivor inside the window.
                in[us] = {load(&from.predictor[us][i]), _mm256_or_si256(cost, outside),
                          _mm256_add_epi32(
                              lane_numbers(),
                              _mm256_set1_epi32(adpcm_trellis::survivor_id(s, w.low + 8 * v)))};
            }
            constexpr auto slot_stride = to_index(kinds * parent_vectors);
            const auto at = static_cast<std::size_t>(v);
            if (!group_zero_both(&c.cost[at], &c.word[at], slot_stride, parent_vectors, in, d, x)) {
                for (std::size_t s = 0; s < 2; ++s) {
                    group_zero(&c.cost[at + s * slot_stride], &c.word[at + s * slot_stride],
                               parent_vectors, in[s], d, x);
                }
            }
            for (std::size_t s = 0; s < 2; ++s) {
                const std::size_t first = at + s * slot_stride;
                groups_one_to_four(&c.cost[first], &c.word[first], parent_vectors, in[s], d, x);
            }
        }
    }

    template <int... k>
    PAIR_INLINE_MEMBER static void take_all(const candidate_vectors<parent_vectors> &c,
                                            survivors &t,
                                            std::integer_sequence<int, k...> /*unused*/) {
        take_room room;
        (take_two<parent_vectors, k, bottom>(
             c, room, &t.cost[to_index(2 * k)], &t.word[to_index(2 * k)],
             std::make_index_sequence<
                 without_seconds(sources_of(parent_vectors, k, bottom)).count>{}),
         ...);
    }

    // Target 88, which every candidate of groups 1..4 from index 88 - 2g
    // up reaches (from above 88 - 2g clamped), in the portable order:
    // parents by index, then slot, then group. Each parent lane takes the
    // first cheapest of its eight in a tree, the lanes the lowest on a
    // tie; then again without slot 0's reconstruction for slot 1.
    [[gnu::noinline]] static void patch_top(const candidate_vectors<parent_vectors> &c,
                                            const window &w, survivors &t) {
        constexpr int top = index_count - 1;
        constexpr int per_parent = 8;
        vectors<to_index(per_parent * parent_vectors)> all;
        for (int v = 0; v < parent_vectors; ++v) {
            const __m256i index =
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.low + 8 * v));
            for (int s = 0; s < 2; ++s) {
                for (int g = 1; g < adpcm_trellis::group_count; ++g) {
                    const __m256i short_of =
                        _mm256_cmpgt_epi32(_mm256_set1_epi32(top - 2 * g), index);
                    const auto from = to_index((s * kinds + g + 1) * parent_vectors + v);
                    const auto to = to_index(per_parent * v + 4 * s + g - 1);
                    all.cost[to] = _mm256_or_si256(c.cost[from], short_of);
                    all.word[to] = c.word[from];
                }
            }
        }
        __m256i cost[2];
        __m256i word[2];
        least_of_all(all, cost[0], word[0]);
        for (auto &candidate : all.cost) {
            const auto k = static_cast<std::size_t>(&candidate - all.cost);
            candidate = _mm256_or_si256(
                candidate, _mm256_srai_epi32(_mm256_cmpeq_epi16(all.word[k], word[0]), 16));
        }
        least_of_all(all, cost[1], word[1]);
        for (int k = 0; k < target_vectors; ++k) {
            const __m256i here = _mm256_cmpeq_epi32(
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.target_low + 8 * k)),
                _mm256_set1_epi32(top));
            for (std::size_t s = 0; s < 2; ++s) {
                const auto at = to_index(2 * k) + s;
                t.cost[at] = select(t.cost[at], cost[s], here);
                t.word[at] = select(t.word[at], word[s], here);
            }
        }
    }

    // The first cheapest of all, eight per parent vector in order, each
    // lane a parent: broadcast cost and word (dead and 0 when none).
    template <std::size_t n>
    PAIR_INLINE_MEMBER static void least_of_all(const vectors<n> &all, __m256i &cost,
                                                __m256i &word) {
        // Each parent vector's first cheapest of its eight, in turn.
        vectors<static_cast<std::size_t>(parent_vectors)> lanes;
        for (std::size_t v = 0; v < parent_vectors; ++v) {
            lanes.cost[v] = all.cost[8 * v];
            lanes.word[v] = all.word[8 * v];
            for (std::size_t k = 1; k < 8; ++k) {
                const __m256i least = _mm256_min_epu32(lanes.cost[v], all.cost[8 * v + k]);
                lanes.word[v] = select(all.word[8 * v + k], lanes.word[v],
                                       _mm256_cmpeq_epi32(least, lanes.cost[v]));
                lanes.cost[v] = least;
            }
        }
        __m256i least = lanes.cost[0];
        for (std::size_t v = 1; v < parent_vectors; ++v) {
            least = _mm256_min_epu32(least, lanes.cost[v]);
        }
        least = _mm256_min_epu32(least, _mm256_permute2x128_si256(least, least, 1));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0x4E));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0xB1));
        cost = least;
        word = _mm256_setzero_si256();
        if (_mm256_testc_si256(least, ones()) != 0) {
            return;
        }
        for (std::size_t v = 0; v < parent_vectors; ++v) {
            const auto hits = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(lanes.cost[v], least))));
            if (hits != 0) {
                word = _mm256_permutevar8x32_epi32(lanes.word[v],
                                                   _mm256_set1_epi32(__builtin_ctz(hits)));
                return;
            }
        }
    }

    // As make_relative: the costs less the least (slot 0 holds it, as slot
    // 1 never costs less), the layer written, the least's id returned.
    PAIR_INLINE_MEMBER static int finish(layer &to, link *links, const window &w,
                                         const survivors &t) {
        __m256i firsts[target_vectors];
        __m256i least = ones();
        for (int k = 0; k < target_vectors; ++k) {
            const __m256i past = _mm256_cmpgt_epi32(
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.target_low + 8 * k + 1)),
                _mm256_set1_epi32(w.target_high));
            firsts[k] = _mm256_or_si256(t.cost[to_index(2 * k)], past);
            least = _mm256_min_epu32(least, firsts[k]);
        }
        least = _mm256_min_epu32(least, _mm256_permute2x128_si256(least, least, 1));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0x4E));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0xB1));
        std::uint64_t hits = 0;
        for (int k = 0; k < target_vectors; ++k) {
            const auto h = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(firsts[k], least))));
            hits |= static_cast<std::uint64_t>(h) << (8U * static_cast<unsigned>(k));
        }
        const bool none = _mm256_testc_si256(least, ones()) != 0;
        const int best =
            adpcm_trellis::survivor_id(0, w.target_low + (none ? 0 : __builtin_ctzll(hits)));
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        for (int k = 0; k < target_vectors; ++k) {
            const auto n = to_index(w.target_low + 8 * k);
            for (std::size_t s = 0; s < 2; ++s) {
                const auto at = to_index(2 * k) + s;
                const __m256i live_least =
                    _mm256_andnot_si256(_mm256_cmpeq_epi32(t.cost[at], ones()), least);
                store(&to.cost[s][n], _mm256_sub_epi32(t.cost[at], live_least));
                store(&to.predictor[s][n], _mm256_srai_epi32(t.word[at], 16));
                const __m256i l = _mm256_and_si256(t.word[at], low16);
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(&links[s * padded_count + n]),
                    _mm_packus_epi32(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1)));
            }
        }
        return best;
    }
};

// The kernel of each window width up to 32 (four parent vectors), by
// whether the targets start at index 0 (width + 8 of them) or at low - 1
// (width + 9); width 0 is never asked for.
constexpr int widest = 32;

template <bool bottom, int width>
constexpr adpcm_trellis::step_fn kernel_of() {
    if constexpr (width == 0) {
        return two_per_index_step::step;
    } else {
        constexpr int targets = width + 8 + (bottom ? 0 : 1);
        return pair_kernel<(width + 7) / 8, (targets + 7) / 8, bottom>::step;
    }
}

template <bool bottom, int... width>
constexpr std::array<adpcm_trellis::step_fn, widest + 1> kernels_by_width(
    std::integer_sequence<int, width...> /*unused*/) {
    return {kernel_of<bottom, width>()...};
}

constexpr std::array<adpcm_trellis::step_fn, widest + 1> kernels[2] = {
    kernels_by_width<false>(std::make_integer_sequence<int, widest + 1>{}),
    kernels_by_width<true>(std::make_integer_sequence<int, widest + 1>{})};

int step(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
    if (w.width > widest) {
        return two_per_index_step::step(from, to, links, w, x);
    }
    const auto bottom = static_cast<std::size_t>(w.target_low == w.low ? 1 : 0);
    return kernels[bottom][static_cast<std::size_t>(w.width)](from, to, links, w, x);
}

}  // namespace

#  undef PAIR_INLINE
#  undef PAIR_INLINE_MEMBER

namespace adpcm_kernels {

const adpcm_trellis::step_fn avx2_two_per_index_step = step;

}  // namespace adpcm_kernels

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/avx2_pair_step.cpp compiled with -mavx2 -mpopcnt"
#endif
