// The AVX2 two-per-index extension (the portable two_per_index_extend
// defines the result), eight parents to a vector, the survivors kept in
// registers from the layer it reads to the layer it writes. Each parent's
// six candidates are made for a vector at once; a target takes them from
// parent vectors shifted by a fixed lane distance, and keeps its best
// candidate and its best with another reconstruction as two trees of
// first-cheapest choices in the portable order. One kernel per window
// width and start; the survivors at the top of the index range are chosen
// from the same candidates in scalar code (choose_top_survivors).
//
// Like x86/path.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include <array>
#  include <cstddef>
#  include <cstdint>
#  include <utility>

#  include "kernels.h"
#  include "search/portable_extend.h"
#  include "search/span.h"
#  include "x86/candidates.h"
#  include "x86/look_ahead.h"
#  include "x86/targets.h"

namespace {

using adpcm_avx2_lanes::across;
using adpcm_avx2_lanes::lane_numbers;
using adpcm_avx2_lanes::store;
using adpcm_avx2_candidates::group_zero;
using adpcm_avx2_candidates::group_zero_both;
using adpcm_avx2_candidates::groups_one_to_four;
using adpcm_avx2_candidates::select;
using adpcm_avx2_candidates::slot_parents;
using adpcm_avx2_candidates::window_parents;
using adpcm_trellis::dead;
using adpcm_trellis::index_count;
using adpcm_trellis::layer;
using adpcm_trellis::link;
using adpcm_trellis::padded_count;
using adpcm_trellis::window;

using adpcm_avx2_candidates::branch_of_group;
using adpcm_avx2_candidates::branches;
using adpcm_avx2_candidates::to_index;
using adpcm_avx2_candidates::widest;

// Candidates or survivors, eight to a vector: costs, and a candidate's
// words (x86/targets.h): for a single rule one, the reconstruction in the
// high half and the link (make_link) in the low half; for the target of
// both families the pair, then the link. Kept as arrays of vectors, never
// as records, so that the compiler moves whole vectors only.
template <std::size_t n, std::size_t parts = 1>
struct vectors {
    __m256i cost[n];
    __m256i word[parts][n];
};

// One vector of candidates or survivors, as a value.
template <std::size_t parts>
struct cost_words {
    __m256i cost;
    __m256i word[parts];
};

// The first cheapest of c[lo, hi) in the portable order, as a balanced
// tree: the earlier of two wins a tie.
template <std::size_t lo, std::size_t hi, std::size_t n, std::size_t parts>
ADPCM_AVX2_INLINE cost_words<parts> first_cheapest(const vectors<n, parts> &c) {
    cost_words<parts> out;
    if constexpr (hi - lo == 1) {
        out.cost = c.cost[lo];
        for (std::size_t part = 0; part < parts; ++part) {
            out.word[part] = c.word[part][lo];
        }
    } else {
        constexpr std::size_t mid = (lo + hi) / 2;
        const cost_words<parts> a = first_cheapest<lo, mid>(c);
        const cost_words<parts> b = first_cheapest<mid, hi>(c);
        out.cost = _mm256_min_epu32(a.cost, b.cost);
        const __m256i keep_a = _mm256_cmpeq_epi32(out.cost, a.cost);
        for (std::size_t part = 0; part < parts; ++part) {
            out.word[part] = select(b.word[part], a.word[part], keep_a);
        }
    }
    return out;
}

static_assert(adpcm_trellis::group_step(1) == 2 && adpcm_trellis::group_step(4) == 8,
              "group g climbs 2g");

// Where a target's candidates of one branch and slot come from: the parent
// vectors shifted so that lane q of target vector k holds parent lane
// 8 * k + q - shift. At index 0 the target also takes group 0 from parent
// 0 (its fall clamped), in lane 0 only and before the rest.
// (cppcheck misses the members' use as template arguments.)
struct source {
    int slot;  // cppcheck-suppress unusedStructMember
    int branch;
    int shift;
    bool lane_zero_only;  // cppcheck-suppress unusedStructMember
};

// The sources of target vector k in the portable order (parents by
// index, slot 0 before 1, branches in order), leaving out those that read no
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
            add_source(
                l, parent_vectors, k,
                {s, branch_of_group(g), adpcm_trellis::group_step(g) + (bottom ? 0 : 1), false});
        }
    }
    const int shift = adpcm_trellis::group_step(0) + (bottom ? 0 : 1);
    for (int s = 0; s < 2; ++s) {
        add_source(l, parent_vectors, k, {s, 0, shift, false});
        add_source(l, parent_vectors, k, {s, 1, shift, false});
    }
    return l;
}

