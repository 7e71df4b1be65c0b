// The one per-sample driver: a span of one channel's samples, each by the
// policy's stage (extend_fn), the attack test, the look-ahead key where it is one, and
// the window's move. Every path's span kernels are this template over their
// stage and key (the AVX2 one-per-index kernel runs its narrow windows in
// registers first, and the rest here), so a span costs the driver one
// indirect call, and a sample none.
//
// Internal linkage, as in common/coder.h: each path compiles its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/levels.h"
#include "search/pool.h"
#include "search/trellis.h"
#include "search/window.h"

namespace adpcm_trellis {
namespace {  // NOLINT(cert-dcl59-cpp)

// A survivor's predictor word as the attack test reads it: for a single
// rule's target the predictor itself (the target of both families reads
// the standard rule's of its pair, search/both_pair.h).
constexpr std::int32_t own_predictor(std::int32_t word) { return word; }

// The next window after a stage over w into layer `to`, whose best
// survivor (c.best) is at step index best_index with predictor word
// best_word: placed by the look-ahead key before an attack, otherwise on the
// best survivor. The key weighs the per-index survivors alone; when none
// is live it keeps the best.
template <centre_fn key, predictor_fn predictor_of>
inline void place_window(trellis_state &c, const window &w, const layer &to, int best_index,
                         std::int32_t best_word, const ahead_samples &ahead,
                         const level_row &row) {
    int centre = best_index;
    if (ahead.count != 0 && is_attack(predictor_of(best_word), best_index, ahead.ring[ahead.first])) {
        const key_range range = key_range_of(best_index, w, row);
        const int id = key(to, slots_of(row.survivors), range.low, range.high, c.best, ahead);
        centre = id == c.best ? best_index : index_of(id);
    }
    c.low = next_low(centre, best_index, w, row);
    c.width = row.width;
}

// One sample x of channel c, with its look-ahead ahead: the stage from the
// newest layer into the other, then the window placed for the next sample.
template <extend_fn extend, centre_fn key, predictor_fn predictor_of = own_predictor>
inline void advance(trellis_state &c, link *links, std::int32_t x, const ahead_samples &ahead,
                    const level_row &row) {
    const window w = make_window(c.low, c.width, c.best);
    const layer &from = c.layers[c.newest];
    c.newest ^= 1;
    const layer &to = c.layers[c.newest];
    c.best = extend(from, c.layers[c.newest], links, w, x);
    const int best = index_of(c.best);
    place_window<key, predictor_of>(
        c, w, to, best,
        to.predictor[static_cast<std::size_t>(slot_of(c.best))][static_cast<std::size_t>(best)],
        ahead, row);
}

// As advance, by a stage with a shared pool: the newest pool beside the
// newest layer, the best survivor a pool entry or a per-index one.
template <pool_extend_fn extend, centre_fn key, predictor_fn predictor_of>
inline void advance_pooled(trellis_state &c, link *links, std::int32_t x,
                           const ahead_samples &ahead, const level_row &row) {
    const window w = make_window(c.low, c.width, c.best);
    const int from = c.newest;
    c.newest ^= 1;
    const layer &to = c.layers[c.newest];
    pool_room &pool = *c.pool;
    const pool_layer &to_pool = pool.layers[c.newest];
    c.best = extend(c.layers[from], pool.layers[from], c.layers[c.newest], pool.layers[c.newest],
                    links, *pool.scratch, w, row.pool, x);
    if (is_pool_id(c.best)) {
        const auto k = static_cast<std::size_t>(c.best - pool_first_id);
        place_window<key, predictor_of>(c, w, to, to_pool.index[k], to_pool.predictor[k], ahead,
                                        row);
    } else {
        const int best = index_of(c.best);
        place_window<key, predictor_of>(
            c, w, to, best,
            to.predictor[static_cast<std::size_t>(slot_of(c.best))][static_cast<std::size_t>(best)],
            ahead, row);
    }
}

// A span kernel (span_fn) over the policy's stage and the path's key. With
// compact_layout the stage writes into the channel's row of full width, and
// each sample's row keeps the next window's part of it.
template <extend_fn extend, centre_fn key, predictor_fn predictor_of = own_predictor>
void span(trellis_state &c, link *links, std::size_t link_stride, const std::int16_t *x, int count,
          int ahead, const level_row &row) {
    for (int k = 0; k < count; ++k) {
        link *sample_links = links + static_cast<std::size_t>(k) * link_stride;
        if constexpr (compact_layout) {
            advance<extend, key, predictor_of>(c, c.stage_links, x[k], {x + k + 1, 0, ahead}, row);
            keep_window(c, sample_links, slots_of(row.survivors), 0);
        } else {
            advance<extend, key, predictor_of>(c, sample_links, x[k], {x + k + 1, 0, ahead}, row);
        }
    }
}

// The span kernel of the four-per-index policy with a shared pool, over
// the path's pool stage.
template <pool_extend_fn extend, centre_fn key, predictor_fn predictor_of = own_predictor>
void pooled_span(trellis_state &c, link *links, std::size_t link_stride, const std::int16_t *x,
                 int count, int ahead, const level_row &row) {
    for (int k = 0; k < count; ++k) {
        link *sample_links = links + static_cast<std::size_t>(k) * link_stride;
        if constexpr (compact_layout) {
            advance_pooled<extend, key, predictor_of>(c, c.stage_links, x[k],
                                                      {x + k + 1, 0, ahead}, row);
            keep_window(c, sample_links, slots_of(row.survivors), row.pool);
        } else {
            advance_pooled<extend, key, predictor_of>(c, sample_links, x[k],
                                                      {x + k + 1, 0, ahead}, row);
        }
    }
}

}  // namespace
}  // namespace adpcm_trellis
