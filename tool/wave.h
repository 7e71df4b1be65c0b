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

// The 44-byte header of a 16-bit mono PCM file whose "data" chunk holds
// data_bytes bytes. data_bytes + 36 must fit 32 bits.
constexpr std::array<std::uint8_t, pcm_header_size> pcm_header(std::uint32_t data_bytes,
                                                               std::uint32_t sample_rate) {
    std::array<std::uint8_t, pcm_header_size> out{};
    std::uint8_t *p = out.data();
    store_u32(p, riff_tag);
    store_u32(p + 4, data_bytes + static_cast<std::uint32_t>(pcm_header_size - 8));
    store_u32(p + 8, wave_tag);
    store_u32(p + 12, fmt_tag);
    store_u32(p + 16, wave_format::size);
    store_u16(p + 20, 1);                // format_tag: PCM
    store_u16(p + 22, 1);                // channels
    store_u32(p + 24, sample_rate);      // sample_rate
    store_u32(p + 28, sample_rate * 2);  // byte_rate
    store_u16(p + 32, 2);                // block_align
    store_u16(p + 34, 16);               // bits_per_sample
    store_u32(p + 36, data_tag);
    store_u32(p + 40, data_bytes);
    return out;
}

}  // namespace wave
