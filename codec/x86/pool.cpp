// The AVX2 stage of the four-per-index policy with a shared pool (the
// portable pooled_of of search/pool_extend.h defines the result, pool and
// order alike): the window's survivors by the four-per-index kernel
// (x86/four_per_index_extend.h), the pool's entries by the same candidate
// code eight entries at a time (their step changes by eight loads and a
// transpose); their candidates then go into the per-index slots in the
// portable order by the portable insert, where a gather of each target's
// last slot lets through only those that can enter.
//
// The pool's choice without a sort: a threshold on the costs, placed by
// counting the candidates at or under it (starting from the one the stage
// before ended with), gives a list of the cheapest, left-packed in order
// of place (where more tie at the threshold than the list holds, the first
// of them in order of place: still a prefix of every candidate in the order
// of cost and place); a table of predictors leaves in it the first
// candidate of each predictor in that order, and a search over the costs of
// those for the pool's last cost, ties taken in order of place, picks the
// pool, which is then in order of place already. Where no list serves
// (more candidates tie than the list holds and they give too few
// predictors, or more predictors than the table holds), and for windows
// wider than the four-per-index kernel takes, the portable stage runs.
//
// Like x86/path.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include <array>
#  include <cstddef>
#  include <cstdint>

#  include "common/tables.h"
#  include "kernels.h"
#  include "search/pool.h"
#  include "search/pool_extend.h"
#  include "search/portable_extend.h"
#  include "search/span.h"
#  include "x86/candidates.h"
#  include "x86/four_per_index_extend.h"
#  include "x86/lanes.h"
#  include "x86/look_ahead.h"
#  include "x86/targets.h"
#  include "x86/transpose.h"
namespace {
using adpcm_avx2_candidates::slot_parents;
using adpcm_avx2_candidates::to_index;
using adpcm_avx2_four_per_index::candidate_rows;
using adpcm_avx2_four_per_index::pad_vectors;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::lane_numbers;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::store;
using adpcm_trellis::code_shift;
using adpcm_trellis::dead;
using adpcm_trellis::id_mask;
using adpcm_trellis::layer;
using adpcm_trellis::link;
using adpcm_trellis::list_room;
using adpcm_trellis::max_pool;
using adpcm_trellis::pool_first_id;
using adpcm_trellis::pool_lanes;
using adpcm_trellis::pool_layer;
using adpcm_trellis::pool_scratch;
using adpcm_trellis::window;

constexpr int slots = adpcm_trellis::max_slots;
constexpr int branches = adpcm_avx2_candidates::branches;
static_assert(branches == adpcm_trellis::candidates_per_survivor, "one branch per candidate");
static_assert(max_pool % 8 == 0, "the pool's entries fill whole vectors");
// Vectors from one branch's row of the pool's candidates to the next.
constexpr std::size_t entry_stride = max_pool / 8;

// The change of step index of each branch's group (the same at every index
// away from the ends, which the clamp takes).
consteval std::array<int, branches> make_branch_changes() {
    std::array<int, branches> c{};
    constexpr int middle = 40;
    for (int k = 0; k < branches; ++k) {
        const int g = k == 0 ? 0 : k - 1;
        c[to_index(k)] =
            adpcm_tables::next_index(middle, adpcm_trellis::group_magnitude(g)) - middle;
    }
    return c;
}
constexpr std::array<int, branches> branch_changes = make_branch_changes();

// The target indices of branch k from parents at indices i.
inline __m256i targets_of(__m256i i, int k) {
    const __m256i moved = _mm256_add_epi32(i, _mm256_set1_epi32(branch_changes[to_index(k)]));
    return _mm256_min_epi32(_mm256_max_epi32(moved, _mm256_setzero_si256()),
                            _mm256_set1_epi32(adpcm_trellis::index_count - 1));
}

// Unsigned a <= b in every lane, as a mask.
inline __m256i at_most(__m256i a, __m256i b) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(a, b), a);
}

inline unsigned mask_of(__m256i m) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

template <class T>
inline __m256i *vectors_at(T *p) {
    return static_cast<__m256i *>(static_cast<void *>(p));
}

// The predictor changes of the eight magnitudes at each index, index-major
// (a rule's, or the pairs of the target of both families), so that eight
// entries' changes are eight loads and a transpose, not eight gathers.
using changes_row = std::array<std::int32_t, 8>;
template <class rule>
consteval std::array<changes_row, adpcm_trellis::index_count> make_changes_by_index() {
    std::array<changes_row, adpcm_trellis::index_count> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t m = 0; m < 8; ++m) {
            t[i][m] = adpcm_avx2_candidates::deltas_of<rule>::rows[m][i];
        }
    }
    return t;
}
template <class rule>
alignas(32) constexpr std::array<changes_row, adpcm_trellis::index_count> changes_by_index =
    make_changes_by_index<rule>();

