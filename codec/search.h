// The search encoder: a trellis over the coder's states that finds codes
// whose standard decoding comes closer to the input than the greedy
// encoder's.
//
// Survivors are keyed by step index: for each index in a window of width
// indices, the path of least squared error that ends there. From one
// survivor the 16 codes lead to five next indices, one per magnitude group
// ({0..3} -> index - 1, then 4, 5, 6, 7), and candidates that share a next
// index compete only with each other, so only the nearest reconstruction in
// each group can survive: five candidates per survivor, not sixteen. The
// window follows the best survivor. The top levels keep two survivors per
// index (pair_step below).
//
// Costs are squared errors relative to the best survivor, in unsigned 32
// bits that saturate at `dead` (a path that far behind is dropped), so every
// path computes exactly the same integers and picks the same codes. Ties go
// to the lower parent index, then the lower group.
//
// Memory does not grow with the call: decisions are forced every `block`
// samples, `depth` samples behind the newest one. At each forced decision
// the best survivor's ancestor `depth` samples back fixes the codes before
// it, and every survivor that does not descend from that ancestor is
// dropped, so the committed codes and all survivors stay one path.
//
// The per-sample step is a template parameter, so that each CPU path brings
// its own while the traceback, the window and the commits are shared.
// Internal linkage, as in coder.h: each path compiles its own copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "coder.h"
#include "search_kernels.h"
#include "tables.h"

namespace adpcm_search {
namespace {  // NOLINT(cert-dcl59-cpp)

constexpr auto index_count = static_cast<int>(adpcm_tables::step_count);
// Room for a window's targets: up to the largest climb (8) beyond the last
// index, and a whole vector past that for the vector paths.
constexpr int padded_count = 112;
constexpr int group_count = 5;
constexpr std::uint32_t dead = 0xFFFFFFFFU;

// Samples between forced decisions, and how far behind the newest sample
// a decision falls: the survivors' paths have mostly merged that far back,
// so forcing one drops few of them.
constexpr std::size_t block = 32;
constexpr std::size_t depth = 128;
static_assert(depth % block == 0 && depth >= block);
constexpr std::size_t boundaries_kept = depth / block;
constexpr std::size_t history_length = depth + block;

using adpcm_search_kernels::level_width;
using adpcm_search_kernels::max_level;

// The group of a magnitude: 0 for 0..3, then 1..4 for 4..7. A group's
// magnitude, the first of its codes, and the step-index change it makes
// (unclamped), from the coder's own table.
constexpr unsigned group_magnitude(int g) { return g == 0 ? 0U : static_cast<unsigned>(g) + 3U; }
constexpr std::int32_t group_step(int g) { return adpcm_tables::index_table[group_magnitude(g)]; }
static_assert(group_step(0) < 0 && group_step(1) > 0, "group 0 alone falls, and first");
static_assert(padded_count >= index_count + group_step(group_count - 1) + 8,
              "room past the last target");

struct index_tables {
    // Predictor change of each magnitude at each index (sign positive).
    std::array<std::array<std::int32_t, 8>, index_count> delta{};
    // The same, magnitude-major, for vector lanes over indices.
    std::array<std::array<std::int32_t, padded_count>, 8> delta_by_magnitude{};
    // Next index of each group at each index.
    std::array<std::array<std::uint8_t, group_count>, index_count> next{};
};

consteval index_tables make_index_tables() {
    index_tables t{};
    for (int i = 0; i < index_count; ++i) {
        for (unsigned m = 0; m < 8; ++m) {
            const std::int32_t d = adpcm_tables::signed_delta(
                adpcm_tables::step_table[static_cast<std::size_t>(i)], m);
            t.delta[static_cast<std::size_t>(i)][m] = d;
            t.delta_by_magnitude[m][static_cast<std::size_t>(i)] = d;
        }
        for (int g = 0; g < group_count; ++g) {
            t.next[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)] =
                static_cast<std::uint8_t>(adpcm_tables::next_index(i, group_magnitude(g)));
        }
    }
    return t;
}

alignas(64) inline constexpr index_tables tables = make_index_tables();

// The pair step's limit on the survivors it extends: 16 squared steps of
// the best survivor's index.
inline std::uint32_t pair_limit(int best_index) {
    const auto step =
        static_cast<std::uint64_t>(adpcm_tables::step_table[static_cast<std::size_t>(best_index)]);
    const std::uint64_t limit = 16 * step * step;
    return limit < dead ? static_cast<std::uint32_t>(limit) : dead - 1;
}

inline std::uint32_t add_saturated(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t s = a + b;
    return s < a ? dead : s;
}

// The survivors after one sample, keyed by step index: slots of them per
// index, survivor slots * index + k.
template <int slots>
struct layer_of {
    alignas(32) std::array<std::int32_t, std::size_t{padded_count} * slots> predictor;
    alignas(32) std::array<std::uint32_t, std::size_t{padded_count} * slots> cost;
    // Each survivor's number at the last decision boundary.
    alignas(32) std::array<std::int32_t, std::size_t{padded_count} * slots> root;
};
using layer = layer_of<1>;

// What one sample's step leaves beside the new layer: for each survivor
// its parent's number and, above bit 8, its code, for the traceback.
template <int slots>
struct links_of {
    alignas(32) std::array<std::uint16_t, std::size_t{padded_count} * slots> link;
};
using links = links_of<1>;

constexpr std::uint16_t make_link(int parent, unsigned code) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(parent) | (code << 8U));
}

