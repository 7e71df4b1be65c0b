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

namespace adpcm_block {

namespace {

// The search codes in calls of at most this many samples (even), so that
// its packed codes fit a buffer on the stack.
constexpr std::size_t call_samples = 4096;

std::uint64_t squared(std::int32_t error) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(error) * error);
}

// The squared error of the greedy codes of samples[1..count-1] from
// (samples[0], index); the codes too, when codes is not null.
std::uint64_t greedy(const std::int16_t *samples, std::size_t count, int index,
                     std::uint8_t *codes) {
    adpcm_coder::row_channel c{samples[0], adpcm_tables::row_offset(index)};
    std::uint64_t error = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const unsigned code = adpcm_coder::encode_one(c, samples[i]);
        if (codes != nullptr) {
            codes[i - 1] = static_cast<std::uint8_t>(code);
        }
        error += squared(samples[i] - c.predictor);
    }
    return error;
}

// The squared error of codes (one per byte) decoded from (samples[0], index).
std::uint64_t decoded_error(const std::int16_t *samples, std::size_t count, int index,
                            const std::uint8_t *codes) {
    adpcm_coder::row_channel c{samples[0], adpcm_tables::row_offset(index)};
    std::uint64_t error = 0;
    for (std::size_t i = 1; i < count; ++i) {
        adpcm_coder::decode_one(c, codes[i - 1]);
        error += squared(samples[i] - c.predictor);
    }
    return error;
}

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
int search_every_index_in(unsigned char *memory, std::size_t bytes, const std::int16_t *samples,
                          std::size_t count, int level, std::uint8_t *codes) {
    adpcm_state state{};
    state.channels[0].predictor = samples[0];
    adpcm_search *search = adpcm_trellis::start(memory, bytes, &state, adpcm_trellis::mono, level,
                                                adpcm_kernels::active(), true);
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

int search_channel(const std::int16_t *samples, std::size_t count, int level, int level0_index,
                   std::uint8_t *codes, unsigned char *memory, std::size_t memory_bytes) {
    if (count < 2) {
        return level0_index;  // a header alone: no code to choose an index for
    }
    const int index = search_every_index_in(memory, memory_bytes, samples, count, level, codes);
    const std::uint64_t searched = decoded_error(samples, count, index, codes);
    // The greedy floor: level 0's own codes when they come out closer.
    if (greedy(samples, count, level0_index, nullptr) < searched) {
        greedy(samples, count, level0_index, codes);
        return level0_index;
    }
    return index;
}

}  // namespace adpcm_block
