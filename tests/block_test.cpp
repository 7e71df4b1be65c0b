// The IMA ADPCM WAVE block operations against the reference reader and
// level-0 encoder written from the format: the samples-per-block formula,
// level 0 exact, decoding exact (whole, cut short, corrupt), and the search
// levels never worse than level 0 on the same block.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "adpcm.h"
#include "adpcm.hpp"
#include "reference_wave.h"
#include "signals.h"

namespace {

// Each channel takes a 4-byte header that holds one sample, and each later byte holds two codes,
// so 256 bytes mono give 1 + (256 - 4) * 2 = 505, and 2048 bytes stereo give 1 + (2048 - 8) = 2041
// per channel. The result is 0 when no data follows the headers (4 mono, 8 stereo), when the data
// is not a whole number of 4-byte groups per channel (5 mono, 12 stereo), or when the channel
// count is not 1 or 2.
TEST(BlockTest, SamplesPerBlockFollowTheFormula) {
    struct size_case {
        std::size_t bytes;
        int channels;
        std::size_t samples;
    };
    const size_case cases[] = {
        {256, 1, 505}, {512, 1, 1017},  {1024, 1, 2041}, {8, 1, 9},   {5, 1, 0},
        {4, 1, 0},     {0, 1, 0},       {2048, 2, 2041}, {16, 2, 9},  {8, 2, 0},
        {12, 2, 0},    {1024, 2, 1017}, {256, 3, 0},     {256, 0, 0}, {260, 1, 513},
    };
    for (const size_case &c : cases) {
        EXPECT_EQ(adpcm_block_samples(c.bytes, c.channels), c.samples)
            << c.bytes << " bytes, " << c.channels << " channels";
    }
}

// Count is in single samples, not frames, so a stereo caller passes the size of the interleaved
// vector. Both vectors must hold at least that many.
std::uint64_t squared_error(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b,
                            std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The difference of two 16-bit samples can reach 65535, whose square does not fit in 32
        // bits, hence the 64-bit arithmetic.
        const std::int64_t e = std::int64_t{a[i]} - b[i];
        sum += static_cast<std::uint64_t>(e * e);
    }
    return sum;
}

// Frames of a signal, interleaved: the second channel a shifted copy.
std::vector<std::int16_t> frames_of(const std::vector<std::int16_t> &signal, int channels,
                                    std::size_t frames, std::size_t at) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            out.push_back(signal[(at + i + static_cast<std::size_t>(ch) * 37) % signal.size()]);
        }
    }
    return out;
}

struct layout_case {
    std::size_t block_bytes;
    int channels;
};
// Every entry must be a size the formula accepts, because the tests take their frame counts from
// it and a count of 0 is refused by the encoder. These give 505, 65, 505, 65 and 2041 samples per
// channel.
const layout_case layouts[] = {{256, 1}, {36, 1}, {512, 2}, {72, 2}, {1024, 1}};

TEST(BlockTest, LevelZeroIsTheFormatsGreedyBlockExactly) {
    const auto signal = signals::speech_like(20000);
    for (const layout_case &l : layouts) {
        const std::size_t per_block = adpcm_block_samples(l.block_bytes, l.channels);
        // Whole blocks, short last blocks (padding), one frame; several
        // given indices, carried from block to block as the command does.
        for (const std::size_t frames : {per_block, per_block - 1, std::size_t{1}, per_block / 3}) {
            // The two starting indices must match those put in the state below. They differ so
            // that a swap of the channels' indices is noticed; a mono layout uses the first alone.
            int ref_index[2] = {0, 40};
            adpcm_state state{};
            state.channels[1].step_index = 40;
            // The three blocks come from separate places in the signal, so what links them is the
            // step index, carried in ref_index on one side and in state on the other. Neither is
            // reset inside this loop.
            for (std::size_t at = 0; at < 3000; at += 1000) {
                const auto pcm = frames_of(signal, l.channels, frames, at);
                const auto expected =
                    reference_wave::encode_block_level0(pcm, l.block_bytes, l.channels, ref_index);
                // Filled with a nonzero pattern so that padding the encoder fails to write in a
                // short block differs from the expected bytes.
                std::vector<std::uint8_t> block(l.block_bytes, 0xEE);
                ASSERT_EQ(adpcm_encode_block(&state, block.data(), block.size(), pcm.data(), frames,
                                             l.channels, 0),
                          ADPCM_BLOCK_OK);
                ASSERT_EQ(block, expected) << l.block_bytes << " bytes, " << frames << " frames";
                // Checked after each block, because a wrong index left behind would otherwise show
                // up as a mismatch in the next block.
                for (int ch = 0; ch < l.channels; ++ch) {
                    EXPECT_EQ(state.channels[ch].step_index, ref_index[ch]);
                }
            }
        }
    }
}

