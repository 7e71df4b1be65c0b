// The AVX2 path's whole-sample advance for two survivors per index over a
// window of up to seven indices: the step, the look-ahead key over both
// slots and the window's next place in one pass, in registers, for the
// driver to call sample by sample.
//
// Both slots' candidates are made in one vector of 16-bit lanes, each
// group goes into both target vectors as soon as it is made, and the
// two-slot insert needs no cost compares. The result is the portable
// driver's (two_per_index_step, the look-ahead key, the window's move) bit
// for bit; the windows it does not take are left to the general parts, as
// for one survivor per index (avx2_narrow.cpp).
//
// Like avx2.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include "avx2_lanes.h"
#  include "avx2_narrow.h"
#  include "kernels.h"
#  include "search_steps.h"

namespace {

using namespace adpcm_avx2_narrow;  // NOLINT(google-build-using-namespace)
using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::half_errors;
using adpcm_avx2_lanes::least_of;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::store;
using adpcm_avx2_lanes::store_targets;
using adpcm_trellis::layer;
using adpcm_trellis::code_shift;
using adpcm_trellis::link;
using adpcm_trellis::step_tables;
using adpcm_trellis::window;

// Two survivors per index. The two slots of eight targets, slot 0 the
// cheaper (or the earlier on a tie), words as group_lanes'.
struct pair_lanes {
    __m256i cost[2];
    __m256i word[2];
};

// two_per_index_step::relax for a candidate of cost c and word w, lane by
// lane: it replaces slot 0 when cheaper and of the same predictor, else
// takes slot 0 (pushing it down) or slot 1 by cost. The costs need no
// compare: slot 0 becomes min(c0, c) and, unless the predictor is slot
// 0's, slot 1 min(c1, max(c0, c)), as c0 <= c1 always. A dead slot 0
// matches any predictor harmlessly: what a dead survivor carries is never
// read. The predictors match where the words' high halves do, which a
// 16-bit compare leaves in each lane's sign bit, all that blendv_ps reads.
ADPCM_AVX2_INLINE void insert(pair_lanes &t, __m256i c, __m256i w) {
    const auto blend_by_sign = [](__m256i a, __m256i b, __m256i mask) {
        return _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
    };
    const __m256i c0 = _mm256_min_epu32(t.cost[0], c);
    const __m256i keep0 = _mm256_cmpeq_epi32(c0, t.cost[0]);  // c >= c0
    const __m256i same0 = _mm256_cmpeq_epi16(w, t.word[0]);
    // Slot 0's contest leaves a loser (slot 0 pushed down, or c), which
    // slot 1 takes when cheaper than it and of another predictor.
    const __m256i loser_cost = _mm256_max_epu32(t.cost[0], c);
    const __m256i loser_word = _mm256_blendv_epi8(t.word[0], w, keep0);
    const __m256i keep1 = _mm256_or_si256(
        same0, _mm256_cmpeq_epi32(_mm256_min_epu32(t.cost[1], c), t.cost[1]));
    t.cost[1] = blend_by_sign(_mm256_min_epu32(t.cost[1], loser_cost), t.cost[1], same0);
    t.word[1] = blend_by_sign(loser_word, t.word[1], keep1);
    t.cost[0] = c0;
    t.word[0] = _mm256_blendv_epi8(w, t.word[0], keep0);
}

// Both slots' candidates, as one vector of 16-bit lanes (pair_candidates,
// avx2_narrow.h), from the window's eight indices; lanes past the window
// are not extended.
ADPCM_AVX2_INLINE pair_candidates slot_candidates(const layer &from, const window &w,
                                                  std::int32_t x) {
    const auto low = static_cast<std::size_t>(w.low);
    const __m256i outside =
        _mm256_cmpgt_epi32(adpcm_avx2_lanes::lane_numbers(), _mm256_set1_epi32(w.width - 1));
    return {load(&from.predictor[0][low]),
            load(&from.predictor[1][low]),
            _mm256_or_si256(load(&from.cost[0][low]), outside),
            _mm256_or_si256(load(&from.cost[1][low]), outside),
            {w.low, w.low},
            {w.low, adpcm_trellis::survivor_id(1, w.low)},
            x};
}

// Lane j of the result is lane j - k of v, or lane 7 where there is none:
// lane 7 of a window's candidates lies past the window, so its cost is
// dead.
template <int k>
__m256i shifted_in_window(__m256i v) {
    const auto source = [](int j) { return j - k < 0 || j - k > 7 ? 7 : j - k; };
    return _mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(source(0), source(1), source(2), source(3), source(4), source(5),
                             source(6), source(7)));
}