// d[m]: the changes of magnitude m at the eight step indices from `indices`.
template <class rule>
ADPCM_AVX2_INLINE void changes_by_magnitude(const std::uint8_t *indices, __m256i (&d)[8]) {
    __m256i r[8];
    for (std::size_t j = 0; j < 8; ++j) {
        r[j] = load(changes_by_index<rule>[indices[j]].data());
    }
    adpcm_avx2::transpose_8x8_epi32(r, d);
}

// The pool entries' candidates, eight entries at a time, into the rows of
// l by branch; lanes past the pool's count dead. Returns the vectors made.
template <class target>
ADPCM_AVX2_INLINE int make_pool_candidates(const pool_layer &from_pool, std::int32_t x,
                                           pool_lanes &l) {
    using rule = typename target::delta_rule;
    const int vectors = (from_pool.count + 7) / 8;
    for (int v = 0; v < vectors; ++v) {
        const auto at = to_index(8 * v);
        const __m256i indices = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(static_cast<const __m128i *>(
                static_cast<const void *>(&from_pool.index[at]))));
        const __m256i outside =
            _mm256_cmpgt_epi32(_mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(8 * v)),
                               _mm256_set1_epi32(from_pool.count - 1));
        const slot_parents in = {
            load(&from_pool.predictor[at]), _mm256_or_si256(load(&from_pool.cost[at]), outside),
            _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(pool_first_id + 8 * v))};
        __m256i d[8];
        changes_by_magnitude<rule>(&from_pool.index[at], d);
        __m256i *cost = vectors_at(&l.cost[0][at]);
        __m256i *word = vectors_at(&l.word[0][0][at]);
        if constexpr (target::parts == 2) {
            const bool narrow =
                _mm256_testz_si256(
                    _mm256_cmpgt_epi32(indices,
                                       _mm256_set1_epi32(adpcm_avx2_targets::pair_changes_fit - 1)),
                    all_dead()) != 0;
            const auto gather = [&](std::size_t m, __m256i &ds, __m256i &dp) {
                ds = _mm256_i32gather_epi32(
                    adpcm_trellis::index_tables_of<adpcm_rule::standard>.delta_by_magnitude[m].data(),
                    indices, 4);
                dp = _mm256_i32gather_epi32(
                    adpcm_trellis::index_tables_of<adpcm_rule::product>.delta_by_magnitude[m].data(),
                    indices, 4);
            };
            adpcm_avx2_targets::pair_candidates_of<true>(cost, word, vectors_at(&l.word[1][0][at]),
                                                         entry_stride, in, d, narrow, gather, x);
        } else {
            adpcm_avx2_candidates::group_zero(cost, word, entry_stride, in, d, x);
            adpcm_avx2_candidates::groups_one_to_four(cost, word, entry_stride, in, d, x);
        }
        for (int k = 0; k < branches; ++k) {
            store(&l.target[to_index(k)][at], targets_of(indices, k));
        }
    }
    return vectors;
}

// The portable insert (per_index_of::relax) of one candidate into target
// t's slots, without branches on the data but the first: each slot takes
// its own, the one above it, or the candidate.
inline void insert_into_slots(layer &to, link *links, std::uint32_t cost, std::int32_t sample,
                              link made, std::size_t t) {
    constexpr std::size_t last = slots - 1;
    if (cost >= to.cost[last][t]) {
        return;
    }
    std::uint32_t c[slots]{};
    std::int32_t p[slots]{};
    link l[slots]{};
    std::size_t leaves = last;
    bool held = false;
    for (std::size_t k = 0; k < slots; ++k) {
        c[k] = to.cost[k][t];
        p[k] = to.predictor[k][t];
        l[k] = links[k * adpcm_trellis::padded_count + t];
        const bool same = !held && c[k] != dead && p[k] == sample;
        leaves = same ? k : leaves;
        held = held || same;
    }
    if (held && cost >= c[leaves]) {
        return;
    }
    // The candidate goes after every survivor that costs no more.
    std::size_t into = 0;
    for (std::size_t k = 0; k < last; ++k) {
        into += (k < leaves && c[k] <= cost) ? 1U : 0U;
    }
    for (std::size_t k = 0; k < slots; ++k) {
        const bool moves = k > into && k <= leaves;
        const bool takes = k == into;
        const std::size_t from = moves ? k - 1 : k;
        to.cost[k][t] = takes ? cost : c[from];
        to.predictor[k][t] = takes ? sample : p[from];
        links[k * adpcm_trellis::padded_count + t] = takes ? made : l[from];
    }
}

