// What the WAVE-mode tests read back and build: a 16-bit PCM output walked
// chunk by chunk (its format, samples and the other chunks, byte for
// byte), inputs of 1 or 2 channels, and hand-built IMA ADPCM blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "reference_wave.h"
#include "riff_chunks.h"
#include "wave_builder.h"

namespace wave_files {

using bytes = wave_builder::bytes;
using samples = std::vector<std::int16_t>;
using namespace riff_chunks;

// A 16-bit PCM output: the format of its "fmt ", its samples, its "data"
// chunk's declared size. Its RIFF size and its chunks must tile the file.
struct pcm_output {
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint32_t data_bytes = 0;
    samples pcm;
};

inline pcm_output read_output(const bytes &b) {
    pcm_output o;
    EXPECT_GE(b.size(), 44U);
    if (b.size() < 44) {
        return o;
    }
    EXPECT_EQ(u32_at(b, 4), b.size() - 8) << "riff_size";
    std::size_t end = 12;
    for (const chunk &k : chunks_of(b)) {
        end = k.at + k.raw.size();
        if (k.tag == "fmt ") {
            o.channels = static_cast<unsigned>(b[k.at + 10] | b[k.at + 11] << 8U);
            o.rate = u32_at(b, k.at + 12);
            o.byte_rate = u32_at(b, k.at + 16);
        } else if (k.tag == "data") {
            o.data_bytes = u32_at(b, k.at + 4);
            EXPECT_EQ(o.data_bytes, k.raw.size() - 8) << "data size";
            for (std::size_t i = k.at + 8; i + 1 < k.at + k.raw.size(); i += 2) {
                o.pcm.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8U));
            }
        }
    }
    EXPECT_EQ(end, b.size()) << "the chunks end where the file does";
    return o;
}

// A 16-bit PCM input of 1 or 2 channels: the second a different signal.
inline samples interleave(const samples &left, const samples &right) {
    samples out;
    for (std::size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

inline bytes pcm_input(const samples &interleaved, std::uint16_t channels, std::uint32_t rate) {
    return wave_builder::riff_file()
        .chunk("fmt ", wave_builder::pcm16_format_body(channels, rate))
        .chunk("data", wave_builder::pcm_bytes(interleaved))
        .build();
}

// Hand-built IMA ADPCM WAVE blocks: the header of each channel, then the
// codes all one byte.
struct block_spec {
    std::int16_t first;
    std::uint8_t index;
};

inline bytes block_of(std::size_t block_bytes, std::uint16_t channels, std::uint8_t fill,
                      const std::vector<block_spec> &headers) {
    bytes b(block_bytes, fill);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        b[4 * ch] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(headers[ch].first));
        b[4 * ch + 1] =
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(headers[ch].first) >> 8U);
        b[4 * ch + 2] = headers[ch].index;
        b[4 * ch + 3] = 0;
    }
    return b;
}

inline bytes fact_body(std::uint32_t frames) {
    bytes b;
    wave_builder::put_u32(b, frames);
    return b;
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The reference's samples of blocks in a row, the last one perhaps cut.
inline samples decoded(const bytes &blocks, std::size_t block_bytes, int channels) {
    samples out;
    for (std::size_t at = 0; at < blocks.size(); at += block_bytes) {
        const auto s = reference_wave::decode_block(
            blocks.data() + at, std::min(block_bytes, blocks.size() - at), channels);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

inline samples cat_samples(const samples &a, const samples &b) {
    samples out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline samples first_of(const samples &s, std::size_t count) {
    return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(count, s.size()))};
}

}  // namespace wave_files