// The candidate (shifted by k lanes) joins the target slots.
template <int k>
ADPCM_AVX2_INLINE void insert_shifted(pair_lanes &t, const group_lanes &g) {
    insert(t, shifted_in_window<k>(g.cost), shifted_in_window<k>(g.word));
}

// A target vector's slots from its first candidate (shifted by k lanes).
template <int k>
ADPCM_AVX2_INLINE pair_lanes first_pair(const group_lanes &g) {
    return {{shifted_in_window<k>(g.cost), all_dead()},
            {shifted_in_window<k>(g.word), _mm256_setzero_si256()}};
}

// The id of the first lane of costs (slot 0's two vectors of eight
// indices from n, then slot 1's) that holds least; without branches, as
// which lane it is varies from sample to sample.
int first_id(const __m256i *costs, __m256i least, int n) {
    unsigned all = 0;
    for (int k = 0; k < 4; ++k) {
        all |= static_cast<unsigned>(_mm256_movemask_ps(
                   _mm256_castsi256_ps(_mm256_cmpeq_epi32(costs[k], least))))
               << (8 * k);
    }
    if (all == 0) {
        return adpcm_trellis::survivor_id(0, n);
    }
    const int lane = __builtin_ctz(all);
    return adpcm_trellis::survivor_id(lane / 16, n + lane % 16);
}

// At the foot of the index range the lanes are placed as if from index -1,
// as for one survivor per index: moves every target down a lane, so that
// lane 0 holds index 0.
void move_down(pair_lanes &t0, pair_lanes &t1) {
    const __m256i down = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    for (int s = 0; s < 2; ++s) {
        const __m256i c0 = _mm256_permutevar8x32_epi32(t0.cost[s], down);
        const __m256i w0 = _mm256_permutevar8x32_epi32(t0.word[s], down);
        const __m256i c1 = _mm256_permutevar8x32_epi32(t1.cost[s], down);
        const __m256i w1 = _mm256_permutevar8x32_epi32(t1.word[s], down);
        t0.cost[s] = _mm256_blend_epi32(c0, c1, 0x80);
        t0.word[s] = _mm256_blend_epi32(w0, w1, 0x80);
        t1.cost[s] = _mm256_or_si256(c1, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, -1));
        t1.word[s] = w1;
    }
}

// The step: every survivor's candidates into the targets' two slots,
// targets w.low - 1 + j in lanes j of t0 and w.low + 7 + j in t1 (at the
// foot, w.low + j and w.low + 8 + j).
ADPCM_AVX2_INLINE void step_pairs(const layer &from, const window &w, std::int32_t x,
                                  pair_lanes &t0, pair_lanes &t1) {
    const pair_candidates c = slot_candidates(from, w, x);
    // A target n's candidates, by parent ascending and slot 0 before 1:
    // group 4 from n - 8, 3 from n - 6, 2 from n - 4, 1 from n - 2, group
    // 0's two from n + 1. Each group goes to both target vectors as soon
    // as it is made.
    group_lanes g[2];
    c.group(4, g);
    t1 = first_pair<1>(g[0]);
    insert_shifted<1>(t1, g[1]);
    c.group(3, g);
    t0 = first_pair<7>(g[0]);
    insert_shifted<7>(t0, g[1]);
    insert_shifted<-1>(t1, g[0]);
    insert_shifted<-1>(t1, g[1]);
    c.group(2, g);
    insert_shifted<5>(t0, g[0]);
    insert_shifted<5>(t0, g[1]);
    insert_shifted<-3>(t1, g[0]);
    insert_shifted<-3>(t1, g[1]);
    c.group(1, g);
    insert_shifted<3>(t0, g[0]);
    insert_shifted<3>(t0, g[1]);
    insert_shifted<-5>(t1, g[0]);
    insert_shifted<-5>(t1, g[1]);
    group_lanes zero[4];  // slot 0's first and second, then slot 1's
    c.group_zero(zero);
    if (w.low == 0) {
        // Index 0 (lane 1) takes index 0's group 0 (lane 0) first, which
        // clamping sends there too; lane 0 is dropped below.
        const __m256i only_lane_1 = _mm256_setr_epi32(-1, 0, -1, -1, -1, -1, -1, -1);
        for (const group_lanes &k : zero) {
            insert(t0, _mm256_or_si256(shifted<1>(k.cost), only_lane_1), shifted<1>(k.word));
        }
    }
    for (const group_lanes &k : zero) {
        insert(t0, k.cost, k.word);
    }
    if (w.low == 0) {
        move_down(t0, t1);
    }
}