// The pool entries' candidates into the per-index slots, in the portable
// order (entries in order, each one's branches in order) by the portable
// insert; a candidate no cheaper than its target's last slot before them
// cannot enter (costs there only fall), so a gather of those lets through
// the few that can.
template <class target>
ADPCM_AVX2_INLINE void insert_pool_candidates(const pool_lanes &l, int vectors, layer &to,
                                              link *links, const window &w) {
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    const __m256i below_low = _mm256_set1_epi32(w.target_low - 1);
    const __m256i high = _mm256_set1_epi32(w.target_high);
    const int *last_slot = static_cast<const int *>(
        static_cast<const void *>(to.cost[static_cast<std::size_t>(slots - 1)].data()));
    for (int v = 0; v < vectors; ++v) {
        const auto at = to_index(8 * v);
        // Lane by lane, the branches whose candidates may enter.
        __m256i enters = _mm256_setzero_si256();
        for (std::size_t k = 0; k < branches; ++k) {
            const __m256i cost = _mm256_xor_si256(load(&l.cost[k][at]), flip);
            const __m256i t = load(&l.target[k][at]);
            const __m256i inside =
                _mm256_and_si256(_mm256_cmpgt_epi32(t, below_low), _mm256_cmpgt_epi32(high, t));
            const __m256i gate = _mm256_xor_si256(
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), last_slot, t, inside, 4), flip);
            const __m256i can = _mm256_and_si256(_mm256_cmpgt_epi32(gate, cost), inside);
            enters = _mm256_or_si256(
                enters, _mm256_and_si256(can, _mm256_set1_epi32(1 << static_cast<int>(k))));
        }
        if (_mm256_testz_si256(enters, enters) != 0) {
            continue;
        }
        // Lane q's branches in byte q.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(enters, enters), enters);
        std::uint64_t lanes = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0)) |
                              (std::uint64_t{static_cast<std::uint32_t>(
                                   _mm256_extract_epi32(bytes, 4))}
                               << 32U);
        for (; lanes != 0; lanes &= lanes - 1U) {
            const auto bit = static_cast<unsigned>(__builtin_ctzll(lanes));
            const std::size_t k = bit & 7U;
            const std::size_t n = at + (bit >> 3U);
            std::uint32_t word[target::parts];
            for (std::size_t part = 0; part < target::parts; ++part) {
                word[part] = l.word[part][k][n];
            }
            insert_into_slots(to, links, l.cost[k][n], target::sample_of(word),
                              static_cast<link>(target::link_of(word)), l.target[k][n]);
        }
    }
}

// A stage's candidates in order of place: the window's (rows of c, by
// slot, branch, then parent) and the pool entries' (rows of l, by branch,
// then entry); each vector to f(cost, words, targets).
template <class target, class visit>
ADPCM_AVX2_INLINE void for_each_candidate(const candidate_rows<slots, target::parts> &c,
                                          const window &w, const pool_lanes &l, int pool_vectors,
                                          const visit &f) {
    const int vectors = (w.width + 7) / 8;
    __m256i words[target::parts];
    for (std::size_t s = 0; s < slots; ++s) {
        for (std::size_t k = 0; k < branches; ++k) {
            for (int v = 0; v < vectors; ++v) {
                const auto at = to_index(pad_vectors + v);
                for (std::size_t part = 0; part < target::parts; ++part) {
                    words[part] = c.word[part][s][k][at];
                }
                const __m256i parents =
                    _mm256_add_epi32(lane_numbers(), _mm256_set1_epi32(w.low + 8 * v));
                f(c.cost[s][k][at], words, targets_of(parents, static_cast<int>(k)));
            }
        }
    }
    for (std::size_t k = 0; k < branches; ++k) {
        for (int v = 0; v < pool_vectors; ++v) {
            const auto at = to_index(8 * v);
            for (std::size_t part = 0; part < target::parts; ++part) {
                words[part] = load(&l.word[part][k][at]);
            }
            f(load(&l.cost[k][at]), words, load(&l.target[k][at]));
        }
    }
}

// The sum of the eight lanes.
inline int lane_sum(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1)));
}

// The lanes to keep of each mask of eight, as the byte indices that bring
// them to the bottom in order (left-packing).
consteval std::array<std::uint64_t, 256> make_left_pack() {
    std::array<std::uint64_t, 256> t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned j = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (((mask >> lane) & 1U) != 0) {
                t[mask] |= std::uint64_t{lane} << (8U * j++);
            }
        }
    }
    return t;
}
alignas(64) constexpr std::array<std::uint64_t, 256> left_pack = make_left_pack();

