// WAVE container records and their little-endian byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wave {

// A 4-byte RIFF tag: four ASCII characters in file order, read as one
// little-endian 32-bit word.
constexpr std::uint32_t make_tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8U |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16U |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24U;
}

constexpr std::uint32_t riff_tag = make_tag("RIFF");
constexpr std::uint32_t wave_tag = make_tag("WAVE");
constexpr std::uint32_t fmt_tag = make_tag("fmt ");
constexpr std::uint32_t data_tag = make_tag("data");
constexpr std::uint32_t fact_tag = make_tag("fact");

constexpr std::uint16_t load_u16(const std::uint8_t *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8U);
}

constexpr std::uint32_t load_u32(const std::uint8_t *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U |
           static_cast<std::uint32_t>(bytes[3]) << 24U;
}

constexpr void store_u16(std::uint8_t *bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8U);
}

constexpr void store_u32(std::uint8_t *bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8U * static_cast<unsigned>(i)));
    }
}

struct riff_header {
    std::uint32_t riff_tag;
    std::uint32_t riff_size;  // bytes of the file after this field
    std::uint32_t form_tag;
    static constexpr std::size_t size = 12;
};

struct chunk_header {
    std::uint32_t chunk_id;
    std::uint32_t chunk_size;  // bytes of the body after the header
    static constexpr std::size_t size = 8;
};

// The first 16 bytes of a "fmt " chunk body.
struct wave_format {
    std::uint16_t format_tag;  // 1 = integer PCM
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::uint32_t byte_rate;
    std::uint16_t block_align;
    std::uint16_t bits_per_sample;
    static constexpr std::size_t size = 16;
};

constexpr riff_header parse_riff_header(const std::uint8_t *bytes) {
    return {load_u32(bytes), load_u32(bytes + 4), load_u32(bytes + 8)};
}

constexpr chunk_header parse_chunk_header(const std::uint8_t *bytes) {
    return {load_u32(bytes), load_u32(bytes + 4)};
}

constexpr wave_format parse_wave_format(const std::uint8_t *bytes) {
    return {load_u16(bytes),     load_u16(bytes + 2),  load_u32(bytes + 4),
            load_u32(bytes + 8), load_u16(bytes + 12), load_u16(bytes + 14)};
}

// The only format the encoder takes: integer PCM, 16 bits, one channel.
constexpr bool is_pcm16_mono(const wave_format &format) {
    return format.format_tag == 1 && format.bits_per_sample == 16 && format.channels == 1;
}

// The highest sample rate a 16-bit mono header can carry: its byte rate,
// twice the sample rate, is a 32-bit field.
constexpr std::uint32_t max_sample_rate = 0xFFFFFFFFU / 2;

constexpr std::size_t pcm_header_size =
    riff_header::size + chunk_header::size + wave_format::size + chunk_header::size;

// The most PCM bytes a 44-byte header can describe: its riff_size,
// data_bytes + 36, is a 32-bit field.
constexpr std::uint64_t max_pcm_data_bytes = 0xFFFFFFFFULL - (pcm_header_size - 8);

// The 44-byte header of a 16-bit PCM file of channels channels whose
// "data" chunk holds data_bytes bytes. data_bytes + 36 and
// sample_rate * 2 * channels must fit 32 bits.
constexpr std::array<std::uint8_t, pcm_header_size> pcm_header(std::uint32_t data_bytes,
                                                               std::uint32_t sample_rate,
                                                               std::uint16_t channels = 1) {
    std::array<std::uint8_t, pcm_header_size> out{};
    std::uint8_t *p = out.data();
    const auto block_align = static_cast<std::uint16_t>(2 * channels);
    store_u32(p, riff_tag);
    store_u32(p + 4, data_bytes + static_cast<std::uint32_t>(pcm_header_size - 8));
    store_u32(p + 8, wave_tag);
    store_u32(p + 12, fmt_tag);
    store_u32(p + 16, wave_format::size);
    store_u16(p + 20, 1);                          // format_tag: PCM
    store_u16(p + 22, channels);                   // channels
    store_u32(p + 24, sample_rate);                // sample_rate
    store_u32(p + 28, sample_rate * block_align);  // byte_rate
    store_u16(p + 32, block_align);                // block_align
    store_u16(p + 34, 16);                         // bits_per_sample
    store_u32(p + 36, data_tag);
    store_u32(p + 40, data_bytes);
    return out;
}

