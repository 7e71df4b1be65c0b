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
static_assert(code_shift + 4 <= 16, "a link fits 16 bits");

// The survivors after one sample.
struct layer {
    alignas(32) std::array<std::array<std::int32_t, padded_count>, max_slots> predictor;
    alignas(32) std::array<std::array<std::uint32_t, padded_count>, max_slots> cost;
};

// What one sample's stage leaves for the traceback: for each survivor its
// parent's id and, above it (code_shift), its code, at links[slot * padded_count +
// index]; a policy with one slot has one row.
using link = std::uint16_t;

// Internal linkage, as in common/coder.h: the AVX2 unit's copies (out of line at
// -O0) must not stand in for the portable units'.
namespace {  // NOLINT(cert-dcl59-cpp)
constexpr int survivor_id(int slot, int index) { return slot * padded_count + index; }
constexpr int slot_of(int id) { return id / padded_count; }
constexpr int index_of(int id) { return id % padded_count; }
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
};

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
    centre_fn centre;
    const run_fn *one_per_index_run;
    decode_codes_fn decode_codes;
};

}  // namespace adpcm_trellis
