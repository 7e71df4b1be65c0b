// The std::span face: each overload gives what the C operation gives for
// the same buffers, and never reads or writes past either span.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "adpcm.hpp"
#include "kernels.h"
#include "signals.h"

namespace {

// Buffers are filled with these two values before a call, so an element that still holds its guard
// afterwards counts as unwritten.
constexpr std::uint8_t code_guard = 0xA5;
constexpr std::int16_t pcm_guard = 0x5A5A;

// Pairs a span overload with the C operation it must match, so that one test body serves both
// layouts. The pointer types matter: some of these names also have an overload taking a decoder
// target, and the type picks the one without it.
struct mono_or_stereo {
    const char *name;
    std::size_t (*encode)(adpcm::state &, std::span<std::uint8_t>, std::span<const std::int16_t>);
    adpcm_kernels::encode_fn c_encode;
    std::size_t (*decode)(adpcm::state &, std::span<std::int16_t>, std::span<const std::uint8_t>);
    adpcm_kernels::decode_fn c_decode;
};

const mono_or_stereo layouts[] = {
    {"mono", adpcm::encode_mono, adpcm_encode_mono, adpcm::decode_mono, adpcm_decode_mono},
    {"stereo", adpcm::encode_stereo, adpcm_encode_stereo, adpcm::decode_stereo,
     adpcm_decode_stereo},
};

// Compares raw bytes, so both channels count: a mono call that disturbed the second channel would
// fail here too. Callers value-initialize both states first.
bool same_state(const adpcm_state &a, const adpcm_state &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Buffers of every relative size: room to spare, exactly enough, too little,
// an odd sample count and nothing at all.
TEST(SpanFace, EncodeWritesWhatBothSpansHoldAndMatchesC) {
    // The first two fields size the spans; written is the count both spans allow, min(samples / 2,
    // code_room), since a code byte holds two samples in either layout. So 1001 samples with room
    // for 600 give 500 bytes and leave the odd sample, and 1000 samples with room for 137 give
    // 137.
    struct sizes {
        std::size_t samples;
        std::size_t code_room;
        std::size_t written;
    };
    const sizes cases[] = {
        {1000, 600, 500}, {1000, 500, 500}, {1000, 137, 137}, {1001, 600, 500},
        {1, 4, 0},        {0, 4, 0},        {1000, 0, 0},
    };
    // As long as the largest case, because first(c.samples) must stay within the vector.
    const auto pcm = signals::speech_like(1001);
    for (const auto &layout : layouts) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << layout.name << " samples " << c.samples << " room " << c.code_room);
            // The 8 extra bytes lie outside the span handed to the encoder, so an overrun lands in
            // memory the test owns and can inspect.
            std::vector<std::uint8_t> codes(c.code_room + 8, code_guard);
            adpcm::state st{};
            const std::size_t n = layout.encode(st, std::span(codes).first(c.code_room),
                                                std::span(pcm).first(c.samples));
            // Fatal on a mismatch, because the comparison below reads n elements of a buffer sized
            // from c.written.
            ASSERT_EQ(n, c.written);

            std::vector<std::uint8_t> want(c.written + 8, code_guard);
            adpcm_state want_st{};
            // The C call has no room argument and takes its PCM size in bytes, so it is given just
            // what the span call should have consumed: 4 bytes of PCM for each code byte, 548 for
            // the 137-byte case.
            layout.c_encode(&want_st, want.data(), pcm.data(), c.written * 4);
            EXPECT_TRUE(std::equal(codes.begin(), codes.begin() + n, want.begin()));
            EXPECT_TRUE(same_state(st, want_st));
            // Starts at n, not at the end of the span, so room that was offered but not needed
            // must stay untouched as well: 108 bytes with 600 offered and 500 written.
            for (std::size_t i = n; i < codes.size(); ++i) {
                ASSERT_EQ(codes[i], code_guard) << "byte " << i << " written past the codes";
            }
        }
    }
}

