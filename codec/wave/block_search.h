// The search of one channel of an IMA ADPCM WAVE block: the one place that
// decides a block's header index and codes at levels 1 and up. Internal to
// the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rule.h"

namespace adpcm_block {

// Searches one channel of a block.
// - samples: the channel's count samples of the block (padded already);
//   samples[0] is the header's sample and the decoder's first predictor,
//   and count - 1, the samples coded, is even. count is at most
//   ADPCM_BLOCK_MAX_ENCODE_BYTES * 2 + 1.
// - level: 1 to ADPCM_SEARCH_MAX_LEVEL.
// - rule: the decoder target the codes are searched for (a rule, or
//   adpcm_rule::both, whose codes decode by the standard rule).
// - level0_index: the header index that level 0 would write (0..88); the
//   result is never worse than the greedy codes from it.
// - codes: count - 1 bytes, one code (0..15) per byte; codes[i] is the code
//   of samples[i + 1].
// - memory: memory_bytes bytes for the search, aligned to 64 bytes and at
//   least adpcm_trellis::memory_size(mono, level, true).
// Returns the header's step index, 0..88. The codes' decoding from
// (samples[0], that index) has the least squared error found (for both, the
// least sum of the two rules' squared errors). The result
// depends only on the arguments: the same on every path and machine.
// For the standard and the product rule and both (common/rule.h).
template <class rule>
int search_channel(const std::int16_t *samples, std::size_t count, int level, int level0_index,
                   std::uint8_t *codes, unsigned char *memory, std::size_t memory_bytes);

}  // namespace adpcm_block