// A window's candidates, at [(slot * branches + branch) * parent_vectors + v].
template <int parent_vectors, std::size_t parts>
using candidate_vectors = vectors<to_index(2 * branches * parent_vectors), parts>;

// Parent vector a of one slot and branch (dead outside the window's vectors),
// its cost (part < 0) or a word.
template <int parent_vectors, std::size_t parts>
ADPCM_AVX2_INLINE __m256i vector_at(const candidate_vectors<parent_vectors, parts> &c, int part,
                                    int slot, int branch, int a) {
    if (a < 0 || a >= parent_vectors) {
        return part < 0 ? adpcm_avx2_lanes::all_dead() : _mm256_setzero_si256();
    }
    const auto at = to_index((slot * branches + branch) * parent_vectors + a);
    return part < 0 ? c.cost[at] : c.word[to_index(part)][at];
}

// One source's candidates for target vector k, into out at `at`.
template <int parent_vectors, int k, source src, std::size_t parts, std::size_t n>
ADPCM_AVX2_INLINE void shifted(const candidate_vectors<parent_vectors, parts> &c,
                               vectors<n, parts> &out, std::size_t at) {
    constexpr int first = 8 * k - src.shift;
    constexpr int a = first >= 0 ? first / 8 : -1;
    constexpr int r = first - 8 * a;
    const auto lanes = [&](int part) {
        if constexpr (r == 0) {
            return vector_at<parent_vectors, parts>(c, part, src.slot, src.branch, a);
        } else {
            return across<r>(
                vector_at<parent_vectors, parts>(c, part, src.slot, src.branch, a),
                vector_at<parent_vectors, parts>(c, part, src.slot, src.branch, a + 1));
        }
    };
    out.cost[at] = lanes(-1);
    for (std::size_t part = 0; part < parts; ++part) {
        out.word[part][at] = lanes(static_cast<int>(part));
    }
    if constexpr (src.lane_zero_only) {
        out.cost[at] =
            _mm256_or_si256(out.cost[at], _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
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
        if (l.at[j].branch == 1) {
            continue;
        }
        kept.at[kept.count] = j;
        if (l.at[j].branch == 0) {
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
template <std::size_t parts>
struct take_room {
    vectors<most_kept, parts> kept;
    vectors<most_seconds, parts> seconds;
};

// Target vector k's two slots from its candidates: slot 0 the first
// cheapest, slot 1 the first cheapest of those with another reconstruction
// (a group-0 first whose reconstruction is slot 0's gives way to its
// second, which never has it too).
template <class target, int parent_vectors, int k, bool bottom, std::size_t n, std::size_t... q>
ADPCM_AVX2_INLINE void take_two(const candidate_vectors<parent_vectors, target::parts> &c,
                                take_room<target::parts> &room, vectors<n, target::parts> &t,
                                std::index_sequence<q...> /*unused*/) {
    constexpr std::size_t parts = target::parts;
    static constexpr source_list list = sources_of(parent_vectors, k, bottom);
    static constexpr kept_list kept = without_seconds(list);
    static_assert(kept.count <= most_kept && kept.seconds <= most_seconds);
    vectors<most_kept, parts> &all = room.kept;
    vectors<most_seconds, parts> &seconds = room.seconds;
    const auto gather = [&](auto at) {
        constexpr std::size_t j = kept.at[at];
        shifted<parent_vectors, k, list.at[j]>(c, all, at);
        if constexpr (list.at[j].branch == 0) {
            constexpr std::size_t second = kept.second[at];
            shifted<parent_vectors, k, list.at[j + 1]>(c, seconds, second);
        }
    };
    (gather(std::integral_constant<std::size_t, q>{}), ...);
    const auto put = [&t](std::size_t s, const cost_words<parts> &chosen) {
        t.cost[to_index(2 * k) + s] = chosen.cost;
        for (std::size_t part = 0; part < parts; ++part) {
            t.word[part][to_index(2 * k) + s] = chosen.word[part];
        }
    };
    const cost_words<parts> first = first_cheapest<0, sizeof...(q)>(all);
    put(0, first);
    const __m256i first_word = first.word[0];
    // Dead where the reconstruction is slot 0's.
    const auto exclude = [&](auto at) {
        constexpr std::size_t j = kept.at[at];
        const __m256i same = target::same_sample_lanes(all.word[0][at], first_word);
        if constexpr (list.at[j].branch == 0) {
            constexpr std::size_t second = kept.second[at];
            all.cost[at] = select(all.cost[at], seconds.cost[second], same);
            for (std::size_t part = 0; part < parts; ++part) {
                all.word[part][at] = select(all.word[part][at], seconds.word[part][second], same);
            }
        } else {
            all.cost[at] = _mm256_or_si256(all.cost[at], same);
        }
    };
    (exclude(std::integral_constant<std::size_t, q>{}), ...);
    put(1, first_cheapest<0, sizeof...(q)>(all));
}

template <class target, int parent_vectors, int target_vectors, bool bottom>
struct pair_kernel {
    static constexpr std::size_t parts = target::parts;
    using rule = typename target::delta_rule;
    using candidates = candidate_vectors<parent_vectors, parts>;
    // Target vector k's slot s at [2 * k + s].
    using survivors = vectors<to_index(2 * target_vectors), parts>;

    static int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        candidates c;
        make_candidates(from, w, x, c);
        survivors t;
        take_all(c, t, std::make_integer_sequence<int, target_vectors>{});
        constexpr int highest = index_count - 1;
        if (w.low + w.width > highest - adpcm_trellis::group_step(adpcm_trellis::group_count - 1)) {
            choose_top_survivors(c, w, t);
        }
        return finish(to, links, w, t);
    }

    ADPCM_AVX2_INLINE_MEMBER static void make_candidates(const layer &from, const window &w,
                                                         std::int32_t x, candidates &c) {
        for (int v = 0; v < parent_vectors; ++v) {
            __m256i d[8];
            slot_parents in[2];
            window_parents<rule>(from, w, v, d, in);
            constexpr auto slot_stride = to_index(branches * parent_vectors);
            const auto at = static_cast<std::size_t>(v);
            if constexpr (parts == 2) {
                for (std::size_t s = 0; s < 2; ++s) {
                    const std::size_t first = at + s * slot_stride;
                    adpcm_avx2_targets::pair_candidates<true>(&c.cost[first], &c.word[0][first],
                                                              &c.word[1][first], parent_vectors,
                                                              in[s], d, w.low + 8 * v, x);
                }
            } else {
                __m256i *word = c.word[0];
                if (!group_zero_both(&c.cost[at], &word[at], slot_stride, parent_vectors, in, d,
                                     x)) {
                    for (std::size_t s = 0; s < 2; ++s) {
                        group_zero(&c.cost[at + s * slot_stride], &word[at + s * slot_stride],
                                   parent_vectors, in[s], d, x);
                    }
                }
                for (std::size_t s = 0; s < 2; ++s) {
                    const std::size_t first = at + s * slot_stride;
                    groups_one_to_four(&c.cost[first], &word[first], parent_vectors, in[s], d, x);
                }
            }
        }
    }

    template <int... k>
    ADPCM_AVX2_INLINE_MEMBER static void take_all(const candidates &c, survivors &t,
                                                  std::integer_sequence<int, k...> /*unused*/) {
        take_room<parts> room;
        (take_two<target, parent_vectors, k, bottom>(
             c, room, t,
             std::make_index_sequence<
                 without_seconds(sources_of(parent_vectors, k, bottom)).count>{}),
         ...);
    }

    // Target 88, which every candidate of groups 1..4 from index 88 - 2g
    // up reaches (from above 88 - 2g clamped), in the portable order:
    // parents by index, then slot, then group. Each parent lane takes the
    // first cheapest of its eight in a tree, the lanes the lowest on a
    // tie; then again without slot 0's reconstruction for slot 1.
    [[gnu::noinline]] static void choose_top_survivors(const candidates &c, const window &w,
                                                       survivors &t) {
        constexpr int top = index_count - 1;
        constexpr int per_parent = 8;
        vectors<to_index(per_parent * parent_vectors), parts> all;
        for (int v = 0; v < parent_vectors; ++v) {
            const __m256i index =
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.low + 8 * v));
            for (int s = 0; s < 2; ++s) {
                for (int g = 1; g < adpcm_trellis::group_count; ++g) {
                    const __m256i short_of =
                        _mm256_cmpgt_epi32(_mm256_set1_epi32(top - 2 * g), index);
                    const auto from =
                        to_index((s * branches + branch_of_group(g)) * parent_vectors + v);
                    const auto to = to_index(per_parent * v + 4 * s + g - 1);
                    all.cost[to] = _mm256_or_si256(c.cost[from], short_of);
                    for (std::size_t part = 0; part < parts; ++part) {
                        all.word[part][to] = c.word[part][from];
                    }
                }
            }
        }
        cost_words<parts> chosen[2];
        least_of_all(all, chosen[0]);
        for (auto &candidate : all.cost) {
            const auto k = static_cast<std::size_t>(&candidate - all.cost);
            candidate = _mm256_or_si256(
                candidate, target::same_sample_lanes(all.word[0][k], chosen[0].word[0]));
        }
        least_of_all(all, chosen[1]);
        for (int k = 0; k < target_vectors; ++k) {
            const __m256i here = _mm256_cmpeq_epi32(
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.target_low + 8 * k)),
                _mm256_set1_epi32(top));
            for (std::size_t s = 0; s < 2; ++s) {
                const auto at = to_index(2 * k) + s;
                t.cost[at] = select(t.cost[at], chosen[s].cost, here);
                for (std::size_t part = 0; part < parts; ++part) {
                    t.word[part][at] = select(t.word[part][at], chosen[s].word[part], here);
                }
            }
        }
    }

    // The first cheapest of all, eight per parent vector in order, each
    // lane a parent: broadcast cost and word (dead and 0 when none).
    template <std::size_t n>
    ADPCM_AVX2_INLINE_MEMBER static void least_of_all(const vectors<n, parts> &all,
                                                      cost_words<parts> &chosen) {
        // Each parent vector's first cheapest of its eight, in turn.
        vectors<static_cast<std::size_t>(parent_vectors), parts> lanes;
        for (std::size_t v = 0; v < parent_vectors; ++v) {
            lanes.cost[v] = all.cost[8 * v];
            for (std::size_t part = 0; part < parts; ++part) {
                lanes.word[part][v] = all.word[part][8 * v];
            }
            for (std::size_t k = 1; k < 8; ++k) {
                const __m256i least = _mm256_min_epu32(lanes.cost[v], all.cost[8 * v + k]);
                const __m256i keep = _mm256_cmpeq_epi32(least, lanes.cost[v]);
                for (std::size_t part = 0; part < parts; ++part) {
                    lanes.word[part][v] =
                        select(all.word[part][8 * v + k], lanes.word[part][v], keep);
                }
                lanes.cost[v] = least;
            }
        }
        __m256i least = lanes.cost[0];
        for (std::size_t v = 1; v < parent_vectors; ++v) {
            least = _mm256_min_epu32(least, lanes.cost[v]);
        }
        least = adpcm_avx2_lanes::least_of(least);
        chosen.cost = least;
        // A plain loop: a standard algorithm over vectors would be a template
        // of external linkage holding AVX2 code at -O0.
        for (auto &word : chosen.word) {
            word = _mm256_setzero_si256();  // cppcheck-suppress useStlAlgorithm
        }
        if (_mm256_testc_si256(least, adpcm_avx2_lanes::all_dead()) != 0) {
            return;
        }
        for (std::size_t v = 0; v < parent_vectors; ++v) {
            const auto hits = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(lanes.cost[v], least))));
            if (hits != 0) {
                for (std::size_t part = 0; part < parts; ++part) {
                    chosen.word[part] = _mm256_permutevar8x32_epi32(
                        lanes.word[part][v], _mm256_set1_epi32(__builtin_ctz(hits)));
                }
                return;
            }
        }
    }

    // As make_relative: the costs less the least (slot 0 holds it, as slot
    // 1 never costs less), the layer written, the least's id returned.
    ADPCM_AVX2_INLINE_MEMBER static int finish(layer &to, link *links, const window &w,
                                               const survivors &t) {
        __m256i firsts[target_vectors];
        for (int k = 0; k < target_vectors; ++k) {
            const __m256i past = _mm256_cmpgt_epi32(
                _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.target_low + 8 * k + 1)),
                _mm256_set1_epi32(w.target_high));
            firsts[k] = _mm256_or_si256(t.cost[to_index(2 * k)], past);
        }
        const __m256i least = adpcm_avx2_lanes::least_of(firsts, target_vectors);
        // When every target is dead, the least is dead, and lane 0 holds it.
        const int best = adpcm_trellis::survivor_id(
            0, w.target_low + adpcm_avx2_lanes::first_lane_of(firsts, target_vectors, least));
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        for (int k = 0; k < target_vectors; ++k) {
            const auto n = to_index(w.target_low + 8 * k);
            for (std::size_t s = 0; s < 2; ++s) {
                const auto at = to_index(2 * k) + s;
                store(&to.cost[s][n], adpcm_avx2_lanes::relative_to(t.cost[at], least));
                const __m256i first = t.word[0][at];
                const __m256i last = t.word[parts - 1][at];
                store(&to.predictor[s][n], target::predictors_of(first, last));
                const __m256i l = _mm256_and_si256(target::links_of(first, last), low16);
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(&links[s * padded_count + n]),
                    _mm_packus_epi32(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1)));
            }
        }
        return best;
    }
};

