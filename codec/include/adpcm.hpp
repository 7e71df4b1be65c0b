// adpcm.hpp - std::span overloads of the IMA ADPCM operations (C++20).
//
// A thin face over adpcm.h: every function forwards to the C operation of
// the same name, with the byte counts taken from the spans, so a caller
// cannot hand the codec a count that does not match its buffers. Nothing
// here allocates or throws.
//
// Each block call works on as many whole code bytes as both spans hold:
// one code byte stands for two samples (two of a mono channel, or one
// left-right frame of stereo), so a call consumes and produces in that
// ratio and returns how many elements it wrote. A lone last sample, or
// output room for less than a whole byte's samples, is left alone.
#ifndef ADPCM_HPP
#define ADPCM_HPP

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#  error "adpcm.hpp needs C++20 (std::span); from C++17 or C, include adpcm.h instead"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "adpcm.h"

namespace adpcm {

using channel = adpcm_channel;
using state = adpcm_state;

// The decoder target a stream is made for (adpcm_decoder in adpcm.h, which
// names the players of each family and what the target of both costs).
// Each stream, search and block call below (not the one-sample calls) has
// an overload that takes one last; the calls without it are those for
// decoder::standard.
enum class decoder : int {
    standard = ADPCM_DECODER_STANDARD,  // the sum rule: sox, libsndfile, SDL2, ...
    product = ADPCM_DECODER_PRODUCT,    // the product rule: libavcodec, GStreamer, ...
    both = ADPCM_DECODER_BOTH,          // one stream for both families; decodes as standard
};

// Encodes one sample; returns its code, 0..15.
inline int encode_sample(channel &ch, std::int16_t sample) noexcept {
    return adpcm_encode_sample(&ch, sample);
}

// Decodes one code (bits above bit 3 are ignored); returns the sample.
inline std::int16_t decode_sample(channel &ch, int code) noexcept {
    return adpcm_decode_sample(&ch, code);
}

namespace detail {

// Code bytes a call can fill: two samples in and two samples out per byte.
inline std::size_t codes_for(std::size_t samples, std::size_t code_room) noexcept {
    return std::min(samples / 2, code_room);
}

inline adpcm_decoder c_of(decoder d) noexcept { return static_cast<adpcm_decoder>(d); }

}  // namespace detail

// Encodes pcm into codes; returns the code bytes written. The samples
// consumed are twice that.
inline std::size_t encode_mono(state &st, std::span<std::uint8_t> codes,
                               std::span<const std::int16_t> pcm) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_mono(&st, codes.data(), pcm.data(), n * 4);
    return n;
}

// Encodes interleaved left, right pcm into codes, one byte per frame;
// returns the code bytes (frames) written.
inline std::size_t encode_stereo(state &st, std::span<std::uint8_t> codes,
                                 std::span<const std::int16_t> pcm) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_stereo(&st, codes.data(), pcm.data(), n * 4);
    return n;
}

// As encode_mono, searching at level 0..ADPCM_SEARCH_MAX_LEVEL for codes
// closer to pcm (adpcm_encode_mono_search).
inline std::size_t encode_mono_search(state &st, std::span<std::uint8_t> codes,
                                      std::span<const std::int16_t> pcm, int level) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_mono_search(&st, codes.data(), pcm.data(), n * 4, level);
    return n;
}

// As encode_stereo, searching each channel at level 0..ADPCM_SEARCH_MAX_LEVEL
// (adpcm_encode_stereo_search).
inline std::size_t encode_stereo_search(state &st, std::span<std::uint8_t> codes,
                                        std::span<const std::int16_t> pcm, int level) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_stereo_search(&st, codes.data(), pcm.data(), n * 4, level);
    return n;
}

// The streaming search (adpcm_search_init and the calls after it) over
// memory the caller owns: std::span in, byte counts from the spans. The
// memory must stay put and outlive the search; nothing is allocated.
class search {
public:
    // Bytes of memory a search of channels (1 or 2) at level needs.
    static std::size_t size(int channels, int level) noexcept {
        return adpcm_search_size(channels, level);
    }

    // Starts a search in memory (at least size() bytes, any alignment);
    // valid() is false when adpcm_search_init refuses.
    search(std::span<std::byte> memory, const state &start, int channels, int level) noexcept
        : s_(adpcm_search_init(memory.data(), memory.size(), &start, channels, level)) {}

    // A search for a decoder target (adpcm_search_init_for).
    search(std::span<std::byte> memory, const state &start, int channels, int level,
           decoder d) noexcept
        : s_(adpcm_search_init_for(memory.data(), memory.size(), &start, channels, level,
                                   detail::c_of(d))) {}

    bool valid() const noexcept { return s_ != nullptr; }

    // What encode and finish did: the code bytes written, or, when codes
    // had too little room for what the call may write (fits false), nothing
    // at all: no sample taken, nothing finished, so the call can be made
    // again with more room and no sample is lost.
    struct written {
        std::size_t bytes;
        bool fits;
    };