// The survivor the window follows before an attack: of least key (cost
// plus half the greedy error, as keys_of) among those, of either slot, it
// can be placed on while holding the best. costs (relative) and halves
// (half_errors): slot 0's two target vectors from n, then slot 1's.
int centre_by_key(const __m256i *costs, const __m256i *halves, int best_index, int n,
                  const window &w, const adpcm_trellis::level_row &row) {
    const key_range range = key_range_of(best_index, w, row);
    __m256i keys[4];
    for (std::size_t k = 0; k < 4; ++k) {
        keys[k] = keys_of(costs[k], halves[k], n + 8 * static_cast<int>(k % 2), range.low,
                          range.high);
    }
    const __m256i least =
        least_of(_mm256_min_epu32(_mm256_min_epu32(keys[0], keys[1]),
                                  _mm256_min_epu32(keys[2], keys[3])));
    return first_id(keys, least, n);
}

bool advance_two_per_index(const layer &from, layer &to, link *links, const window &w,
                           std::int32_t x, const adpcm_trellis::ahead_samples &ahead,
                           const adpcm_trellis::level_row &row, int &best, int &low) {
    if (!taken(w, ahead.count)) {
        return false;
    }
    pair_lanes t0;
    pair_lanes t1;
    step_pairs(from, w, x, t0, t1);

    // Relative to the least, which slot 0 holds (c0 <= c1 in every lane);
    // the best is its lowest index.
    const __m256i least = least_of(_mm256_min_epu32(t0.cost[0], t1.cost[0]));
    const auto relative = [&](__m256i v) {
        return _mm256_blendv_epi8(_mm256_sub_epi32(v, least), v,
                                  _mm256_cmpeq_epi32(v, all_dead()));
    };
    const __m256i costs[4] = {relative(t0.cost[0]), relative(t1.cost[0]), relative(t0.cost[1]),
                              relative(t1.cost[1])};
    const __m256i words[4] = {t0.word[0], t1.word[0], t0.word[1], t1.word[1]};
    const int n = w.target_low;
    // (Slot 0 holds it first: slot 1 never holds less at an index.)
    const __m256i slot_zero[2] = {t0.cost[0], t1.cost[0]};
    best = first_of(slot_zero, 2, least, n);
    const int best_index = adpcm_trellis::index_of(best);
    int centre = best;
    if (ahead.count == 1) {
        const std::int32_t y = ahead.ring[ahead.first];
        const __m256i slot_zero_words[2] = {t0.word[0], t1.word[0]};
        if (attack(slot_zero_words, n, best_index - n, y)) {
            __m256i halves[4];
            for (std::size_t k = 0; k < 4; ++k) {
                halves[k] = half_errors(_mm256_srai_epi32(words[k], 16),
                                       n + 8 * static_cast<int>(k % 2), y);
            }
            centre = centre_by_key(costs, halves, best_index, n, w, row);
        }
    }
    low = next_low(adpcm_trellis::index_of(centre), best_index, w, row);

    const auto un = static_cast<std::size_t>(n);
    for (std::size_t s = 0; s < 2; ++s) {
        store(&to.cost[s][un], costs[2 * s]);
        store(&to.cost[s][un + 8], costs[2 * s + 1]);
        link *slot_links = links + s * adpcm_trellis::padded_count;
        store_targets(&to.predictor[s][un], &slot_links[un], words[2 * s]);
        store_targets(&to.predictor[s][un + 8], &slot_links[un + 8], words[2 * s + 1]);
    }
    return true;
}

}  // namespace

namespace adpcm_kernels {

const adpcm_trellis::advance_fn avx2_advance[adpcm_trellis::policy_count] = {
    nullptr, advance_two_per_index, nullptr};

}  // namespace adpcm_kernels

#endif