// The kernel of each window width from 1 to widest (four parent vectors),
// at [width - 1], by whether the targets start at index 0 (width + 8 of
// them) or at low - 1 (width + 9).

template <class target, bool bottom, int width>
constexpr adpcm_trellis::extend_fn kernel_of() {
    constexpr int targets = width + 8 + (bottom ? 0 : 1);
    return pair_kernel<target, (width + 7) / 8, (targets + 7) / 8, bottom>::extend;
}

template <class target, bool bottom, int... width>
constexpr std::array<adpcm_trellis::extend_fn, widest> kernels_by_width(
    std::integer_sequence<int, width...> /*unused*/) {
    return {kernel_of<target, bottom, width + 1>()...};
}

template <class target>
struct kernel_table {
    static constexpr std::array<adpcm_trellis::extend_fn, widest> by_start[2] = {
        kernels_by_width<target, false>(std::make_integer_sequence<int, widest>{}),
        kernels_by_width<target, true>(std::make_integer_sequence<int, widest>{})};
};

// The kernel of the window's width and bottom; wider windows (the search's
// start from every index) run the portable extension.
template <class target>
int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
    if (w.width > widest) {
        return adpcm_trellis::per_index_of<2, typename target::portable>::extend(from, to, links, w,
                                                                                 x);
    }
    const auto bottom = static_cast<std::size_t>(w.target_low == w.low ? 1 : 0);
    return kernel_table<target>::by_start[bottom][static_cast<std::size_t>(w.width - 1)](
        from, to, links, w, x);
}

}  // namespace

