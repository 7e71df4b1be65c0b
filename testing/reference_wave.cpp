/*
 * Turns the bytes of an IMA ADPCM WAVE file into samples, and frames into single blocks, leaving
 * the arithmetic of each code to the reference codec. read walks the chunks, checks the format and
 * hands the blocks of "data" to decode_block; played then cuts the collected samples to the frame
 * count of "fact". encode_block_level0 goes the other way, one block per call, and the caller's
 * step_index array is the only state that passes from one block to the next.
 */
#include "reference_wave.h"

#include <algorithm>

#include "adpcm.h"
#include "reference_codec.h"

namespace reference_wave {

namespace {

// Little-endian. The caller must know that at + 1 lies inside b, as nothing is checked here.
std::uint32_t u16(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8U);
}

std::uint32_t u32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16U;
}

bool tag_is(const std::vector<std::uint8_t> &b, std::size_t at, const char *tag) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (b[at + i] != static_cast<std::uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Each channel's header gives its first sample uncoded, so a mono block of 256 bytes yields 1 +
// 252 * 2 = 505 samples. The header's step index goes unchecked into the codec's table of 89
// steps: callers must refuse values above 88 first, as read does.
std::vector<std::int16_t> decode_block(const std::uint8_t *block, std::size_t bytes, int channels) {
    const auto n = static_cast<std::size_t>(channels);
    std::vector<std::int16_t> out;
    // A block cut inside its headers lacks a start state for some channel, so it yields nothing.
    if (bytes < 4 * n) {
        return out;
    }
    adpcm_channel state[2] = {};
    for (std::size_t ch = 0; ch < n; ++ch) {
        const auto sample = static_cast<std::int16_t>(block[4 * ch] | block[4 * ch + 1] << 8U);
        state[ch].predictor = sample;
        state[ch].step_index = block[4 * ch + 2];
        out.push_back(sample);
    }
    const std::uint8_t *codes = block + 4 * n;
    const std::size_t code_bytes = bytes - 4 * n;
    if (n == 1) {
        for (std::size_t i = 0; i < code_bytes; ++i) {
            out.push_back(reference::decode_sample(&state[0], codes[i] & 15));
            out.push_back(reference::decode_sample(&state[0], codes[i] >> 4));
        }
        return out;
    }
    // Stereo: per group of 8 bytes, 8 samples of the left channel in 4
    // bytes, then 8 of the right.
    for (std::size_t g = 0; g + 8 <= code_bytes; g += 8) {
        // Both channels are gathered before any output because the codes come four bytes per
        // channel while the samples must alternate left and right. A last group of fewer than 8
        // bytes is dropped.
        std::int16_t left[8];
        std::int16_t right[8];
        for (std::size_t k = 0; k < 4; ++k) {
            left[2 * k] = reference::decode_sample(&state[0], codes[g + k] & 15);
            left[2 * k + 1] = reference::decode_sample(&state[0], codes[g + k] >> 4);
            right[2 * k] = reference::decode_sample(&state[1], codes[g + 4 + k] & 15);
            right[2 * k + 1] = reference::decode_sample(&state[1], codes[g + 4 + k] >> 4);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            out.push_back(left[k]);
            out.push_back(right[k]);
        }
    }
    return out;
}

std::optional<ima_file> read(const std::vector<std::uint8_t> &b) {
    if (b.size() < 12 || !tag_is(b, 0, "RIFF") || !tag_is(b, 8, "WAVE")) {
        return std::nullopt;
    }
    ima_file f;
    bool have_format = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        const std::size_t present = std::min<std::size_t>(size, b.size() - body);
        if (tag_is(b, at, "fmt ")) {
            // The samples per block end at offset 20, so that many bytes must be both declared and
            // present before the fields are read.
            if (size < 20 || present < 20 || u16(b, body) != 0x11) {
                return std::nullopt;
            }
            f.channels = static_cast<int>(u16(b, body + 2));
            f.sample_rate = u32(b, body + 4);
            f.byte_rate = u32(b, body + 8);
            f.block_bytes = u16(b, body + 12);
            f.samples_per_block = u16(b, body + 18);
            // A mismatch here only clears the flag, which is acted on at "data" or after the loop.
            have_format = u16(b, body + 14) == 4 && u16(b, body + 16) == 2;
        } else if (tag_is(b, at, "fact") && present >= 4) {
            f.fact = u32(b, body);
        } else if (tag_is(b, at, "data")) {
            // The block size must be a multiple of 4 bytes per channel,
            // larger than the headers, and the samples per block must be
            // what it gives.
            const std::size_t n = static_cast<std::size_t>(f.channels);
            // The channel count is tested before the remainder and the division, which need n
            // above 0. For stereo blocks of 256 bytes the last test wants (256 - 8) * 2 / 2 + 1 =
            // 249.
            if (!have_format || (n != 1 && n != 2) || f.block_bytes % (4 * n) != 0 ||
                f.block_bytes <= 4 * n ||
                f.samples_per_block != (f.block_bytes - 4 * n) * 2 / n + 1) {
                return std::nullopt;
            }
            f.data_bytes = size;
            for (std::size_t block = 0; block < present; block += f.block_bytes) {
                const std::size_t bytes = std::min(f.block_bytes, present - block);
                // Must run before decode_block, which would index the step table with this value.
                // In a block cut short, only the headers wholly present are checked.
                for (std::size_t ch = 0; ch < static_cast<std::size_t>(f.channels); ++ch) {
                    if (bytes >= 4 * (ch + 1) && b[body + block + 4 * ch + 2] > 88) {
                        return std::nullopt;
                    }
                }
                const auto samples = decode_block(b.data() + body + block, bytes, f.channels);
                f.block_samples.insert(f.block_samples.end(), samples.begin(), samples.end());
            }
        }
        at = body + size + (size & 1U);
    }
    if (!have_format) {
        return std::nullopt;
    }
    return f;
}