// The lanes of mask `keep` in order, a byte each, in a vector's low eight
// bytes: loaded from the table, which 32-bit x86 can do as well as 64-bit
// (it has no move from a 64-bit register).
inline __m128i left_pack_of(unsigned keep) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&left_pack[keep]));
}

inline __m256i pack(__m256i v, __m256i order) { return _mm256_permutevar8x32_epi32(v, order); }

// The cheapest candidates into the list in order of place: those of cost
// below `threshold`, and of it the first `ties` in order of place (a
// prefix of every candidate in the order of cost and place, so that its
// predictors' first candidates are theirs in the whole stage). Returns
// their count.
template <class target>
ADPCM_AVX2_INLINE int make_list(const candidate_rows<slots, target::parts> &c, const window &w,
                                pool_lanes &l, int pool_vectors, std::uint32_t threshold,
                                int ties) {
    const __m256i below = _mm256_set1_epi32(static_cast<int>(threshold - 1U));
    const __m256i at = _mm256_set1_epi32(static_cast<int>(threshold));
    int count = 0;
    for_each_candidate<target>(
        c, w, l, pool_vectors,
        [&](__m256i cost, const __m256i (&words)[target::parts], __m256i targets) {
            unsigned keep = threshold == 0 ? 0U : mask_of(at_most(cost, below));
            for (unsigned tied = mask_of(_mm256_cmpeq_epi32(cost, at)); tied != 0 && ties > 0;
                 tied &= tied - 1U, --ties) {
                keep |= tied & (0U - tied);
            }
            if (keep == 0) {
                return;
            }
            const __m256i order = _mm256_cvtepu8_epi32(left_pack_of(keep));
            const auto into = to_index(count);
            store(&l.list_cost[into], pack(cost, order));
            for (std::size_t part = 0; part < target::parts; ++part) {
                store(&l.list_word[part][into], pack(words[part], order));
            }
            store(&l.list_target[into], pack(targets, order));
            count += __builtin_popcount(keep);
        });
    store(&l.list_cost[to_index(count)], all_dead());
    return count;
}

// How many candidates cost at most `threshold`, and how many live ones
// there are.
struct counts {
    int at_most;
    int below;
    int live;
};

template <class target>
ADPCM_AVX2_INLINE counts count_candidates(const candidate_rows<slots, target::parts> &c,
                                          const window &w, const pool_lanes &l, int pool_vectors,
                                          std::uint32_t threshold) {
    const __m256i t = _mm256_set1_epi32(static_cast<int>(threshold));
    __m256i under = _mm256_setzero_si256();
    __m256i tied = _mm256_setzero_si256();
    __m256i dead_lanes = _mm256_setzero_si256();
    int vectors = 0;
    for_each_candidate<target>(c, w, l, pool_vectors,
                               [&](__m256i cost, const __m256i (&)[target::parts], __m256i) {
                                   under = _mm256_sub_epi32(under, at_most(cost, t));
                                   tied = _mm256_sub_epi32(tied, _mm256_cmpeq_epi32(cost, t));
                                   dead_lanes = _mm256_sub_epi32(
                                       dead_lanes, _mm256_cmpeq_epi32(cost, all_dead()));
                                   ++vectors;
                               });
    const int at_most_t = lane_sum(under);
    return {at_most_t, at_most_t - lane_sum(tied), 8 * vectors - lane_sum(dead_lanes)};
}

inline std::uint32_t slot_of_hash(std::int32_t sample) {
    return (static_cast<std::uint32_t>(sample) * 0x9E3779B1U) >>
           (32 - adpcm_trellis::list_table_bits);
}

template <class target>
inline std::int32_t list_sample(const pool_lanes &l, std::size_t j) {
    std::uint32_t word[target::parts];
    for (std::size_t part = 0; part < target::parts; ++part) {
        word[part] = l.list_word[part][j];
    }
    return target::sample_of(word);
}

