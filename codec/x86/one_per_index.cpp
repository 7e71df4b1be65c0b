// The AVX2 one-per-index span kernel. Over a window of up to fifteen step
// indices it runs sample after sample with the survivors in registers: the
// extension, the look-ahead key and the window's move in one pass, each
// target taking its candidates from the survivor vectors by fixed lane
// moves, so that only the links (for the traceback) and the last layer go
// to memory. Other windows (wider ones, the top of the index range, more
// than one sample of look-ahead) go to the per-sample driver over the AVX2
// extension. The result is the portable span's, bit for bit.
//
// Like x86/path.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include <cstddef>
#  include <utility>

#  include "common/coder.h"
#  include "kernels.h"
#  include "search/portable_extend.h"
#  include "search/span.h"
#  include "x86/candidates.h"
#  include "x86/lanes.h"
#  include "x86/look_ahead.h"
#  include "x86/narrow_run.h"
#  include "x86/one_per_index_extend.h"
#  include "x86/targets.h"

namespace {

using namespace adpcm_avx2_narrow;  // NOLINT(google-build-using-namespace)
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::half_errors;
using adpcm_avx2_lanes::keys_of;
using adpcm_avx2_lanes::lane_numbers;
using adpcm_avx2_lanes::least_of;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::store;
using adpcm_trellis::group_count;
using adpcm_trellis::group_step;
using adpcm_trellis::layer;
using adpcm_trellis::link;
using adpcm_trellis::window;

// Where a target vector's candidates of one group come from: the group's
// candidates of the window laid end to end (source vector 0's lanes, then
// 1's), lanes first .. first + 7. Target lane j is index low - 1 + 8 * t +
// j, or at the bottom of the index range (low is 0) low + 8 * t + j, so
// group g's parent is the target's index less its step.
constexpr int first_lane(int t, int g, bool bottom) {
    return 8 * t - group_step(g) - (bottom ? 0 : 1);
}

// Whether those lanes reach a source vector.
constexpr bool reaches(int first, int sources) { return first < 8 * sources && first + 7 >= 0; }

// Whether group g is target vector t's first: parents go in ascending
// order, and the groups from 4 (which climbs most, so from the lowest
// parent) down to 0 (which falls, from the highest).
constexpr bool first_group(int sources, int t, int g, bool bottom) {
    for (int h = group_count - 1; h > g; --h) {
        if (reaches(first_lane(t, h, bottom), sources)) {
            return false;
        }
    }
    return true;
}

// The targets so far, eight to a vector: kept as arrays of vectors,
// never as records, so that the compiler moves whole vectors only. A
// target's words are its candidate's (x86/targets.h): one for a single
// rule, the pair and the link for the target of both families.
template <int sources, std::size_t parts = 1>
struct target_lanes {
    __m256i cost[sources + 1];
    __m256i word[parts][sources + 1];
};

// A group's candidates from each source vector.
template <int sources, std::size_t parts = 1>
struct group_vectors {
    __m256i cost[sources];
    __m256i word[parts][sources];
};

// Source vector v's candidates, dead (cost) or zero (word) past the
// window's vectors.
template <int sources, std::size_t parts>
ADPCM_AVX2_INLINE __m256i cost_at(const group_vectors<sources, parts> &c, int v) {
    return v < 0 || v >= sources ? all_dead() : c.cost[v];
}

template <int sources, std::size_t parts>
ADPCM_AVX2_INLINE __m256i word_at(const group_vectors<sources, parts> &c, std::size_t part, int v) {
    return v < 0 || v >= sources ? _mm256_setzero_si256() : c.word[part][v];
}

// Candidate (cost, words) joins target vector t, which keeps what it holds
// unless the candidate is cheaper: the earlier wins a tie.
template <int sources, std::size_t parts>
ADPCM_AVX2_INLINE void compete(target_lanes<sources, parts> &to, int t, __m256i cost,
                               const __m256i (&word)[parts]) {
    const __m256i least = _mm256_min_epu32(to.cost[t], cost);
    const __m256i keep = _mm256_cmpeq_epi32(least, to.cost[t]);
    for (std::size_t part = 0; part < parts; ++part) {
        to.word[part][t] = adpcm_avx2_candidates::select(word[part], to.word[part][t], keep);
    }
    to.cost[t] = least;
}

// Group g's candidates c join target vector t, from the lanes that reach
// it.
template <int sources, int g, int t, bool bottom, std::size_t parts>
ADPCM_AVX2_INLINE void take(target_lanes<sources, parts> &to,
                            const group_vectors<sources, parts> &c) {
    constexpr int first = first_lane(t, g, bottom);
    if constexpr (reaches(first, sources)) {
        constexpr int a = first >= 0 ? first / 8 : -1;
        constexpr int r = first - 8 * a;
        __m256i cost = cost_at(c, a);
        __m256i word[parts];
        for (std::size_t part = 0; part < parts; ++part) {
            word[part] = word_at(c, part, a);
        }
        if constexpr (r != 0 && a >= 0 && a + 1 < sources) {
            cost = adpcm_avx2_lanes::across<r>(cost, c.cost[a + 1]);
            for (std::size_t part = 0; part < parts; ++part) {
                word[part] = adpcm_avx2_lanes::across<r>(word[part], c.word[part][a + 1]);
            }
        } else if constexpr (r != 0) {
            // Only one source vector reaches: one permute moves its lanes.
            constexpr int v = a >= 0 ? a : a + 1;
            cost = shifted_cost<8 * v - first>(c.cost[v]);
            for (std::size_t part = 0; part < parts; ++part) {
                word[part] = shifted<8 * v - first>(c.word[part][v]);
            }
        }
        if constexpr (first_group(sources, t, g, bottom)) {
            to.cost[t] = cost;
            for (std::size_t part = 0; part < parts; ++part) {
                to.word[part][t] = word[part];
            }
        } else {
            compete(to, t, cost, word);
        }
    }
}

template <int sources, int g, bool bottom, std::size_t parts, int... t>
ADPCM_AVX2_INLINE void take_group(target_lanes<sources, parts> &to,
                                  const group_vectors<sources, parts> &c,
                                  std::integer_sequence<int, t...> /*unused*/) {
    (take<sources, g, t, bottom>(to, c), ...);
}

// Group g's candidates of the source vectors, from one vector's maker
// (one_side, both_sides) or from both vectors' 16-bit lanes
// (two_vector_one_side, two_vector_candidates).
template <class maker>
ADPCM_AVX2_INLINE auto group_of(const maker &c, int g) {
    if constexpr (requires { c.pairs; }) {
        return c.group(g);
    } else if constexpr (requires(group_lanes * k) { c.group_zero_nearest(k); }) {
        group_lanes k[2];
        if (g == 0) {
            c.group_zero_nearest(k);
        } else {
            c.group(g, k);
        }
        return group_vectors<2>{{k[0].cost, k[1].cost}, {{k[0].word, k[1].word}}};
    } else {
        const group_lanes k = c.group(g);
        return group_vectors<1>{{k.cost}, {{k.word}}};
    }
}

// The target of both families' candidates of the window's source vectors
// (x86/targets.h's pair_candidates, one vector at a time), every group's
// made at once.
template <int sources>
struct pair_maker {
    group_vectors<sources, 2> pairs[group_count];

