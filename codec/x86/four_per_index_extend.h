// The AVX2 four-per-index extension (the portable per_index_extend defines
// the result; a template over any even count of survivors per index): each
// parent's six candidates for eight parents at once, then for eight targets
// at a time the portable insert into the survivors kept per index, as one
// branch-free pass over them in every lane. Index 0 also takes its fall
// clamped there; index 88, which every climbing group from above 80
// reaches, has its survivors chosen in scalar code by the portable insert
// (choose_top_survivors).
// Windows wider than 32 run the portable extension. The pool's stage
// (x86/pool.cpp) builds on the candidates and targets made here.
//
// Internal linkage, as in common/coder.h; only units compiled with -mavx2
// include it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "search/portable_extend.h"
#include "x86/candidates.h"
#include "x86/lanes.h"
#include "x86/targets.h"

namespace adpcm_avx2_four_per_index {
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_avx2_candidates::group_zero;
using adpcm_avx2_candidates::group_zero_both;
using adpcm_avx2_targets::pair_candidates;
using adpcm_avx2_candidates::groups_one_to_four;
using adpcm_avx2_candidates::select_by_top_bit;
using adpcm_avx2_candidates::slot_parents;
using adpcm_avx2_candidates::window_parents;
using adpcm_avx2_lanes::all_dead;
using adpcm_avx2_lanes::load;
using adpcm_avx2_lanes::make_relative;
using adpcm_avx2_lanes::store;

using adpcm_trellis::code_shift;
using adpcm_trellis::dead;
using adpcm_trellis::group_step;
using adpcm_trellis::id_mask;
using adpcm_trellis::index_count;
using adpcm_trellis::layer;
using adpcm_trellis::link;
using adpcm_trellis::padded_count;
using adpcm_trellis::window;

using adpcm_avx2_candidates::branch_of_group;
using adpcm_avx2_candidates::branches;
using adpcm_avx2_candidates::to_index;
using adpcm_avx2_candidates::widest;

// A row holds one branch and slot of the window's candidates, the
// window's low parent at lane window_low_at (vector 2) and the rest after
// it. The targets' loads reach 9 lanes below the window (group 4 of the
// target below low) and up to 16 past its last vector (group 0 of the last
// target vector): two dead vectors on either side.
constexpr int pad_vectors = 2;
constexpr int window_low_at = 8 * pad_vectors;
constexpr int row_vectors = widest / 8 + 2 * pad_vectors;
static_assert(group_step(adpcm_trellis::group_count - 1) + 1 <= window_low_at,
              "room below the window");

// word[0] is a candidate's one word for a single rule, its pair for the
// target of both families, whose word[1] is the link (x86/targets.h).
template <int slots, std::size_t parts>
struct candidate_rows {
    __m256i cost[slots][branches][row_vectors];
    __m256i word[parts][slots][branches][row_vectors];
};

// Where lane `at` of a row starts.
constexpr std::ptrdiff_t bytes_to(int at) { return std::ptrdiff_t{4} * at; }

// Eight lanes of a row from lane `at` on.
inline __m256i lanes_at(const __m256i *row, int at) {
    return load(static_cast<const char *>(static_cast<const void *>(row)) + bytes_to(at));
}

// One lane of a row.
inline std::uint32_t lane_at(const __m256i *row, int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const char *>(static_cast<const void *>(row)) + bytes_to(at),
                sizeof v);
    return v;
}

// The slots keep their costs with the sign bit flipped, so that one signed
// compare orders them as the unsigned costs; dead becomes the largest.
inline __m256i flip(__m256i cost) { return _mm256_xor_si256(cost, _mm256_set1_epi32(INT32_MIN)); }

// Dead candidates (zero words) in the padding that the targets of a window
// of `vectors` vectors read.
template <class target, int slots>
ADPCM_AVX2_INLINE void kill_padding(int vectors, candidate_rows<slots, target::parts> &c) {
    const __m256i zero = _mm256_setzero_si256();
    for (auto &slot_cost : c.cost) {
        const auto s = static_cast<std::size_t>(&slot_cost - c.cost);
        for (std::size_t k = 0; k < branches; ++k) {
            for (int v = 0; v < pad_vectors; ++v) {
                // Group 0's rows are read from the window's low end up only.
                const auto past = to_index(pad_vectors + vectors + v);
                if (k >= to_index(branch_of_group(1))) {
                    slot_cost[k][to_index(v)] = all_dead();
                }
                slot_cost[k][past] = all_dead();
                for (auto &part : c.word) {
                    if (k >= to_index(branch_of_group(1))) {
                        part[s][k][to_index(v)] = zero;
                    }
                    part[s][k][past] = zero;
                }
            }
        }
    }
}

