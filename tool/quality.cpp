/*
 * Measures how far decoded samples stray from the input, gathering squared signal, squared error
 * and the peak error, then turns the totals into decibels. Codes are decoded in slices through the
 * decoder state kept in the sums, so calls must follow stream order. Each slice's 64-bit subtotals
 * are folded into the two-word totals.
 */
#include "quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Code bytes decoded at a time: a small buffer on the stack whose sums fit
// one 64-bit word (2 * 4096 samples, each square below 2^32).
constexpr std::size_t slice_code_bytes = 4096;

void add(wide_sum &sum, std::uint64_t value) {
    sum.low += value;
    // Unsigned addition wraps, so a result below the value just added means a carry: 2^64 - 1 plus
    // 3 leaves 2, and 2 < 3.
    if (sum.low < value) {
        ++sum.high;
    }
}

double value_of(const wide_sum &sum) {
    return static_cast<double>(sum.high) * 18446744073709551616.0 + static_cast<double>(sum.low);
}

}  // namespace

void add_decoded(quality_sums &sums, const std::int16_t *pcm, const std::int16_t *decoded,
                 std::size_t count) {
    // In slices whose sums fit one 64-bit word, each square below 2^32.
    while (count != 0) {
        const std::size_t n = std::min(count, slice_code_bytes * 2);
        std::uint64_t signal = 0;
        std::uint64_t noise = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t x = pcm[i];
            // The widest error is 32767 - -32768 = 65535, whose square, 4294836225, would overflow
            // a 32-bit int.
            const std::int64_t error = x - decoded[i];
            signal += static_cast<std::uint64_t>(x * x);
            noise += static_cast<std::uint64_t>(error * error);
            sums.peak_error = std::max(sums.peak_error, static_cast<int>(std::llabs(error)));
        }
        add(sums.signal, signal);
        add(sums.noise, noise);
        sums.samples += n;
        pcm += n;
        decoded += n;
        count -= n;
    }
}

void add_encoded(quality_sums &sums, const std::int16_t *pcm, const std::uint8_t *codes,
                 std::size_t code_bytes) {
    std::array<std::int16_t, slice_code_bytes * 2> decoded{};
    while (code_bytes != 0) {
        const std::size_t bytes = std::min(code_bytes, slice_code_bytes);
        adpcm_decode_mono_for(&sums.decoder, decoded.data(), codes, bytes, sums.family);
        add_decoded(sums, pcm, decoded.data(), bytes * 2);
        pcm += bytes * 2;
        codes += bytes;
        code_bytes -= bytes;
    }
}

void add_encoded(family_sums &sums, const std::int16_t *pcm, const std::uint8_t *codes,
                 std::size_t code_bytes) {
    // Each family keeps its own decoder state, so both can decode the same codes.
    add_encoded(sums.standard, pcm, codes, code_bytes);
    add_encoded(sums.product, pcm, codes, code_bytes);
}

double snr_db(const quality_sums &sums) {
    const double noise = value_of(sums.noise);
    // Tested before the signal, so that silence reproduced exactly gives +infinity, not the NaN of
    // 0 / 0.
    if (noise == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double signal = value_of(sums.signal);
    if (signal == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(signal / noise);
}