#  undef ADPCM_AVX2_INLINE
#  undef ADPCM_AVX2_INLINE_MEMBER

namespace {

// The extension of windows of one width, the kernels of both starts called
// directly; a window of another width (the search's start from every
// index) by extend.
template <class target, int width>
int extend_of_width(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
    if (w.width != width) {
        return extend<target>(from, to, links, w, x);
    }
    constexpr adpcm_trellis::extend_fn at_bottom = kernel_of<target, true, width>();
    constexpr adpcm_trellis::extend_fn above = kernel_of<target, false, width>();
    return w.target_low == w.low ? at_bottom(from, to, links, w, x) : above(from, to, links, w, x);
}

// The span kernels of each row width up to widest, at [width - 1], and
// for wider rows, at [widest], the span over extend.
template <class target, int... width>
constexpr std::array<adpcm_trellis::span_fn, widest + 1> spans_by_width(
    std::integer_sequence<int, width...> /*unused*/) {
    constexpr adpcm_trellis::centre_fn key = target::key;
    constexpr adpcm_trellis::predictor_fn attack = target::attack_predictor;
    return {adpcm_trellis::span<extend_of_width<target, width + 1>, key, attack>...,
            adpcm_trellis::span<extend<target>, key, attack>};
}

// The kernels of one target (x86/targets.h).
template <class target>
struct path_kernels {
    static constexpr adpcm_trellis::extend_fn path_extend = extend<target>;
    static constexpr std::array<adpcm_trellis::span_fn, widest + 1> spans =
        spans_by_width<target>(std::make_integer_sequence<int, widest>{});
};

using standard = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::standard>>;
using product = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::product>>;
using both = path_kernels<adpcm_avx2_targets::both>;

}  // namespace

const adpcm_trellis::extend_fn adpcm_kernels::avx2_two_per_index_extend = standard::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_two_per_index_spans = {standard::spans.data(),
                                                                           widest};
const adpcm_trellis::extend_fn adpcm_kernels::avx2_product_two_per_index_extend =
    product::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_product_two_per_index_spans = {
    product::spans.data(), widest};
const adpcm_trellis::extend_fn adpcm_kernels::avx2_both_two_per_index_extend = both::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_both_two_per_index_spans = {both::spans.data(),
                                                                                widest};

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/x86/two_per_index.cpp compiled with -mavx2 -mpopcnt"
#endif