// Leaves in the list the first candidate of each predictor in the order of
// cost and place, the others' costs dead; returns how many predictors it
// holds. The table's entries it sets are in l.used. It stops at
// list_predictors, the most the table keeps room for, which leaves the list
// unfinished.
// first_of_each_predictor's table by the predictor's distance from the
// least, for a single rule's list whose predictors lie within
// by_value_count of each other: no hash and no probing. The entries it
// sets are in l.used, as distances.
inline int first_by_value(pool_scratch &s, int count, std::int32_t least) {
    pool_lanes &l = s.stage.lanes;
    int distinct = 0;
    for (int j = 0; j < count; ++j) {
        const auto uj = to_index(j);
        const auto v = static_cast<std::size_t>(
            (static_cast<std::int32_t>(l.list_word[0][uj]) >> 16) - least);
        const std::uint32_t e = s.table.by_value[v];
        const std::uint32_t cost = l.list_cost[uj];
        const std::uint32_t fresh = e == 0 ? 1U : 0U;
        const std::size_t held = std::size_t{e} - 1U + fresh * (uj + 1U);
        const std::uint32_t held_cost = l.list_cost[held];
        const std::uint32_t cheaper = fresh | (cost < held_cost ? 1U : 0U);
        const std::uint32_t take = 0U - cheaper;
        l.list_cost[held] = (dead & take) | (held_cost & ~take);
        l.list_cost[uj] = (cost & take) | (dead & ~take);
        s.table.by_value[v] =
            static_cast<std::uint16_t>(((static_cast<std::uint32_t>(j) + 1U) & take) | (e & ~take));
        l.used[to_index(distinct)] = static_cast<std::uint16_t>(v);
        distinct += static_cast<int>(fresh);
    }
    return distinct;
}

// a where inside is set, else b.
inline __m256i select_inside(__m256i a, __m256i b, __m256i inside) {
    return adpcm_avx2_candidates::select(b, a, inside);
}

// The least and the most of a single rule's list's predictors.
inline void predictor_range(const pool_lanes &l, int count, std::int32_t &least,
                            std::int32_t &most) {
    __m256i low = _mm256_set1_epi32(INT32_MAX);
    __m256i high = _mm256_set1_epi32(INT32_MIN);
    for (int j = 0; j < count; j += 8) {
        const __m256i sample = _mm256_srai_epi32(load(&l.list_word[0][to_index(j)]), 16);
        const __m256i inside = adpcm_avx2_lanes::lanes_below(j, count);
        low = _mm256_min_epi32(low, select_inside(sample, _mm256_set1_epi32(INT32_MAX), inside));
        high = _mm256_max_epi32(high, select_inside(sample, _mm256_set1_epi32(INT32_MIN), inside));
    }
    low = _mm256_min_epi32(low, _mm256_permute2x128_si256(low, low, 1));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0x4E));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0xB1));
    high = _mm256_max_epi32(high, _mm256_permute2x128_si256(high, high, 1));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, 0x4E));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, 0xB1));
    least = _mm256_cvtsi256_si32(low);
    most = _mm256_cvtsi256_si32(high);
}

template <class target>
int first_by_hash(pool_scratch &s, int count) {
    pool_lanes &l = s.stage.lanes;
    constexpr std::uint32_t mask = (1U << adpcm_trellis::list_table_bits) - 1U;
    int distinct = 0;
    for (int j = 0; j < count && distinct < adpcm_trellis::list_predictors; ++j) {
        const auto uj = to_index(j);
        const std::int32_t sample = list_sample<target>(l, uj);
        const std::uint32_t cost = l.list_cost[uj];
        std::uint32_t h = slot_of_hash(sample);
        pool_scratch::list_entry e = s.table.by_hash[h];
        while ((e.slot != 0) & (e.sample != sample)) {
            h = (h + 1U) & mask;
            e = s.table.by_hash[h];
        }
        // Without a branch on the data (a predictor seen before or not is
        // as good as random).
        const std::uint32_t fresh = e.slot == 0 ? 1U : 0U;
        const std::size_t held = std::size_t{e.slot} - 1U + fresh * (uj + 1U);
        const std::uint32_t held_cost = l.list_cost[held];
        const std::uint32_t cheaper = fresh | (cost < held_cost ? 1U : 0U);
        const std::uint32_t take = 0U - cheaper;
        l.list_cost[held] = (dead & take) | (held_cost & ~take);
        l.list_cost[uj] = (cost & take) | (dead & ~take);
        s.table.by_hash[h] = {sample, ((static_cast<std::uint32_t>(j) + 1U) & take) | (e.slot & ~take)};
        l.used[to_index(distinct)] = static_cast<std::uint16_t>(h);
        distinct += static_cast<int>(fresh);
    }
    return distinct;
}