    ADPCM_AVX2_INLINE_MEMBER pair_maker(const __m256i (&p)[sources], const __m256i (&base)[sources],
                                        int low, std::int32_t x) {
        for (int v = 0; v < sources; ++v) {
            const int first = low + 8 * v;
            const auto at = static_cast<std::size_t>(first);
            __m256i d[8];
            for (std::size_t m = 0; m < 8; ++m) {
                d[m] = load(&adpcm_avx2_candidates::deltas_of<adpcm_rule::both>::rows[m][at]);
            }
            const adpcm_avx2_candidates::slot_parents in = {
                p[v], base[v], _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(first))};
            __m256i cost[group_count];
            __m256i pair[group_count];
            __m256i link_word[group_count];
            adpcm_avx2_targets::pair_candidates<false>(cost, pair, link_word, 1, in, d, first, x);
            for (int g = 0; g < group_count; ++g) {
                pairs[g].cost[v] = cost[g];
                pairs[g].word[0][v] = pair[g];
                pairs[g].word[1][v] = link_word[g];
            }
        }
    }

    ADPCM_AVX2_INLINE_MEMBER const group_vectors<sources, 2> &group(int g) const {
        return pairs[g];
    }
};

// Every survivor's candidates into the targets, group by group as make
// makes them (group_of), so that only one group's are held at a time. At
// the bottom of the index range index 0 also takes index 0's fall, clamped
// there: from the lowest parent, so before the rest, but the other groups
// never reach lane 0, so it can join just before group 0.
template <int sources, bool bottom, std::size_t parts, class maker>
ADPCM_AVX2_INLINE void take_all(target_lanes<sources, parts> &to, const maker &make) {
    const auto targets = std::make_integer_sequence<int, sources + 1>{};
    take_group<sources, 4, bottom>(to, group_of(make, 4), targets);
    take_group<sources, 3, bottom>(to, group_of(make, 3), targets);
    take_group<sources, 2, bottom>(to, group_of(make, 2), targets);
    take_group<sources, 1, bottom>(to, group_of(make, 1), targets);
    const group_vectors<sources, parts> zero = group_of(make, 0);
    if constexpr (bottom) {
        static_assert(!first_group(sources, 0, 0, true), "lane 0 is taken before");
        __m256i word[parts];
        for (std::size_t part = 0; part < parts; ++part) {
            word[part] = zero.word[part][0];
        }
        compete(to, 0,
                _mm256_or_si256(zero.cost[0], _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1)),
                word);
    }
    take_group<sources, 0, bottom>(to, zero, targets);
}