// Every survivor's candidates in the window, and dead candidates (zero
// words) in the padding the targets read.
template <class target, int slots>
ADPCM_AVX2_INLINE void make_candidates(const layer &from, const window &w, std::int32_t x,
                                       candidate_rows<slots, target::parts> &c) {
    const int vectors = (w.width + 7) / 8;
    kill_padding<target, slots>(vectors, c);
    constexpr std::size_t stride = row_vectors;
    constexpr std::size_t slot_stride = to_index(branches * row_vectors);
    for (int v = 0; v < vectors; ++v) {
        __m256i d[8];
        slot_parents in[slots];
        window_parents<typename target::delta_rule>(from, w, v, d, in);
        const auto at = to_index(pad_vectors + v);
        if constexpr (target::parts == 2) {
            for (std::size_t s = 0; s < slots; ++s) {
                pair_candidates<true>(&c.cost[s][0][at], &c.word[0][s][0][at], &c.word[1][s][0][at],
                                      stride, in[s], d, w.low + 8 * v, x);
            }
        } else {
            for (std::size_t s = 0; s < slots; s += 2) {
                __m256i *cost = &c.cost[s][0][at];
                __m256i *word = &c.word[0][s][0][at];
                const slot_parents pair[2] = {in[s], in[s + 1]};
                if (!group_zero_both(cost, word, slot_stride, stride, pair, d, x)) {
                    group_zero(cost, word, stride, in[s], d, x);
                    group_zero(cost + slot_stride, word + slot_stride, stride, in[s + 1], d, x);
                }
            }
            for (std::size_t s = 0; s < slots; ++s) {
                groups_one_to_four(&c.cost[s][0][at], &c.word[0][s][0][at], stride, in[s], d, x);
            }
        }
    }
}

// Inserts one candidate vector (cost flipped, words) into the slots, as
// the portable insert does in each lane.
template <class target, int slots>
ADPCM_AVX2_INLINE void insert(__m256i (&cost)[slots], __m256i (&word)[target::parts][slots],
                              __m256i &gate, __m256i c, const __m256i (&w)[target::parts]) {
    // Nothing to do where no lane beats the last slot as it was before the
    // insert before (no cheaper than now: costs only fall), which the test
    // need not wait for.
    const bool none = _mm256_testz_si256(_mm256_cmpgt_epi32(gate, c), all_dead()) != 0;
    gate = cost[slots - 1];
    if (none) {
        return;
    }
    __m256i carry_cost = c;
    __m256i carry_word[target::parts];
    for (std::size_t part = 0; part < target::parts; ++part) {
        carry_word[part] = w[part];
    }
    // Set in the top bit of a lane from the slot with the candidate's
    // reconstruction on (target::same_sample), the one bit that the blends
    // read.
    __m256i stop = _mm256_setzero_si256();
    for (std::size_t k = 0; k < slots; ++k) {
        const __m256i moves = _mm256_andnot_si256(stop, _mm256_cmpgt_epi32(cost[k], c));
        // Past the last slot nothing is left to stop.
        if (k + 1 < slots) {
            stop = _mm256_or_si256(stop, target::same_sample(word[0][k], w[0]));
        }
        const __m256i old_cost = cost[k];
        cost[k] = select_by_top_bit(old_cost, carry_cost, moves);
        carry_cost = select_by_top_bit(carry_cost, old_cost, moves);
        for (std::size_t part = 0; part < target::parts; ++part) {
            const __m256i old_word = word[part][k];
            word[part][k] = select_by_top_bit(old_word, carry_word[part], moves);
            carry_word[part] = select_by_top_bit(carry_word[part], old_word, moves);
        }
    }
}

