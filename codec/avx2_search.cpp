// The AVX2 path's search step: eight step indices per vector. For each
// window of survivors it finds every survivor's five candidates at once
// (the predictor changes of one magnitude at eight consecutive indices are
// one load), then each target index takes the least of its five candidates,
// which sit at fixed distances below and above it. The two ends of the
// index range, where clamping sends more candidates to one target, are
// settled in scalar code in the portable step's order, so the codes are the
// portable path's, bit for bit.
//
// Like avx2.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include "search.h"
#  include "search_kernels.h"

namespace {

using adpcm_search::dead;
using adpcm_search::group_count;
using adpcm_search::layer;
using adpcm_search::links;
using adpcm_search::window;

// Candidate arrays are indexed by parent index plus origin, so that the
// loads a target makes below index 0 and above the window read dead lanes.
constexpr int origin = 16;
constexpr int candidate_room = origin + adpcm_search::padded_count + 32;

struct candidates {
    alignas(32) std::uint32_t cost[group_count][candidate_room];
    alignas(32) std::int32_t sample[group_count][candidate_room];
    alignas(32) std::int32_t code[group_count][candidate_room];
};

inline __m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

// a + b, or dead when that overflows (or a is dead and b is not 0).
inline __m256i add_saturated(__m256i a, __m256i b) {
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_max_epu32(s, a), s);
    return _mm256_or_si256(s, _mm256_andnot_si256(fits, _mm256_set1_epi32(-1)));
}

struct avx2_step {
    static constexpr int slots = 1;

    // One sample's step over the window, kept in one piece like the
    // portable step it matches.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    static void step(const layer &from, layer &to, links &out, const window &w, std::int32_t x) {
        // Every lane the targets below load is written first: the window's
        // vectors below, and here the padding on either side of them, dead
        // in cost and zero in sample and code (what a dead lane carries is
        // stored into dead targets only, but is never indeterminate).
        candidates c;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        const int vectors = (w.width + 7) / 8;
        const __m256i all_dead = _mm256_set1_epi32(-1);
        const __m256i zero = _mm256_setzero_si256();
        const auto pad = [&](int g, int at) {
            store(&c.cost[g][at], all_dead);
            store(&c.sample[g][at], zero);
            store(&c.code[g][at], zero);
        };
        for (int g = 0; g < group_count; ++g) {
            for (int k = -16; k < 0; k += 8) {
                pad(g, origin + w.low + k);
            }
            for (int k = 0; k < 32; k += 8) {
                pad(g, origin + w.low + 8 * vectors + k);
            }
        }
        const __m256i xs = _mm256_set1_epi32(x);
        const __m256i top = _mm256_set1_epi32(32767);
        const __m256i bottom = _mm256_set1_epi32(-32768);
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i end = _mm256_set1_epi32(w.low + w.width);
        for (int v = 0; v < vectors; ++v) {
            const int i = w.low + 8 * v;
            const __m256i p = load(&from.predictor[static_cast<std::size_t>(i)]);
            const __m256i inside =
                _mm256_cmpgt_epi32(end, _mm256_add_epi32(lanes, _mm256_set1_epi32(i)));
            const __m256i base =
                _mm256_blendv_epi8(all_dead, load(&from.cost[static_cast<std::size_t>(i)]), inside);
            __m256i up[8];
            __m256i down[8];
            __m256i error_up[8];
            __m256i error_down[8];
            for (int m = 0; m < 8; ++m) {
                const __m256i d =
                    load(&adpcm_search::tables.delta_by_magnitude[static_cast<std::size_t>(m)]
                                                                 [static_cast<std::size_t>(i)]);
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
            store(&c.cost[0][origin + i], add_saturated(base, _mm256_mullo_epi32(e, e)));
            store(&c.sample[0][origin + i], r);
            store(&c.code[0][origin + i], code);
            for (int m = 4; m < 8; ++m) {
                const __m256i nearer = _mm256_cmpgt_epi32(error_up[m], error_down[m]);
                const __m256i em = _mm256_min_epi32(error_up[m], error_down[m]);
                store(&c.cost[m - 3][origin + i], add_saturated(base, _mm256_mullo_epi32(em, em)));
                store(&c.sample[m - 3][origin + i], _mm256_blendv_epi8(up[m], down[m], nearer));
                store(&c.code[m - 3][origin + i],
                      _mm256_blendv_epi8(_mm256_set1_epi32(m), _mm256_set1_epi32(m | 8), nearer));
            }
        }

        // Each target n takes, in the order of their parents, the candidates
        // of groups 4..1 from n - 8, n - 6, n - 4, n - 2, then group 0 from
        // n + 1; a later one wins only when cheaper.
        const __m256i last_index = _mm256_set1_epi32(adpcm_search::index_count - 1);
        for (int n = w.target_low; n < w.target_high; n += 8) {
            const __m256i ns = _mm256_add_epi32(lanes, _mm256_set1_epi32(n));
            constexpr int top_group = group_count - 1;
            int parent_at = n - adpcm_search::group_step(top_group);
            __m256i cost = load(&c.cost[top_group][origin + parent_at]);
            __m256i sample = load(&c.sample[top_group][origin + parent_at]);
            __m256i code = load(&c.code[top_group][origin + parent_at]);
            __m256i parent =
                _mm256_sub_epi32(ns, _mm256_set1_epi32(adpcm_search::group_step(top_group)));
            for (int g = top_group - 1; g >= 0; --g) {
                const int offset = -adpcm_search::group_step(g);
                parent_at = n + offset;
                const __m256i cg = load(&c.cost[g][origin + parent_at]);
                // Unsigned cg < cost.
                const __m256i cheaper = _mm256_andnot_si256(
                    _mm256_cmpeq_epi32(_mm256_max_epu32(cg, cost), cg), all_dead);
                cost = _mm256_min_epu32(cost, cg);
                sample =
                    _mm256_blendv_epi8(sample, load(&c.sample[g][origin + parent_at]), cheaper);
                code = _mm256_blendv_epi8(code, load(&c.code[g][origin + parent_at]), cheaper);
                parent = _mm256_blendv_epi8(parent, _mm256_add_epi32(ns, _mm256_set1_epi32(offset)),
                                            cheaper);
            }
            // Dead targets may name a parent outside the index range.
            const __m256i held =
                _mm256_min_epi32(_mm256_max_epi32(parent, _mm256_setzero_si256()), last_index);
            const __m256i root = _mm256_i32gather_epi32(from.root.data(), held, 4);
            const auto un = static_cast<std::size_t>(n);
            store(&to.cost[un], cost);
            store(&to.predictor[un], sample);
            store(&to.root[un], root);
            const __m256i link = _mm256_or_si256(held, _mm256_slli_epi32(code, 8));
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(&out.link[un]),
                _mm_packus_epi32(_mm256_castsi256_si128(link), _mm256_extracti128_si256(link, 1)));
        }

