// The walk through a RIFF/WAVE file's chunks, as every pass that reads one
// does it: the RIFF header, chunk headers until fewer than 8 bytes come,
// bodies skipped by their declared size and the pad byte after an odd one,
// and the "fmt " record read from the start of its chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "files.h"
#include "wave.h"

namespace chunk_walk {

// RIFF chunks of odd size are followed by one pad byte.
constexpr std::uint64_t padded(std::uint32_t chunk_size) {
    return std::uint64_t{chunk_size} + (chunk_size & 1U);
}

enum class outcome { ok, not_waveform, end, read_error, stopped };

// Reads the 12-byte RIFF header: ok for RIFF/WAVE, not_waveform for
// anything else (a shorter file included).
outcome read_riff_header(files::input_file &input);

// Reads the next chunk header: ok, or end when fewer than 8 bytes come.
outcome next_chunk(files::input_file &input, wave::chunk_header &chunk);

// The "fmt " record in force, as the file's bytes: as much of the body as
// any reader here looks at (the extensible record's 40 bytes).
struct format_record {
    std::array<std::uint8_t, wave::extensible_format_size> bytes{};
    std::size_t got = 0;   // the bytes the last "fmt " that held a record gave
    std::uint64_t at = 0;  // where the body of the last "fmt " starts in the file
};

// Reads a "fmt " chunk of chunk_size bytes: when it holds at least the
// 16-byte wave_format, its first bytes (as many as the chunk or the file
// holds, up to the record's size) replace those of record; a shorter chunk
// leaves record as it is. Then skips the rest of the chunk and its pad
// byte. False on a read error.
bool read_format(files::input_file &input, std::uint32_t chunk_size, format_record &record);

// Reads chunk headers until fewer than 8 bytes come, handing each to
// visit(chunk), which reads or skips the body and its pad byte and returns
// whether the walk goes on. Returns end when the input ended, read_error,
// or stopped when visit said so.
template <class visitor>
outcome walk(files::input_file &input, visitor &&visit) {
    for (;;) {
        wave::chunk_header chunk{};
        const outcome next = next_chunk(input, chunk);
        if (next != outcome::ok) {
            return next;
        }
        if (!visit(chunk)) {
            return outcome::stopped;
        }
    }
}

}  // namespace chunk_walk