// Leaves in the list the first candidate of each predictor (first_by_hash,
// or for a single rule first_by_value where it serves); returns how many
// predictors it holds, and sets by_value when it took that table.
template <class target>
int first_of_each_predictor(pool_scratch &s, int count, bool &by_value) {
    by_value = false;
    if constexpr (target::parts == 1) {
        std::int32_t least = 0;
        std::int32_t most = 0;
        predictor_range(s.stage.lanes, count, least, most);
        if (count > 0 && std::int64_t{most} - least < std::int64_t{pool_scratch::by_value_count}) {
            by_value = true;
            return first_by_value(s, count, least);
        }
    }
    return first_by_hash<target>(s, count);
}

// Empties the table's entries a list set.
inline void clear_table(pool_scratch &s, int distinct, bool by_value) {
    const pool_lanes &l = s.stage.lanes;
    for (int k = 0; k < distinct; ++k) {
        if (by_value) {
            s.table.by_value[l.used[to_index(k)]] = 0;
        } else {
            s.table.by_hash[l.used[to_index(k)]] = {0, 0};
        }
    }
}

// How many of costs[0..count) are at most `threshold` (the lanes past
// count dead).
inline int count_at_most(const std::uint32_t *costs, int count, std::uint32_t threshold) {
    const __m256i t = _mm256_set1_epi32(static_cast<int>(threshold));
    __m256i under = _mm256_setzero_si256();
    __m256i more = _mm256_setzero_si256();
    int j = 0;
    for (; j + 16 <= count + 7; j += 16) {
        under = _mm256_sub_epi32(under, at_most(load(costs + j), t));
        more = _mm256_sub_epi32(more, at_most(load(costs + j + 8), t));
    }
    for (; j < count; j += 8) {
        under = _mm256_sub_epi32(under, at_most(load(costs + j), t));
    }
    return lane_sum(_mm256_add_epi32(under, more));
}

// The least cost c with at least `pool` of costs[0..count) at most c;
// threshold is one such.
inline std::uint32_t pool_edge(const std::uint32_t *costs, int count, int pool,
                               std::uint32_t threshold) {
    std::uint32_t low = 0;
    std::uint32_t high = threshold;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2U;
        if (count_at_most(costs, count, middle) >= pool) {
            high = middle;
        } else {
            low = middle + 1U;
        }
    }
    return low;
}

// The next threshold to count by, within [low, high]: the middle once a
// threshold was too large, else the last one doubled (and at least 64 up).
inline std::uint32_t next_threshold(std::uint32_t low, std::uint32_t high, bool bounded) {
    if (bounded) {
        return low + (high - low) / 2U;
    }
    const std::uint64_t grown = std::uint64_t{low} * 2U + 64U;
    return grown > high ? high : static_cast<std::uint32_t>(grown);
}

// What a list at one threshold gave (list_at).
enum class list_outcome { taken, too_few, failed };

// The list at threshold t (n its counts), its predictors left in it: taken
// where it holds at least `pool` predictors or every candidate; else its
// table emptied, and too_few where a larger threshold may serve.
template <class target>
list_outcome list_at(const candidate_rows<slots, target::parts> &c, const window &w,
                     pool_scratch &s, int pool_vectors, int pool, std::uint32_t t, const counts &n,
                     int &count, int &distinct, bool &by_value) {
    // Where more tie at t than the list holds, the first of them in order
    // of place.
    const bool whole = n.at_most <= list_room;
    count = make_list<target>(c, w, s.stage.lanes, pool_vectors, t,
                              whole ? list_room : list_room - n.below);
    distinct = first_of_each_predictor<target>(s, count, by_value);
    const bool finished = by_value || distinct < adpcm_trellis::list_predictors;
    if (finished && (distinct >= pool || (whole && count == n.live))) {
        return list_outcome::taken;
    }
    clear_table(s, distinct, by_value);
    return whole && finished ? list_outcome::too_few : list_outcome::failed;
}

// The threshold whose list holds at least `pool` predictors (or every
// candidate) within list_room, its list made and the list's predictors
// left in it (list_at), from the threshold the stage before left: counted
// at each threshold tried, doubled while too few candidates lie under it,
// halved back while too many; false where none serves.
template <class target>
bool choose_list(const candidate_rows<slots, target::parts> &c, const window &w, pool_scratch &s,
                 int pool_vectors, int pool, std::uint32_t &threshold, int &count, int &distinct,
                 bool &by_value) {
    const std::uint32_t top = dead - 1U;
    std::uint32_t low = 0;
    std::uint32_t high = top;
    bool bounded = false;
    std::uint32_t t = s.guess > top ? top : s.guess;
    int need = pool;
    constexpr int most_rounds = 80;
    for (int round = 0; round < most_rounds && low <= high; ++round) {
        const counts n = count_candidates<target>(c, w, s.stage.lanes, pool_vectors, t);
        if (n.at_most < need && n.at_most < n.live) {
            low = t + 1U;
        } else if (n.below > list_room) {
            if (t == 0) {
                return false;
            }
            high = t - 1U;
            bounded = true;
        } else {
            const list_outcome got =
                list_at<target>(c, w, s, pool_vectors, pool, t, n, count, distinct, by_value);
            if (got != list_outcome::too_few) {
                threshold = t;
                return got == list_outcome::taken;
            }
            need = count + 2 * (pool - distinct) + 8;
            low = t + 1U;
        }
        t = low <= high ? next_threshold(low, high, bounded) : t;
    }
    return false;
}