// The window of survivors that one step reads, [low, low + width), and the
// range of targets it writes, [target_low, target_high).
struct window {
    int low;
    int width;
    int target_low;
    int target_high;
    // Survivors whose cost is above this are not extended (the pair step).
    std::uint32_t limit;
};

inline window make_window(int low, int width, std::uint32_t limit = dead) {
    const int target_low = low > 0 ? low - 1 : 0;
    const int climb = group_step(group_count - 1);
    const int target_high = low + width + climb < index_count ? low + width + climb : index_count;
    return {low, width, target_low, target_high, limit};
}

// The nearest reconstruction of x in each group from predictor p at index
// i: its code, its squared error, its sample.
struct candidate {
    unsigned code;
    std::uint32_t error;
    std::int32_t sample;
};

inline std::int32_t clamp16(std::int32_t v) { return adpcm_coder::clamp16(v); }

inline std::uint32_t square(std::int32_t e) {
    const auto u = static_cast<std::uint32_t>(e < 0 ? -e : e);
    return u * u;  // |e| <= 65535, so the square fits
}

// Makes the costs of survivors [first, end) relative to the least; returns
// the survivor of the least, the lowest on a tie.
inline int make_relative(std::uint32_t *cost, int first, int end) {
    std::uint32_t least = dead;
    int best = first;
    for (int n = first; n < end; ++n) {
        if (cost[n] < least) {
            least = cost[n];
            best = n;
        }
    }
    for (int n = first; n < end; ++n) {
        cost[n] = cost[n] == dead ? dead : cost[n] - least;
    }
    return best;
}

// The portable step: every live survivor in the window, its five
// candidates, the least cost for each target, ties to the lower parent and
// group (the order of the loops, with a strict comparison).
struct portable_step {
    static constexpr int slots = 1;

    static void step(const layer &from, layer &to, links &out, const window &w, std::int32_t x) {
        for (int n = w.target_low; n < w.target_high; ++n) {
            to.cost[static_cast<std::size_t>(n)] = dead;
        }
        for (int i = w.low; i < w.low + w.width; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            const std::uint32_t base = from.cost[ui];
            if (base == dead) {
                continue;
            }
            const std::int32_t p = from.predictor[ui];
            const auto &d = tables.delta[ui];
            // Group 0: magnitudes 0..3 of either sign, codes in ascending order.
            candidate best{0, dead, 0};
            for (unsigned code = 0; code < 12; code = code == 3 ? 8 : code + 1) {
                const std::int32_t r =
                    (code & 8U) != 0 ? clamp16(p - d[code & 7U]) : clamp16(p + d[code]);
                const std::uint32_t e = square(x - r);
                if (e < best.error || best.error == dead) {
                    best = {code, e, r};
                }
            }
            relax(from, to, out, best, base, i, tables.next[ui][0]);
            for (unsigned m = 4; m < 8; ++m) {
                const std::int32_t up = clamp16(p + d[m]);
                const std::int32_t down = clamp16(p - d[m]);
                const std::uint32_t eu = square(x - up);
                const std::uint32_t ed = square(x - down);
                const candidate c = ed < eu ? candidate{m | 8U, ed, down} : candidate{m, eu, up};
                relax(from, to, out, c, base, i, tables.next[ui][m - 3]);
            }
        }
    }

    static void relax(const layer &from, layer &to, links &out, const candidate &c,
                      std::uint32_t base, int parent, int target) {
        const std::uint32_t cost = add_saturated(base, c.error);
        const auto t = static_cast<std::size_t>(target);
        if (cost < to.cost[t]) {
            to.cost[t] = cost;
            to.predictor[t] = c.sample;
            to.root[t] = from.root[static_cast<std::size_t>(parent)];
            out.link[t] = make_link(parent, c.code);
        }
    }

