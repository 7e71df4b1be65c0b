// The AVX2 path's run for one survivor per index over a window of up to
// seven indices: sample after sample, the step, the look-ahead key and the
// window's next place in one pass, in registers.
//
// The search is a chain from one sample to the next, so its speed is the
// latency of one sample's work. Here the window's survivors fit one vector
// and its targets two (the index range from low - 1 to low + 14), so each
// target vector gathers its candidates by fixed lane permutations, the key
// and the window's move read the new survivors straight from the
// registers, and the next window is taken from them by lane too: only the
// links, and the last layer of the run, go to memory.
//
// The result is the portable driver's (one_per_index_step, the look-ahead
// key, the window's move) bit for bit: candidates compete in the same order
// with the same strict comparisons. Windows it does not take (wider ones,
// the ends of the index range, where clamping gathers more candidates on
// one target, and look-ahead of more than one sample) are left to the
// general parts.
//
// Like avx2.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include "avx2_narrow.h"
#  include "avx2_lanes.h"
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
using adpcm_trellis::layer;
using adpcm_trellis::code_shift;
using adpcm_trellis::link;
using adpcm_trellis::step_tables;
using adpcm_trellis::window;

// The candidate g (shifted by k lanes) joins the target vector: it wins a
// lane only when cheaper than what holds it, as the later candidate.
template <int k>
void compete(group_lanes &t, const group_lanes &g) {
    const __m256i cost = shifted_cost<k>(g.cost);
    const __m256i cheaper = adpcm_avx2_lanes::below(cost, t.cost);
    t.cost = _mm256_min_epu32(t.cost, cost);
    t.word = _mm256_blendv_epi8(t.word, shifted<k>(g.word), cheaper);
}


// At the foot of the index range (a window from index 0) the lanes are
// placed as if from index -1: lane 0 then holds index 0's group-0
// candidate, which clamping sends to index 0, where it comes first, before
// index 1's. Settles index 0 between the two and moves every target down a
// lane, so that lane 0 holds index 0.
void settle_foot(group_lanes &t0, group_lanes &t1) {
    const __m256i down = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    const __m256i first = _mm256_setzero_si256();
    const auto settle = [&](group_lanes &t, __m256i cheaper) {
        const auto lane_zero = [&](__m256i v, __m256i moved) {
            return _mm256_blend_epi32(moved,
                                      _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v, first),
                                                         moved, cheaper),
                                      0x01);
        };
        return group_lanes{lane_zero(t.cost, _mm256_permutevar8x32_epi32(t.cost, down)),
                           lane_zero(t.word, _mm256_permutevar8x32_epi32(t.word, down))};
    };
    // Index 1's candidate (lane 1) wins only when cheaper than index 0's.
    const __m256i moved = _mm256_permutevar8x32_epi32(t0.cost, down);
    const __m256i cheaper =
        adpcm_avx2_lanes::below(moved, _mm256_permutevar8x32_epi32(t0.cost, first));
    const group_lanes low = settle(t0, cheaper);
    const group_lanes high{_mm256_permutevar8x32_epi32(t1.cost, down),
                           _mm256_permutevar8x32_epi32(t1.word, down)};
    t0 = {_mm256_blend_epi32(low.cost, high.cost, 0x80),
          _mm256_blend_epi32(low.word, high.word, 0x80)};
    t1 = {_mm256_or_si256(high.cost, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, -1)), high.word};
}

// The window's survivors: the predictors and costs at indices w.low + j,
// dead past its width.
struct window_lanes {
    __m256i predictor;
    __m256i cost;
};

// What one sample leaves: the targets from n (relative costs and words),
// the best one's index and the next window's low end.
struct sample_result {
    group_lanes t0;
    group_lanes t1;
    int n;
    int best;
    int low;
};

