// The codec against known vectors and against the literal reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adpcm.h"
#include "kernels.h"
#include "reference_codec.h"
#include "signals.h"

namespace {

// One encoding step from predictor 0 and step index 0: the input sample, then the code and the
// channel values expected after it.
struct single_sample_case {
    std::int16_t sample;
    int code;
    std::int32_t predictor;
    std::int32_t step_index;
};

TEST(EncodeSample, FromZeroedChannel) {
    // At index 0 the code bits worth 4, 2 and 1 move the predictor by 7, 3 and 1, so 32767 gives
    // code 7 and a predictor of 7 + 3 + 1 = 11. Bit 8 is the sign. Sample 7 gives code 3, not 4,
    // because the difference must exceed 7 to set the top magnitude bit. Code 4 raises the index
    // by 2 and code 7 by 8, while codes 1 to 3 would lower it but stop at 0.
    const single_sample_case cases[] = {
        {0, 0, 0, 0}, {3, 1, 1, 0},    {4, 2, 3, 0},      {7, 3, 4, 0},
        {8, 4, 7, 2}, {-8, 12, -7, 2}, {32767, 7, 11, 8}, {-32768, 15, -11, 8},
    };
    for (const auto &c : cases) {
        // A fresh channel for each row, since encoding changes the predictor and index in place.
        adpcm_channel channel{};
        EXPECT_EQ(adpcm_encode_sample(&channel, c.sample), c.code) << "sample " << c.sample;
        EXPECT_EQ(channel.predictor, c.predictor) << "sample " << c.sample;
        EXPECT_EQ(channel.step_index, c.step_index) << "sample " << c.sample;
    }
}

// A constant input far above the predictor saturates the code at 7. Each one adds 8 to the index,
// so four of them reach 32, while the predictor climbs to 240, still short of 1000.
TEST(EncodeSample, RepeatedThousand) {
    adpcm_channel enc{};
    std::vector<int> codes;
    for (int i = 0; i < 4; ++i) {
        codes.push_back(adpcm_encode_sample(&enc, 1000));
    }
    EXPECT_EQ(codes, (std::vector<int>{7, 7, 7, 7}));
    EXPECT_EQ(enc.predictor, 240);
    EXPECT_EQ(enc.step_index, 32);

    // The decoder starts from its own zeroed channel and sees only the codes, yet its fourth
    // sample has to be 240, the predictor the encoder ended with.
    adpcm_channel dec{};
    std::vector<int> samples;
    for (const int code : codes) {
        samples.push_back(adpcm_decode_sample(&dec, code));
    }
    EXPECT_EQ(samples, (std::vector<int>{11, 41, 104, 240}));
}

// Ten codes of 7 bring the index to 10 * 8 = 80 and the predictor to 25039. The tests on the two
// rails differ after that, because a zero difference encodes as a positive code.
TEST(EncodeSample, RunAtPositiveRail) {
    adpcm_channel c{};
    const std::int32_t predictors[] = {11, 41, 104, 240, 533, 1164, 2521, 5431, 11667, 25039};
    for (const std::int32_t p : predictors) {
        ASSERT_EQ(adpcm_encode_sample(&c, 32767), 7);
        ASSERT_EQ(c.predictor, p);
    }
    EXPECT_EQ(c.step_index, 80);
    // The gap left is 32767 - 25039 = 7728. Code 2 overshoots it, so the predictor is clamped to
    // 32767, and the index drops from 80 to 79.
    EXPECT_EQ(adpcm_encode_sample(&c, 32767), 2);
    EXPECT_EQ(c.predictor, 32767);
    EXPECT_EQ(c.step_index, 79);
    // Sample 12 onward: code 0, the index falls by one until it reaches 0 at
    // the 90th sample, and stays there.
    for (int n = 12; n <= 120; ++n) {
        ASSERT_EQ(adpcm_encode_sample(&c, 32767), 0) << "sample " << n;
        // Code 0 still adds a small positive amount while the step is large. Clamping absorbs it
        // here, so the predictor does not move off the rail.
        ASSERT_EQ(c.predictor, 32767);
        ASSERT_EQ(c.step_index, n <= 90 ? 90 - n : 0) << "sample " << n;
    }
}

TEST(EncodeSample, RunAtNegativeRail) {
    adpcm_channel c{};
    const std::int32_t predictors[] = {11, 41, 104, 240, 533, 1164, 2521, 5431, 11667, 25039};
    for (const std::int32_t p : predictors) {
        ASSERT_EQ(adpcm_encode_sample(&c, -32768), 15);
        ASSERT_EQ(c.predictor, -p);
    }
    // The gap is -32768 + 25039 = -7729, one more than on the positive side. Code 10 is sign bit 8
    // plus magnitude 2, and its overshoot is clamped to -32768.
    EXPECT_EQ(adpcm_encode_sample(&c, -32768), 10);
    EXPECT_EQ(c.predictor, -32768);
    EXPECT_EQ(c.step_index, 79);
    // A difference of exactly 0 counts as non-negative.
    EXPECT_EQ(adpcm_encode_sample(&c, -32768), 0);
    EXPECT_EQ(c.predictor, -31031);
    // Code 0 has just pushed the predictor up from the rail to -31031. Two negative codes bring it
    // back, the second one clamped at -32768, and the zero difference that results pushes it up
    // again to -31463.
    const int next_codes[] = {8, 8, 0};
    const std::int32_t next_predictors[] = {-32610, -32768, -31463};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(adpcm_encode_sample(&c, -32768), next_codes[i]);
        EXPECT_EQ(c.predictor, next_predictors[i]);
    }
    // Samples 16..89: only codes 0 and 8, the predictor in its band, the
    // index falling by one per sample.
    for (int n = 16; n <= 89; ++n) {
        const int code = adpcm_encode_sample(&c, -32768);
        ASSERT_TRUE(code == 0 || code == 8) << "sample " << n;
        ASSERT_GE(c.predictor, -32768);
        ASSERT_LE(c.predictor, -31031);
        ASSERT_EQ(c.step_index, 90 - n);
    }
    EXPECT_EQ(adpcm_encode_sample(&c, -32768), 0);  // the 90th sample
    // The last push away from the rail is 1, made at index 1. At index 0 a code of magnitude 0
    // moves nothing, so the remaining difference of -1 gives code 8 for good and the predictor
    // stays at -32767.
    EXPECT_EQ(c.predictor, -32767);
    EXPECT_EQ(c.step_index, 0);
    for (int n = 91; n <= 140; ++n) {
        ASSERT_EQ(adpcm_encode_sample(&c, -32768), 8);
        ASSERT_EQ(c.predictor, -32767);
        ASSERT_EQ(c.step_index, 0);
    }
}