// The per-index survivors' and the pool's costs made relative to their
// least; returns the id of that survivor (a per-index one on a tie, the
// lowest slot and then index, else the first pool entry of it).
ADPCM_AVX2_INLINE int make_relative(layer &to, pool_layer &to_pool, const window &w,
                                    std::uint32_t &least_cost) {
    const int end = w.target_high;
    __m256i least = all_dead();
    for (std::size_t s = 0; s < slots; ++s) {
        for (int n = w.target_low; n < end; n += 8) {
            least =
                _mm256_min_epu32(least, adpcm_avx2_lanes::costs_below(to.cost[s].data(), n, end));
        }
    }
    least = adpcm_avx2_lanes::least_of(least);
    auto per_index = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(least));
    std::uint32_t in_pool = dead;
    int first = 0;
    for (int k = 0; k < to_pool.count; ++k) {
        const std::uint32_t cost = to_pool.cost[to_index(k)];
        first = cost < in_pool ? k : first;
        in_pool = cost < in_pool ? cost : in_pool;
    }
    int best = 0;
    if (in_pool < per_index) {
        best = pool_first_id + first;
        per_index = in_pool;
        least = _mm256_set1_epi32(static_cast<int>(in_pool));
    } else {
        best = adpcm_avx2_lanes::first_holding(to, slots, w, least);
    }
    for (std::size_t s = 0; s < slots; ++s) {
        std::uint32_t *costs = to.cost[s].data();
        for (int n = w.target_low; n < end; n += 8) {
            store(costs + n,
                  adpcm_avx2_lanes::relative_to(
                      load(costs + n), _mm256_and_si256(least, adpcm_avx2_lanes::lanes_below(n, end))));
        }
    }
    for (int k = 0; k < to_pool.count; ++k) {
        to_pool.cost[to_index(k)] -= per_index;
    }
    least_cost = per_index;
    return best;
}

// The pool from the list (choose_list): the list's predictors of cost
// below the pool's last cost, and of it in order of place until `pool` are
// taken, less those the stage keeps at their index. edge: the dearest
// taken, which the next stage's threshold starts from.
template <class target>
ADPCM_AVX2_INLINE void take_pool(pool_lanes &l, int count, int distinct, int pool,
                                 std::uint32_t threshold, const layer &to, pool_layer &to_pool,
                                 link *links, const window &w, std::uint32_t &edge) {
    std::uint32_t last = threshold;
    int ties = pool;
    if (distinct > pool) {
        // The predictors' costs alone, packed, for the search of the edge.
        int reps = 0;
        for (int j = 0; j < count; j += 8) {
            const __m256i cost = load(&l.list_cost[to_index(j)]);
            const unsigned keep =
                mask_of(_mm256_xor_si256(_mm256_cmpeq_epi32(cost, all_dead()), all_dead()));
            const __m256i order = _mm256_cvtepu8_epi32(left_pack_of(keep));
            store(&l.rep_cost[to_index(reps)], pack(cost, order));
            reps += __builtin_popcount(keep);
        }
        store(&l.rep_cost[to_index(reps)], all_dead());
        last = pool_edge(l.rep_cost.data(), reps, pool, threshold);
        ties = pool - (last == 0 ? 0 : count_at_most(l.rep_cost.data(), reps, last - 1U));
    }
    const __m256i below = _mm256_set1_epi32(static_cast<int>(last - 1U));
    const __m256i at_edge = _mm256_set1_epi32(static_cast<int>(last));
    edge = 0;
    int taken = 0;
    for (int j = 0; j < count; j += 8) {
        const __m256i cost = load(&l.list_cost[to_index(j)]);
        unsigned bits = last == 0 ? 0U : mask_of(at_most(cost, below));
        unsigned on_edge = mask_of(_mm256_cmpeq_epi32(cost, at_edge));
        for (; on_edge != 0 && ties > 0; on_edge &= on_edge - 1U, --ties) {
            bits |= on_edge & (0U - on_edge);
        }
        bits &= (count - j >= 8) ? 0xFFU : (1U << static_cast<unsigned>(count - j)) - 1U;
        for (; bits != 0; bits &= bits - 1U) {
            const std::size_t n = to_index(j + __builtin_ctz(bits));
            const std::int32_t sample = list_sample<target>(l, n);
            const int index = static_cast<int>(l.list_target[n]);
            std::uint32_t word[target::parts];
            for (std::size_t part = 0; part < target::parts; ++part) {
                word[part] = l.list_word[part][n];
            }
            const auto at = to_index(taken);
            to_pool.predictor[at] = sample;
            to_pool.cost[at] = l.list_cost[n];
            to_pool.index[at] = static_cast<std::uint8_t>(index);
            links[to_index(pool_first_id) + at] = static_cast<link>(target::link_of(word));
            edge = l.list_cost[n] > edge ? l.list_cost[n] : edge;
            using portable = adpcm_trellis::pooled_of<slots, typename target::portable>;
            taken += portable::kept_at_index(to, w, index, sample) ? 0 : 1;
        }
    }
    to_pool.count = taken;
}