    static int finish(layer &to, const window &w) {
        return make_relative(to.cost.data(), w.target_low, w.target_high);
    }
};

// The step that keeps the best two survivors per index whose predictors
// differ (survivor 2 * index first, then 2 * index + 1): two paths at one
// index but apart in predictor follow different futures, which one
// survivor per index loses. From each survivor go the two nearest distinct
// reconstructions of group 0 and the nearer sign of each of groups 1..4
// (the farther sign measured no gain); survivors that trail the best by
// more than `pair_limit` squared steps are not extended (as good as
// unlimited on speech, and faster). Candidates go in that order, parents in
// ascending order, and a later one wins only when cheaper, so the result is
// one fixed integer computation.
struct pair_step {
    static constexpr int slots = 2;
    static_assert(index_count * slots <= 256, "survivor numbers fit a link's low byte");
    using layer = layer_of<2>;
    using links = links_of<2>;

    // One sample's step, kept in one piece: its branches are the candidate
    // selection and the two-slot insert, and splitting them would pass the
    // layers around for no gain in clarity.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    static void step(const layer &from, layer &to, links &out, const window &w, std::int32_t x) {
        for (int n = 2 * w.target_low; n < 2 * w.target_high; ++n) {
            to.cost[static_cast<std::size_t>(n)] = dead;
        }
        for (int id = 2 * w.low; id < 2 * (w.low + w.width); ++id) {
            const auto uid = static_cast<std::size_t>(id);
            const std::uint32_t base = from.cost[uid];
            if (base > w.limit) {
                continue;
            }
            const auto ui = static_cast<std::size_t>(id / 2);
            const std::int32_t p = from.predictor[uid];
            const auto &d = tables.delta[ui];
            // Group 0's reconstructions in code order (0..3, then 8..11);
            // the nearest, then the nearest of the others, the first on a tie.
            std::array<std::int32_t, 8> r{};
            std::array<std::uint32_t, 8> e{};
            for (unsigned k = 0; k < 8; ++k) {
                r[k] = k < 4 ? clamp16(p + d[k]) : clamp16(p - d[k - 4]);
                e[k] = square(x - r[k]);
            }
            unsigned a = 0;
            for (unsigned k = 1; k < 8; ++k) {
                a = e[k] < e[a] ? k : a;
            }
            unsigned b = 8;
            std::uint32_t eb = dead;
            for (unsigned k = 0; k < 8; ++k) {
                const bool better = r[k] != r[a] && e[k] < eb;
                b = better ? k : b;
                eb = better ? e[k] : eb;
            }
            const auto code_of = [](unsigned k) { return k < 4 ? k : k + 4; };
            const candidate first{code_of(a), e[a], r[a]};
            const candidate second =
                b == 8 ? candidate{0, dead, 0} : candidate{code_of(b), eb, r[b]};
            relax(from, to, out, first, base, id, tables.next[ui][0]);
            if (second.error != dead) {
                relax(from, to, out, second, base, id, tables.next[ui][0]);
            }
            for (unsigned m = 4; m < 8; ++m) {
                const std::int32_t up = clamp16(p + d[m]);
                const std::int32_t down = clamp16(p - d[m]);
                const int target = tables.next[ui][m - 3];
                const std::uint32_t eu = square(x - up);
                const std::uint32_t ed = square(x - down);
                relax(from, to, out, ed < eu ? candidate{m | 8U, ed, down} : candidate{m, eu, up},
                      base, id, target);
            }
        }
    }

    static void relax(const layer &from, layer &to, links &out, const candidate &c,
                      std::uint32_t base, int parent, int target) {
        const std::uint32_t cost = add_saturated(base, c.error);
        const std::size_t s0 = 2 * static_cast<std::size_t>(target);
        const auto s1 = s0 + 1;
        if (cost >= to.cost[s1]) {
            return;
        }
        std::size_t into = s1;
        if (to.cost[s0] != dead && c.sample == to.predictor[s0]) {
            if (cost >= to.cost[s0]) {
                return;
            }
            into = s0;
        } else if (cost < to.cost[s0]) {
            to.cost[s1] = to.cost[s0];
            to.predictor[s1] = to.predictor[s0];
            to.root[s1] = to.root[s0];
            out.link[s1] = out.link[s0];
            into = s0;
        }
        to.cost[into] = cost;
        to.predictor[into] = c.sample;
        to.root[into] = from.root[static_cast<std::size_t>(parent)];
        out.link[into] = make_link(parent, c.code);
    }

    static int finish(layer &to, const window &w) {
        return make_relative(to.cost.data(), 2 * w.target_low, 2 * w.target_high);
    }
};

