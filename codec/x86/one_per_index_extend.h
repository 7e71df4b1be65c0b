// The AVX2 one-per-index extension: eight step indices per vector. For each
// window of survivors it finds every survivor's five candidates at once
// (the predictor changes of one magnitude at eight consecutive indices are
// one load), then each target index takes the least of its five candidates,
// which sit at fixed distances below and above it. The two ends of the
// index range, where clamping sends more candidates to one target, have
// their survivors chosen in scalar code in the portable extension's order,
// so the codes are the portable path's, bit for bit. The one-per-index
// span (x86/one_per_index.cpp) runs it for the windows its run in
// registers does not take.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2
// include it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "search/portable_extend.h"
#include "x86/lanes.h"

namespace adpcm_avx2_one_per_index {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::lanes_below;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::make_relative;
using adpcm_avx2_lanes::pack_sample_link;
using adpcm_avx2_lanes::store;
using adpcm_avx2_lanes::store_targets;

using adpcm_trellis::code_shift;
using adpcm_trellis::dead;
using adpcm_trellis::group_count;
using adpcm_trellis::layer;
using adpcm_trellis::link;
using adpcm_trellis::window;

// Candidate arrays hold parent index i at i + index_zero_at, so that the
// loads a target makes below index 0 and above the window read dead lanes.
constexpr int index_zero_at = 16;
constexpr int candidate_room = index_zero_at + adpcm_trellis::padded_count + 32;

// A candidate's reconstruction and the link a target taking it keeps
// (make_link, below 2^16) share one word, the sample in the high half, so
// that a target moves one word for both.
struct candidates {
    alignas(32) std::uint32_t cost[group_count][candidate_room];
    alignas(32) std::int32_t sample_link[group_count][candidate_room];
};

inline std::int32_t sample_of(std::int32_t word) { return word >> 16; }
inline link link_of(std::int32_t word) { return static_cast<link>(word & 0xFFFF); }

// The one_per_index policy's extension (search/portable_extend.h), eight indices at a
// time: the candidates of every survivor in the window, then each target's
// least, then the ends of the index range in scalar code.
template <class rule>
struct one_per_index_avx2 {
    static constexpr const adpcm_trellis::index_tables &tables =
        adpcm_trellis::index_tables_of<rule>;

    static int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        candidates c;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        make_candidates(from, w, x, c);
        take_least(to, links, w, c);
        // The ends of the index range, where clamping gathers more
        // candidates on one target than the vector pass takes: all of them
        // in the portable extension's order (parent, then group).
        if (w.target_low == 0) {
            choose_survivor(to, links, c, 0, 0, 1);
        }
        if (w.target_high == adpcm_trellis::index_count) {
            choose_top_survivors(to, links, c);
        }
        return make_relative(to, 1, w);
    }

