// The report's sums on their own: the corners the command cannot reach
// with the standard encoder (errors on silence), and that the sums and the
// shadow decoder do not depend on how the stream is cut into calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "quality.h"
#include "reference_codec.h"
#include "signals.h"

namespace {

TEST(QualitySums, Silence) {
    const std::vector<std::int16_t> silence(8, 0);
    const std::vector<std::uint8_t> quiet_codes(4, 0x00);
    const std::vector<std::uint8_t> loud_codes(4, 0x77);

    quality_sums exact;
    add_encoded(exact, silence.data(), quiet_codes.data(), quiet_codes.size());
    EXPECT_EQ(exact.samples, 8U);
    EXPECT_EQ(exact.peak_error, 0);
    EXPECT_EQ(snr_db(exact), INFINITY) << "no error is infinitely good, silence included";

    quality_sums noisy;
    add_encoded(noisy, silence.data(), loud_codes.data(), loud_codes.size());
    EXPECT_GT(noisy.peak_error, 0);
    EXPECT_EQ(snr_db(noisy), -INFINITY) << "errors on silence";
}

// One decoder for the whole stream, never reset, in slices of any length:
// the same sums as the reference's decoding of the whole stream at once.
TEST(QualitySums, CallsChainLikeOneStream) {
    const std::vector<std::int16_t> x = signals::speech_like(40000, 9);
    std::vector<std::uint8_t> codes(x.size() / 2);
    adpcm_state encoder{};
    reference::encode_mono(&encoder, codes.data(), x.data(), x.size() * 2);
    std::vector<std::int16_t> y(x.size());
    adpcm_state decoder{};
    reference::decode_mono(&decoder, y.data(), codes.data(), codes.size());
    std::uint64_t signal = 0;
    std::uint64_t noise = 0;
    int peak = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t e = x[i] - y[i];
        signal += static_cast<std::uint64_t>(std::int64_t{x[i]} * x[i]);
        noise += static_cast<std::uint64_t>(e * e);
        peak = std::max(peak, static_cast<int>(std::abs(e)));
    }

    quality_sums sums;
    std::size_t at = 0;
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4095}, std::size_t{9000}, std::size_t{3}}) {
        add_encoded(sums, x.data() + 2 * at, codes.data() + at, bytes);
        at += bytes;
    }
    add_encoded(sums, x.data() + 2 * at, codes.data() + at, codes.size() - at);
    EXPECT_EQ(sums.samples, x.size());
    EXPECT_EQ(sums.signal.low, signal);
    EXPECT_EQ(sums.signal.high, 0U);
    EXPECT_EQ(sums.noise.low, noise);
    EXPECT_EQ(sums.peak_error, peak);
    EXPECT_DOUBLE_EQ(snr_db(sums),
                     10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise)));
    EXPECT_EQ(sums.decoder.channels[0].predictor, decoder.channels[0].predictor);
    EXPECT_EQ(sums.decoder.channels[0].step_index, decoder.channels[0].step_index);
}

// Sums past 64 bits (some 17 G samples of loud input) carry into the high
// word and still count in the ratio.
TEST(QualitySums, SumsCarryPast64Bits) {
    const std::vector<std::int16_t> loud(8, -32768);
    const std::vector<std::uint8_t> codes(4, 0x00);
    quality_sums sums;
    sums.signal.low = UINT64_MAX - 5;
    sums.noise.low = UINT64_MAX - 5;
    add_encoded(sums, loud.data(), codes.data(), codes.size());
    EXPECT_EQ(sums.signal.high, 1U);
    EXPECT_EQ(sums.signal.low, 8 * (std::uint64_t{1} << 30U) - 6);
    EXPECT_EQ(sums.noise.high, 1U);
    sums.noise = {};
    sums.noise.low = UINT64_MAX / 10;
    EXPECT_NEAR(snr_db(sums), 10.0, 1e-6);
}

}  // namespace