// The mirror of the encoding test. Here the PCM room can be odd while each code byte yields two
// samples, so the decoder has to stop at a whole byte.
TEST(SpanFace, DecodeWritesWhatBothSpansHoldAndMatchesC) {
    struct sizes {
        std::size_t code_bytes;
        std::size_t pcm_room;
        std::size_t written;
    };
    // written is 2 * min(code_bytes, pcm_room / 2) with the division rounding down: room for 599
    // samples takes 299 bytes and gives 598, and room for a single sample gives none.
    const sizes cases[] = {
        {300, 700, 600}, {300, 600, 600}, {300, 601, 600}, {300, 599, 598}, {300, 1, 0}, {0, 10, 0},
    };
    std::vector<std::uint8_t> stream(300);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // 37 is odd, so the first 256 bytes are all different and the stream contains every byte
        // value, hence every pair of codes.
        stream[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (const auto &layout : layouts) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << layout.name << " codes " << c.code_bytes << " room " << c.pcm_room);
            std::vector<std::int16_t> pcm(c.pcm_room + 8, pcm_guard);
            adpcm::state st{};
            const std::size_t n = layout.decode(st, std::span(pcm).first(c.pcm_room),
                                                std::span(stream).first(c.code_bytes));
            ASSERT_EQ(n, c.written);

            std::vector<std::int16_t> want(c.written + 8, pcm_guard);
            adpcm_state want_st{};
            // Sized in code bytes, two samples each, so the 598-sample case decodes 299 of the 300
            // bytes.
            layout.c_decode(&want_st, want.data(), stream.data(), c.written / 2);
            EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + n, want.begin()));
            EXPECT_TRUE(same_state(st, want_st));
            for (std::size_t i = n; i < pcm.size(); ++i) {
                ASSERT_EQ(pcm[i], pcm_guard) << "sample " << i << " written past the PCM";
            }
        }
    }
}

// A caller that streams with the counts the face returns gets the same
// stream, and the same reconstruction, as one call over the whole.
TEST(SpanFace, StreamingByReturnedCountsEqualsOneCall) {
    const auto pcm = signals::speech_like(4000, 7);
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<std::uint8_t> whole(pcm.size() / 2);
        adpcm::state whole_st{};
        // The input is even in length, so one call consumes all of it: 4000 samples into 2000
        // bytes.
        ASSERT_EQ(layout.encode(whole_st, whole, pcm), whole.size());

        std::vector<std::uint8_t> pieces;
        adpcm::state st{};
        std::span<const std::int16_t> rest(pcm);
        std::array<std::uint8_t, 37> buffer{};  // odd, so pieces end mid-signal
        // Each full buffer takes 74 samples, so 54 calls give 1998 bytes and a last one turns the
        // remaining 4 samples into 2. The loop can end only because the sample count is even; the
        // assertion on n stops it if a call makes no progress.
        while (!rest.empty()) {
            const std::size_t n = layout.encode(st, buffer, rest);
            ASSERT_GT(n, 0U);
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + n);
            // The returned count is in code bytes, so the input moves on by twice that many
            // samples. In stereo this is a whole number of frames, which keeps left and right in
            // step between calls.
            rest = rest.subspan(2 * n);
        }
        EXPECT_EQ(pieces, whole);
        EXPECT_TRUE(same_state(st, whole_st));

        std::vector<std::int16_t> back(pcm.size());
        adpcm::state dec{};
        ASSERT_EQ(layout.decode(dec, back, whole), back.size());
        // The encoder tracks the decoder's reconstruction, so decoding the whole stream from a
        // zero state must end in the state the encoder ended in.
        EXPECT_TRUE(same_state(dec, whole_st));
        std::vector<std::int16_t> want(pcm.size());
        adpcm_state want_st{};
        layout.c_decode(&want_st, want.data(), whole.data(), whole.size());
        EXPECT_EQ(back, want);
    }
}

