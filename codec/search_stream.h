// The streaming search's driver as the library's other parts reach it:
// the one-shot calls (search_oneshot.cpp), the WAVE block search, and the
// tests that run the search on every path. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "kernels.h"

namespace adpcm_trellis {

// Which channels of the input a search codes, and how it lays out their
// codes: a mono stream (two samples a byte), a stereo stream (a frame a
// byte), or one channel of a stereo stream searched alone (frames in; the
// left writes each byte's low nibble and clears the high one, the right
// then fills the high nibble of the bytes the left wrote).
enum layout : int { mono = 0, stereo = 1, stereo_left = 2, stereo_right = 3 };

// Bytes of memory a search of that layout and level needs, and the most
// that one channel's search needs at any level (search.cpp checks it).
std::size_t memory_size(layout lanes, int level);
inline constexpr std::size_t one_channel_memory_bound = std::size_t{208} * 1024;

// As adpcm_search_init, on a given path's search steps. The left and right
// layouts start from state->channels[0]. With every_index, each channel
// starts with a survivor at every step index 0..88, all at that channel's
// predictor (its step index is not used): the search then chooses the
// start index too (start_index below). NULL when memory is too small or
// not aligned to 64 bytes.
adpcm_search *start(void *memory, std::size_t memory_bytes, const adpcm_state *state, layout lanes,
                    int level, const adpcm_kernels::kernel_set &path, bool every_index);

// The step index that the committed codes of channel ch start from: the
// start state's, or with every_index the one the chosen path took; -1
// until the first sample's code is committed. adpcm_search_finish commits
// everything (and then starts over), so ask before it when every sample
// must be seen: finish_into below does both.
int start_index(const adpcm_search *search, int ch);

// adpcm_search_finish that also reports, for every channel, the start
// index its codes took (start_index), before the search starts over.
std::size_t finish_into(adpcm_search *search, std::uint8_t *codes_out, adpcm_state *state_out,
                        int *start_indices);

}  // namespace adpcm_trellis