template <class target, const adpcm_trellis::pool_extend_fn *portable>
int pooled_extend(const layer &from, const pool_layer &from_pool, layer &to, pool_layer &to_pool,
                  link *links, pool_scratch &s, const window &w, int pool, std::int32_t x) {
    if (w.width > adpcm_avx2_candidates::widest) {
        return (*portable)(from, from_pool, to, to_pool, links, s, w, pool, x);
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    candidate_rows<slots, target::parts> c;
    adpcm_avx2_four_per_index::extend_targets<slots, target>(from, to, links, w, x, c);
    pool_lanes &l = s.stage.lanes;
    const int pool_vectors = make_pool_candidates<target>(from_pool, x, l);
    insert_pool_candidates<target>(l, pool_vectors, to, links, w);
    to_pool.count = 0;
    std::uint32_t edge = 0;
    if (pool > 0) {
        std::uint32_t threshold = 0;
        int count = 0;
        int distinct = 0;
        bool by_value = false;
        if (!choose_list<target>(c, w, s, pool_vectors, pool, threshold, count, distinct,
                                 by_value)) {
            return (*portable)(from, from_pool, to, to_pool, links, s, w, pool, x);
        }
        take_pool<target>(l, count, distinct, pool, threshold, to, to_pool, links, w, edge);
        clear_table(s, distinct, by_value);
    }
    std::uint32_t least = 0;
    const int best = make_relative(to, to_pool, w, least);
    if (pool > 0) {
        // The next stage's first threshold: this one's edge, relative to
        // the least as its costs will be, with a margin.
        const std::uint64_t relative = edge > least ? edge - least : 0U;
        const std::uint64_t next = relative + relative / 4U + 64U;
        s.guess = next >= dead ? dead - 1U : static_cast<std::uint32_t>(next);
    }
    return best;
}

}  // namespace

#  undef ADPCM_AVX2_INLINE
#  undef ADPCM_AVX2_INLINE_MEMBER

namespace {

// The kernels of one target, with the portable stage of the same target
// for what this one leaves to it.
template <class target, const adpcm_trellis::pool_extend_fn *portable>
struct path_kernels {
    static constexpr adpcm_trellis::pool_extend_fn extend = pooled_extend<target, portable>;
    static constexpr adpcm_trellis::span_fn span =
        adpcm_trellis::pooled_span<pooled_extend<target, portable>, target::key,
                                   target::attack_predictor>;
};

using standard = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::standard>,
                              &adpcm_kernels::portable_pooled_extend>;
using product = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::product>,
                             &adpcm_kernels::portable_product_pooled_extend>;
using both = path_kernels<adpcm_avx2_targets::both, &adpcm_kernels::portable_both_pooled_extend>;

}  // namespace

const adpcm_trellis::pool_extend_fn adpcm_kernels::avx2_pooled_extend = standard::extend;
const adpcm_trellis::span_fn adpcm_kernels::avx2_pooled_span = standard::span;
const adpcm_trellis::pool_extend_fn adpcm_kernels::avx2_product_pooled_extend = product::extend;
const adpcm_trellis::span_fn adpcm_kernels::avx2_product_pooled_span = product::span;
const adpcm_trellis::pool_extend_fn adpcm_kernels::avx2_both_pooled_extend = both::extend;
const adpcm_trellis::span_fn adpcm_kernels::avx2_both_pooled_span = both::span;

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/x86/pool.cpp compiled with -mavx2 -mpopcnt"
#endif
