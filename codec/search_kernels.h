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

inline constexpr int max_level = 9;
// Survivors (the window's width in step indices) per level; level 0 is the
// greedy encoder. Past 8 survivors the gain on speech levels off; 89 keeps
// one for every step index.
inline constexpr std::array<int, max_level + 1> level_width = {0, 4, 6, 8, 10, 12, 16, 24, 40, 89};

struct search_kernel {
    const char *name;
    // Searches count samples, stride apart, with the given window width;
    // writes their codes to out as sink says.
    void (*encode_channel)(adpcm_channel *channel, std::uint8_t *out, sink where,
                           const std::int16_t *pcm, std::size_t stride, std::size_t count,
                           int width);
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