template <int sources, std::size_t parts, class maker>
ADPCM_AVX2_INLINE void take_targets(target_lanes<sources, parts> &to, const maker &make,
                                    bool bottom) {
    if (bottom) {
        take_all<sources, true>(to, make);
    } else {
        take_all<sources, false>(to, make);
    }
}

// The window's survivors: the predictors and costs at indices w.low + 8 * v
// + j in lane j of vector v, dead past its width.
template <int sources>
struct window_lanes {
    __m256i predictor[sources];
    __m256i cost[sources];
};

// Whether sample y is an attack for the best survivor, lane at of the
// targets t from n (search/window.h's is_attack, on the predictor that
// the target's attack test reads).
template <class target, int sources>
ADPCM_AVX2_INLINE bool attack(const target_lanes<sources, target::parts> &t, int n, int at,
                              std::int32_t y) {
    std::uint32_t word[target::parts] = {};
    word[0] = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(
        _mm256_permutevar8x32_epi32(t.word[0][at / 8], _mm256_set1_epi32(at & 7))));
    return adpcm_trellis::is_attack(target::attack_predictor(target::sample_of(word)), n + at, y);
}

// What one sample leaves: the targets from n (relative costs and words),
// the best one's index and the next window's low end.
template <int sources, std::size_t parts>
struct sample_result {
    target_lanes<sources, parts> t;
    int n;
    int best;
    int low;
};

// The window's lanes past its width in source vector v, as a mask.
inline __m256i past_width(int width, int v) {
    return _mm256_cmpgt_epi32(_mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(8 * v)),
                              _mm256_set1_epi32(width - 1));
}

// One sample x from the survivors in s (window w), with look-ahead sample
// y when keyed, into r; stores the targets' links.
template <class target, int sources>
ADPCM_AVX2_INLINE void one_sample(const window_lanes<sources> &s, const window &w, std::int32_t x,
                                  bool keyed, std::int32_t y, const adpcm_trellis::level_row &row,
                                  link *links, sample_result<sources, target::parts> &r) {
    using rule = typename target::delta_rule;
    constexpr int targets = sources + 1;
    const bool bottom = w.low == 0;
    // One side's reconstructions where they give every candidate.
    if constexpr (target::parts == 2) {
        take_targets<sources>(r.t, pair_maker<sources>(s.predictor, s.cost, w.low, x), bottom);
    } else if constexpr (sources == 1) {
        const one_side<rule> near(s.predictor[0], s.cost[0], w.low, x);
        if (near.exact()) {
            take_targets<1>(r.t, near, bottom);
        } else {
            take_targets<1>(r.t, both_sides<rule>(s.predictor[0], s.cost[0], w.low, x), bottom);
        }
    } else {
        static_assert(sources == 2);
        const two_vector_candidates<rule> c(s.predictor[0], s.predictor[1], s.cost[0], s.cost[1],
                                            w.low, x);
        const two_vector_one_side<rule> near(c);
        if (near.exact()) {
            take_targets<2>(r.t, near, bottom);
        } else {
            take_targets<2>(r.t, c, bottom);
        }
    }
    const int n = w.target_low;
    r.n = n;

    // Relative to the least; the best is its lowest index.
    const __m256i least = least_of(r.t.cost, targets);
    const int best = n + adpcm_avx2_lanes::first_lane_of(r.t.cost, targets, least);
    r.best = best;
    for (int k = 0; k < targets; ++k) {
        r.t.cost[k] = adpcm_avx2_lanes::relative_to(r.t.cost[k], least);
        const int first = n + 8 * k;
        adpcm_avx2_lanes::store_links(
            &links[static_cast<std::size_t>(first)],
            target::links_of(r.t.word[0][k], r.t.word[target::parts - 1][k]));
    }

    // The window follows the survivor of least key among those it can be
    // placed on while holding the best (as the driver's follow).
    int centre = best;
    if (keyed && attack<target>(r.t, n, best - n, y)) {
        const adpcm_trellis::key_range range = adpcm_trellis::key_range_of(best, w, row);
        __m256i keys[targets];
        __m256i least_key = all_dead();
        for (int k = 0; k < targets; ++k) {
            keys[k] = target::keys::keys(
                r.t.cost[k], target::predictors_of(r.t.word[0][k], r.t.word[target::parts - 1][k]),
                n + 8 * k, range.low, range.high, y);
            least_key = _mm256_min_epu32(least_key, keys[k]);
        }
        centre = n + adpcm_avx2_lanes::first_lane_of(keys, targets, least_of(least_key));
    }
    r.low = adpcm_trellis::next_low(centre, best, w, row);
}

