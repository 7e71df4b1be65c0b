// Builds RIFF/WAVE files byte by byte for the tests: any sequence of chunks,
// with any declared sizes, tags and pad bytes, so that both well-formed and
// damaged files can be written exactly as wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace wave_builder {

using bytes = std::vector<std::uint8_t>;

inline void put_u16(bytes &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8U));
}

inline void put_u32(bytes &out, std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A tag is written as its characters in file order; tags of other lengths
// than four are written as given, for files that are damaged on purpose.
inline void put_tag(bytes &out, std::string_view tag) {
    for (const char c : tag) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
}

inline void put_bytes(bytes &out, const bytes &more) {
    out.insert(out.end(), more.begin(), more.end());
}

// 16-bit samples, little-endian, whatever the host.
inline bytes pcm_bytes(const std::vector<std::int16_t> &samples) {
    bytes out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) {
        put_u16(out, static_cast<std::uint16_t>(s));
    }
    return out;
}

// The fields of a "fmt " chunk body's first 16 bytes.
struct format {
    std::uint16_t format_tag = 1;  // 1 = integer PCM
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 8000;
    std::uint16_t bits_per_sample = 16;
};

// A "fmt " body: the 16-byte record, then extra_bytes bytes (an extension
// such as cbSize, filled with a recognisable pattern).
inline bytes format_body(const format &f, std::size_t extra_bytes = 0) {
    const auto block_align =
        static_cast<std::uint16_t>(f.channels * ((f.bits_per_sample + 7U) / 8U));
    bytes out;
    put_u16(out, f.format_tag);
    put_u16(out, f.channels);
    put_u32(out, f.sample_rate);
    put_u32(out, f.sample_rate * block_align);
    put_u16(out, block_align);
    put_u16(out, f.bits_per_sample);
    for (std::size_t i = 0; i < extra_bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    return out;
}

// A 20-byte IMA ADPCM "fmt " body (format tag 0x0011, 4 bits, an extra
// size of 2, samples per block), with the byte rate the format defines.
inline bytes ima_format_body(std::uint16_t channels, std::uint32_t sample_rate,
                             std::uint16_t block_align, std::uint16_t samples_per_block) {
    bytes out;
    put_u16(out, 0x0011);
    put_u16(out, channels);
    put_u32(out, sample_rate);
    put_u32(out, samples_per_block == 0
                     ? 0
                     : static_cast<std::uint32_t>(std::uint64_t{sample_rate} * block_align /
                                                  samples_per_block));
    put_u16(out, block_align);
    put_u16(out, 4);
    put_u16(out, 2);
    put_u16(out, samples_per_block);
    return out;
}

// 16-bit PCM "fmt " body of any channel count.
inline bytes pcm16_format_body(std::uint16_t channels, std::uint32_t sample_rate) {
    format f;
    f.channels = channels;
    f.sample_rate = sample_rate;
    return format_body(f);
}

// A RIFF file assembled in order. riff_size is filled in from the final
// length unless set explicitly.
class riff_file {
public:
    explicit riff_file(std::string_view riff_tag = "RIFF", std::string_view form_tag = "WAVE") {
        put_tag(data_, riff_tag);
        size_at_ = data_.size();
        put_u32(data_, 0);
        put_tag(data_, form_tag);
    }

    // A chunk whose declared size is its body's, followed by the pad byte
    // that RIFF requires after an odd-sized body.
    riff_file &chunk(std::string_view tag, const bytes &body) {
        header(tag, static_cast<std::uint32_t>(body.size()));
        put_bytes(data_, body);
        if (body.size() % 2 != 0) {
            data_.push_back(0);
        }
        return *this;
    }

    // A chunk header alone, with any declared size; what follows is up to
    // the caller (a shorter body, no pad byte, the end of the file).
    riff_file &header(std::string_view tag, std::uint32_t declared_size) {
        put_tag(data_, tag);
        put_u32(data_, declared_size);
        return *this;
    }

    riff_file &raw(const bytes &more) {
        put_bytes(data_, more);
        return *this;
    }

    riff_file &riff_size(std::uint32_t value) {
        riff_size_ = value;
        return *this;
    }

    bytes build() const {
        bytes out = data_;
        const auto size = riff_size_.value_or(static_cast<std::uint32_t>(out.size() - 8));
        for (unsigned i = 0; i < 4; ++i) {
            out[size_at_ + i] = static_cast<std::uint8_t>(size >> (8U * i));
        }
        return out;
    }

private:
    bytes data_;
    std::size_t size_at_ = 0;
    std::optional<std::uint32_t> riff_size_;
};

// The canonical 44-byte header of a 16-bit mono PCM file: RIFF, a 16-byte
// "fmt " chunk, and the header of a "data" chunk of data_bytes bytes.
inline bytes pcm16_mono_header(std::uint32_t data_bytes, std::uint32_t sample_rate) {
    bytes out;
    put_tag(out, "RIFF");
    put_u32(out, data_bytes + 36);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, sample_rate);
    put_u32(out, sample_rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    return out;
}

// A plain 16-bit mono PCM WAVE file holding the given samples.
inline bytes pcm16_mono_file(const std::vector<std::int16_t> &samples,
                             std::uint32_t sample_rate = 8000) {
    bytes out = pcm16_mono_header(static_cast<std::uint32_t>(samples.size() * 2), sample_rate);
    put_bytes(out, pcm_bytes(samples));
    return out;
}

}  // namespace wave_builder