// The predictor 1234 and index 40 lie far from their limits, so clamping cannot hide a difference
// between the two results. The value -256 also covers a negative argument whose low four bits are
// clear.
TEST(DecodeSample, IgnoresBitsAboveTheCode) {
    for (int code = 0; code < 16; ++code) {
        for (const int high : {0x10, 0xF0, 0x7FFFFF00, -256}) {
            adpcm_channel a{1234, 40};
            adpcm_channel b{1234, 40};
            ASSERT_EQ(adpcm_decode_sample(&a, code | high), adpcm_decode_sample(&b, code));
            ASSERT_EQ(a.predictor, b.predictor);
            ASSERT_EQ(a.step_index, b.step_index);
        }
    }
}

// These vectors fix the nibble order: the earlier sample of a mono pair, or channel 0 of a stereo
// frame, takes the low four bits of the byte.
TEST(BlockOperations, KnownBytes) {
    {
        adpcm_state s{};
        const std::int16_t pcm[] = {8, 8};
        // The byte starts as 0xAA, so a call that merged its codes into the old contents would not
        // give 0x04.
        std::uint8_t out = 0xAA;
        adpcm_encode_mono(&s, &out, pcm, sizeof pcm);
        EXPECT_EQ(out, 0x04);
        EXPECT_EQ(s.channels[0].predictor, 8);
        EXPECT_EQ(s.channels[0].step_index, 1);
    }
    {
        adpcm_state s{};
        // The low nibble 0xb is decoded first: sign plus magnitude 3 gives -(3 + 1) = -4, and the
        // index stays at 0. The high nibble 4 then adds 7, giving 3.
        const std::uint8_t in = 0x4b;
        std::int16_t pcm[2] = {};
        adpcm_decode_mono(&s, pcm, &in, 1);
        EXPECT_EQ(pcm[0], -4);
        EXPECT_EQ(pcm[1], 3);
    }
    {
        adpcm_state s{};
        const std::int16_t pcm[] = {8, -8};
        std::uint8_t out = 0;
        adpcm_encode_stereo(&s, &out, pcm, sizeof pcm);
        // Channel 0 gives code 4 and channel 1 gives code 12, so the byte is 0xc4. Each channel
        // keeps its own predictor and index.
        EXPECT_EQ(out, 0xc4);
        EXPECT_EQ(s.channels[0].predictor, 7);
        EXPECT_EQ(s.channels[0].step_index, 2);
        EXPECT_EQ(s.channels[1].predictor, -7);
        EXPECT_EQ(s.channels[1].step_index, 2);

        adpcm_state d{};
        std::int16_t back[2] = {};
        adpcm_decode_stereo(&d, back, &out, 1);
        EXPECT_EQ(back[0], 7);
        EXPECT_EQ(back[1], -7);
    }
}