std::vector<std::int16_t> played(const ima_file &file) {
    const std::size_t frames = file.block_samples.size() / static_cast<std::size_t>(file.channels);
    std::size_t keep = frames;
    if (file.fact.has_value() && *file.fact <= frames) {
        keep = *file.fact;
    }
    // keep counts frames, not values: 100 stereo frames are 200 entries of block_samples.
    return {file.block_samples.begin(),
            file.block_samples.begin() +
                static_cast<std::ptrdiff_t>(keep * static_cast<std::size_t>(file.channels))};
}

std::vector<std::uint8_t> encode_block_level0(const std::vector<std::int16_t> &frames,
                                              std::size_t block_bytes, int channels,
                                              int step_index[2]) {
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t per_channel = (block_bytes - 4 * n) * 2 / n + 1;
    const std::size_t given = frames.size() / n;
    std::vector<std::uint8_t> block(block_bytes, 0);
    for (std::size_t ch = 0; ch < n; ++ch) {
        std::vector<std::int16_t> x;
        for (std::size_t i = 0; i < per_channel; ++i) {
            // With 3 frames given, i = 5 takes frame 2 again. At least one frame is needed, or
            // given - 1 would wrap around.
            x.push_back(frames[(i < given ? i : given - 1) * n + ch]);
        }
        const auto first = static_cast<std::uint16_t>(x[0]);
        block[4 * ch] = static_cast<std::uint8_t>(first & 0xFFU);
        block[4 * ch + 1] = static_cast<std::uint8_t>(first >> 8U);
        block[4 * ch + 2] = static_cast<std::uint8_t>(step_index[ch]);
        // Coding starts from the exact sample in the header, so the first frame needs no code and
        // no predictor is carried over from the block before.
        adpcm_channel c{x[0], step_index[ch]};
        for (std::size_t j = 0; j + 1 < per_channel; ++j) {
            const int code = reference::encode_sample(&c, x[j + 1]);
            // Mono: two samples per byte. Stereo: groups of 8 samples in 4
            // bytes per channel, the left channel's first.
            const std::size_t byte = n == 1 ? 4 + j / 2 : 8 + j / 8 * 8 + ch * 4 + (j % 8) / 2;
            // Even j fills the low half of the byte, odd j the high half, and the OR keeps the
            // half already written. In stereo, ch = 1 and j = 11 give byte 8 + 8 + 4 + 1 = 21,
            // high half.
            block[byte] = static_cast<std::uint8_t>(block[byte] | code << (j % 2 == 0 ? 0 : 4));
        }
        step_index[ch] = c.step_index;
    }
    return block;
}

}  // namespace reference_wave
