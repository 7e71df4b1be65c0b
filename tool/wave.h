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

// The largest value of a 32-bit field: every size, count and rate a header
// holds is one.
constexpr std::uint64_t max_u32 = 0xFFFFFFFFU;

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

constexpr std::uint16_t pcm_tag = 1;

// WAVE_FORMAT_EXTENSIBLE: the 16-byte record with format tag 0xFFFE, then
// the size of what follows (22 or more), the valid bits per sample, the
// channel mask and the sub-format's 16-byte GUID, which gives the format
// tag proper in its first two bytes.
constexpr std::uint16_t extensible_tag = 0xFFFE;
constexpr std::size_t extensible_format_size = 40;
constexpr std::size_t extension_size = extensible_format_size - wave_format::size - 2;
constexpr std::array<std::uint8_t, 16> pcm_subformat = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};  // 00000001-0000-0010-8000-00aa00389b71

// The wave_format of a "fmt " body's first got bytes (at least 16), with an
// extensible record of integer PCM whose valid bits are its 16 bits taken
// as format tag 1: the same samples under another header.
constexpr wave_format pcm_format_of(const std::uint8_t *record, std::size_t got) {
    wave_format format = parse_wave_format(record);
    if (format.format_tag == extensible_tag && got >= extensible_format_size &&
        load_u16(record + 16) >= extension_size && load_u16(record + 18) == 16 &&
        format.bits_per_sample == 16) {
        bool pcm = true;
        for (std::size_t i = 0; i < pcm_subformat.size(); ++i) {
            pcm = pcm && record[24 + i] == pcm_subformat[i];
        }
        if (pcm) {
            format.format_tag = pcm_tag;
        }
    }
    return format;
}

// The highest sample rate a 16-bit mono header can carry: its byte rate,
// twice the sample rate, is a 32-bit field. --rate takes no more, so what
// the tool writes it can also read back.
constexpr std::uint32_t max_sample_rate = static_cast<std::uint32_t>(max_u32 / 2);

// Whether a 16-bit PCM header of channels channels can give this rate: no
// higher than max_sample_rate, and a byte rate that fits its 32-bit field.
constexpr bool pcm_rate_fits(std::uint32_t sample_rate, std::uint16_t channels) {
    return sample_rate <= max_sample_rate && std::uint64_t{sample_rate} * 2 * channels <= max_u32;
}

// The only format the plain round trip takes: integer PCM, 16 bits, one
// channel, at a rate its output's header can carry.
constexpr bool is_pcm16_mono(const wave_format &format) {
    return format.format_tag == pcm_tag && format.bits_per_sample == 16 && format.channels == 1 &&
           pcm_rate_fits(format.sample_rate, 1);
}

constexpr std::size_t pcm_header_size =
    riff_header::size + chunk_header::size + wave_format::size + chunk_header::size;

// The most PCM bytes a 44-byte header can describe: its riff_size,
// data_bytes + 36, is a 32-bit field.
constexpr std::uint64_t max_pcm_data_bytes = max_u32 - (pcm_header_size - 8);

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
    store_u16(p + 20, pcm_tag);                    // format_tag
    store_u16(p + 22, channels);                   // channels
    store_u32(p + 24, sample_rate);                // sample_rate
    store_u32(p + 28, sample_rate * block_align);  // byte_rate
    store_u16(p + 32, block_align);                // block_align
    store_u16(p + 34, 16);                         // bits_per_sample
    store_u32(p + 36, data_tag);
    store_u32(p + 40, data_bytes);
    return out;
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

// The largest "data" chunk a 60-byte header's 32-bit RIFF size can describe.
constexpr std::uint64_t max_ima_data_bytes = max_u32 - (ima_header_size - 8);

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
