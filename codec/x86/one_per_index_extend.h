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
#include "x86/candidates.h"
#include "x86/lanes.h"
#include "x86/targets.h"

namespace adpcm_avx2_one_per_index {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_lanes::add_saturated;
using adpcm_avx2_lanes::lanes_below;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::make_relative;
using adpcm_avx2_lanes::pack_sample_link;
using adpcm_avx2_lanes::store;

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

// A candidate's words (x86/targets.h): for a single rule one, its
// reconstruction and the link a target taking it keeps (make_link, below
// 2^16) sharing it, the sample in the high half, so that a target moves one
// word for both; for the target of both families the pair, then the link.
template <std::size_t parts>
struct candidates {
    alignas(32) std::uint32_t cost[group_count][candidate_room];
    alignas(32) std::int32_t word[parts][group_count][candidate_room];
};

// The one_per_index policy's extension (search/portable_extend.h), eight indices at a
// time: the candidates of every survivor in the window, then each target's
// least, then the ends of the index range in scalar code.
template <class target_lanes>
struct one_per_index_avx2 {
    using target_type = target_lanes;
    using rule = typename target_lanes::delta_rule;
    using candidates = adpcm_avx2_one_per_index::candidates<target_lanes::parts>;
    static constexpr std::size_t parts = target_lanes::parts;

    static int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        candidates c;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        if constexpr (parts == 2) {
            make_pair_candidates(from, w, x, c);
        } else {
            make_candidates(from, w, x, c);
        }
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

    // Every lane the targets load is written first: the window's vectors,
    // and here the padding on either side of them, dead in cost and zero in
    // words (what a dead lane carries is stored into dead targets only, but
    // is never indeterminate).
    static void pad(const window &w, candidates &c) {
        const int vectors = (w.width + 7) / 8;
        const auto pad_at = [&](int g, int at) {
            store(&c.cost[g][at], _mm256_set1_epi32(-1));
            for (auto &part : c.word) {
                store(&part[g][at], _mm256_setzero_si256());
            }
        };
        for (int g = 0; g < group_count; ++g) {
            for (int k = -16; k < 0; k += 8) {
                pad_at(g, index_zero_at + w.low + k);
            }
            for (int k = 0; k < 32; k += 8) {
                pad_at(g, index_zero_at + w.low + 8 * vectors + k);
            }
        }
    }

    // The target of both families' five candidates of every survivor
    // (x86/targets.h), at parent index plus index_zero_at.
    static void make_pair_candidates(const layer &from, const window &w, std::int32_t x,
                                     candidates &c) {
        pad(w, c);
        const int vectors = (w.width + 7) / 8;
        for (int v = 0; v < vectors; ++v) {
            __m256i d[8];
            adpcm_avx2_candidates::slot_parents in[1];
            adpcm_avx2_candidates::window_parents<rule>(from, w, v, d, in);
            __m256i cost[group_count];
            __m256i pair[group_count];
            __m256i link_word[group_count];
            const int i = w.low + 8 * v;
            adpcm_avx2_targets::pair_candidates<false>(cost, pair, link_word, 1, in[0], d, i, x);
            for (int g = 0; g < group_count; ++g) {
                store(&c.cost[g][index_zero_at + i], cost[g]);
                store(&c.word[0][g][index_zero_at + i], pair[g]);
                store(&c.word[1][g][index_zero_at + i], link_word[g]);
            }
        }
    }

    // Every survivor's five candidates, at parent index plus index_zero_at.
    static void make_candidates(const layer &from, const window &w, std::int32_t x, candidates &c) {
        const int vectors = (w.width + 7) / 8;
        const __m256i all_dead = _mm256_set1_epi32(-1);
        pad(w, c);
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
                const __m256i d = load(&adpcm_trellis::index_tables_of<rule>.delta_by_magnitude
                                            [static_cast<std::size_t>(m)][ui]);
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
            store(&c.word[0][0][index_zero_at + i],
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
                store(&c.word[0][m - 3][index_zero_at + i],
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
            __m256i word[parts];
            for (std::size_t part = 0; part < parts; ++part) {
                word[part] = load(&c.word[part][top_group][index_zero_at + parent_at]);
            }
            for (int g = top_group - 1; g >= 0; --g) {
                const int offset = -adpcm_trellis::group_step(g);
                parent_at = n + offset;
                const __m256i cg = load(&c.cost[g][index_zero_at + parent_at]);
                // Unsigned cg < cost.
                const __m256i cheaper = _mm256_andnot_si256(
                    _mm256_cmpeq_epi32(_mm256_max_epu32(cg, cost), cg), all_dead);
                cost = _mm256_min_epu32(cost, cg);
                for (std::size_t part = 0; part < parts; ++part) {
                    word[part] = _mm256_blendv_epi8(
                        word[part], load(&c.word[part][g][index_zero_at + parent_at]), cheaper);
                }
            }
            const auto un = static_cast<std::size_t>(n);
            store(&to.cost[0][un], cost);
            target_lanes::store_targets(&to.predictor[0][un], &links[un], word);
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
                if (adpcm_trellis::next_of[static_cast<std::size_t>(i)]
                                          [static_cast<std::size_t>(g)] != target ||
                    c.cost[g][index_zero_at + i] >= best) {
                    continue;
                }
                best = c.cost[g][index_zero_at + i];
                to.cost[0][t] = best;
                std::uint32_t word[parts];
                for (std::size_t part = 0; part < parts; ++part) {
                    word[part] = static_cast<std::uint32_t>(c.word[part][g][index_zero_at + i]);
                }
                to.predictor[0][t] = target_lanes::sample_of(word);
                links[t] = static_cast<link>(target_lanes::link_of(word));
            }
        }
    }
};

}  // namespace
}  // namespace adpcm_avx2_one_per_index
