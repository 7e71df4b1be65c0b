// The two decoder rules through the public calls: the product rule's change
// in every (step index, code) cell against its formula worked here, the
// cells where the rules differ against the one list of them
// (testing/rule_differences.h), and the product rule's greedy encoder
// against the nearest reconstruction at every difference a step reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "adpcm.h"
#include "adpcm.hpp"
#include "reference_codec.h"
#include "rule_differences.h"

namespace {

// The predictor change a code makes from step index, decoded by a target:
// from the rail away from its sign, so no change is clamped.
// (The step index moves as the standard rule's, which the path tests check
// against the reference for both rules.)
std::int32_t change_of(int index, int code, adpcm_decoder decoder) {
    const std::int32_t from = (code & 8) != 0 ? 32767 : -32768;
    adpcm_state state = {{{from, index}, {0, 0}}};
    std::int16_t pcm[2];
    const auto byte = static_cast<std::uint8_t>(code);
    adpcm_decode_mono_for(&state, pcm, &byte, 1, decoder);
    return pcm[0] - from;
}

TEST(DecoderRules, ProductChangesAreTheFormula) {
    for (int index = 0; index <= 88; ++index) {
        for (int code = 0; code < 16; ++code) {
            const int m = code & 7;
            const std::int32_t magnitude = ((2 * m + 1) * reference::step_size(index)) >> 3;
            EXPECT_EQ(change_of(index, code, ADPCM_DECODER_PRODUCT),
                      (code & 8) != 0 ? -magnitude : magnitude)
                << "index " << index << " code " << code;
        }
    }
}

// Every cell where the two decoders differ is listed with both changes,
// and every listed cell differs: 404 of the 1,424.
TEST(DecoderRules, TheRulesDifferInTheListedCellsAlone) {
    std::set<std::pair<int, int>> listed;
    for (const rule_differences::cell &cell : rule_differences::cells) {
        listed.insert({cell.index, cell.code});
        EXPECT_EQ(change_of(cell.index, cell.code, ADPCM_DECODER_STANDARD), cell.standard)
            << cell.index << " " << cell.code;
        EXPECT_EQ(change_of(cell.index, cell.code, ADPCM_DECODER_PRODUCT), cell.product)
            << cell.index << " " << cell.code;
    }
    EXPECT_EQ(listed.size(), 404U);
    for (int index = 0; index <= 88; ++index) {
        for (int code = 0; code < 16; ++code) {
            const bool differ = change_of(index, code, ADPCM_DECODER_STANDARD) !=
                                change_of(index, code, ADPCM_DECODER_PRODUCT);
            EXPECT_EQ(differ, listed.count({index, code}) == 1) << index << " " << code;
        }
    }
}

// From every step index, every difference up to twice the step on both
// sides (past the largest change, so every magnitude and every tie between
// two is met): the code the product target's encoder takes is the one the
// literal reference finds by trying all eight.
TEST(DecoderRules, ProductGreedyCodeIsTheNearest) {
    for (int index = 0; index <= 88; ++index) {
        const std::int32_t reach = std::min<std::int32_t>(2 * reference::step_size(index), 32767);
        for (std::int32_t d = -reach; d <= reach; ++d) {
            adpcm_state state = {{{0, index}, {0, 0}}};
            const std::int16_t pcm[2] = {static_cast<std::int16_t>(d), 0};
            std::uint8_t byte = 0;
            adpcm_encode_mono_for(&state, &byte, pcm, 4, ADPCM_DECODER_PRODUCT);
            adpcm_channel want = {0, index};
            ASSERT_EQ(byte & 15, reference::product::encode_sample(&want, pcm[0]))
                << "index " << index << " difference " << d;
        }
    }
}

}  // namespace

namespace {

// The target of both families: at level 0 the standard rule's block codes;
// a value that is no target is refused with nothing written at every
// level, by the block and the one-shot calls.
TEST(DecoderRules, BothIsStandardAtLevelZeroAndNoTargetIsRefused) {
    std::vector<std::int16_t> pcm(2 * 505);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    }
    std::vector<std::uint8_t> want(512);
    std::vector<std::uint8_t> got(512, 0xA5);
    adpcm_state a{};
    adpcm_state b{};
    ASSERT_EQ(adpcm_encode_block(&a, want.data(), 512, pcm.data(), 505, 2, 0), ADPCM_BLOCK_OK);
    ASSERT_EQ(
        adpcm_encode_block_for(&b, got.data(), 512, pcm.data(), 505, 2, 0, ADPCM_DECODER_BOTH),
        ADPCM_BLOCK_OK);
    EXPECT_EQ(got, want);
    // A value past the enumeration: 3 is the first that a C++ adpcm_decoder
    // can hold (C callers may pass any int).
    const auto not_a_target = static_cast<adpcm_decoder>(3);
    const std::vector<std::uint8_t> untouched(512, 0x5A);
    for (const int level : {0, 3}) {
        got = untouched;
        EXPECT_EQ(
            adpcm_encode_block_for(&b, got.data(), 512, pcm.data(), 505, 2, level, not_a_target),
            ADPCM_BLOCK_BAD_SIZE);
        EXPECT_EQ(adpcm_encode_search_for(&b, got.data(), pcm.data(), 400, 1, level, not_a_target),
                  -1);
        EXPECT_EQ(got, untouched);
    }
    EXPECT_EQ(adpcm_encode_search_for(&b, got.data(), pcm.data(), 400, 3, 0, ADPCM_DECODER_PRODUCT),
              -1);
    // The decoders take both targets and a value that is no target as the
    // standard rule.
    std::vector<std::int16_t> standard(2 * 1017);
    std::size_t frames = 0;
    ASSERT_EQ(adpcm_decode_block(standard.data(), &frames, want.data(), 512, 2), ADPCM_BLOCK_OK);
    for (const auto decoder : {ADPCM_DECODER_BOTH, not_a_target}) {
        std::vector<std::int16_t> decoded(standard.size());
        EXPECT_EQ(adpcm_decode_block_for(decoded.data(), &frames, want.data(), 512, 2, decoder),
                  ADPCM_BLOCK_OK);
        EXPECT_EQ(decoded, standard);
    }
}

// The C++ overloads that take a target are the C calls for it.
TEST(DecoderRules, CppOverloadsTakeTheTarget) {
    std::vector<std::int16_t> pcm(1000);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>((i * 104729) % 30000 - 15000);
    }
    adpcm::state a{};
    adpcm::state b{};
    std::vector<std::uint8_t> c_codes(500);
    std::vector<std::uint8_t> cpp_codes(500);
    ASSERT_EQ(
        adpcm_encode_search_for(&a, c_codes.data(), pcm.data(), 2000, 1, 4, ADPCM_DECODER_PRODUCT),
        0);
    EXPECT_EQ(adpcm::encode_mono_search(b, cpp_codes, pcm, 4, adpcm::decoder::product), 500U);
    EXPECT_EQ(cpp_codes, c_codes);
    std::vector<std::int16_t> c_pcm(1000);
    std::vector<std::int16_t> cpp_pcm(1000);
    a = {};
    b = {};
    adpcm_decode_mono_for(&a, c_pcm.data(), c_codes.data(), 500, ADPCM_DECODER_PRODUCT);
    EXPECT_EQ(adpcm::decode_mono(b, cpp_pcm, cpp_codes, adpcm::decoder::product), 1000U);
    EXPECT_EQ(cpp_pcm, c_pcm);
}

}  // namespace