TEST(BlockOperations, LeftoverBytesAreNotRead) {
    // Three samples (6 bytes): one code byte, the third sample unread.
    // Fewer than 4 bytes: nothing read, nothing written, state unchanged.
    for (std::size_t bytes = 0; bytes <= 7; ++bytes) {
        // Both channels start from distinct nonzero values, so a call that resets the state or
        // touches the wrong channel shows up even when there is nothing to encode.
        adpcm_state s{{{100, 10}, {-100, 20}}};
        const std::int16_t pcm[4] = {500, -500, 1000, -1000};
        std::uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        adpcm_encode_mono(&s, out, pcm, bytes);
        // The state after the whole code bytes, from the reference.
        adpcm_channel expect{100, 10};
        // Four bytes make one code byte, so 7 bytes count as 7 / 4 = 1 code byte and 2 samples,
        // and 3 bytes count as none.
        for (std::size_t i = 0; i < (bytes / 4) * 2; ++i) {
            reference::encode_sample(&expect, pcm[i]);
        }
        EXPECT_EQ(s.channels[0].predictor, expect.predictor) << bytes;
        EXPECT_EQ(s.channels[0].step_index, expect.step_index) << bytes;
        EXPECT_EQ(s.channels[1].predictor, -100);  // mono leaves channel 1 alone
        EXPECT_EQ(s.channels[1].step_index, 20);
        for (std::size_t i = bytes / 4; i < 3; ++i) {
            EXPECT_EQ(out[i], 0xEE) << bytes;
        }
    }
    adpcm_state s{{{100, 10}, {-100, 20}}};
    std::int16_t pcm[2] = {0x5555, 0x5555};
    // With a length of 0 the source may be null, and neither the state nor the output changes.
    adpcm_decode_mono(&s, pcm, nullptr, 0);
    EXPECT_EQ(s.channels[0].predictor, 100);
    EXPECT_EQ(s.channels[0].step_index, 10);
    EXPECT_EQ(pcm[0], 0x5555);
}

// ---- Against the reference, on whole signals --------------------------------

