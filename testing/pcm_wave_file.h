// Reads the samples of the first "data" chunk of a 16-bit mono PCM WAVE
// file, and its sample rate: the benchmarks' speech recordings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pcm_wave_file {

// Little-endian whatever the host's order. The top byte is widened to unsigned first, since 128 or
// more shifted by 24 would not fit a signed int.
inline std::uint32_t le32(const unsigned char *p) {
    return p[0] | (p[1] << 8U) | (p[2] << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
}

// Walks the chunks up to the first "data", so "fmt " must come before it. out changes only when
// the result is true, while *rate is written as soon as a "fmt " is met, even if that format is
// then refused.
inline bool read(const std::string &path, std::vector<std::int16_t> &out,
                 std::uint32_t *rate = nullptr) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool mono16 = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32(bytes.data() + at + 4);
        const unsigned char *body = bytes.data() + at + 8;
        // A declared size past the end of the file is cut to the bytes present, so a truncated
        // recording still gives its samples.
        const std::size_t room = std::min<std::size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && room >= 16) {
            mono16 = (body[0] | (body[1] << 8U)) == 1 && (body[2] | (body[3] << 8U)) == 1 &&
                     (body[14] | (body[15] << 8U)) == 16;
            if (rate != nullptr) {
                *rate = le32(body + 4);
            }
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!mono16) {
                return false;
            }
            out.resize(room / 2);
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i] = static_cast<std::int16_t>(body[2 * i] | (body[2 * i + 1] << 8U));
            }
            return true;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1U);
    }
    return false;
}

}  // namespace pcm_wave_file