        // The ends, where clamping gathers more candidates on one target:
        // all of them in the portable step's order (parent, then group).
        if (w.target_low == 0) {
            settle(from, to, out, c, 0, 0, 1);
        }
        if (w.target_high == adpcm_search::index_count) {
            settle(from, to, out, c, adpcm_search::index_count - 1,
                   adpcm_search::index_count - 1 - adpcm_search::group_step(group_count - 1),
                   adpcm_search::index_count - 1);
        }
    }

    static void settle(const layer &from, layer &to, links &out, const candidates &c, int target,
                       int first_parent, int last_parent) {
        std::uint32_t best = dead;
        const auto t = static_cast<std::size_t>(target);
        to.cost[t] = dead;
        for (int i = first_parent; i <= last_parent; ++i) {
            for (int g = 0; g < group_count; ++g) {
                if (adpcm_search::tables.next[static_cast<std::size_t>(i)]
                                             [static_cast<std::size_t>(g)] != target ||
                    c.cost[g][origin + i] >= best) {
                    continue;
                }
                best = c.cost[g][origin + i];
                to.cost[t] = best;
                to.predictor[t] = c.sample[g][origin + i];
                to.root[t] = from.root[static_cast<std::size_t>(i)];
                out.link[t] =
                    adpcm_search::make_link(i, static_cast<unsigned>(c.code[g][origin + i]));
            }
        }
    }

    // As the portable step's finish, eight indices at a time.
    static int finish(layer &to, const window &w) {
        const __m256i all_dead = _mm256_set1_epi32(-1);
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i end = _mm256_set1_epi32(w.target_high);
        __m256i least = all_dead;
        for (int n = w.target_low; n < w.target_high; n += 8) {
            const __m256i inside =
                _mm256_cmpgt_epi32(end, _mm256_add_epi32(lanes, _mm256_set1_epi32(n)));
            const __m256i cost =
                _mm256_blendv_epi8(all_dead, load(&to.cost[static_cast<std::size_t>(n)]), inside);
            least = _mm256_min_epu32(least, cost);
        }
        least = _mm256_min_epu32(least, _mm256_permute2x128_si256(least, least, 1));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0x4E));
        least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0xB1));
        int best = w.target_low;
        for (int n = w.target_low; n < w.target_high; n += 8) {
            const __m256i cost = load(&to.cost[static_cast<std::size_t>(n)]);
            const auto hits = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(cost, least))));
            if (hits != 0) {
                best = n + __builtin_ctz(hits);
                break;
            }
        }
        for (int n = w.target_low; n < w.target_high; n += 8) {
            const auto un = static_cast<std::size_t>(n);
            const __m256i cost = load(&to.cost[un]);
            const __m256i is_dead = _mm256_cmpeq_epi32(cost, all_dead);
            store(&to.cost[un],
                  _mm256_blendv_epi8(_mm256_sub_epi32(cost, least), all_dead, is_dead));
        }
        return best;
    }
};

}  // namespace

namespace adpcm_search_kernels {

const search_kernel avx2 = {"avx2", adpcm_search::encode_channel<avx2_step>};

}  // namespace adpcm_search_kernels

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/avx2_search.cpp compiled with -mavx2 -mpopcnt"
#endif
