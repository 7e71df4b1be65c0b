// The block search: picks a start step index from what the block's first
// samples cost when coded greedily from each index, searches the block from
// there with the stream search, and keeps whichever of that and the greedy
// codes from level 0's index comes closer.
#include "block_search.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "coder.h"
#include "tables.h"

namespace adpcm_block {

namespace {

// Samples after the header that rank the start indices: the index matters
// most at the start, before the coder's own adaptation takes over.
constexpr std::size_t ranking_samples = 32;

// The stream search codes in calls of at most this many samples (even), so
// that its packed codes fit a buffer on the stack.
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

// The start index whose greedy coding of the first samples costs least;
// ties go to the lower index.
int ranked_index(const std::int16_t *samples, std::size_t count) {
    const std::size_t prefix = count - 1 < ranking_samples ? count : ranking_samples + 1;
    int best = 0;
    std::uint64_t best_error = ~std::uint64_t{0};
    for (int index = 0; index <= adpcm_tables::max_step_index; ++index) {
        const std::uint64_t error = greedy(samples, prefix, index, nullptr);
        if (error < best_error) {
            best_error = error;
            best = index;
        }
    }
    return best;
}

// The stream search over samples[1..count-1] from (samples[0], index), its
// codes unpacked one per byte.
void search_from(const std::int16_t *samples, std::size_t count, int index, int level,
                 std::uint8_t *codes) {
    adpcm_state state{};
    state.channels[0] = {samples[0], index};
    std::array<std::uint8_t, call_samples / 2> packed{};
    for (std::size_t at = 1; at < count; at += call_samples) {
        const std::size_t n = count - at < call_samples ? count - at : call_samples;
        adpcm_encode_mono_search(&state, packed.data(), samples + at, n * 2, level);
        for (std::size_t k = 0; k < n / 2; ++k) {
            codes[at - 1 + 2 * k] = static_cast<std::uint8_t>(packed[k] & 15U);
            codes[at + 2 * k] = static_cast<std::uint8_t>(packed[k] >> 4U);
        }
    }
}

}  // namespace

int search_channel(const std::int16_t *samples, std::size_t count, int level, int level0_index,
                   std::uint8_t *codes) {
    const int index = ranked_index(samples, count);
    search_from(samples, count, index, level, codes);
    const std::uint64_t searched = decoded_error(samples, count, index, codes);
    // The greedy floor: level 0's own codes when they come out closer.
    if (greedy(samples, count, level0_index, nullptr) < searched) {
        greedy(samples, count, level0_index, codes);
        return level0_index;
    }
    return index;
}

}  // namespace adpcm_block