    // The room encode needs for pcm: pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES
    // code bytes (mono or stereo: one byte per two samples, and what the
    // search may still hold).
    static std::size_t room_for(std::size_t samples) noexcept {
        return samples / 2 + ADPCM_SEARCH_LAG_BYTES;
    }

    // Takes pcm (whole samples, or frames for stereo) and writes codes.
    written encode(std::span<std::uint8_t> codes, std::span<const std::int16_t> pcm) noexcept {
        if (codes.size() < room_for(pcm.size())) {
            return {0, false};
        }
        return {adpcm_search_encode(s_, codes.data(), pcm.data(), pcm.size() * 2), true};
    }

    // Writes the codes held back (codes needs ADPCM_SEARCH_LAG_BYTES) and
    // stores the end state; the search then goes on from it.
    written finish(std::span<std::uint8_t> codes, state &end) noexcept {
        if (codes.size() < ADPCM_SEARCH_LAG_BYTES) {
            return {0, false};
        }
        return {adpcm_search_finish(s_, codes.data(), &end), true};
    }

private:
    adpcm_search *s_;
};

// Decodes codes into pcm; returns the samples written, twice the code
// bytes consumed.
inline std::size_t decode_mono(state &st, std::span<std::int16_t> pcm,
                               std::span<const std::uint8_t> codes) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_decode_mono(&st, pcm.data(), codes.data(), n);
    return n * 2;
}

// Decodes codes into interleaved left, right pcm; returns the samples
// written, twice the code bytes (frames) consumed.
inline std::size_t decode_stereo(state &st, std::span<std::int16_t> pcm,
                                 std::span<const std::uint8_t> codes) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_decode_stereo(&st, pcm.data(), codes.data(), n);
    return n * 2;
}

// IMA ADPCM WAVE blocks (adpcm.h). Samples per channel in a block of
// block_bytes bytes, or 0 when the size does not fit.
inline std::size_t block_samples(std::size_t block_bytes, int channels) noexcept {
    return adpcm_block_samples(block_bytes, channels);
}

// Frames in a block, whole or cut short, as decode_block gives them.
inline std::size_t block_frames(std::size_t block_bytes, int channels) noexcept {
    return adpcm_block_frames(block_bytes, channels);
}

// The byte offset in block of the first header field the decoder refuses
// (a step index above 88), or -1 when its headers are sound.
inline int block_fault(std::span<const std::uint8_t> block, int channels) noexcept {
    return adpcm_block_fault(block.data(), block.size(), channels);
}