// The refused cases are, in order: no frames, one frame more than the 505 that fit, a mono size
// with 250 data bytes (not a multiple of 4), a stereo size with 252 (not a multiple of 8), three
// channels, and a size just past the encoder's limit.
TEST(BlockTest, EncodeRefusesWhatDoesNotFit) {
    std::vector<std::int16_t> pcm(40000, 100);
    std::vector<std::uint8_t> block(20000, 0xEE);
    adpcm_state state{};
    struct refusal {
        std::size_t bytes;
        int channels;
        std::size_t frames;
    };
    const refusal cases[] = {{256, 1, 0},  {256, 1, 506},
                             {254, 1, 10}, {260, 2, 10},
                             {256, 3, 10}, {ADPCM_BLOCK_MAX_ENCODE_BYTES + 4, 1, 10}};
    for (const refusal &r : cases) {
        EXPECT_EQ(
            adpcm_encode_block(&state, block.data(), r.bytes, pcm.data(), r.frames, r.channels, 3),
            ADPCM_BLOCK_BAD_SIZE);
    }
    // A refused call must leave the output alone. The accepted call after it uses the limit itself
    // with only 10 frames, so the buffer has to be at least ADPCM_BLOCK_MAX_ENCODE_BYTES long.
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_EQ(adpcm_encode_block(&state, block.data(), ADPCM_BLOCK_MAX_ENCODE_BYTES, pcm.data(), 10,
                                 2, 9),
              ADPCM_BLOCK_OK);
}

TEST(BlockTest, DecodeMatchesTheReferenceWholeAndCutShort) {
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(seed >> 24U);
    };
    for (const layout_case &l : layouts) {
        std::vector<std::uint8_t> block(l.block_bytes);
        for (auto &b : block) {
            b = next();
        }
        for (int ch = 0; ch < l.channels; ++ch) {
            block[4 * static_cast<std::size_t>(ch) + 2] = static_cast<std::uint8_t>(next() % 89);
        }
        for (const std::size_t bytes :
             {l.block_bytes, l.block_bytes - 1, l.block_bytes - 7, std::size_t{9}, std::size_t{4},
              std::size_t{3}, std::size_t{0}}) {
            const auto expected = reference_wave::decode_block(block.data(), bytes, l.channels);
            std::vector<std::int16_t> pcm(l.block_bytes * 2 + 2, 0x5555);
            std::size_t frames = 99;
            ASSERT_EQ(adpcm_decode_block(pcm.data(), &frames, block.data(), bytes, l.channels),
                      ADPCM_BLOCK_OK);
            ASSERT_EQ(frames * static_cast<std::size_t>(l.channels), expected.size())
                << l.block_bytes << " cut to " << bytes;
            EXPECT_EQ(adpcm_block_frames(bytes, l.channels), frames);
            EXPECT_EQ(adpcm_block_fault(block.data(), bytes, l.channels), -1);
            pcm.resize(expected.size());
            EXPECT_EQ(pcm, expected) << l.block_bytes << " cut to " << bytes;
        }
    }
}