struct named_signal {
    std::string name;
    std::vector<std::int16_t> samples;
};

// 48000 samples are 96000 bytes and fill 24000 code bytes exactly in either layout. Stereo reads
// the same samples as 24000 interleaved pairs, so no leftover handling enters these comparisons.
std::vector<named_signal> test_signals() {
    const std::size_t n = 48000;
    return {{"random", signals::random_noise(n)},
            {"speech", signals::speech_like(n)},
            {"clipping", signals::clipping(n)},
            {"near_silent", signals::near_silent(n)}};
}

// Both channels are compared even for mono, so a stray write to channel 1 counts as a difference.
bool same_state(const adpcm_state &a, const adpcm_state &b) {
    for (int ch = 0; ch < 2; ++ch) {
        if (a.channels[ch].predictor != b.channels[ch].predictor ||
            a.channels[ch].step_index != b.channels[ch].step_index) {
            return false;
        }
    }
    return true;
}

using encode_fn = adpcm_kernels::encode_fn;
using decode_fn = adpcm_kernels::decode_fn;

// Pairs each library operation with its reference so one test body serves mono and stereo.
// Encoders take their length in PCM bytes, decoders in code bytes.
struct layout {
    const char *name;
    encode_fn encode;
    encode_fn reference_encode;
    decode_fn decode;
    decode_fn reference_decode;
};

const layout layouts[] = {
    {"mono", adpcm_encode_mono, reference::encode_mono, adpcm_decode_mono, reference::decode_mono},
    {"stereo", adpcm_encode_stereo, reference::encode_stereo, adpcm_decode_stereo,
     reference::decode_stereo},
};

TEST(AgainstReference, WholeSignals) {
    for (const auto &lay : layouts) {
        for (const auto &sig : test_signals()) {
            SCOPED_TRACE(std::string(lay.name) + " " + sig.name);
            const std::size_t bytes = sig.samples.size() * 2;
            std::vector<std::uint8_t> codes(bytes / 4), ref_codes(bytes / 4);
            adpcm_state s{}, r{};
            lay.encode(&s, codes.data(), sig.samples.data(), bytes);
            lay.reference_encode(&r, ref_codes.data(), sig.samples.data(), bytes);
            ASSERT_EQ(codes, ref_codes);
            ASSERT_TRUE(same_state(s, r));

            // The decoder rebuilds exactly what the encoder tracked.
            std::vector<std::int16_t> pcm(codes.size() * 2), ref_pcm(codes.size() * 2);
            adpcm_state ds{}, dr{};
            lay.decode(&ds, pcm.data(), codes.data(), codes.size());
            lay.reference_decode(&dr, ref_pcm.data(), codes.data(), codes.size());
            ASSERT_EQ(pcm, ref_pcm);
            ASSERT_TRUE(same_state(ds, dr));
            // The decoder started from zero and saw only the codes. Ending in the encoder's state
            // shows that the two cannot drift apart over a whole signal.
            ASSERT_TRUE(same_state(ds, s));
        }
    }
}

// Feeds the decoder bytes that no encoder produced, so it meets code sequences that encoding a
// signal may not give. The 40000 noise samples become 80000 bytes, low byte first on any platform.
TEST(AgainstReference, ArbitraryCodesDecode) {
    const auto noise = signals::random_noise(40000, 7);
    std::vector<std::uint8_t> codes(noise.size() * 2);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        codes[2 * i] = static_cast<std::uint8_t>(noise[i]);
        // Going through the unsigned type makes the shift bring in zeros: -2 is 0xFFFE and gives
        // the bytes 0xFE and 0xFF.
        codes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(noise[i]) >> 8U);
    }
    for (const auto &lay : layouts) {
        SCOPED_TRACE(lay.name);
        std::vector<std::int16_t> pcm(codes.size() * 2), ref_pcm(codes.size() * 2);
        adpcm_state s{}, r{};
        lay.decode(&s, pcm.data(), codes.data(), codes.size());
        lay.reference_decode(&r, ref_pcm.data(), codes.data(), codes.size());
        ASSERT_EQ(pcm, ref_pcm);
        ASSERT_TRUE(same_state(s, r));
    }
}