// Encodes the frames in pcm (interleaved for stereo; 1 to block_samples
// frames, the rest padded by holding the last) into the whole block, whose
// size is block.size(). st: the header's step index per channel for level
// 0 on entry, the decoder's end state on return. Returns ADPCM_BLOCK_OK or
// ADPCM_BLOCK_BAD_SIZE (also when pcm is not whole frames).
inline int encode_block(state &st, std::span<std::uint8_t> block, std::span<const std::int16_t> pcm,
                        int channels, int level) noexcept {
    if (channels < 1 || pcm.size() % static_cast<std::size_t>(channels) != 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_encode_block(&st, block.data(), block.size(), pcm.data(),
                              pcm.size() / static_cast<std::size_t>(channels), channels, level);
}

// As encode_block, with the work memory from the caller
// (adpcm_encode_block_in): at least block_memory_size bytes, any alignment.
inline std::size_t block_memory_size(std::size_t block_bytes, int channels, int level) noexcept {
    return adpcm_block_memory_size(block_bytes, channels, level);
}
inline int encode_block(std::span<std::byte> memory, state &st, std::span<std::uint8_t> block,
                        std::span<const std::int16_t> pcm, int channels, int level) noexcept {
    if (channels < 1 || pcm.size() % static_cast<std::size_t>(channels) != 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_encode_block_in(memory.data(), memory.size(), &st, block.data(), block.size(),
                                 pcm.data(), pcm.size() / static_cast<std::size_t>(channels),
                                 channels, level);
}

// What decode_block decoded: the frames written (for decode_blocks, the
// blocks), and ADPCM_BLOCK_OK, ADPCM_BLOCK_BAD_HEADER or
// ADPCM_BLOCK_BAD_SIZE.
struct block_decoded {
    std::size_t frames;
    int result;
};

// Decodes a block (or the start of one cut short) into pcm. pcm too small
// for the frames the bytes hold gives ADPCM_BLOCK_BAD_SIZE and no frames.
inline block_decoded decode_block(std::span<std::int16_t> pcm, std::span<const std::uint8_t> block,
                                  int channels) noexcept {
    if (channels != 1 && channels != 2) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t need = block.size() < 4 * n ? 0 : ((block.size() - 4 * n) * 2 / n + 1) * n;
    if (pcm.size() < need) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    std::size_t frames = 0;
    const int result =
        adpcm_decode_block(pcm.data(), &frames, block.data(), block.size(), channels);
    return {frames, result};
}

// Decodes as many whole blocks of block_bytes as blocks holds and pcm has
// room for (adpcm_decode_blocks): the blocks decoded, and ADPCM_BLOCK_OK,
// ADPCM_BLOCK_BAD_HEADER (at the block after them) or ADPCM_BLOCK_BAD_SIZE.
inline block_decoded decode_blocks(std::span<std::int16_t> pcm,
                                   std::span<const std::uint8_t> blocks, std::size_t block_bytes,
                                   int channels) noexcept {
    const std::size_t frames = adpcm_block_samples(block_bytes, channels);
    if (frames == 0) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    const std::size_t count = std::min(blocks.size() / block_bytes,
                                       pcm.size() / (frames * static_cast<std::size_t>(channels)));
    std::size_t done = 0;
    const int result =
        adpcm_decode_blocks(pcm.data(), &done, blocks.data(), count, block_bytes, channels);
    return {done, result};
}

// The calls above for a decoder target (the _for calls of adpcm.h).
inline std::size_t encode_mono(state &st, std::span<std::uint8_t> codes,
                               std::span<const std::int16_t> pcm, decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_mono_for(&st, codes.data(), pcm.data(), n * 4, detail::c_of(d));
    return n;
}

inline std::size_t encode_stereo(state &st, std::span<std::uint8_t> codes,
                                 std::span<const std::int16_t> pcm, decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_encode_stereo_for(&st, codes.data(), pcm.data(), n * 4, detail::c_of(d));
    return n;
}

// The search calls return 0 with nothing written where adpcm.h's refuse.
inline std::size_t encode_mono_search(state &st, std::span<std::uint8_t> codes,
                                      std::span<const std::int16_t> pcm, int level,
                                      decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    return adpcm_encode_search_for(&st, codes.data(), pcm.data(), n * 4, 1, level,
                                   detail::c_of(d)) == 0
               ? n
               : 0;
}

inline std::size_t encode_stereo_search(state &st, std::span<std::uint8_t> codes,
                                        std::span<const std::int16_t> pcm, int level,
                                        decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    return adpcm_encode_search_for(&st, codes.data(), pcm.data(), n * 4, 2, level,
                                   detail::c_of(d)) == 0
               ? n
               : 0;
}

inline std::size_t decode_mono(state &st, std::span<std::int16_t> pcm,
                               std::span<const std::uint8_t> codes, decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_decode_mono_for(&st, pcm.data(), codes.data(), n, detail::c_of(d));
    return n * 2;
}

inline std::size_t decode_stereo(state &st, std::span<std::int16_t> pcm,
                                 std::span<const std::uint8_t> codes, decoder d) noexcept {
    const std::size_t n = detail::codes_for(pcm.size(), codes.size());
    adpcm_decode_stereo_for(&st, pcm.data(), codes.data(), n, detail::c_of(d));
    return n * 2;
}

inline int encode_block(state &st, std::span<std::uint8_t> block, std::span<const std::int16_t> pcm,
                        int channels, int level, decoder d) noexcept {
    if (channels < 1 || pcm.size() % static_cast<std::size_t>(channels) != 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_encode_block_for(&st, block.data(), block.size(), pcm.data(),
                                  pcm.size() / static_cast<std::size_t>(channels), channels, level,
                                  detail::c_of(d));
}

inline int encode_block(std::span<std::byte> memory, state &st, std::span<std::uint8_t> block,
                        std::span<const std::int16_t> pcm, int channels, int level,
                        decoder d) noexcept {
    if (channels < 1 || pcm.size() % static_cast<std::size_t>(channels) != 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_encode_block_in_for(memory.data(), memory.size(), &st, block.data(), block.size(),
                                     pcm.data(), pcm.size() / static_cast<std::size_t>(channels),
                                     channels, level, detail::c_of(d));
}

inline block_decoded decode_block(std::span<std::int16_t> pcm, std::span<const std::uint8_t> block,
                                  int channels, decoder d) noexcept {
    if (channels != 1 && channels != 2) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t need = block.size() < 4 * n ? 0 : ((block.size() - 4 * n) * 2 / n + 1) * n;
    if (pcm.size() < need) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    std::size_t frames = 0;
    const int result = adpcm_decode_block_for(pcm.data(), &frames, block.data(), block.size(),
                                              channels, detail::c_of(d));
    return {frames, result};
}

inline block_decoded decode_blocks(std::span<std::int16_t> pcm,
                                   std::span<const std::uint8_t> blocks, std::size_t block_bytes,
                                   int channels, decoder d) noexcept {
    const std::size_t frames = adpcm_block_samples(block_bytes, channels);
    if (frames == 0) {
        return {0, ADPCM_BLOCK_BAD_SIZE};
    }
    const std::size_t count = std::min(blocks.size() / block_bytes,
                                       pcm.size() / (frames * static_cast<std::size_t>(channels)));
    std::size_t done = 0;
    const int result = adpcm_decode_blocks_for(pcm.data(), &done, blocks.data(), count, block_bytes,
                                               channels, detail::c_of(d));
    return {done, result};
}

}  // namespace adpcm

#endif  // ADPCM_HPP
