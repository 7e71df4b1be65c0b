// The streaming search: the driver that runs a level's extension over a stream
// cut into calls of any size, in memory the caller owns.
//
// Its parts: the window, which follows the best survivor; the forced
// decisions and the traceback, which commit codes a fixed distance behind
// the newest sample; and the stream's layout of codes. Every decision is
// made at a sample count fixed from the stream's start, never at a call's
// end, so the codes do not depend on how the calls cut the input.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>

#include "adpcm.h"
#include "common/coder.h"
#include "kernels.h"
#include "search/both_pair.h"
#include "search/driver.h"
#include "search/levels.h"
#include "search/pool.h"
#include "search/trellis.h"

using adpcm_trellis::code_layout;

// The search's own record, at the start of the caller's memory; each
// channel's trellis follows it.
struct adpcm_search {
    // The path's span kernel of the level's survivor policy.
    adpcm_trellis::span_fn span;
    // Level 0: the greedy encoder's state. Above: the start state, whose
    // channel 1 a mono search leaves as it found it.
    adpcm_state state;
    // Samples (frames) that each channel has taken, and how many of them
    // have their codes written.
    std::uint64_t stepped;
    std::uint64_t written;
    code_layout lanes;
    // The level's row (search/levels.h; the caller's own where a test
    // starts a search of a row of its own), and the bytes of each channel's
    // memory at it.
    std::uint32_t channel_bytes;
    const adpcm_trellis::level_row *row;
    int channels;
    // The step index each channel started from (level 0's start index).
    int first_index[2];
    // The samples each channel has been given but not yet taken, oldest at
    // ahead_first: the look-ahead of the next sample to take.
    std::int16_t ahead[2][adpcm_trellis::max_ahead];
    int ahead_first;
    int ahead_count;
    // A mono sample waiting for the other sample of its byte.
    std::int16_t pending;
    bool has_pending;
    bool every_index;
    // With compact_layout and every_index, the samples from the first whose
    // links each channel keeps in rows of every index of its own (the wide
    // start's, search/levels.h; wide_rows_of); 0 otherwise.
    std::uint32_t kept_wide;
    // The decoder target whose rule the codes are for, and the path's
    // decoder of its rule.
    adpcm_decoder decoder;
    adpcm_trellis::decode_codes_fn decode_codes;
};