TEST(BlockTest, DecodeOfSeveralBlocksMatchesOneByOne) {
    std::uint32_t seed = 11;
    auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(seed >> 24U);
    };
    for (const layout_case &l : layouts) {
        const std::size_t frames = adpcm_block_samples(l.block_bytes, l.channels);
        const auto n = static_cast<std::size_t>(l.channels);
        // Counts that leave every tail of the four-chain groups.
        for (const std::size_t count : {1, 2, 3, 4, 5, 7, 9}) {
            std::vector<std::uint8_t> blocks(count * l.block_bytes);
            for (auto &b : blocks) {
                b = next();
            }
            for (std::size_t k = 0; k < count; ++k) {
                for (std::size_t ch = 0; ch < n; ++ch) {
                    blocks[k * l.block_bytes + 4 * ch + 2] = static_cast<std::uint8_t>(next() % 89);
                }
            }
            std::vector<std::int16_t> expected;
            for (std::size_t k = 0; k < count; ++k) {
                const auto one = reference_wave::decode_block(blocks.data() + k * l.block_bytes,
                                                              l.block_bytes, l.channels);
                expected.insert(expected.end(), one.begin(), one.end());
            }
            std::vector<std::int16_t> pcm(count * frames * n);
            std::size_t done = 0;
            ASSERT_EQ(adpcm_decode_blocks(pcm.data(), &done, blocks.data(), count, l.block_bytes,
                                          l.channels),
                      ADPCM_BLOCK_OK);
            EXPECT_EQ(done, count);
            EXPECT_EQ(pcm, expected) << l.block_bytes << " bytes, " << count << " blocks";
            // A corrupt header in the last channel of the last block stops
            // there, with every block before it decoded.
            blocks[(count - 1) * l.block_bytes + 4 * (n - 1) + 2] = 89;
            std::vector<std::int16_t> before(count * frames * n, 0);
            ASSERT_EQ(adpcm_decode_blocks(before.data(), &done, blocks.data(), count, l.block_bytes,
                                          l.channels),
                      ADPCM_BLOCK_BAD_HEADER);
            EXPECT_EQ(done, count - 1);
            // The output of the stopped call is compared only up to the blocks reported done. With
            // one block that range is empty and the check holds trivially.
            EXPECT_TRUE(std::equal(
                expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(done * frames * n),
                before.begin()));
        }
    }
    // A bad block size has to be found before either null pointer is used, and the count must be
    // cleared from 7 to 0 even on that failure.
    std::size_t done = 7;
    EXPECT_EQ(adpcm_decode_blocks(nullptr, &done, nullptr, 3, 254, 1), ADPCM_BLOCK_BAD_SIZE);
    EXPECT_EQ(done, 0U);
}

// The header sample is little-endian, 0x03E8 = 1000, and the low half of each data byte comes
// first, so 0x4B is 0xb and then 4. After 0xb the index would fall to -1 but is held at 0, which
// is why the next code still uses step 7.
TEST(BlockTest, DecodeOfAHandMadeBlock) {
    // Mono: sample 1000, index 0; codes 0xb then 4, then 0 and 8.
    const std::uint8_t block[] = {0xE8, 0x03, 0x00, 0x00, 0x4B, 0x80};
    std::int16_t pcm[5] = {};
    std::size_t frames = 0;
    ASSERT_EQ(adpcm_decode_block(pcm, &frames, block, sizeof block, 1), ADPCM_BLOCK_OK);
    // The header sample plus two codes from each of the two data bytes. Two bytes are not a whole
    // group, yet all four codes are decoded.
    ASSERT_EQ(frames, 5U);
    // 0xb: step 7, down by 0 + 1 + 3; 4: up by 7 (index 2, step 9); 0: up
    // by 1 (index 1, step 8); 8: down by 1.
    const std::int16_t expected[5] = {1000, 996, 1003, 1004, 1003};
    EXPECT_EQ(std::vector<std::int16_t>(pcm, pcm + 5),
              std::vector<std::int16_t>(expected, expected + 5));
}

TEST(BlockTest, CorruptHeaderDecodesNothing) {
    std::vector<std::uint8_t> block(512, 0x37);
    block[2] = 10;
    block[6] = 10;
    std::vector<std::int16_t> pcm(2048);
    std::size_t frames = 0;
    for (const std::size_t at : {std::size_t{2}, std::size_t{6}}) {
        auto bad = block;
        bad[at] = 89;
        EXPECT_EQ(adpcm_decode_block(pcm.data(), &frames, bad.data(), bad.size(), 2),
                  ADPCM_BLOCK_BAD_HEADER);
        EXPECT_EQ(frames, 0U);
        // Where: the bad step index, as long as the block holds both headers.
        EXPECT_EQ(adpcm_block_fault(bad.data(), bad.size(), 2), static_cast<int>(at));
        EXPECT_EQ(adpcm_block_fault(bad.data(), 7, 2), -1);
        EXPECT_EQ(adpcm_block_fault(bad.data(), bad.size(), 1), at == 2 ? 2 : -1);
    }
    auto both = block;
    both[2] = 200;
    both[6] = 89;
    EXPECT_EQ(adpcm_block_fault(both.data(), both.size(), 2), 2) << "the first channel's first";
    EXPECT_EQ(adpcm_block_fault(both.data(), both.size(), 3), -1);
    EXPECT_EQ(adpcm_block_frames(both.size(), 3), 0U);
    block[2] = 255;
    EXPECT_EQ(adpcm_decode_block(pcm.data(), &frames, block.data(), block.size(), 1),
              ADPCM_BLOCK_BAD_HEADER);
    EXPECT_EQ(adpcm_decode_block(pcm.data(), &frames, block.data(), block.size(), 3),
              ADPCM_BLOCK_BAD_SIZE);
}