template <class target, int sources>
void store_layer(layer &to, const sample_result<sources, target::parts> &r) {
    for (int k = 0; k <= sources; ++k) {
        const int first = r.n + 8 * k;
        const auto at = static_cast<std::size_t>(first);
        store(&to.cost[0][at], r.t.cost[k]);
        store(&to.predictor[0][at],
              target::predictors_of(r.t.word[0][k], r.t.word[target::parts - 1][k]));
    }
}

// The next window's survivors from the targets' vectors by lane: its low
// end lies 0 to 9 lanes above theirs, so source vector v takes target
// vectors v and v + 1, and its lane 7 may take v + 2's lane 0. The last
// source vector's lane 7, past every window taken, may be anything before
// the width's mask.
template <class target, int sources>
ADPCM_AVX2_INLINE void next_window(const sample_result<sources, target::parts> &r,
                                   const __m256i *mask, window_lanes<sources> &s) {
    const __m256i q = _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(r.low - r.n));
    const __m256i second = _mm256_cmpgt_epi32(q, _mm256_set1_epi32(7));
    const __m256i third = _mm256_cmpgt_epi32(q, _mm256_set1_epi32(15));
    const auto gather = [&](const __m256i *t, int v) {
        __m256i lanes = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(t[v], q),
                                           _mm256_permutevar8x32_epi32(t[v + 1], q), second);
        if (v + 2 <= sources) {
            lanes = _mm256_blendv_epi8(lanes, _mm256_permutevar8x32_epi32(t[v + 2], q), third);
        }
        return lanes;
    };
    __m256i predictors[sources + 1];
    for (int k = 0; k <= sources; ++k) {
        predictors[k] = target::predictors_of(r.t.word[0][k], r.t.word[target::parts - 1][k]);
    }
    for (int v = 0; v < sources; ++v) {
        s.predictor[v] = gather(predictors, v);
        s.cost[v] = _mm256_or_si256(gather(r.t.cost, v), mask[v]);
    }
}

// The run: the survivors stay in registers from one sample to the next,
// and only the last layer is stored.
template <class target, int sources>
int run(adpcm_trellis::trellis_state &c, link *links, std::size_t link_stride,
        const std::int16_t *x, int count, int ahead, const adpcm_trellis::level_row &row) {
    window w = adpcm_trellis::make_window(c.low, c.width, c.best);
    if (count == 0 || !taken(w, row.width, ahead, sources)) {
        return 0;
    }
    const layer &from = c.layers[c.newest];
    window_lanes<sources> s{};
    __m256i mask[sources];
    for (int v = 0; v < sources; ++v) {
        const int first = w.low + 8 * v;
        const auto at = static_cast<std::size_t>(first);
        // (A window taken has the row's width.)
        mask[v] = past_width(row.width, v);
        s.predictor[v] = load(&from.predictor[0][at]);
        s.cost[v] = _mm256_or_si256(load(&from.cost[0][at]), mask[v]);
    }
    sample_result<sources, target::parts> r{};
    int k = 0;
    for (;;) {
        const std::int32_t y = ahead == 1 ? x[k + 1] : 0;
        one_sample<target, sources>(s, w, x[k], ahead == 1, y, row,
                                    links + static_cast<std::size_t>(k) * link_stride, r);
        ++k;
        w = adpcm_trellis::make_window(r.low, row.width, r.best);
        if (k == count || !taken(w, row.width, ahead, sources)) {
            break;
        }
        next_window<target, sources>(r, mask, s);
    }
    store_layer<target>(c.layers[c.newest ^ 1], r);
    c.newest ^= 1;
    c.best = r.best;
    c.low = r.low;
    c.width = row.width;
    return k;
}