// One sample x from the survivors in s (window w), with look-ahead sample
// y when keyed; stores the targets' links.
[[gnu::always_inline]] inline sample_result one_sample(const window_lanes &s, const window &w,
                                                       std::int32_t x, bool keyed, std::int32_t y,
                                                       const adpcm_trellis::level_row &row,
                                                       link *links) {
    group_lanes g[adpcm_trellis::group_count];
    adpcm_avx2_narrow::make_candidates(s.predictor, s.cost, w, x, g);
    // Targets n = w.low - 1 + j (lanes of t0) and n + 8 (t1). A target's
    // candidates, by parent ascending: group 4 from n - 8, 3 from n - 6,
    // 2 from n - 4, 1 from n - 2, 0 from n + 1.
    sample_result r{};
    group_lanes &t0 = r.t0;
    group_lanes &t1 = r.t1;
    t0 = {shifted_cost<7>(g[3].cost), shifted<7>(g[3].word)};
    compete<5>(t0, g[2]);
    compete<3>(t0, g[1]);
    compete<0>(t0, g[0]);
    t1 = {shifted_cost<1>(g[4].cost), shifted<1>(g[4].word)};
    compete<-1>(t1, g[3]);
    compete<-3>(t1, g[2]);
    compete<-5>(t1, g[1]);
    if (w.low == 0) {
        settle_foot(t0, t1);
    }

    const int n = w.target_low;
    r.n = n;

    // Relative to the least; the best is its lowest index.
    const __m256i least = least_of(_mm256_min_epu32(t0.cost, t1.cost));
    const int best = first_of(t0.cost, t1.cost, least, n);
    r.best = best;
    const auto relative = [&](__m256i c) {
        return _mm256_blendv_epi8(_mm256_sub_epi32(c, least), c,
                                  _mm256_cmpeq_epi32(c, all_dead()));
    };
    t0.cost = relative(t0.cost);
    t1.cost = relative(t1.cost);
    const auto un = static_cast<std::size_t>(n);
    adpcm_avx2_lanes::store_links(&links[un], t0.word);
    adpcm_avx2_lanes::store_links(&links[un + 8], t1.word);

    // The window follows the survivor of least key among those it can be
    // placed on while holding the best (as the driver's follow).
    int centre = best;
    if (keyed && attack(t0.word, t1.word, n, best - n, y)) {
        const __m256i half0 = half_errors(_mm256_srai_epi32(t0.word, 16), n, y);
        const __m256i half1 = half_errors(_mm256_srai_epi32(t1.word, 16), n + 8, y);
        const key_range range = key_range_of(best, w, row);
        const __m256i k0 = keys_of(t0.cost, half0, n, range.low, range.high);
        const __m256i k1 = keys_of(t1.cost, half1, n + 8, range.low, range.high);
        centre = first_of(k0, k1, least_of(_mm256_min_epu32(k0, k1)), n);
    }
    int next = centre - row.below;
    next = next < best - row.width + 1 ? best - row.width + 1 : next;
    next = next > best ? best : next;
    next = next < w.target_low ? w.target_low : next;
    next = next > w.target_high - row.width ? w.target_high - row.width : next;
    r.low = next;
    return r;
}

void store_layer(layer &to, const sample_result &r) {
    const auto un = static_cast<std::size_t>(r.n);
    store(&to.cost[0][un], r.t0.cost);
    store(&to.cost[0][un + 8], r.t1.cost);
    store(&to.predictor[0][un], _mm256_srai_epi32(r.t0.word, 16));
    store(&to.predictor[0][un + 8], _mm256_srai_epi32(r.t1.word, 16));
}

// The run: the survivors stay in registers from one sample to the next,
// the next window's taken from the targets' two vectors by lane (its low
// end lies 0 to 9 lanes above theirs; lane 7, past every window taken, may
// be anything before the width's mask), and only the last layer is stored.
int run_one_per_index(adpcm_trellis::run_state &c, link *links, std::size_t link_stride,
                      const std::int16_t *x, int count, int ahead,
                      const adpcm_trellis::level_row &row) {
    window w = adpcm_trellis::make_window(c.low, c.width, c.best);
    if (count == 0 || !taken(w, ahead)) {
        return 0;
    }
    const auto ui = static_cast<std::size_t>(w.low);
    const layer &from = c.layers[c.newest];
    window_lanes s{load(&from.predictor[0][ui]),
                   _mm256_or_si256(load(&from.cost[0][ui]), past_width(w.width))};
    const __m256i mask = past_width(row.width);
    sample_result r{};
    int k = 0;
    for (;;) {
        const std::int32_t y = ahead == 1 ? x[k + 1] : 0;
        r = one_sample(s, w, x[k], ahead == 1, y, row,
                       links + static_cast<std::size_t>(k) * link_stride);
        ++k;
        w = adpcm_trellis::make_window(r.low, row.width, r.best);
        if (k == count || !taken(w, ahead)) {
            break;
        }
        const __m256i source = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                _mm256_set1_epi32(r.low - r.n));
        const __m256i second = _mm256_cmpgt_epi32(source, _mm256_set1_epi32(7));
        const auto gather = [&](__m256i a, __m256i b) {
            return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, source),
                                      _mm256_permutevar8x32_epi32(b, source), second);
        };
        s = {_mm256_srai_epi32(gather(r.t0.word, r.t1.word), 16),
             _mm256_or_si256(gather(r.t0.cost, r.t1.cost), mask)};
    }
    store_layer(c.layers[c.newest ^ 1], r);
    c.newest ^= 1;
    c.best = r.best;
    c.low = r.low;
    c.width = row.width;
    return k;
}

}  // namespace

namespace adpcm_kernels {

const adpcm_trellis::run_fn avx2_run[adpcm_trellis::policy_count] = {run_one_per_index, nullptr,
                                                                     nullptr};

}  // namespace adpcm_kernels

#endif
