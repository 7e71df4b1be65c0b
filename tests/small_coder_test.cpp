// The small builds' coder (common/small_coder.h) against the table coder
// that every other build runs: the same code, sample and state for every
// step index, every code and every sample, from predictors at and near the
// rails and between. (A small build's public operations run the whole
// suite in CI's "small" target, and the known answers on Cortex-M.)
#include <gtest/gtest.h>

#include <cstdint>

#include "adpcm.h"
#include "common/coder.h"
#include "common/small_coder.h"

namespace {

constexpr std::int32_t predictors[] = {-32768, -32767, -4096, 0, 1, 30000, 32767};

// The table coder's result for one sample or code from a channel.
adpcm_channel after(const adpcm_channel &start, unsigned &code, std::int32_t sample,
                    bool encoding) {
    adpcm_coder::row_channel c = adpcm_coder::load(start);
    if (encoding) {
        code = adpcm_coder::encode_one(c, sample);
    } else {
        adpcm_coder::decode_one(c, code);
    }
    adpcm_channel out{};
    adpcm_coder::store(out, c);
    return out;
}

TEST(SmallCoder, DecodesEveryCodeAsTheTableCoder) {
    for (std::int32_t index = 0; index <= 88; ++index) {
        for (const std::int32_t p : predictors) {
            for (unsigned code = 0; code < 16; ++code) {
                const adpcm_channel start{p, index};
                unsigned table_code = code;
                const adpcm_channel want = after(start, table_code, 0, false);
                adpcm_channel got = start;
                const std::int16_t sample = adpcm_small::decode_one(got, code);
                ASSERT_EQ(sample, want.predictor) << index << " " << p << " " << code;
                ASSERT_EQ(got.step_index, want.step_index) << index << " " << p << " " << code;
            }
        }
    }
}

TEST(SmallCoder, EncodesEverySampleAsTheTableCoder) {
    for (std::int32_t index = 0; index <= 88; ++index) {
        for (const std::int32_t p : predictors) {
            for (std::int32_t sample = -32768; sample <= 32767; ++sample) {
                const adpcm_channel start{p, index};
                unsigned want_code = 0;
                const adpcm_channel want = after(start, want_code, sample, true);
                adpcm_channel got = start;
                const unsigned code = adpcm_small::encode_one(got, sample);
                ASSERT_EQ(code, want_code) << index << " " << p << " " << sample;
                ASSERT_EQ(got.predictor, want.predictor) << index << " " << p << " " << sample;
                ASSERT_EQ(got.step_index, want.step_index) << index << " " << p << " " << sample;
            }
        }
    }
}

}  // namespace
