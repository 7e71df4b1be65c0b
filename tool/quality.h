// What a round trip cost: the samples the encode pass encoded against the
// codec's reconstruction of them, which is what the decode pass writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adpcm.h"

// A sum of squares that cannot overflow: two 64-bit words, exact for any
// input a run can read.
struct wide_sum {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

struct quality_sums {
    std::uint64_t samples = 0;
    wide_sum signal;     // the sum of x * x over the input samples x
    wide_sum noise;      // the sum of (x - y) * (x - y), y the reconstruction
    int peak_error = 0;  // the largest |x - y|
    // A decoder over the codes as they are written. Like the decode pass's
    // it starts at zero and is never reset, so that a second "data" chunk is
    // reconstructed from where the first left the stream, as the output
    // holds it.
    adpcm_state decoder{};
    // The family whose rule decodes the codes: the standard (sum) rule's
    // decoders, or the product rule's.
    adpcm_decoder family = ADPCM_DECODER_STANDARD;
};

// What --report measures: the same codes through each decoder family.
struct family_sums {
    quality_sums standard;
    quality_sums product = of_family(ADPCM_DECODER_PRODUCT);

    static quality_sums of_family(adpcm_decoder family) {
        quality_sums sums;
        sums.family = family;
        return sums;
    }
};

// Adds the samples pcm that were encoded into code_bytes bytes of codes
// (2 * code_bytes samples, host order).
void add_encoded(quality_sums &sums, const std::int16_t *pcm, const std::uint8_t *codes,
                 std::size_t code_bytes);

// Adds the samples to both families' sums.
void add_encoded(family_sums &sums, const std::int16_t *pcm, const std::uint8_t *codes,
                 std::size_t code_bytes);

// Adds count samples pcm (host order, any channels interleaved) against
// decoded, what the output holds for them.
void add_decoded(quality_sums &sums, const std::int16_t *pcm, const std::int16_t *decoded,
                 std::size_t count);

// 10 log10(signal / noise): +infinity when there is no error (silence
// included), -infinity for errors on a silent input.
double snr_db(const quality_sums &sums);
