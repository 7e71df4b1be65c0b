// A RIFF file's chunks as the file holds them, for the tests and the
// fuzzers that check what the passes carry from one file into another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wave_builder.h"

namespace riff_chunks {

using bytes = wave_builder::bytes;

inline std::uint32_t u32_at(const bytes &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8U | b[at + 2] << 16U |
                                      static_cast<std::uint32_t>(b[at + 3]) << 24U);
}

// A chunk as the file holds it: header, body and pad byte.
struct chunk {
    std::string tag;
    std::size_t at = 0;  // the header's offset
    bytes raw;
};

// The chunks of a RIFF file after its 12-byte header, in order, each cut
// where the file ends.
inline std::vector<chunk> chunks_of(const bytes &b) {
    std::vector<chunk> out;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32_at(b, at + 4);
        const std::size_t end =
            std::min<std::size_t>(b.size(), at + 8 + std::size_t{size} + (size & 1U));
        out.push_back({std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                                   b.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                       at,
                       bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(end))});
        at = end;
    }
    return out;
}

// A chunk's bytes as a well-formed file holds them.
inline bytes chunk_bytes(const std::string &tag, const bytes &body) {
    const bytes file = wave_builder::riff_file().chunk(tag, body).build();
    return {file.begin() + 12, file.end()};
}

// The chunks other than "fmt ", "fact" and "data", before and after "data".
struct carried {
    std::vector<bytes> before;
    std::vector<bytes> after;
    bool operator==(const carried &) const = default;
};

inline carried carried_chunks(const bytes &b) {
    carried c;
    bool after = false;
    for (const chunk &k : chunks_of(b)) {
        if (k.tag == "data") {
            after = true;
        } else if (k.tag != "fmt " && k.tag != "fact") {
            (after ? c.after : c.before).push_back(k.raw);
        }
    }
    return c;
}

// Whether every chunk of the file is whole and they end where it does: a
// copy of each is then the file's bytes.
inline bool whole_chunks(const bytes &b) {
    std::size_t end = 12;
    for (const chunk &k : chunks_of(b)) {
        const std::uint32_t size = u32_at(b, k.at + 4);
        if (k.raw.size() != 8 + std::size_t{size} + (size & 1U)) {
            return false;
        }
        end = k.at + k.raw.size();
    }
    return b.size() >= 12 && end == b.size();
}

}  // namespace riff_chunks