namespace adpcm_trellis {
namespace {

// Decisions are forced every decision_every samples, decision_lag samples
// behind the newest one: the best survivor's ancestor there fixes the codes
// before it, and every survivor that does not descend from that ancestor is
// dropped, so the committed codes and all survivors stay one path. The
// survivors have mostly merged that far back, so a decision drops few.
constexpr std::uint64_t decision_every = 32;
constexpr std::uint64_t decision_lag = 64;
static_assert(decision_lag % decision_every == 0 && decision_lag >= decision_every);
constexpr std::size_t boundaries_kept = decision_lag / decision_every;
constexpr std::size_t history_length = decision_lag + decision_every;
// The codes a search holds back: a stereo search up to history_length - 1
// frames, a mono one (history_length - 1 + its pending sample) / 2 bytes.
static_assert(ADPCM_SEARCH_LAG_BYTES >= history_length - 1 + max_ahead,
              "the lag the header states");

// One channel's trellis. In memory after it, each sized by the level's row
// (channel_parts): its two layers; each survivor's id at the last
// boundaries_kept decision boundaries, by its id at the boundary after,
// a row each; with compact_layout the row the stages write their links into;
// and the links of the last history_length samples, a row each. The rows of
// ancestors and links are kept alike (row_links_of, kept_at).
struct alignas(64) channel_trellis : trellis_state {
    // The rows of ancestors, then of links, and the entries in each row.
    std::uint16_t *ancestors;
    link *history;
    std::size_t row_links;
    // The channel as the committed codes leave it.
    adpcm_coder::row_channel committed;
    // Ids in 16 bits, so that the record keeps to one cache line on 32-bit
    // machines: the first committed code's parent, or -1; after a decision,
    // the best survivor's ancestor decision_lag samples back, where the
    // traceback of the codes it commits starts.
    std::int16_t start_id;
    std::int16_t decided;
};

constexpr std::size_t round_up(std::size_t n) { return (n + 63) / 64 * 64; }
constexpr std::size_t header_bytes = round_up(sizeof(adpcm_search));

const level_row &search_row(const adpcm_search &s) { return *s.row; }

// Entries in a sample's row of links, and in a boundary's row of
// ancestors, at a level of that row: the per-index survivors', then the
// pool's (kept_at).
constexpr std::size_t row_links_of(const level_row &row) {
    const auto slots = static_cast<std::size_t>(slots_of(row.survivors));
    const auto pool = static_cast<std::size_t>(row.pool);
    return (compact_layout ? 1 + slots * static_cast<std::size_t>(row.width)
                           : slots * padded_count) +
           pool;
}

// Where the parts of a channel's memory start, from the channel's start,
// and its bytes in all.
struct channel_parts {
    std::size_t layers;
    std::size_t pools;
    std::size_t ancestors;
    std::size_t stage_links;
    std::size_t history;
    std::size_t bytes;
};

constexpr channel_parts parts_of(const level_row &row) {
    const int slots = slots_of(row.survivors);
    const std::size_t ids = row.pool != 0 ? static_cast<std::size_t>(pool_first_id + row.pool)
                                          : static_cast<std::size_t>(slots) * padded_count;
    channel_parts p{};
    p.layers = sizeof(channel_trellis);
    p.pools = p.layers + 2 * layer_bytes(slots);
    p.ancestors = p.pools + (row.pool != 0 ? round_up(sizeof(pool_room)) : 0);
    p.stage_links =
        p.ancestors + round_up(boundaries_kept * row_links_of(row) * sizeof(std::uint16_t));
    p.history = p.stage_links + (compact_layout ? round_up(ids * sizeof(link)) : 0);
    p.bytes = p.history + round_up(history_length * row_links_of(row) * sizeof(link));
    return p;
}

constexpr std::size_t channel_bytes(const level_row &row) { return parts_of(row).bytes; }

// A block's wide start: the windows after its first row.wide - 1 samples
// hold every index. Where the links are compact, their rows are too wide
// for the ring, and sit in rows of their own after the channels (a
// stream's search, which never starts wide, has none).
constexpr std::size_t wide_row_links_of(const level_row &row) {
    return 1 + static_cast<std::size_t>(slots_of(row.survivors)) * index_count +
           static_cast<std::size_t>(row.pool);
}
constexpr std::size_t wide_rows_of(const level_row &row) {
    return compact_layout ? static_cast<std::size_t>(row.wide - 1) : 0;
}
constexpr std::size_t wide_bytes(const level_row &row) {
    return round_up(wide_rows_of(row) * wide_row_links_of(row) * sizeof(link));
}

// A level with a pool: the scratch its stages choose in, one for every
// channel (they step in turn), after the channels and their wide rows.
constexpr std::size_t scratch_bytes(const level_row &row) {
    return row.pool != 0 ? round_up(sizeof(pool_scratch)) : 0;
}


// The most a channel needs at the levels without a pool of up to two and
// of up to four survivors per index.
consteval std::size_t most_channel_bytes(int most_slots) {
    std::size_t most = 0;
    for (const level_row &row : levels) {
        if (row.width != 0 && row.pool == 0 && slots_of(row.survivors) <= most_slots &&
            channel_bytes(row) > most) {
            most = channel_bytes(row);
        }
    }
    return most;
}
static_assert(header_bytes + most_channel_bytes(2) <= channel_memory_bounds[0] &&
              header_bytes + most_channel_bytes(max_slots) <= channel_memory_bounds[1]);
// A block's search, one channel starting wide, in the third bound, and
// either search of one channel at a level with a pool in the fourth.
consteval bool wide_blocks_fit() {
    return std::all_of(levels.begin(), levels.end(), [](const level_row &row) {
        const std::size_t block =
            header_bytes + channel_bytes(row) + wide_bytes(row) + scratch_bytes(row);
        return row.width == 0 || block <= channel_memory_bounds[row.pool != 0 ? 3 : 2];
    });
}
static_assert(wide_blocks_fit());

int channels_of(code_layout lanes) { return lanes == stereo ? 2 : 1; }

// Channel ch's rows of its wide start, where the search keeps them
// (kept_wide): after every channel's trellis.
link *wide_links_of(adpcm_search &s, int ch) {
    const level_row &row = search_row(s);
    return reinterpret_cast<link *>(reinterpret_cast<unsigned char *>(&s) + header_bytes +
                                    static_cast<std::size_t>(s.channels) * channel_bytes(row) +
                                    static_cast<std::size_t>(ch) * wide_bytes(row));
}

// The pool's scratch, where a level with a pool keeps it: after every
// channel's memory.
pool_scratch *scratch_of(adpcm_search &s) {
    const level_row &row = search_row(s);
    return reinterpret_cast<pool_scratch *>(
        reinterpret_cast<unsigned char *>(&s) + header_bytes +
        static_cast<std::size_t>(s.channels) *
            (channel_bytes(row) + (s.every_index ? wide_bytes(row) : 0)));
}

unsigned char *channel_memory(adpcm_search &s, int ch) {
    return reinterpret_cast<unsigned char *>(&s) + header_bytes +
           static_cast<std::size_t>(ch) * s.channel_bytes;
}

channel_trellis &trellis_of(adpcm_search &s, int ch) {
    return *std::launder(reinterpret_cast<channel_trellis *>(channel_memory(s, ch)));
}

// Makes channel ch's trellis and the parts of its memory, zeroed.
void make_trellis(adpcm_search &s, int ch) {
    const level_row &row = search_row(s);
    const channel_parts p = parts_of(row);
    unsigned char *at = channel_memory(s, ch);
    auto *c = new (at) channel_trellis();
    make_layers_at(*c, at + p.layers, slots_of(row.survivors));
    if (row.pool != 0) {
        c->pool = new (at + p.pools) pool_room();
        c->pool->scratch = scratch_of(s);
    }
    auto *links = reinterpret_cast<link *>(at + p.ancestors);
    std::uninitialized_value_construct_n(links, (p.bytes - p.ancestors) / sizeof(link));
    c->ancestors = links;
    c->stage_links =
        compact_layout ? links + (p.stage_links - p.ancestors) / sizeof(link) : nullptr;
    c->history = links + (p.history - p.ancestors) / sizeof(link);
    c->row_links = row_links_of(row);
    if (s.kept_wide != 0) {
        std::uninitialized_value_construct_n(wide_links_of(s, ch),
                                             wide_rows_of(row) * wide_row_links_of(row));
    }
}

// The ancestors at boundary k (modulo boundaries_kept), by id, kept as the
// links are (kept_at).
std::uint16_t *ancestors_of(const channel_trellis &c, std::size_t k) {
    return c.ancestors + k * c.row_links;
}

link *links_of(const channel_trellis &c, std::uint64_t t) {
    return c.history + (t % history_length) * c.row_links;
}

// Sample t's row of links as the search keeps it, and the width of the
// window it keeps, for a level's row of that width (compact_layout: a wide
// start's own rows, after the channels).
link *kept_links_of(adpcm_search &s, const channel_trellis &c, std::uint64_t t) {
    if (t >= s.kept_wide) {
        return links_of(c, t);
    }
    const auto from_search = reinterpret_cast<const unsigned char *>(&c) -
                             reinterpret_cast<const unsigned char *>(&s) -
                             static_cast<std::ptrdiff_t>(header_bytes);
    const int ch = static_cast<int>(static_cast<std::size_t>(from_search) /
                                    s.channel_bytes);
    return wide_links_of(s, ch) + t * wide_row_links_of(search_row(s));
}
int kept_width_of(const adpcm_search &s, std::uint64_t t, int width) {
    return t < s.kept_wide ? index_count : width;
}

void reset_channel(channel_trellis &c, const adpcm_channel &from, const level_row &row,
                   bool every_index, adpcm_decoder decoder) {
    // Every slot the layers hold (in the record, room for every policy's).
    const int slots = compact_layout ? slots_of(row.survivors) : max_slots;
    // The survivors' predictor word at the start (search/both_pair.h).
    const std::int32_t word = start_word(decoder, from.predictor);
    for (layer &l : c.layers) {
        for (int s = 0; s < slots; ++s) {
            for (int n = 0; n < padded_count; ++n) {
                const auto us = static_cast<std::size_t>(s);
                const auto un = static_cast<std::size_t>(n);
                l.cost[us][un] = dead;
                l.predictor[us][un] = 0;
            }
        }
    }
    std::fill_n(c.ancestors, boundaries_kept * c.row_links, std::uint16_t{0});
    if (c.pool != nullptr) {
        c.pool->layers[0].count = 0;
        c.pool->layers[1].count = 0;
    }
    layer &first = c.layers[0];
    c.newest = 0;
    c.start_id = -1;
    c.committed = adpcm_coder::load(from);
    if (every_index) {
        for (std::size_t n = 0; n < index_count; ++n) {
            first.cost[0][n] = 0;
            first.predictor[0][n] = word;
        }
        c.best = survivor_id(0, 0);
        c.low = 0;
        c.width = index_count;
        return;
    }
    const auto index = static_cast<std::size_t>(from.step_index);
    first.cost[0][index] = 0;
    first.predictor[0][index] = word;
    c.best = survivor_id(0, from.step_index);
    const int most = index_count - row.width;
    const int low = from.step_index - row.below;
    c.low = low < 0 ? 0 : (low > most ? most : low);
    c.width = row.width;
}

// ---------------------------------------------------------------------------
// Forced decisions and the traceback.

// Traces channel c back from survivor id after sample `to` (the best one's
// ancestor there) to sample `from`, leaving the codes of samples [from, to)
// in codes and running the committed state over them.
void trace(adpcm_search &s, channel_trellis &c, int id, std::uint64_t from, std::uint64_t to,
           std::uint8_t *codes) {
    // The ring's rows from the newest back, one modulo for the whole walk.
    const link *first_row = links_of(c, 0);
    const std::size_t row = c.row_links;
    const int width = search_row(s).width;
    const link *at = links_of(c, to - 1);
    for (std::uint64_t t = to; t > from; --t) {
        const unsigned l = t - 1 < s.kept_wide
                               ? link_in(kept_links_of(s, c, t - 1), id, index_count)
                               : link_in(at, id, width);
        codes[t - 1 - from] = static_cast<std::uint8_t>(l >> code_shift);
        id = static_cast<int>(l & id_mask);
        at = at == first_row ? first_row + (history_length - 1) * row : at - row;
    }
    if (from == 0 && to > 0) {
        // The path's start: with every index alive, the index it took.
        c.start_id = static_cast<std::int16_t>(id);
        c.committed.row = adpcm_tables::row_offset(index_of(id));
    }
    adpcm_channel committed{};
    adpcm_coder::store(committed, c.committed);
    s.decode_codes(committed, codes, static_cast<std::size_t>(to - from));
    c.committed = adpcm_coder::load(committed);
}

// Writes the codes of samples [s.written, to) of every channel at out, in
// the search's layout; returns the bytes written.
std::size_t commit(adpcm_search &s, std::uint64_t to, std::uint8_t *out) {
    const std::uint64_t from = s.written;
    std::uint8_t codes[2][history_length];
    for (int ch = 0; ch < s.channels; ++ch) {
        channel_trellis &c = trellis_of(s, ch);
        trace(s, c, to == s.stepped ? c.best : c.decided, from, to, codes[ch]);
    }
    const auto count = static_cast<std::size_t>(to - from);
    std::size_t bytes = count;
    switch (s.lanes) {
        case mono:  // from and to are even: samples go in pairs
            bytes = count / 2;
            for (std::size_t k = 0; k < bytes; ++k) {
                out[k] = static_cast<std::uint8_t>(codes[0][2 * k] | (codes[0][2 * k + 1] << 4U));
            }
            break;
        case stereo:
            for (std::size_t k = 0; k < count; ++k) {
                out[k] = static_cast<std::uint8_t>(codes[0][k] | (codes[1][k] << 4U));
            }
            break;
        case stereo_left:
            for (std::size_t k = 0; k < count; ++k) {
                out[k] = codes[0][k];
            }
            break;
        case stereo_right:
            for (std::size_t k = 0; k < count; ++k) {
                out[k] = static_cast<std::uint8_t>((out[k] & 15U) | (codes[0][k] << 4U));
            }
            break;
    }
    s.written = to;
    return bytes;
}

// The survivors' ancestors at the last boundary, and, after a decision,
// each survivor dropped that does not descend from the best one's ancestor
// decision_lag samples back.
int ancestor_of(const adpcm_search &s, const channel_trellis &c, std::uint64_t boundary, int id) {
    const int width = search_row(s).width;
    for (std::size_t k = 0; k < boundaries_kept; ++k) {
        const std::uint16_t *at = ancestors_of(c, (boundary - k) % boundaries_kept);
        id = at[kept_at(at, id, width)];
    }
    return id;
}

// Calls visit(id, cost) for each live survivor the next stage extends, in
// one fixed order: the window's of each slot, then the pool's entries.
template <class Visit>
void for_each_live(const adpcm_search &s, channel_trellis &c, Visit &&visit) {
    layer &l = c.layers[c.newest];
    for (int slot = 0; slot < slots_of(search_row(s).survivors); ++slot) {
        for (int n = c.low; n < c.low + c.width; ++n) {
            auto &cost = l.cost[static_cast<std::size_t>(slot)][static_cast<std::size_t>(n)];
            if (cost != dead) {
                visit(survivor_id(slot, n), cost);
            }
        }
    }
    pool_layer *pool = c.pool != nullptr ? &c.pool->layers[c.newest] : nullptr;
    for (int k = 0; pool != nullptr && k < pool->count; ++k) {
        auto &cost = pool->cost[static_cast<std::size_t>(k)];
        if (cost != dead) {
            visit(pool_first_id + k, cost);
        }
    }
}

// Each live survivor's ancestor at the boundary before comes from its links
// of the decision_every samples since, followed for all of them at once.
// Only the survivors in the next extension's window and the pool matter: no
// other is ever extended, and every path that goes on passed through them
// at the boundary before, where its ancestor was marked. The survivors are
// listed twice in the same order rather than kept, so that the stack holds
// one id per survivor (the search's calls keep to the stack adpcm.h states).
void mark_boundary(adpcm_search &s, channel_trellis &c, std::uint64_t boundary) {
    std::uint16_t *here = ancestors_of(c, boundary % boundaries_kept);
    std::uint16_t back[pool_first_id + max_pool];
    std::size_t count = 0;
    for_each_live(s, c, [&](int id, std::uint32_t) {
        back[count++] = static_cast<std::uint16_t>(id);
    });
    // The rows of the last decision_every samples, newest first, without
    // passing the ring's start (history_length is a multiple of it).
    static_assert(history_length % decision_every == 0);
    const link *newest = links_of(c, s.stepped - 1);
    const int width = search_row(s).width;
    for (std::size_t t = 0; t < decision_every; ++t) {
        const std::uint64_t sample = s.stepped - 1 - t;
        const link *links =
            sample < s.kept_wide ? kept_links_of(s, c, sample) : newest - t * c.row_links;
        const int kept = kept_width_of(s, sample, width);
        for (std::size_t k = 0; k < count; ++k) {
            back[k] = static_cast<std::uint16_t>(link_in(links, back[k], kept) & id_mask);
        }
    }
    if constexpr (compact_layout) {
        here[0] = static_cast<std::uint16_t>(c.low);
    }
    std::size_t k = 0;
    for_each_live(s, c, [&](int id, std::uint32_t) { here[kept_at(here, id, width)] = back[k++]; });
}

void drop_off_path(adpcm_search &s, channel_trellis &c, std::uint64_t boundary) {
    const int kept = ancestor_of(s, c, boundary, c.best);
    c.decided = static_cast<std::int16_t>(kept);
    for_each_live(s, c, [&](int id, std::uint32_t &cost) {
        if (ancestor_of(s, c, boundary, id) != kept) {
            cost = dead;
        }
    });
}

// ---------------------------------------------------------------------------
// Samples of every channel.

// Once the samples stepped reach a decision boundary: its marks, and past
// the first history_length samples the decision and the codes it commits.
std::size_t decide_at_boundary(adpcm_search &s, std::uint8_t *out) {
    if (s.stepped % decision_every != 0) {
        return 0;
    }
    const std::uint64_t boundary = s.stepped / decision_every - 1;
    const bool decide = s.stepped >= history_length;
    for (int ch = 0; ch < s.channels; ++ch) {
        channel_trellis &c = trellis_of(s, ch);
        mark_boundary(s, c, boundary);
        if (decide) {
            drop_off_path(s, c, boundary);
        }
    }
    return decide ? commit(s, s.stepped - decision_lag, out) : 0;
}

// Extends the trellis over samples x[ch][0..n) of every channel, each with the `ahead`
// samples after it in x[ch] as its look-ahead, by the path's span kernel;
// n reaches no further than the next decision boundary, so that the links
// of the n samples are consecutive rows of the ring.
std::size_t extend_span(adpcm_search &s, const std::int16_t *const *x, int n, int ahead,
                        std::uint8_t *out) {
    const level_row &row = search_row(s);
    for (int ch = 0; ch < s.channels; ++ch) {
        channel_trellis &c = trellis_of(s, ch);
        int k = 0;
        // A block's wide start: a sample at a time, each followed by a
        // window of every index (the span's own placing of it undone), whose
        // links the search keeps.
        for (; k < n && s.every_index && s.stepped + static_cast<std::uint64_t>(k) + 1 <
                                             static_cast<std::uint64_t>(row.wide);
             ++k) {
            link *links = kept_links_of(s, c, s.stepped + static_cast<std::uint64_t>(k));
            s.span(c, links, c.row_links, x[ch] + k, 1, ahead, row);
            c.low = 0;
            c.width = index_count;
            if constexpr (compact_layout) {
                keep_window(c, links, slots_of(row.survivors), row.pool);
            }
        }
        if (k < n) {
            s.span(c, links_of(c, s.stepped + static_cast<std::uint64_t>(k)), c.row_links,
                   x[ch] + k, n - k, ahead, row);
        }
    }
    s.stepped += static_cast<std::uint64_t>(n);
    return decide_at_boundary(s, out);
}

// Takes count frames, channel ch's sample of frame f at pcm[f * stride +
// ch]. A sample waits in the look-ahead ring until the level's count of
// samples after it has come; then the ring and the new samples are laid
// out in a line and stepped up to the next decision boundary at a time.
std::size_t take_frames(adpcm_search &s, const std::int16_t *pcm, std::size_t count,
                        std::size_t stride, std::uint8_t *out) {
    const level_row &row = search_row(s);
    const int ahead = row.ahead;
    std::int16_t line[2][max_ahead + decision_every];
    std::size_t bytes = 0;
    std::size_t f = 0;
    while (f < count) {
        if (s.ahead_count < ahead) {
            for (int ch = 0; ch < s.channels; ++ch) {
                s.ahead[ch][(s.ahead_first + s.ahead_count) % max_ahead] =
                    pcm[f * stride + static_cast<std::size_t>(ch)];
            }
            ++s.ahead_count;
            ++f;
            continue;
        }
        const std::size_t room = decision_every - s.stepped % decision_every;
        const std::size_t n = room < count - f ? room : count - f;
        const auto ua = static_cast<std::size_t>(ahead);
        for (int ch = 0; ch < s.channels; ++ch) {
            std::int16_t *l = line[ch];
            for (std::size_t k = 0; k < ua; ++k) {
                l[k] = s.ahead[ch][(static_cast<std::size_t>(s.ahead_first) + k) % max_ahead];
            }
            for (std::size_t k = 0; k < n; ++k) {
                l[ua + k] = pcm[(f + k) * stride + static_cast<std::size_t>(ch)];
            }
            for (std::size_t k = 0; k < ua; ++k) {
                s.ahead[ch][k] = l[n + k];
            }
        }
        s.ahead_first = 0;
        const std::int16_t *const x[2] = {line[0], line[1]};
        bytes += extend_span(s, x, static_cast<int>(n), ahead, out + bytes);
        f += n;
    }
    return bytes;
}

// Takes the samples still waiting, each with what comes after it.
std::size_t drain(adpcm_search &s, std::uint8_t *out) {
    std::size_t bytes = 0;
    while (s.ahead_count > 0) {
        std::int16_t line[2][max_ahead];
        for (int ch = 0; ch < s.channels; ++ch) {
            for (int k = 0; k < s.ahead_count; ++k) {
                line[ch][k] = s.ahead[ch][(s.ahead_first + k) % max_ahead];
            }
        }
        s.ahead_first = (s.ahead_first + 1) % max_ahead;
        --s.ahead_count;
        const std::int16_t *const x[2] = {line[0], line[1]};
        bytes += extend_span(s, x, 1, s.ahead_count, out + bytes);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Level 0: the greedy encoder, with the mono pending sample.

// The greedy encoder of a search's target: the standard calls for the
// standard rule, so that a program without a target links no other.
void encode_for(adpcm_decoder decoder, bool stereo, adpcm_state *state, std::uint8_t *out,
                const std::int16_t *pcm, std::size_t pcm_bytes) {
    if (decoder == ADPCM_DECODER_STANDARD) {
        (stereo ? adpcm_encode_stereo : adpcm_encode_mono)(state, out, pcm, pcm_bytes);
    } else {
        (stereo ? adpcm_encode_stereo_for : adpcm_encode_mono_for)(state, out, pcm, pcm_bytes,
                                                                   decoder);
    }
}

std::size_t encode_greedy(adpcm_search &s, std::uint8_t *out, const std::int16_t *pcm,
                          std::size_t count) {
    if (s.lanes != mono) {
        encode_for(s.decoder, s.lanes == stereo, &s.state, out, pcm, count * 4);
        return count;
    }
    std::size_t bytes = 0;
    if (s.has_pending && count > 0) {
        const std::int16_t pair[2] = {s.pending, pcm[0]};
        encode_for(s.decoder, false, &s.state, out, pair, 4);
        s.has_pending = false;
        ++bytes;
        ++pcm;
        --count;
    }
    encode_for(s.decoder, false, &s.state, out + bytes, pcm, count / 2 * 4);
    bytes += count / 2;
    if (count % 2 != 0) {
        s.pending = pcm[count - 1];
        s.has_pending = true;
    }
    return bytes;
}

}  // namespace

std::size_t memory_size(code_layout lanes, int level, bool every_index) {
    return memory_size_of_row(lanes, row_of(level), every_index);
}

std::size_t memory_size_of_row(code_layout lanes, const level_row &row, bool every_index) {
    if (row.width == 0) {
        return header_bytes;
    }
    return header_bytes +
           static_cast<std::size_t>(channels_of(lanes)) *
               (channel_bytes(row) + (every_index ? wide_bytes(row) : 0)) +
           scratch_bytes(row);
}

namespace {

// Makes s a search of its layout and level that has taken nothing yet,
// from state.
void reset(adpcm_search &s, const adpcm_state &state) {
    const level_row &row = search_row(s);
    s.state = state;
    s.stepped = 0;
    s.written = 0;
    s.has_pending = false;
    s.pending = 0;
    s.ahead_first = 0;
    s.ahead_count = 0;
    for (int ch = 0; ch < s.channels; ++ch) {
        const adpcm_channel &from = state.channels[s.lanes == stereo ? ch : 0];
        s.first_index[ch] = from.step_index;
        if (row.width != 0) {
            reset_channel(trellis_of(s, ch), from, row, s.every_index, s.decoder);
        }
    }
}

// The step index that the committed codes of channel ch start from: the
// start state's, or with every_index the one the chosen path took; -1
// until the first sample's code is committed.
int start_index(adpcm_search &s, int ch) {
    if (search_row(s).width == 0 || !s.every_index) {
        return s.first_index[ch];
    }
    const int id = trellis_of(s, ch).start_id;
    return id < 0 ? -1 : index_of(id);
}

}  // namespace

adpcm_search *start(void *memory, std::size_t memory_bytes, const adpcm_state *state,
                    code_layout lanes, int level, const adpcm_kernels::kernel_set &path,
                    bool every_index) {
    return start_with_row(memory, memory_bytes, state, lanes, row_of(level), path, every_index);
}

adpcm_search *start_with_row(void *memory, std::size_t memory_bytes, const adpcm_state *state,
                             code_layout lanes, const level_row &row,
                             const adpcm_kernels::kernel_set &path, bool every_index) {
    if (memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 64 != 0 ||
        memory_bytes < memory_size_of_row(lanes, row, every_index)) {
        return nullptr;
    }
    auto *s = new (memory) adpcm_search();
    s->span = row.pool != 0 ? *path.search->pooled_span
                            : span_of_width(*path.search->spans[row.survivors], row.width);
    s->lanes = lanes;
    s->row = &row;
    s->channel_bytes = static_cast<std::uint32_t>(row.width != 0 ? channel_bytes(row) : 0);
    s->channels = channels_of(lanes);
    s->every_index = every_index;
    s->kept_wide = every_index ? static_cast<std::uint32_t>(wide_rows_of(row)) : 0U;
    s->decoder = path.decoder;
    s->decode_codes = path.search->decode_codes;
    if (row.pool != 0) {
        new (scratch_of(*s)) pool_scratch();
    }
    for (int ch = 0; ch < s->channels && row.width != 0; ++ch) {
        make_trellis(*s, ch);
    }
    reset(*s, state != nullptr ? *state : adpcm_state{});
    return s;
}

std::size_t finish_into(adpcm_search *search, std::uint8_t *codes_out, adpcm_state *state_out,
                        int *start_indices) {
    if (search == nullptr) {
        return 0;
    }
    adpcm_search &s = *search;
    std::size_t bytes = 0;
    adpcm_state end = s.state;
    if (search_row(s).width != 0) {
        bytes = drain(s, codes_out);
        bytes += commit(s, s.stepped, codes_out + bytes);
        for (int ch = 0; ch < s.channels; ++ch) {
            adpcm_coder::store(end.channels[s.lanes == stereo ? ch : 0],
                               trellis_of(s, ch).committed);
        }
    }
    for (int ch = 0; ch < s.channels && start_indices != nullptr; ++ch) {
        start_indices[ch] = start_index(s, ch);
    }
    if (state_out != nullptr) {
        *state_out = end;
    }
    reset(s, end);  // and on from the end, as a search initialised with it
    return bytes;
}

}  // namespace adpcm_trellis

extern "C" {

size_t adpcm_search_size(int channels, int level) {
    if (channels != 1 && channels != 2) {
        return 0;
    }
    // With room to align the search inside memory of any alignment.
    return adpcm_trellis::memory_size(channels == 1 ? adpcm_trellis::mono : adpcm_trellis::stereo,
                                      level) +
           adpcm_trellis::alignment - 1;
}

}  // extern "C"

namespace {

adpcm_search *init_on(void *memory, size_t memory_bytes, const adpcm_state *state, int channels,
                      int level, const adpcm_kernels::kernel_set &path) {
    if ((channels != 1 && channels != 2) || memory == nullptr) {
        return nullptr;
    }
    const std::size_t skip = adpcm_trellis::to_alignment(memory);
    if (memory_bytes < skip) {
        return nullptr;
    }
    return adpcm_trellis::start(static_cast<unsigned char *>(memory) + skip, memory_bytes - skip,
                                state, channels == 1 ? adpcm_trellis::mono : adpcm_trellis::stereo,
                                level, path, false);
}

}  // namespace

extern "C" {

adpcm_search *adpcm_search_init(void *memory, size_t memory_bytes, const adpcm_state *state,
                                int channels, int level) {
    return init_on(memory, memory_bytes, state, channels, level, adpcm_kernels::active());
}

adpcm_search *adpcm_search_init_for(void *memory, size_t memory_bytes, const adpcm_state *state,
                                    int channels, int level, adpcm_decoder decoder) {
    if (!adpcm_trellis::is_target(decoder)) {
        return nullptr;
    }
    return init_on(memory, memory_bytes, state, channels, level,
                   adpcm_kernels::for_decoder(adpcm_kernels::active(), decoder));
}

size_t adpcm_search_encode(adpcm_search *search, uint8_t *codes_out, const int16_t *pcm_in,
                           size_t pcm_bytes) {
    if (search == nullptr) {
        return 0;
    }
    adpcm_search &s = *search;
    const std::size_t per = s.lanes == adpcm_trellis::mono ? 2 : 4;
    const std::size_t count = pcm_bytes / per;
    if (adpcm_trellis::search_row(s).width == 0) {
        return adpcm_trellis::encode_greedy(s, codes_out, pcm_in, count);
    }
    std::size_t bytes = 0;
    switch (s.lanes) {
        case adpcm_trellis::mono: {
            // Samples go into the trellis in pairs, the two of a byte; an odd
            // last one waits for the next call.
            std::size_t k = 0;
            if (s.has_pending && count > 0) {
                const std::int16_t pair[2] = {s.pending, pcm_in[0]};
                bytes += adpcm_trellis::take_frames(s, pair, 2, 1, codes_out + bytes);
                s.has_pending = false;
                k = 1;
            }
            const std::size_t pairs = (count - k) / 2 * 2;
            bytes += adpcm_trellis::take_frames(s, pcm_in + k, pairs, 1, codes_out + bytes);
            k += pairs;
            if (k < count) {
                s.pending = pcm_in[k];
                s.has_pending = true;
            }
            break;
        }
        case adpcm_trellis::stereo:
            bytes += adpcm_trellis::take_frames(s, pcm_in, count, 2, codes_out + bytes);
            break;
        case adpcm_trellis::stereo_left:
        case adpcm_trellis::stereo_right: {
            const std::size_t which = s.lanes == adpcm_trellis::stereo_right ? 1 : 0;
            bytes += adpcm_trellis::take_frames(s, pcm_in + which, count, 2, codes_out + bytes);
            break;
        }
    }
    return bytes;
}

size_t adpcm_search_finish(adpcm_search *search, uint8_t *codes_out, adpcm_state *state_out) {
    return adpcm_trellis::finish_into(search, codes_out, state_out, nullptr);
}

}  // extern "C"