// Where one channel's codes go (search_kernels.h).
struct code_sink {
    std::uint8_t *out;
    adpcm_search_kernels::sink kind;

    // count codes from sample first on; first and count even for mono.
    void write(std::size_t first, const std::uint8_t *codes, std::size_t count) const {
        switch (kind) {
            case adpcm_search_kernels::mono:
                for (std::size_t k = 0; k < count; k += 2) {
                    out[(first + k) / 2] =
                        static_cast<std::uint8_t>(codes[k] | (codes[k + 1] << 4U));
                }
                break;
            case adpcm_search_kernels::left:
                for (std::size_t k = 0; k < count; ++k) {
                    out[first + k] = codes[k];
                }
                break;
            case adpcm_search_kernels::right:
                for (std::size_t k = 0; k < count; ++k) {
                    out[first + k] =
                        static_cast<std::uint8_t>((out[first + k] & 15U) | (codes[k] << 4U));
                }
                break;
        }
    }
};

// One channel's samples: count of them, stride apart.
struct channel_input {
    const std::int16_t *pcm;
    std::size_t stride;
    std::size_t count;

    std::int32_t operator[](std::size_t t) const { return pcm[t * stride]; }
};

// Writes the greedy encoder's codes for the channel; returns their squared
// error.
inline std::uint64_t encode_greedy(adpcm_channel &ch, const channel_input &in,
                                   const code_sink &sink) {
    adpcm_coder::row_channel c = adpcm_coder::load(ch);
    std::uint64_t total = 0;
    std::array<std::uint8_t, 2 * block> codes{};
    for (std::size_t t = 0; t < in.count; t += codes.size()) {
        // Not std::min: an AVX2 unit's out-of-line copy of it (at -O0) could
        // stand in for the portable path's.
        const std::size_t n = in.count - t < codes.size() ? in.count - t : codes.size();
        // cppcheck-suppress knownConditionTrueFalse ; n is at least 1 here
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t x = in[t + k];
            codes[k] = static_cast<std::uint8_t>(adpcm_coder::encode_one(c, x));
            const std::int32_t e = x - c.predictor;
            total += static_cast<std::uint64_t>(square(e));
        }
        sink.write(t, codes.data(), n);
    }
    adpcm_coder::store(ch, c);
    return total;
}

// The greedy encoder's squared error, without writing codes.
inline std::uint64_t greedy_error(const adpcm_channel &ch, const channel_input &in) {
    adpcm_coder::row_channel c = adpcm_coder::load(ch);
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < in.count; ++t) {
        const std::int32_t x = in[t];
        adpcm_coder::encode_one(c, x);
        total += static_cast<std::uint64_t>(square(x - c.predictor));
    }
    return total;
}

template <class stepper>
struct searcher {
    static constexpr int slots = stepper::slots;
    using layer = layer_of<slots>;
    using links = links_of<slots>;

    // All the search's memory, whatever the call's length: the two layers,
    // the links of the last depth + block samples, and the survivors'
    // ancestors at the last depth / block boundaries.
    struct trellis {
        std::array<layer, 2> layers;
        std::array<links, history_length> history;
        std::array<std::array<std::uint8_t, std::size_t{index_count} * slots>, boundaries_kept>
            ancestor;
    };