struct signal_case {
    const char *name;
    std::vector<std::int16_t> pcm;
};

// The error of a block for a target: its squared error through the
// standard rule's decoder, plus for the target of both families through
// the product rule's.
std::uint64_t block_error(const std::vector<std::int16_t> &pcm,
                          const std::vector<std::uint8_t> &block, int channels,
                          adpcm::decoder target) {
    std::uint64_t e = squared_error(
        pcm, reference_wave::decode_block(block.data(), block.size(), channels), pcm.size());
    if (target == adpcm::decoder::both) {
        std::vector<std::int16_t> product(adpcm_block_samples(block.size(), channels) *
                                          static_cast<std::size_t>(channels));
        std::size_t frames = 0;
        EXPECT_EQ(adpcm_decode_block_for(product.data(), &frames, block.data(), block.size(),
                                         channels, ADPCM_DECODER_PRODUCT),
                  ADPCM_BLOCK_OK);
        e += squared_error(pcm, product, pcm.size());
    }
    return e;
}

// For the standard target and the target of both families: every searched
// block comes out no further from its samples than level 0's, by the
// target's error, and leaves the standard decoder's state at its end.
TEST(BlockTest, SearchLevelsAreNeverWorseThanLevelZero) {
    const signal_case signals_table[] = {
        {"speech", signals::speech_like(6000)},
        {"noise", signals::random_noise(6000)},
        {"clipping", signals::clipping(6000)},
        {"near silent", signals::near_silent(6000)},
        {"chords", signals::chords(6000)},
        {"plucked", signals::plucked(6000)},
        {"silence", std::vector<std::int16_t>(6000, 0)},
    };
    const layout_case sizes[] = {{256, 1}, {512, 2}};
    for (const signal_case &s : signals_table) {
        for (const layout_case &l : sizes) {
            const std::size_t frames = adpcm_block_samples(l.block_bytes, l.channels);
            const auto pcm = frames_of(s.pcm, l.channels, frames, 1000);
            for (const int given : {0, 30, 88}) {
                adpcm_state greedy_state{};
                greedy_state.channels[0].step_index = given;
                greedy_state.channels[1].step_index = given;
                std::vector<std::uint8_t> greedy(l.block_bytes);
                ASSERT_EQ(adpcm_encode_block(&greedy_state, greedy.data(), greedy.size(),
                                             pcm.data(), frames, l.channels, 0),
                          ADPCM_BLOCK_OK);
                for (const int level : {1, 5, 9}) {
                    for (const adpcm::decoder target :
                         {adpcm::decoder::standard, adpcm::decoder::both}) {
                        adpcm_state state{};
                        state.channels[0].step_index = given;
                        state.channels[1].step_index = given;
                        std::vector<std::uint8_t> block(l.block_bytes);
                        ASSERT_EQ(
                            target == adpcm::decoder::standard
                                ? adpcm::encode_block(state, block, pcm, l.channels, level)
                                : adpcm::encode_block(state, block, pcm, l.channels, level, target),
                            ADPCM_BLOCK_OK);
                        const auto decoded =
                            reference_wave::decode_block(block.data(), block.size(), l.channels);
                        EXPECT_LE(block_error(pcm, block, l.channels, target),
                                  block_error(pcm, greedy, l.channels, target))
                            << s.name << ", " << l.channels << " channels, level " << level
                            << ", index " << given << ", target " << static_cast<int>(target);
                        // The state left is the decoder's at the block's end.
                        const std::size_t last =
                            decoded.size() - static_cast<std::size_t>(l.channels);
                        EXPECT_EQ(state.channels[0].predictor, decoded[last]);
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// The block encoder with the caller's memory gives adpcm_encode_block's
// blocks byte for byte, at every level, mono and stereo, from memory of
// any alignment and of exactly the size it asks for; a byte less, or no
// memory, is refused with nothing written.
TEST(BlockTest, CallersMemoryGivesTheSameBlocks) {
    const std::vector<std::int16_t> signal = signals::speech_like(40000, 5, 22050.0);
    const layout_case layouts[] = {{256, 1}, {8192, 1}, {1024, 2}, {8192, 2}};
    for (const layout_case &l : layouts) {
        const std::size_t frames = adpcm_block_samples(l.block_bytes, l.channels);
        // A short last block too, padded by holding the last frame.
        for (const std::size_t given : {frames, frames / 3}) {
            const std::vector<std::int16_t> pcm = frames_of(signal, l.channels, given, 1234);
            for (int level = 0; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
                SCOPED_TRACE(testing::Message()
                             << l.block_bytes << " bytes, " << l.channels << " channels, " << given
                             << " frames, level " << level);
                adpcm_state want_state{};
                want_state.channels[0].step_index = 20;
                want_state.channels[1].step_index = 40;
                adpcm_state state = want_state;
                std::vector<std::uint8_t> want(l.block_bytes);
                ASSERT_EQ(adpcm_encode_block(&want_state, want.data(), l.block_bytes, pcm.data(),
                                             given, l.channels, level),
                          ADPCM_BLOCK_OK);
                const std::size_t need = adpcm_block_memory_size(l.block_bytes, l.channels, level);
                ASSERT_LE(need, std::size_t{ADPCM_BLOCK_MEMORY_BYTES});
                std::vector<unsigned char> memory(need + 128);
                unsigned char *aligned =
                    memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
                const std::size_t offset = static_cast<std::size_t>(level) * 7 % 64;
                std::vector<std::uint8_t> block(l.block_bytes, 0xEE);
                const std::vector<std::uint8_t> untouched(block);
                adpcm_state refused = state;
                // One byte past an aligned address, the search's alignment
                // takes all of the slack the size allows for.
                EXPECT_EQ(
                    adpcm_encode_block_in(aligned + 1, need - 1, &refused, block.data(),
                                          l.block_bytes, pcm.data(), given, l.channels, level),
                    ADPCM_BLOCK_BAD_MEMORY);
                EXPECT_EQ(
                    adpcm_encode_block_in(nullptr, need, &refused, block.data(), l.block_bytes,
                                          pcm.data(), given, l.channels, level),
                    ADPCM_BLOCK_BAD_MEMORY);
                EXPECT_EQ(block, untouched);
                ASSERT_EQ(
                    adpcm_encode_block_in(aligned + offset, need, &state, block.data(),
                                          l.block_bytes, pcm.data(), given, l.channels, level),
                    ADPCM_BLOCK_OK);
                EXPECT_EQ(block, want);
                EXPECT_EQ(std::memcmp(&state, &want_state, sizeof state), 0);
            }
        }
    }
    // Sizes that do not fit are refused as adpcm_encode_block refuses them.
    EXPECT_EQ(adpcm_block_memory_size(12, 2, 3), 0U);
    EXPECT_EQ(adpcm_block_memory_size(ADPCM_BLOCK_MAX_ENCODE_BYTES + 4, 1, 3), 0U);
    std::vector<unsigned char> memory(ADPCM_BLOCK_MEMORY_BYTES);
    std::vector<std::uint8_t> block(12);
    adpcm_state state{};
    EXPECT_EQ(adpcm_encode_block_in(memory.data(), memory.size(), &state, block.data(), 12,
                                    signal.data(), 1, 2, 3),
              ADPCM_BLOCK_BAD_SIZE);
}

#if !defined(_WIN32)
struct block_calls {
    std::vector<std::int16_t> pcm;
    std::vector<unsigned char> memory;
    bool all_ok = true;
};

// Every level's largest blocks, mono and stereo, with the caller's memory.
void *encode_every_level(void *context) {
    auto &calls = *static_cast<block_calls *>(context);
    std::vector<std::uint8_t> block(ADPCM_BLOCK_MAX_ENCODE_BYTES);
    for (int level = 0; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
        for (const int channels : {1, 2}) {
            adpcm_state state{};
            calls.all_ok = calls.all_ok &&
                           adpcm_encode_block_in(calls.memory.data(), calls.memory.size(), &state,
                                                 block.data(), block.size(), calls.pcm.data(),
                                                 adpcm_block_samples(block.size(), channels),
                                                 channels, level) == ADPCM_BLOCK_OK;
        }
    }
    return nullptr;
}

TEST(BlockTest, CallersMemoryRunsOnAThreadWithTheStatedStack) {
    block_calls calls;
    calls.pcm = frames_of(signals::speech_like(40000, 6, 48000.0), 2, 16384, 0);
    calls.memory.resize(ADPCM_BLOCK_MEMORY_BYTES);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // The stated figure, or the system's least thread stack where that is
    // larger (128 KiB on aarch64 Linux).
    const std::size_t least = PTHREAD_STACK_MIN;
    const std::size_t stack = least > ADPCM_BLOCK_STACK_BYTES ? least : ADPCM_BLOCK_STACK_BYTES;
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, encode_every_level, &calls), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(calls.all_ok);
}
#endif

}  // namespace

namespace {

// The SNR of a whole signal through WAVE blocks made for a decoder target
// at a level, each block from the step index level 0 carries, as the
// command encodes them; measured by the target's error: its rule's, or for
// the target of both families the two rules' squared errors added (over
// the signal counted twice).
double blocks_snr(const std::vector<std::int16_t> &pcm, std::size_t block_bytes, int level,
                  adpcm_decoder target = ADPCM_DECODER_STANDARD) {
    const std::size_t per_block = adpcm_block_samples(block_bytes, 1);
    adpcm_state carried{};
    std::vector<std::uint8_t> block(block_bytes);
    std::vector<std::int16_t> decoded(per_block);
    const std::vector<adpcm_decoder> players =
        target == ADPCM_DECODER_BOTH
            ? std::vector<adpcm_decoder>{ADPCM_DECODER_STANDARD, ADPCM_DECODER_PRODUCT}
            : std::vector<adpcm_decoder>{target};
    double signal = 0;
    double noise = 0;
    for (std::size_t at = 0; at < pcm.size(); at += per_block) {
        const std::size_t frames = std::min(per_block, pcm.size() - at);
        adpcm_state state = carried;
        EXPECT_EQ(adpcm_encode_block_for(&carried, block.data(), block_bytes, pcm.data() + at,
                                         frames, 1, 0, target),
                  ADPCM_BLOCK_OK);
        EXPECT_EQ(adpcm_encode_block_for(&state, block.data(), block_bytes, pcm.data() + at, frames,
                                         1, level, target),
                  ADPCM_BLOCK_OK);
        for (const adpcm_decoder player : players) {
            std::size_t got = 0;
            EXPECT_EQ(
                adpcm_decode_block_for(decoded.data(), &got, block.data(), block_bytes, 1, player),
                ADPCM_BLOCK_OK);
            for (std::size_t i = 0; i < frames; ++i) {
                const double x = pcm[at + i];
                signal += x * x;
                noise += (x - decoded[i]) * (x - decoded[i]);
            }
        }
    }
    return 10 * std::log10(signal / noise);
}

// What adpcm.h promises of the levels in WAVE blocks, for each decoder
// target by its own error: every level from 1 up closer than level 0, and
// none more than the target's margin below any level under it (a sawtooth
// comes nearest, at level 3 against level 2).
TEST(BlockTest, LevelsClimbWithinTheStatedMargin) {
    const signal_case signals_table[] = {
        {"speech 8k", signals::speech_like(20000, 21, 8000.0)},
        {"speech 48k", signals::speech_like(20000, 22, 48000.0)},
        {"chords", signals::chords(20000, 16000.0)},
        {"plucked", signals::plucked(20000, 8000.0)},
        {"noise", signals::random_noise(10000, 22)},
        {"square", signals::square_wave(10000)},
        {"sawtooth", signals::sawtooth(3000)},
        {"long sawtooth", signals::sawtooth(20000)},
        {"clipped sine", signals::clipping(10000, 8000.0)},
    };
    // Each target by its own error, with the margin adpcm.h states for it.
    const struct {
        adpcm_decoder target;
        double margin;
    } targets[] = {
        {ADPCM_DECODER_STANDARD, 0.2},
        {ADPCM_DECODER_PRODUCT, 0.2},
        {ADPCM_DECODER_BOTH, 0.5},
    };
    for (const auto &t : targets) {
        for (const signal_case &s : signals_table) {
            for (const std::size_t block_bytes : {256, 1024}) {
                const double greedy = blocks_snr(s.pcm, block_bytes, 0, t.target);
                double best_under = greedy;
                for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
                    SCOPED_TRACE(testing::Message()
                                 << "target " << t.target << ", " << s.name << ", " << block_bytes
                                 << " bytes, level " << level);
                    const double snr = blocks_snr(s.pcm, block_bytes, level, t.target);
                    EXPECT_GT(snr, greedy);
                    EXPECT_GE(snr, best_under - t.margin);
                    best_under = std::max(best_under, snr);
                }
            }
        }
    }
}

}  // namespace