// Known values from a zero channel. The predictor becomes 7, not the input 8, because it holds
// what the code decodes to. The low four bits of 0x14 are that same code 4, so the decoder reaches
// the same predictor and step index.
TEST(SpanFace, SingleSamplesForwardToC) {
    adpcm::channel ch{};
    EXPECT_EQ(adpcm::encode_sample(ch, 8), 4);
    EXPECT_EQ(ch.predictor, 7);
    EXPECT_EQ(ch.step_index, 2);
    adpcm::channel dec{};
    EXPECT_EQ(adpcm::decode_sample(dec, 0x14), 7);  // bits above 3 ignored
    EXPECT_EQ(dec.step_index, 2);
}

// The search overloads count like encode_mono / encode_stereo and give
// what the C operations give at the same level.
TEST(SpanFace, SearchEncodeWritesWhatBothSpansHoldAndMatchesC) {
    // A separate table type from mono_or_stereo, because these operations take a search level as a
    // last argument.
    struct search_layout {
        const char *name;
        std::size_t (*encode)(adpcm::state &, std::span<std::uint8_t>,
                              std::span<const std::int16_t>, int);
        void (*c_encode)(adpcm_state *, std::uint8_t *, const std::int16_t *, std::size_t, int);
    };
    const search_layout search_layouts[] = {
        {"mono", adpcm::encode_mono_search, adpcm_encode_mono_search},
        {"stereo", adpcm::encode_stereo_search, adpcm_encode_stereo_search},
    };
    const auto pcm = signals::speech_like(1001);
    for (const auto &layout : search_layouts) {
        for (const std::size_t room : {600U, 137U, 0U}) {
            SCOPED_TRACE(testing::Message() << layout.name << " room " << room);
            std::vector<std::uint8_t> codes(room + 8, code_guard);
            adpcm::state st{};
            const std::size_t n = layout.encode(st, std::span(codes).first(room), pcm, 5);
            // The 1001 samples fill at most 500 bytes, so the rooms of 600, 137 and 0 give 500,
            // 137 and 0.
            ASSERT_EQ(n, std::min<std::size_t>(room, 500));
            std::vector<std::uint8_t> want(n + 8, code_guard);
            adpcm_state want_st{};
            layout.c_encode(&want_st, want.data(), pcm.data(), n * 4, 5);
            EXPECT_TRUE(std::equal(codes.begin(), codes.begin() + n, want.begin()));
            EXPECT_TRUE(same_state(st, want_st));
            for (std::size_t i = n; i < codes.size(); ++i) {
                ASSERT_EQ(codes[i], code_guard) << "byte " << i << " written past the codes";
            }
        }
    }
}