// Whether a 16-bit PCM header can give this rate: a byte rate that fits its
// 32-bit field, and a rate no higher than --rate takes (2^31 - 1), so that
// what the tool writes it can also read back.
constexpr bool pcm_rate_fits(std::uint32_t sample_rate, std::uint16_t channels) {
    return sample_rate <= 2147483647U && std::uint64_t{sample_rate} * 2 * channels <= 0xFFFFFFFFULL;
}

// IMA ADPCM WAVE files (format tag 0x0011): a 20-byte "fmt " chunk, the
// wave_format with 4 bits per sample, then an extra-size field of 2 and
// the samples per block; a "fact" chunk of 4 bytes, the number of frames;
// a "data" chunk of whole blocks.
constexpr std::uint16_t ima_adpcm_tag = 0x0011;
constexpr std::uint16_t ima_bits_per_sample = 4;
constexpr std::uint16_t ima_extra_size = 2;

struct ima_format {
    wave_format base;  // block_align is the block size in bytes
    std::uint16_t extra_size;
    std::uint16_t samples_per_block;
    static constexpr std::size_t size = 20;
    static constexpr std::size_t block_align_offset = 12;
    static constexpr std::size_t samples_per_block_offset = 18;
};

constexpr ima_format parse_ima_format(const std::uint8_t *bytes) {
    return {parse_wave_format(bytes), load_u16(bytes + 16), load_u16(bytes + 18)};
}

// Average bytes per second: rate x block size / samples per block, rounded
// down; it may not fit the 32-bit field.
constexpr std::uint64_t ima_byte_rate(std::uint32_t sample_rate, std::uint32_t block_bytes,
                                      std::uint32_t samples_per_block) {
    return std::uint64_t{sample_rate} * block_bytes / samples_per_block;
}

constexpr std::size_t fact_size = 4;
constexpr std::size_t ima_header_size = riff_header::size + chunk_header::size + ima_format::size +
                                        chunk_header::size + fact_size + chunk_header::size;

// What an IMA ADPCM WAVE header says.
struct ima_layout {
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::uint16_t block_bytes;
    std::uint16_t samples_per_block;
    std::uint32_t frames;      // the "fact" chunk
    std::uint32_t data_bytes;  // whole blocks; data_bytes + 52 must fit 32 bits
};

// The 60-byte header: RIFF, "fmt " (20 bytes), "fact", and the header of
// the "data" chunk. The byte rate must fit 32 bits.
constexpr std::array<std::uint8_t, ima_header_size> ima_header(const ima_layout &l) {
    std::array<std::uint8_t, ima_header_size> out{};
    std::uint8_t *p = out.data();
    store_u32(p, riff_tag);
    store_u32(p + 4, l.data_bytes + static_cast<std::uint32_t>(ima_header_size - 8));
    store_u32(p + 8, wave_tag);
    store_u32(p + 12, fmt_tag);
    store_u32(p + 16, ima_format::size);
    store_u16(p + 20, ima_adpcm_tag);
    store_u16(p + 22, l.channels);
    store_u32(p + 24, l.sample_rate);
    store_u32(p + 28, static_cast<std::uint32_t>(
                          ima_byte_rate(l.sample_rate, l.block_bytes, l.samples_per_block)));
    store_u16(p + 32, l.block_bytes);
    store_u16(p + 34, ima_bits_per_sample);
    store_u16(p + 36, ima_extra_size);
    store_u16(p + 38, l.samples_per_block);
    store_u32(p + 40, fact_tag);
    store_u32(p + 44, fact_size);
    store_u32(p + 48, l.frames);
    store_u32(p + 52, data_tag);
    store_u32(p + 56, l.data_bytes);
    return out;
}

}  // namespace wave
