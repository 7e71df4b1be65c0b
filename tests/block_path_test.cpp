// The IMA ADPCM WAVE block operations give the same blocks and samples on
// the path the library picks and on the portable one. Reaches the path
// choice through the library's internals, so it is built with a static
// library only, as fast_path_test is.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adpcm.h"
#include "kernels.h"
#include "signals.h"

namespace {

struct layout_case {
    std::size_t block_bytes;
    int channels;
};
const layout_case layouts[] = {{256, 1}, {36, 1}, {512, 2}, {72, 2}, {1024, 1}};

// Encoded and decoded on the path the library picked, then on the portable
// path (ctest runs each test in a process of its own, so the switch touches
// no other test).
TEST(BlockPath, TheSameBlocksOnThePortablePath) {
    const std::vector<std::int16_t> pcm = signals::speech_like(2 * 2041, 4, 48000);
    struct run {
        std::vector<std::uint8_t> blocks;
        std::vector<std::int16_t> decoded;
    };
    auto encode_all = [&pcm]() {
        run r;
        for (const layout_case &l : layouts) {
            for (const int level : {0, 2, 7}) {
                const std::size_t frames = adpcm_block_samples(l.block_bytes, l.channels);
                std::vector<std::uint8_t> block(l.block_bytes);
                adpcm_state state{};
                EXPECT_EQ(adpcm_encode_block(&state, block.data(), block.size(), pcm.data(), frames,
                                             l.channels, level),
                          ADPCM_BLOCK_OK);
                r.blocks.insert(r.blocks.end(), block.begin(), block.end());
                std::vector<std::int16_t> out(frames * static_cast<std::size_t>(l.channels));
                std::size_t done = 0;
                EXPECT_EQ(adpcm_decode_blocks(out.data(), &done, block.data(), 1, block.size(),
                                              l.channels),
                          ADPCM_BLOCK_OK);
                r.decoded.insert(r.decoded.end(), out.begin(), out.end());
            }
        }
        return r;
    };
    const run chosen = encode_all();
    adpcm_kernels::force_portable();
    const run portable = encode_all();
    EXPECT_EQ(chosen.blocks, portable.blocks);
    EXPECT_EQ(chosen.decoded, portable.decoded);
}

}  // namespace