// The streaming search's class gives the C calls' codes and state, refuses
// memory that does not fit, and takes no more than its codes' room holds.
TEST(CppApi, StreamingSearchClassIsTheCCalls) {
    const std::vector<std::int16_t> pcm = signals::speech_like(999, 4, 8000.0);
    const int level = 5;
    // The 64 spare bytes let an aligned start be found wherever the vector's storage begins.
    std::vector<std::byte> memory(adpcm::search::size(1, level) + 64);
    // Distance to the next multiple of 64: an address 16 past one gives 48. The outer remainder
    // turns 64 into 0 when the storage is already aligned. The offset is at most 63, so the span
    // below, exactly size(1, level) long, stays inside the vector.
    const auto offset = (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64) % 64;
    const std::span<std::byte> aligned(memory.data() + offset, memory.size() - 64);
    adpcm::state start{};
    adpcm::search s(aligned, start, 1, level);
    ASSERT_TRUE(s.valid());
    // This attempt is made over memory in which s is already running, so the comparison at the end
    // also relies on a refused construction leaving that memory alone.
    EXPECT_FALSE(adpcm::search(aligned.first(aligned.size() - 64), start, 1, level).valid());
    std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    // One byte below the room given to the accepted call that follows. Since a refusal takes no
    // samples, that call passes the same PCM again from the start.
    const adpcm::search::written short_span =
        s.encode(std::span(codes).first(codes.size() - 1), pcm);
    EXPECT_FALSE(short_span.fits);
    EXPECT_EQ(short_span.bytes, 0U);
    const adpcm::search::written all = s.encode(codes, pcm);
    ASSERT_TRUE(all.fits);
    adpcm::state end{};
    // Codes still held back by the search are written directly after those already returned, and
    // the end state is filled in. The vector is then cut to the bytes really produced, so it can
    // be compared by size as well as content.
    const adpcm::search::written rest = s.finish(std::span(codes).subspan(all.bytes), end);
    ASSERT_TRUE(rest.fits);
    codes.resize(all.bytes + rest.bytes);

    // Static storage keeps these 256 KiB off the stack.
    alignas(64) static unsigned char c_memory[1 << 18];
    adpcm_search *c = adpcm_search_init(c_memory, sizeof c_memory, &start, 1, level);
    std::vector<std::uint8_t> want(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    std::size_t m = adpcm_search_encode(c, want.data(), pcm.data(), pcm.size() * 2);
    adpcm_state want_end{};
    m += adpcm_search_finish(c, want.data() + m, &want_end);
    want.resize(m);
    EXPECT_EQ(codes, want);
    EXPECT_EQ(std::memcmp(&end, &want_end, sizeof end), 0);
}

// A codes span too short for a call is refused whole and said so: the
// samples are not taken, so the stream made in pieces, each call retried
// with room after a refusal, is the C calls' stream over the whole, sample
// for sample. finish() tells a span too small from nothing held.
TEST(CppApi, StreamingSearchRefusesAShortSpanAndLosesNothing) {
    const std::vector<std::int16_t> pcm = signals::speech_like(4000, 2, 8000.0);
    const int level = 3;
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<std::byte> memory(adpcm::search::size(channels, level));
        adpcm::search s(memory, adpcm::state{}, channels, level);
        ASSERT_TRUE(s.valid());
        std::vector<std::uint8_t> stream;
        // 1000 samples code to 500 bytes, so this span is too short for a piece.
        std::vector<std::uint8_t> small(154);
        std::vector<std::uint8_t> room(adpcm::search::room_for(1000));
        // Pieces are counted in samples, not frames: in stereo each holds 500 whole frames. Every
        // piece is first refused and then offered again unchanged, so a refusal that consumed or
        // buffered anything would show up as a longer or different stream.
        for (std::size_t at = 0; at < pcm.size(); at += 1000) {
            const auto piece = std::span(pcm).subspan(at, 1000);
            const adpcm::search::written refused = s.encode(small, piece);
            EXPECT_FALSE(refused.fits);
            EXPECT_EQ(refused.bytes, 0U);
            const adpcm::search::written taken = s.encode(room, piece);
            ASSERT_TRUE(taken.fits);
            // Only taken.bytes of the buffer belong to this call; the rest is spare room or left
            // over from earlier pieces.
            stream.insert(stream.end(), room.begin(),
                          room.begin() + static_cast<std::ptrdiff_t>(taken.bytes));
        }
        adpcm::state end{};
        // One byte short of the lag is refused, and the codes held must survive that, since the
        // next finish() has to deliver them.
        const adpcm::search::written too_small =
            s.finish(std::span(room).first(ADPCM_SEARCH_LAG_BYTES - 1), end);
        EXPECT_FALSE(too_small.fits);
        const adpcm::search::written held = s.finish(room, end);
        ASSERT_TRUE(held.fits);
        EXPECT_GT(held.bytes, 0U);
        stream.insert(stream.end(), room.begin(),
                      room.begin() + static_cast<std::ptrdiff_t>(held.bytes));
        // Nothing held any more: a finish that fits and writes nothing.
        const adpcm::search::written empty = s.finish(room, end);
        EXPECT_TRUE(empty.fits);
        EXPECT_EQ(empty.bytes, 0U);

        std::vector<unsigned char> c_memory(adpcm_search_size(channels, level));
        // A null start here against a zeroed state for s: the streams can match only if both mean
        // the same beginning.
        adpcm_search *c =
            adpcm_search_init(c_memory.data(), c_memory.size(), nullptr, channels, level);
        std::vector<std::uint8_t> want(adpcm::search::room_for(pcm.size()));
        std::size_t n = adpcm_search_encode(c, want.data(), pcm.data(), pcm.size() * 2);
        n += adpcm_search_finish(c, want.data() + n, nullptr);
        want.resize(n);
        // 4000 samples make exactly 2000 bytes, so any sample lost or coded twice changes the size
        // before the contents are compared.
        EXPECT_EQ(stream.size(), pcm.size() / 2);
        EXPECT_EQ(stream, want);
    }
}

}  // namespace

