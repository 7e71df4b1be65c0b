// The search's trellis layout: the survivors of one sample, the links the
// traceback follows, the window one stage reads, and the shapes of a
// path's kernels. A stage extends the survivors of one sample by the next (an
// extend_fn), where a step is the quantiser's step size (common/tables.h).
// Shared by every path's kernels and the driver.
//
// Survivors are keyed by step index: for each index in the window, the
// path (or, with several per index, the best few whose predictors differ)
// of least squared error that ends there. The layout is slot-major: slot s of index i sits at
// [s][i], so a vector holds one slot of consecutive indices. A survivor's number (its id) is s *
// padded_count + i, which fits a link's low code_shift bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "adpcm.h"
#include "search/levels.h"

namespace adpcm_trellis {

// Room for a window's targets: up to the largest climb (8) beyond the last
// index, and a whole vector past that for the vector paths.
inline constexpr int padded_count = 112;
inline constexpr int group_count = 5;
inline constexpr std::uint32_t dead = 0xFFFFFFFFU;
// A link holds its survivor's parent id in the low code_shift bits and its
// code (4 bits) above them.
inline constexpr int code_shift = 10;
inline constexpr unsigned id_mask = (1U << code_shift) - 1U;
static_assert(max_slots * padded_count <= (1 << code_shift), "survivor ids fit a link");
// A pool entry's id: pool_first_id plus its place in the pool, after every
// per-index id.
inline constexpr int pool_first_id = max_slots * padded_count;
static_assert(pool_first_id + max_pool <= (1 << code_shift), "pool ids fit a link");
static_assert(code_shift + 4 <= 16, "a link fits 16 bits");

// What one sample's stage leaves for the traceback: for each survivor its
// parent's id and, above it (code_shift), its code, at links[slot * padded_count +
// index]; a policy with one slot has one row.
using link = std::uint16_t;

// The search's layout. Where the AVX2 path is built, the one its kernels
// run fastest on: each channel's layers in its record, with room for every
// policy's slots, and each sample's links as the stages write them, a row of
// slots * padded_count. Elsewhere compact, for a small RAM: the layers are
// views of memory that holds the level's slots alone, and the search keeps
// only the links of the survivors of each stage's next window (the only
// ones a later stage extends or the traceback reaches: every path that goes
// on passes through the window), in a row of 1 + slots * width: the
// window's low index, then each slot's width links (kept_at). The stages
// write their links into a row of full width first
// (trellis_state::stage_links), which the span copies from, so that no
// stage changes.
#if defined(ADPCM_HAVE_AVX2)
inline constexpr bool compact_layout = false;

// The survivors after one sample.
struct layer {
    alignas(32) std::array<std::array<std::int32_t, padded_count>, max_slots> predictor;
    alignas(32) std::array<std::array<std::uint32_t, padded_count>, max_slots> cost;
};

// Memory a channel's layer takes beyond its record: none.
inline constexpr std::size_t layer_bytes(int /*slots*/) { return 0; }
#else
inline constexpr bool compact_layout = true;

// One value per survivor of a layer, in the search's memory: slot s's row
// of padded_count indices at first[s].
template <class T>
struct slot_rows {
    using row = std::array<T, padded_count>;
    row *first;
    row &operator[](std::size_t slot) const { return first[slot]; }
};

// The survivors after one sample: a view of memory that holds the level's
// slots (slots_of), no more, so that a level of one survivor per index
// keeps one row of each.
struct layer {
    slot_rows<std::int32_t> predictor;
    slot_rows<std::uint32_t> cost;
};

// Memory a layer of `slots` slots takes: its predictors' rows, then its
// costs'.
inline constexpr std::size_t layer_bytes(int slots) {
    return static_cast<std::size_t>(slots) *
           (sizeof(slot_rows<std::int32_t>::row) + sizeof(slot_rows<std::uint32_t>::row));
}
#endif

// Internal linkage, as in common/coder.h: the AVX2 unit's copies (out of line at
// -O0) must not stand in for the portable units'.
namespace {  // NOLINT(cert-dcl59-cpp)
constexpr int survivor_id(int slot, int index) { return slot * padded_count + index; }
constexpr int slot_of(int id) { return id / padded_count; }
constexpr int index_of(int id) { return id % padded_count; }
constexpr bool is_pool_id(int id) { return id >= pool_first_id; }
}  // namespace

// The window of survivors that one stage reads, [low, low + width), the
// range of targets it writes, [target_low, target_high), and the best
// survivor of the layer it reads.
struct window {
    int low;
    int width;
    int target_low;
    int target_high;
    int best;
};

// A stage: extends the survivors of `from` in the window by sample
// x into `to`, leaves the links, makes the new costs relative to the least
// and returns the id of that survivor (the lowest slot, then the lowest
// index, on a tie). Every path's stages of one policy give the same result.
using extend_fn = int (*)(const layer &from, layer &to, link *links, const window &w,
                          std::int32_t x);

// A stage of the four-per-index policy with a shared pool beside it
// (search/pool.h, search/pool_extend.h): as an extend_fn, the pool of
// `from_pool` extended too and a pool of up to `pool` entries chosen into
// `to_pool`, whose links sit at pool_first_id and on in links; it returns
// the id of the least survivor, a pool entry's (pool_first_id + its place)
// when one of those is cheapest.
struct pool_layer;
struct pool_scratch;
struct pool_room;
using pool_extend_fn = int (*)(const layer &from, const pool_layer &from_pool, layer &to,
                               pool_layer &to_pool, link *links, pool_scratch &s, const window &w,
                               int pool, std::int32_t x);

// A survivor's predictor as the attack test reads it, from the word the
// layer holds (search/span.h, search/both_pair.h).
using predictor_fn = std::int32_t (*)(std::int32_t word);

// The samples after the one just stepped, which the look-ahead key reads:
// count of them in a ring of max_ahead, the first at first.
struct ahead_samples {
    const std::int16_t *ring;
    int first;
    int count;
};

// The look-ahead key's choice: among the live survivors of the first
// `slots` slots at indices [low, high), the one whose cost plus half the
// squared error of a greedy continuation over the samples ahead is least
// (the lowest slot, then the lowest index, on a tie); its id, or fallback
// when none is live. Every path gives the same id.
using centre_fn = int (*)(const layer &l, int slots, int low, int high, int fallback,
                          const ahead_samples &ahead);

// What a channel's trellis carries from one sample to the next: its
// newest survivors (in layers[newest]; the other layer is the next stage's
// to fill), the id of the best of them and the next stage's window.
struct trellis_state {
    layer layers[2];
    int newest;
    int best;
    int low;
    int width;
    // With compact_layout, the row of full width the stages write their links
    // into; the span keeps the window's part of it (keep_window).
    link *stage_links;
    // A level with a pool: its layers and the scratch its stage chooses in
    // (search/pool.h); nullptr without one.
    pool_room *pool;
};

namespace {  // NOLINT(cert-dcl59-cpp)

// Where survivor id's entry is in a row of one entry per survivor as the
// search keeps them (compact_layout: the window's alone, after its low
// index), for a level's row of that width.
// A pool entry's (only the four-per-index policy has a pool) follows every
// slot's window.
inline std::size_t kept_at(const std::uint16_t *row, int id, int width) {
    if constexpr (compact_layout) {
        if (is_pool_id(id)) {
            return static_cast<std::size_t>(1 + max_slots * width + id - pool_first_id);
        }
        // id - slot * padded_count + slot * width, the slot's division
        // skipped for slot 0 (every id at one survivor per index).
        const int slot = id < padded_count ? 0 : slot_of(id);
        return static_cast<std::size_t>(1 + id - slot * (padded_count - width) - row[0]);
    } else {
        static_cast<void>(row);
        static_cast<void>(width);
        return static_cast<std::size_t>(id);
    }
}

// The link of survivor id in a sample's row of links.
inline link link_in(const link *row, int id, int width) { return row[kept_at(row, id, width)]; }

// The links the search keeps of one sample (compact_layout): the window
// [c.low, c.low + c.width) of each of the first `slots` rows of the
// stage's links, after the window's low index, then the `pool` links of
// the pool's entries.
inline void keep_window(const trellis_state &c, link *row, int slots, int pool) {
    row[0] = static_cast<link>(c.low);
    const auto width = static_cast<std::size_t>(c.width);
    const link *from = c.stage_links + c.low;
    link *to = row + 1;
    for (int s = 0; s < slots; ++s, from += padded_count, to += width) {
        std::memcpy(to, from, width * sizeof(link));
    }
    if (pool != 0) {
        std::memcpy(to, c.stage_links + pool_first_id,
                    static_cast<std::size_t>(pool) * sizeof(link));
    }
}

// Makes the layers of `slots` slots in the memory at `at` (layer_bytes
// each, aligned to 32 bytes), zeroed, and points c's layers at them; with
// the layers in the record, nothing.
// NOLINTNEXTLINE(readability-non-const-parameter): the compact layout writes the layers there
inline void make_layers_at(trellis_state &c, unsigned char *at, int slots) {
#if defined(ADPCM_HAVE_AVX2)
    static_cast<void>(c);
    static_cast<void>(at);
    static_cast<void>(slots);
#else
    using predictors = slot_rows<std::int32_t>::row;
    using costs = slot_rows<std::uint32_t>::row;
    const auto n = static_cast<std::size_t>(slots);
    for (layer &l : c.layers) {
        l.predictor.first = reinterpret_cast<predictors *>(at);
        std::uninitialized_value_construct_n(l.predictor.first, n);
        l.cost.first = reinterpret_cast<costs *>(at + n * sizeof(predictors));
        std::uninitialized_value_construct_n(l.cost.first, n);
        at += layer_bytes(slots);
    }
#endif
}

}  // namespace

// A span kernel: one channel's samples x[0..count), each with the `ahead`
// samples after it in x as its look-ahead, sample k's links at links + k *
// link_stride. For each sample the policy's stage, then, before an attack,
// the look-ahead key, and the window's move (search/span.h); the driver
// calls one a span.
using span_fn = void (*)(trellis_state &c, link *links, std::size_t link_stride,
                         const std::int16_t *x, int count, int ahead, const level_row &row);

// A run: as a span kernel, but it stops before a sample whose window it
// does not take, and returns how many samples it took (the AVX2
// one-per-index span's narrow windows in registers).
using run_fn = int (*)(trellis_state &c, link *links, std::size_t link_stride,
                       const std::int16_t *x, int count, int ahead, const level_row &row);

// A survivor policy's span kernels on one path: the kernel of each row
// width from 1 to `widths` at [width - 1], and at [widths] the one for
// every other width (where a path has none by width, widths is 0). The
// driver picks one when a search starts, so a span costs one indirect call.
struct span_table {
    const span_fn *by_width;
    int widths;
};

inline span_fn span_of_width(const span_table &t, int width) {
    const bool own = width >= 1 && width <= t.widths;
    return t.by_width[static_cast<std::size_t>(own ? width - 1 : t.widths)];
}

// A path's search: each survivor policy's (search/levels.h) span kernels
// and stage, the look-ahead key, which every policy shares, and the run the
// one-per-index span starts with (nullptr where the path has none; the
// spans are what the search calls, the rest the tests check them by). Each
// is held by the address of a constant that holds its own, so that a path's
// files need lend each other no function; a search reads them once, when
// it starts.
// decode_codes decodes count codes, one a byte, by the path's rule: the
// search follows its committed codes with it, so that a search links the
// table of its own rule alone.
using decode_codes_fn = void (*)(adpcm_channel &c, const std::uint8_t *codes, std::size_t count);

struct search_kernels {
    const span_table *spans[policy_count];
    const extend_fn *extends[policy_count];
    // The four-per-index policy with a shared pool (level_row::pool): its
    // span kernel and its stage.
    const span_fn *pooled_span;
    const pool_extend_fn *pooled_extend;
    centre_fn centre;
    const run_fn *one_per_index_run;
    decode_codes_fn decode_codes;
};

}  // namespace adpcm_trellis
