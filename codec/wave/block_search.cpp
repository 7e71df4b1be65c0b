// The block search: the streaming search over the block's samples after
// its header, started with a survivor at every step index at the header's
// sample, so that it chooses the header's index with the codes; then the
// closer of that and the greedy codes from level 0's index.
#include "wave/block_search.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "common/coder.h"
#include "common/tables.h"
#include "kernels.h"
#include "search/driver.h"
#include "search/greedy_floor.h"

namespace adpcm_block {

namespace {

// The search codes in calls of at most this many samples (even), so that
// its packed codes fit a buffer on the stack.
constexpr std::size_t call_samples = 4096;

// Packed mono codes, two a byte, into one code a byte.
std::uint8_t *unpack(const std::uint8_t *packed, std::size_t bytes, std::uint8_t *codes) {
    for (std::size_t k = 0; k < bytes; ++k) {
        *codes++ = static_cast<std::uint8_t>(packed[k] & 15U);
        *codes++ = static_cast<std::uint8_t>(packed[k] >> 4U);
    }
    return codes;
}

// The search over samples[1..count-1] from samples[0] at every step index;
// writes its codes one per byte and returns the index they start from.
template <class rule>
int search_every_index_in(unsigned char *memory, std::size_t bytes, const std::int16_t *samples,
                          std::size_t count, int level, std::uint8_t *codes) {
    adpcm_state state{};
    state.channels[0].predictor = samples[0];
    adpcm_search *search = adpcm_trellis::start(memory, bytes, &state, adpcm_trellis::mono, level,
                                                adpcm_kernels::active_of_rule<rule>(), true);
    std::array<std::uint8_t, call_samples / 2 + ADPCM_SEARCH_LAG_BYTES> packed;
    std::uint8_t *next = codes;
    for (std::size_t at = 1; at < count; at += call_samples) {
        const std::size_t n = count - at < call_samples ? count - at : call_samples;
        next = unpack(packed.data(),
                      adpcm_search_encode(search, packed.data(), samples + at, n * 2), next);
    }
    int index = 0;
    unpack(packed.data(), adpcm_trellis::finish_into(search, packed.data(), &state, &index), next);
    return index;
}

}  // namespace

namespace {

// The greedy floor: level 0's own codes when they come out closer. The
// codes are of samples[1..count-1], from the header's sample.
template <class rule>
int greedy_floor(const std::int16_t *samples, std::size_t count, int index, int level0_index,
                 std::uint8_t *codes) {
    const auto sample = [&](std::size_t t) { return std::int32_t{samples[t + 1]}; };
    const adpcm_coder::row_channel greedy_start{samples[0], adpcm_tables::row_offset(level0_index)};
    if (adpcm_floor::greedy_is_closer<rule>(
            greedy_start, {samples[0], adpcm_tables::row_offset(index)}, count - 1, sample,
            [&](std::size_t t) { return unsigned{codes[t]}; })) {
        adpcm_coder::row_channel c = greedy_start;
        adpcm_floor::greedy_error<rule>(c, count - 1, sample, [&](std::size_t t, unsigned code) {
            codes[t] = static_cast<std::uint8_t>(code);
        });
        return level0_index;
    }
    return index;
}

}  // namespace

template <class rule>
int search_channel(const std::int16_t *samples, std::size_t count, int level, int level0_index,
                   std::uint8_t *codes, unsigned char *memory, std::size_t memory_bytes) {
    if (count < 2) {
        return level0_index;  // a header alone: no code to choose an index for
    }
    const int index =
        search_every_index_in<rule>(memory, memory_bytes, samples, count, level, codes);
    return greedy_floor<rule>(samples, count, index, level0_index, codes);
}

template int search_channel<adpcm_rule::standard>(const std::int16_t *, std::size_t, int, int,
                                                  std::uint8_t *, unsigned char *, std::size_t);
template int search_channel<adpcm_rule::product>(const std::int16_t *, std::size_t, int, int,
                                                 std::uint8_t *, unsigned char *, std::size_t);
template int search_channel<adpcm_rule::both>(const std::int16_t *, std::size_t, int, int,
                                              std::uint8_t *, unsigned char *, std::size_t);

}  // namespace adpcm_block