// One source vector for windows of up to seven indices, two up to fifteen.
template <class target>
int run_one_per_index(adpcm_trellis::trellis_state &c, link *links, std::size_t link_stride,
                      const std::int16_t *x, int count, int ahead,
                      const adpcm_trellis::level_row &row) {
    return row.width <= widest_of(1) ? run<target, 1>(c, links, link_stride, x, count, ahead, row)
                                     : run<target, 2>(c, links, link_stride, x, count, ahead, row);
}

// The kernels of one target (x86/targets.h).
template <class target>
struct path_kernels {
    using extension = adpcm_avx2_one_per_index::one_per_index_avx2<target>;
    static constexpr adpcm_trellis::extend_fn one_per_index_extend = extension::extend;
    static constexpr adpcm_trellis::centre_fn key = target::key;
    static constexpr adpcm_trellis::run_fn one_per_index_run = run_one_per_index<target>;

    // The span: the run takes what it can, the per-sample driver the sample
    // it stops before.
    static void one_per_index_span(adpcm_trellis::trellis_state &c, link *links,
                                   std::size_t link_stride, const std::int16_t *x, int count,
                                   int ahead, const adpcm_trellis::level_row &row) {
        int k = 0;
        while (k < count) {
            const std::size_t at = static_cast<std::size_t>(k) * link_stride;
            k +=
                run_one_per_index<target>(c, links + at, link_stride, x + k, count - k, ahead, row);
            if (k == count) {
                break;
            }
            adpcm_trellis::advance<extension::extend, target::key, target::attack_predictor>(
                c, links + static_cast<std::size_t>(k) * link_stride, x[k], {x + k + 1, 0, ahead},
                row);
            ++k;
        }
    }

    static constexpr adpcm_trellis::span_fn one_per_index_span_fn = one_per_index_span;
    static constexpr adpcm_trellis::span_table one_per_index_spans = {&one_per_index_span_fn, 0};
};

using standard = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::standard>>;
using product = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::product>>;
using both = path_kernels<adpcm_avx2_targets::both>;

}  // namespace

const adpcm_trellis::search_kernels adpcm_kernels::avx2_search = {
    {&standard::one_per_index_spans, &adpcm_kernels::avx2_two_per_index_spans,
     &adpcm_kernels::avx2_four_per_index_spans},
    {&standard::one_per_index_extend, &adpcm_kernels::avx2_two_per_index_extend,
     &adpcm_kernels::avx2_four_per_index_extend},
    &adpcm_kernels::avx2_pooled_span,
    &adpcm_kernels::avx2_pooled_extend,
    standard::key,
    &standard::one_per_index_run,
    adpcm_coder::decode_codes<adpcm_rule::standard>};

const adpcm_trellis::search_kernels adpcm_kernels::avx2_product_search = {
    {&product::one_per_index_spans, &adpcm_kernels::avx2_product_two_per_index_spans,
     &adpcm_kernels::avx2_product_four_per_index_spans},
    {&product::one_per_index_extend, &adpcm_kernels::avx2_product_two_per_index_extend,
     &adpcm_kernels::avx2_product_four_per_index_extend},
    &adpcm_kernels::avx2_product_pooled_span,
    &adpcm_kernels::avx2_product_pooled_extend,
    product::key,
    &product::one_per_index_run,
    adpcm_coder::decode_codes<adpcm_rule::product>};

const adpcm_trellis::search_kernels adpcm_kernels::avx2_both_search = {
    {&both::one_per_index_spans, &adpcm_kernels::avx2_both_two_per_index_spans,
     &adpcm_kernels::avx2_both_four_per_index_spans},
    {&both::one_per_index_extend, &adpcm_kernels::avx2_both_two_per_index_extend,
     &adpcm_kernels::avx2_both_four_per_index_extend},
    &adpcm_kernels::avx2_both_pooled_span,
    &adpcm_kernels::avx2_both_pooled_extend,
    both::key,
    &both::one_per_index_run,
    adpcm_coder::decode_codes<adpcm_rule::standard>};

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/x86/one_per_index.cpp compiled with -mavx2 -mpopcnt"
#endif