    // Searches one channel at the given width; writes its codes and leaves
    // the channel as a decoder of them would. Falls back to the greedy
    // codes when they come out closer, so the result is never worse.
    // The whole search of a call, kept in one piece: the window, the forced
    // decisions and the traceback share its trellis and bookkeeping.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    static void encode(adpcm_channel &ch, const channel_input &in, const code_sink &sink,
                       int width) {
        // The layers start fully written, so that a vector path's lanes
        // past the window read defined values; the links and ancestors are
        // written before they are read.
        trellis tr;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        tr.layers = {};
        const adpcm_channel start = ch;
        std::int32_t low = start.step_index - width / 3;
        low = low < 0 ? 0 : (low > index_count - width ? index_count - width : low);
        layer *cur = &tr.layers[0];
        layer *next = &tr.layers[1];
        for (int n = 0; n < padded_count * slots; ++n) {
            cur->cost[static_cast<std::size_t>(n)] = dead;
            cur->root[static_cast<std::size_t>(n)] = n;
        }
        const std::size_t start_slot =
            std::size_t{slots} * static_cast<std::size_t>(start.step_index);
        cur->cost[start_slot] = 0;
        cur->predictor[start_slot] = start.predictor;

        // The channel as the committed codes leave it, and their error.
        adpcm_coder::row_channel committed = adpcm_coder::load(start);
        std::uint64_t search_total = 0;
        std::size_t done = 0;
        std::array<std::uint8_t, history_length> codes{};
        const auto commit = [&](std::size_t from, std::size_t to, std::size_t traced_from,
                                int index) {
            // Trace back from (traced_from, index) to from, keeping the codes
            // before to; the links of sample t sit at t mod history_length.
            for (std::size_t t = traced_from; t > from; --t) {
                const links &l = tr.history[(t - 1) % history_length];
                const unsigned link = l.link[static_cast<std::size_t>(index)];
                if (t <= to) {
                    codes[t - 1 - from] = static_cast<std::uint8_t>(link >> 8U);
                }
                index = static_cast<int>(link & 255U);
            }
            for (std::size_t t = from; t < to; ++t) {
                const std::int32_t x = in[t];
                adpcm_coder::decode_one(committed, codes[t - from]);
                search_total += static_cast<std::uint64_t>(square(x - committed.predictor));
            }
            sink.write(from, codes.data(), to - from);
            done = to;
        };

        int best = slots * start.step_index;
        std::size_t boundary = 0;
        for (std::size_t t = 0; t < in.count; ++t) {
            const window w = make_window(low, width, slots == 1 ? dead : pair_limit(best / slots));
            stepper::step(*cur, *next, tr.history[t % history_length], w, in[t]);
            std::swap(cur, next);
            best = stepper::finish(*cur, w);
            // The next window: a third below the best, two thirds above
            // (paths climb in larger steps than they fall), within the targets.
            low = best / slots - width / 3;
            low = low < w.target_low ? w.target_low : low;
            low = low > w.target_high - width ? w.target_high - width : low;

            if ((t + 1) % block != 0) {
                continue;
            }
            // A boundary: keep each survivor's index at the last one.
            auto &here = tr.ancestor[boundary % boundaries_kept];
            for (int n = slots * w.target_low; n < slots * w.target_high; ++n) {
                here[static_cast<std::size_t>(n)] =
                    static_cast<std::uint8_t>(cur->root[static_cast<std::size_t>(n)]);
                cur->root[static_cast<std::size_t>(n)] = n;
            }
            ++boundary;
            if (t + 1 >= depth + block) {
                // Fix the codes up to depth samples ago on the best
                // survivor's path, and drop every survivor off it.
                const auto ancestor_of = [&](int n) {
                    for (std::size_t k = 0; k < boundaries_kept; ++k) {
                        n = tr.ancestor[(boundary - 1 - k) % boundaries_kept]
                                       [static_cast<std::size_t>(n)];
                    }
                    return n;
                };
                const int root = ancestor_of(best);
                commit(done, t + 1 - depth, t + 1, best);
                for (int n = slots * w.target_low; n < slots * w.target_high; ++n) {
                    if (cur->cost[static_cast<std::size_t>(n)] != dead && ancestor_of(n) != root) {
                        cur->cost[static_cast<std::size_t>(n)] = dead;
                    }
                }
            }
        }
        commit(done, in.count, in.count, best);
        adpcm_coder::store(ch, committed);

        if (greedy_error(start, in) < search_total) {
            ch = start;
            encode_greedy(ch, in, sink);
        }
    }
};

inline int clamp_level(int level) {
    return level < 0 ? 0 : (level > max_level ? max_level : level);
}

// One path's search of one channel at a level from 1 to max_level, in the
// shape of search_kernels.h. The levels that keep two survivors per index
// take the portable pair step on every path.
template <class stepper>
void encode_channel(adpcm_channel *ch, std::uint8_t *out, adpcm_search_kernels::sink where,
                    const std::int16_t *pcm, std::size_t stride, std::size_t count, int level) {
    const auto l = static_cast<std::size_t>(level);
    if (adpcm_search_kernels::level_slots[l] == 2) {
        searcher<pair_step>::encode(*ch, {pcm, stride, count}, {out, where},
                                    adpcm_search_kernels::level_width[l]);
    } else {
        searcher<stepper>::encode(*ch, {pcm, stride, count}, {out, where},
                                  adpcm_search_kernels::level_width[l]);
    }
}

}  // namespace
}  // namespace adpcm_search
