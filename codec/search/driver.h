// The streaming search's driver as the library's other parts reach it:
// the one-shot calls (search/one_shot.cpp), the WAVE block search, and the
// tests that run the search on every path. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "kernels.h"
#include "search/levels.h"
#include "search/trellis.h"

namespace adpcm_trellis {

// Which channels of the input a search codes, and how it lays out their
// codes: a mono stream (two samples a byte), a stereo stream (a frame a
// byte), or one channel of a stereo stream searched alone (frames in; the
// left writes each byte's low nibble and clears the high one, the right
// then fills the high nibble of the bytes the left wrote).
enum code_layout : int { mono = 0, stereo = 1, stereo_left = 2, stereo_right = 3 };

// Bytes of memory a search of that layout and level needs, aligned to
// alignment bytes; with every_index (start below), a block's search, which
// may start wide (search/levels.h).
std::size_t memory_size(code_layout lanes, int level, bool every_index = false);
// As memory_size, for a level's row (search/levels.h) given instead.
std::size_t memory_size_of_row(code_layout lanes, const level_row &row, bool every_index = false);

// The search's memory is aligned to this many bytes; the public calls that
// take memory of any alignment skip to_alignment(memory) bytes first.
inline constexpr std::size_t alignment = 64;
inline std::size_t to_alignment(const void *memory) {
    const auto at = reinterpret_cast<std::uintptr_t>(memory);
    return static_cast<std::size_t>((alignment - at % alignment) % alignment);
}

// The most memory one channel's search needs at levels of up to two and
// up to four survivors per index (search/driver.cpp checks them): far less
// where the links are compact (search/trellis.h).
// The third holds a block's search of one channel at any level without a
// pool, whose wide start takes more where the links are compact; the
// fourth either search of one channel at a level with a pool, whose
// scratch and longer rows of links take more (room for level 9's row with
// a pool of 96).
inline constexpr std::size_t channel_memory_bounds[] = {
    std::size_t{compact_layout ? 12 : 64} * 1024, std::size_t{compact_layout ? 24 : 96} * 1024,
    std::size_t{compact_layout ? 27 : 96} * 1024, std::size_t{compact_layout ? 128 : 192} * 1024};

// Calls run(memory, bytes) with memory on the stack for one channel's
// search at level (with every_index, a block's): the least of the bounds
// above that holds it, in a frame of its own, so that the levels with
// fewer survivors need less stack.
#if defined(_MSC_VER) && !defined(__clang__)
#  define ADPCM_NOINLINE __declspec(noinline)
#else
#  define ADPCM_NOINLINE [[gnu::noinline]]
#endif
template <std::size_t bytes, class Run>
ADPCM_NOINLINE void run_in_stack_memory(Run &run) {
    alignas(64) unsigned char memory[bytes];
    run(memory, bytes);
}

template <class Run>
void with_channel_memory(int level, bool every_index, Run &&run) {
    const std::size_t needed = memory_size(mono, level, every_index);
    if (needed <= channel_memory_bounds[0]) {
        run_in_stack_memory<channel_memory_bounds[0]>(run);
    } else if (needed <= channel_memory_bounds[1]) {
        run_in_stack_memory<channel_memory_bounds[1]>(run);
    } else if (needed <= channel_memory_bounds[2]) {
        run_in_stack_memory<channel_memory_bounds[2]>(run);
    } else {
        run_in_stack_memory<channel_memory_bounds[3]>(run);
    }
}

// As adpcm_search_init, on a given path's search kernels. The left and right
// layouts start from state->channels[0]. With every_index, each channel
// starts with a survivor at every step index 0..88, all at that channel's
// predictor (its step index is not used): the search then chooses the
// start index too (finish_into below). NULL when memory is too small or
// not aligned to 64 bytes.
adpcm_search *start(void *memory, std::size_t memory_bytes, const adpcm_state *state,
                    code_layout lanes, int level, const adpcm_kernels::kernel_set &path,
                    bool every_index);

// As start, with a level's row given instead of the level: a row that no
// level has (the tests run the pool's rows this way before a level keeps
// one). The row must be one that valid_levels would take above level 0.
adpcm_search *start_with_row(void *memory, std::size_t memory_bytes, const adpcm_state *state,
                             code_layout lanes, const level_row &row,
                             const adpcm_kernels::kernel_set &path, bool every_index);

// Whether a decoder value is a target, which every search call takes at
// every level (level 0 of the target of both families is the standard
// encoder); a search refuses any other value.
inline bool is_target(adpcm_decoder decoder) {
    switch (decoder) {
        case ADPCM_DECODER_STANDARD:
        case ADPCM_DECODER_PRODUCT:
        case ADPCM_DECODER_BOTH:
            return true;
    }
    return false;
}

// adpcm_search_finish that also reports, for every channel, the step
// index its codes start from (the start state's, or with every_index the
// one the chosen path took), before the search starts over.
std::size_t finish_into(adpcm_search *search, std::uint8_t *codes_out, adpcm_state *state_out,
                        int *start_indices);

}  // namespace adpcm_trellis