    // Every survivor's five candidates, at parent index plus index_zero_at.
    static void make_candidates(const layer &from, const window &w, std::int32_t x, candidates &c) {
        // Every lane the targets below load is written first: the window's
        // vectors below, and here the padding on either side of them, dead
        // in cost and zero in sample and link (what a dead lane carries is
        // stored into dead targets only, but is never indeterminate).
        const int vectors = (w.width + 7) / 8;
        const __m256i all_dead = _mm256_set1_epi32(-1);
        const __m256i zero = _mm256_setzero_si256();
        const auto pad = [&](int g, int at) {
            store(&c.cost[g][at], all_dead);
            store(&c.sample_link[g][at], zero);
        };
        for (int g = 0; g < group_count; ++g) {
            for (int k = -16; k < 0; k += 8) {
                pad(g, index_zero_at + w.low + k);
            }
            for (int k = 0; k < 32; k += 8) {
                pad(g, index_zero_at + w.low + 8 * vectors + k);
            }
        }
        const __m256i xs = _mm256_set1_epi32(x);
        const __m256i top = _mm256_set1_epi32(32767);
        const __m256i bottom = _mm256_set1_epi32(-32768);
        for (int v = 0; v < vectors; ++v) {
            const int i = w.low + 8 * v;
            const auto ui = static_cast<std::size_t>(i);
            const __m256i p = load(&from.predictor[0][ui]);
            const __m256i ids =
                _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(i));
            const __m256i base = _mm256_blendv_epi8(all_dead, load(&from.cost[0][ui]),
                                                    lanes_below(i, w.low + w.width));
            __m256i up[8];
            __m256i down[8];
            __m256i error_up[8];
            __m256i error_down[8];
            for (int m = 0; m < 8; ++m) {
                const __m256i d = load(&tables.delta_by_magnitude[static_cast<std::size_t>(m)][ui]);
                up[m] = _mm256_min_epi32(_mm256_add_epi32(p, d), top);
                down[m] = _mm256_max_epi32(_mm256_sub_epi32(p, d), bottom);
                error_up[m] = _mm256_abs_epi32(_mm256_sub_epi32(xs, up[m]));
                error_down[m] = _mm256_abs_epi32(_mm256_sub_epi32(xs, down[m]));
            }
            // Group 0: codes 0..3, then 8..11; a later one wins only when nearer.
            __m256i e = error_up[0];
            __m256i r = up[0];
            __m256i code = _mm256_setzero_si256();
            for (int k = 1; k < 8; ++k) {
                const int m = k & 3;
                const __m256i ek = k < 4 ? error_up[m] : error_down[m];
                const __m256i rk = k < 4 ? up[m] : down[m];
                const __m256i nearer = _mm256_cmpgt_epi32(e, ek);
                e = _mm256_min_epi32(e, ek);
                r = _mm256_blendv_epi8(r, rk, nearer);
                code = _mm256_blendv_epi8(code, _mm256_set1_epi32(k < 4 ? m : m | 8), nearer);
            }
            store(&c.cost[0][index_zero_at + i], add_saturated(base, _mm256_mullo_epi32(e, e)));
            store(&c.sample_link[0][index_zero_at + i],
                  pack_sample_link(r, _mm256_or_si256(ids, _mm256_slli_epi32(code, code_shift))));
            for (int m = 4; m < 8; ++m) {
                const __m256i nearer = _mm256_cmpgt_epi32(error_up[m], error_down[m]);
                const __m256i em = _mm256_min_epi32(error_up[m], error_down[m]);
                store(&c.cost[m - 3][index_zero_at + i],
                      add_saturated(base, _mm256_mullo_epi32(em, em)));
                const __m256i sample_m = _mm256_blendv_epi8(up[m], down[m], nearer);
                const __m256i code_m =
                    _mm256_blendv_epi8(_mm256_set1_epi32(m << code_shift),
                                       _mm256_set1_epi32((m | 8) << code_shift), nearer);
                store(&c.sample_link[m - 3][index_zero_at + i],
                      pack_sample_link(sample_m, _mm256_or_si256(ids, code_m)));
            }
        }
    }

    // Each target n takes, in the order of their parents, the candidates
    // of groups 4..1 from n - 8, n - 6, n - 4, n - 2, then group 0 from
    // n + 1; a later one wins only when cheaper.
    static void take_least(layer &to, link *links, const window &w, const candidates &c) {
        const __m256i all_dead = _mm256_set1_epi32(-1);
        for (int n = w.target_low; n < w.target_high; n += 8) {
            constexpr int top_group = group_count - 1;
            int parent_at = n - adpcm_trellis::group_step(top_group);
            __m256i cost = load(&c.cost[top_group][index_zero_at + parent_at]);
            __m256i word = load(&c.sample_link[top_group][index_zero_at + parent_at]);
            for (int g = top_group - 1; g >= 0; --g) {
                const int offset = -adpcm_trellis::group_step(g);
                parent_at = n + offset;
                const __m256i cg = load(&c.cost[g][index_zero_at + parent_at]);
                // Unsigned cg < cost.
                const __m256i cheaper = _mm256_andnot_si256(
                    _mm256_cmpeq_epi32(_mm256_max_epu32(cg, cost), cg), all_dead);
                cost = _mm256_min_epu32(cost, cg);
                word = _mm256_blendv_epi8(word, load(&c.sample_link[g][index_zero_at + parent_at]),
                                          cheaper);
            }
            const auto un = static_cast<std::size_t>(n);
            store(&to.cost[0][un], cost);
            store_targets(&to.predictor[0][un], &links[un], word);
        }
    }

    // Index 88 from every parent whose groups reach it.
    static void choose_top_survivors(layer &to, link *links, const candidates &c) {
        constexpr int top = adpcm_trellis::index_count - 1;
        choose_survivor(to, links, c, top, top - adpcm_trellis::group_step(group_count - 1), top);
    }

    // Target from parents first_parent..last_parent, in the portable
    // extension's order.
    static void choose_survivor(layer &to, link *links, const candidates &c, int target,
                                int first_parent, int last_parent) {
        std::uint32_t best = dead;
        const auto t = static_cast<std::size_t>(target);
        to.cost[0][t] = dead;
        for (int i = first_parent; i <= last_parent; ++i) {
            for (int g = 0; g < group_count; ++g) {
                if (tables.next[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)] !=
                        target ||
                    c.cost[g][index_zero_at + i] >= best) {
                    continue;
                }
                best = c.cost[g][index_zero_at + i];
                to.cost[0][t] = best;
                to.predictor[0][t] = sample_of(c.sample_link[g][index_zero_at + i]);
                links[t] = link_of(c.sample_link[g][index_zero_at + i]);
            }
        }
    }
};

}  // namespace
}  // namespace adpcm_avx2_one_per_index
