// The search encoder of one CPU-specific path, and the choice among the
// paths, which follows the block operations' (kernels.h). Internal to the
// library; the tests and benchmarks use it to run every path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "adpcm.h"

namespace adpcm_search_kernels {

// Where one channel's codes go: mono packs two consecutive samples per
// byte; a stereo channel owns one nibble of each byte (the left one is
// written first and sets the byte, the right one adds its nibble).
enum sink : int { mono = 0, left = 1, right = 2 };

inline constexpr int max_level = ADPCM_SEARCH_MAX_LEVEL;
// The window's width in step indices per level, and the survivors kept per
// index; level 0 is the greedy encoder. With one survivor per index the
// gain on speech levels off past 16 indices; a second survivor per index
// gains more than any width does.
inline constexpr std::array<int, max_level + 1> level_width = {0, 4, 6, 8, 10, 12, 16, 10, 12, 14};
// Survivors per step index in the window: 1, or 2 (the best two whose
// predictors differ).
inline constexpr std::array<int, max_level + 1> level_slots = {0, 1, 1, 1, 1, 1, 1, 2, 2, 2};

struct search_kernel {
    const char *name;
    // Searches count samples, stride apart, at a level from 1 to
    // max_level; writes their codes to out as sink says.
    void (*encode_channel)(adpcm_channel *channel, std::uint8_t *out, sink where,
                           const std::int16_t *pcm, std::size_t stride, std::size_t count,
                           int level);
};

extern const search_kernel portable;
#if defined(ADPCM_HAVE_AVX2)
extern const search_kernel avx2;
#endif

// Every path this CPU runs, the portable one first; ends with nullptr.
const search_kernel *const *available();

// The path of the block operations' choice (so forcing those to the
// portable path forces this one too).
const search_kernel &active();

}  // namespace adpcm_search_kernels