// The target vector from index n: its candidates in the portable order.
// bottom: n is index 0, which first takes group 0 from parent 0 as well.
template <class target, int slots>
ADPCM_AVX2_INLINE void take(const candidate_rows<slots, target::parts> &c, const window &w, int n,
                            bool bottom, __m256i (&cost)[slots],
                            __m256i (&word)[target::parts][slots]) {
    for (std::size_t s = 0; s < slots; ++s) {
        cost[s] = flip(all_dead());
        for (auto &part : word) {
            part[s] = _mm256_setzero_si256();
        }
    }
    __m256i gate = cost[slots - 1];
    // Inserts the candidates of a branch and slot from lane `from` on.
    const auto put = [&](__m256i candidate_cost, std::size_t s, std::size_t branch, int from) {
        __m256i words[target::parts];
        for (std::size_t part = 0; part < target::parts; ++part) {
            words[part] = lanes_at(c.word[part][s][branch], from);
        }
        insert<target>(cost, word, gate, candidate_cost, words);
    };
    // Lane q is target n + q; its parent at index i sits at lane
    // window_low_at + i - low of a row.
    const int at = window_low_at + n - w.low;
    if (bottom) {
        const __m256i lane_zero = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
        for (std::size_t s = 0; s < slots; ++s) {
            for (std::size_t k = 0; k < 2; ++k) {
                put(flip(_mm256_or_si256(lanes_at(c.cost[s][k], window_low_at), lane_zero)), s, k,
                    window_low_at);
            }
        }
    }
    for (int g = adpcm_trellis::group_count - 1; g >= 1; --g) {
        const int from = at - group_step(g);
        const auto branch = to_index(branch_of_group(g));
        for (std::size_t s = 0; s < slots; ++s) {
            put(flip(lanes_at(c.cost[s][branch], from)), s, branch, from);
        }
    }
    const int from = at - group_step(0);
    for (std::size_t s = 0; s < slots; ++s) {
        for (std::size_t k = 0; k < 2; ++k) {
            put(flip(lanes_at(c.cost[s][k], from)), s, k, from);
        }
    }
}

// Index 88 from scratch: every candidate that reaches it, by the portable
// insert, parents by index, then slot, then group.
template <class target, int slots>
[[gnu::noinline]] void choose_top_survivors(const candidate_rows<slots, target::parts> &c,
                                            layer &to, link *links, const window &w) {
    constexpr int top = index_count - 1;
    for (std::size_t s = 0; s < slots; ++s) {
        to.cost[s][top] = dead;
    }
    constexpr int lowest = top - group_step(adpcm_trellis::group_count - 1);
    const int first = w.low > lowest ? w.low : lowest;
    for (int i = first; i < w.low + w.width; ++i) {
        for (std::size_t s = 0; s < slots; ++s) {
            for (int g = 1; g < adpcm_trellis::group_count; ++g) {
                if (adpcm_trellis::next_of[to_index(i)][to_index(g)] != top) {
                    continue;
                }
                const auto branch = to_index(branch_of_group(g));
                const int lane = window_low_at + i - w.low;
                const std::uint32_t cost = lane_at(c.cost[s][branch], lane);
                std::uint32_t word[target::parts];
                for (std::size_t part = 0; part < target::parts; ++part) {
                    word[part] = lane_at(c.word[part][s][branch], lane);
                }
                const unsigned l = target::link_of(word);
                const adpcm_trellis::candidate made{l >> code_shift, 0, target::sample_of(word)};
                adpcm_trellis::per_index_of<slots, typename target::portable>::relax(
                    to, links, made, cost, static_cast<int>(l & id_mask), top);
            }
        }
    }
}

// The per-index survivors of a window of at most `widest` indices, their
// costs not yet made relative: the candidates into c, then the targets.
template <int slots, class target>
ADPCM_AVX2_INLINE void extend_targets(const layer &from, layer &to, link *links, const window &w,
                                      std::int32_t x, candidate_rows<slots, target::parts> &c) {
    make_candidates<target>(from, w, x, c);
    for (int n = w.target_low; n < w.target_high; n += 8) {
        __m256i cost[slots];
        __m256i word[target::parts][slots];
        take<target>(c, w, n, n == 0, cost, word);
        const auto un = to_index(n);
        for (std::size_t s = 0; s < slots; ++s) {
            store(&to.cost[s][un], flip(cost[s]));
            __m256i words[target::parts];
            for (std::size_t part = 0; part < target::parts; ++part) {
                words[part] = word[part][s];
            }
            target::store_targets(&to.predictor[s][un], &links[s * padded_count + un], words);
        }
    }
    constexpr int top = index_count - 1;
    if (w.low + w.width - 1 > top - group_step(adpcm_trellis::group_count - 1)) {
        choose_top_survivors<target>(c, to, links, w);
    }
}

template <int slots, class target>
int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
    if (w.width > widest) {
        return adpcm_trellis::per_index_of<slots, typename target::portable>::extend(from, to,
                                                                                     links, w, x);
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    candidate_rows<slots, target::parts> c;
    extend_targets<slots, target>(from, to, links, w, x, c);
    return make_relative(to, slots, w);
}

}  // namespace
}  // namespace adpcm_avx2_four_per_index