TEST(AgainstReference, SplitCallsEqualOneCall) {
    const auto sig = signals::speech_like(20000, 11);
    const std::size_t bytes = sig.size() * 2;
    // A fixed seed keeps the split points the same on every run. The generator is not reseeded per
    // layout, so stereo gets different pieces from mono.
    std::mt19937 gen(5);
    for (const auto &lay : layouts) {
        SCOPED_TRACE(lay.name);
        std::vector<std::uint8_t> whole(bytes / 4);
        adpcm_state w{};
        lay.reference_encode(&w, whole.data(), sig.data(), bytes);

        std::vector<std::uint8_t> pieces(bytes / 4);
        adpcm_state s{};
        std::size_t done = 0;
        while (done < bytes) {
            // Pieces are multiples of 4 bytes, at most 1196, so none leaves a sample behind or
            // splits a stereo frame. The total is 40000 bytes, so the shortened last piece is a
            // multiple of 4 too.
            std::size_t n = 4 * (gen() % 300U);  // including empty calls
            n = std::min(n, bytes - done);
            // A byte offset of done stands for done / 4 code bytes and done / 2 samples. The state
            // is carried from call to call.
            lay.encode(&s, pieces.data() + done / 4, sig.data() + done / 2, n);
            done += n;
        }
        ASSERT_EQ(pieces, whole);
        ASSERT_TRUE(same_state(s, w));

        std::vector<std::int16_t> pcm_whole(whole.size() * 2), pcm_pieces(whole.size() * 2);
        adpcm_state dw{}, ds{};
        lay.reference_decode(&dw, pcm_whole.data(), whole.data(), whole.size());
        std::size_t at = 0;
        while (at < whole.size()) {
            const std::size_t n = std::min<std::size_t>(gen() % 200U, whole.size() - at);
            // Any byte boundary is a valid split when decoding, since each code byte gives two
            // whole samples.
            lay.decode(&ds, pcm_pieces.data() + 2 * at, whole.data() + at, n);
            at += n;
        }
        ASSERT_EQ(pcm_pieces, pcm_whole);
        ASSERT_TRUE(same_state(ds, dw));
    }
}

TEST(AgainstReference, EverySampleFromEveryState) {
    // Every step index with predictors at and near both rails and zero, and
    // a sweep of samples including both extremes: the single-sample
    // operations agree with the reference everywhere it matters.
    const std::int32_t predictors[] = {-32768, -32767, -30000, -1, 0, 1, 30000, 32766, 32767};
    for (std::int32_t index = 0; index <= 88; ++index) {
        for (const std::int32_t p : predictors) {
            // The sweep's last step lands on 32767, the top of the range.
            for (std::int32_t x = -32768; x <= 32767; x = x < 32767 - 97 ? x + 97 : x + 1) {
                // Both channels are rebuilt for each sample, so every comparison starts exactly at
                // this predictor and index.
                adpcm_channel a{p, index}, b{p, index};
                const auto sample = static_cast<std::int16_t>(x);
                ASSERT_EQ(adpcm_encode_sample(&a, sample), reference::encode_sample(&b, sample));
                ASSERT_EQ(a.predictor, b.predictor);
                ASSERT_EQ(a.step_index, b.step_index);
            }
            for (int code = 0; code < 16; ++code) {
                adpcm_channel a{p, index}, b{p, index};
                ASSERT_EQ(adpcm_decode_sample(&a, code), reference::decode_sample(&b, code));
                ASSERT_EQ(a.predictor, b.predictor);
                ASSERT_EQ(a.step_index, b.step_index);
            }
        }
    }
}

}  // namespace