namespace {

TEST(SpanFace, BlockOperationsCheckTheirSpans) {
    // 120 stereo frames, more than the 57 that a block of 64 bytes holds.
    const std::vector<std::int16_t> pcm = signals::speech_like(2 * 120);
    std::vector<std::uint8_t> block(64, code_guard);
    adpcm::state st{};
    // Whole frames only; the block's size is the span's.
    EXPECT_EQ(adpcm::encode_block(st, block, std::span(pcm).first(7), 2, 0), ADPCM_BLOCK_BAD_SIZE);
    EXPECT_EQ(block[0], code_guard);
    // The span holds 57 frames of two samples. In the WAVE block layout a stereo block has an
    // 8-byte header carrying the first frame, and the other 56 bytes hold one frame each, hence
    // 57.
    ASSERT_EQ(adpcm::encode_block(st, block, std::span(pcm).first(2 * 57), 2, 3), ADPCM_BLOCK_OK);
    EXPECT_EQ(adpcm::block_samples(block.size(), 2), 57U);
    std::vector<std::uint8_t> c_block(64);
    adpcm_state c_state{};
    ASSERT_EQ(adpcm_encode_block(&c_state, c_block.data(), c_block.size(), pcm.data(), 57, 2, 3),
              ADPCM_BLOCK_OK);
    // st has been through the refused call above while c_state is fresh, yet the blocks must be
    // identical.
    EXPECT_EQ(block, c_block);

    // Decoding needs room for every frame the bytes hold, and not one more.
    std::vector<std::int16_t> out(2 * 57 + 1, pcm_guard);
    EXPECT_EQ(adpcm::decode_block(std::span(out).first(2 * 57 - 1), block, 2).result,
              ADPCM_BLOCK_BAD_SIZE);
    // Room for exactly 114 samples. The vector has one more, whose guard shows that decoding
    // stopped at the end of the span.
    const adpcm::block_decoded one = adpcm::decode_block(std::span(out).first(2 * 57), block, 2);
    EXPECT_EQ(one.result, ADPCM_BLOCK_OK);
    EXPECT_EQ(one.frames, 57U);
    EXPECT_EQ(out.back(), pcm_guard);

    // Several blocks: as many as both spans hold.
    std::vector<std::uint8_t> two(block);
    two.insert(two.end(), block.begin(), block.end());
    two.push_back(0);  // not a whole block
    // Room for two decoded blocks: 57 frames of two samples, twice.
    std::vector<std::int16_t> both(4 * 57, pcm_guard);
    const adpcm::block_decoded many = adpcm::decode_blocks(both, two, 64, 2);
    EXPECT_EQ(many.result, ADPCM_BLOCK_OK);
    // For decode_blocks this field counts blocks, not sample frames: 129 bytes hold two whole
    // blocks of 64, and the odd byte is ignored without an error. The single-block call above
    // reports 57 in the same field.
    EXPECT_EQ(many.frames, 2U);
    // Each block carries its own starting state in its header, so the same block decodes to the
    // same samples in either position.
    EXPECT_TRUE(std::equal(both.begin(), both.begin() + 2 * 57, out.begin()));
    EXPECT_TRUE(std::equal(both.begin() + 2 * 57, both.end(), out.begin()));
    // Here the PCM room is the limit: both blocks are present, but only one fits.
    EXPECT_EQ(adpcm::decode_blocks(std::span(both).first(2 * 57), two, 64, 2).frames, 1U);
    // A block size that does not suit the channel count is an error, unlike spare bytes at the end
    // of the input.
    EXPECT_EQ(adpcm::decode_blocks(both, two, 60, 2).result, ADPCM_BLOCK_BAD_SIZE);
}

}  // namespace
