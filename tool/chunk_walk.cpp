/*
 * Steps forward through a RIFF file, keeping no state but the input's position and the caller's
 * record. The RIFF header must be read first, and each chunk's body and pad consumed before
 * next_chunk is called again, or body bytes would be parsed as a header.
 */
#include "chunk_walk.h"

#include <algorithm>
#include <array>

namespace chunk_walk {

outcome read_riff_header(files::input_file &input) {
    std::array<std::uint8_t, wave::riff_header::size> raw{};
    const std::ptrdiff_t got = input.read(raw.data(), raw.size());
    if (got < 0) {
        return outcome::read_error;
    }
    // raw starts zeroed, so parsing after a short read is well defined; the length test then
    // rejects it.
    const wave::riff_header header = wave::parse_riff_header(raw.data());
    if (static_cast<std::size_t>(got) < raw.size() || header.riff_tag != wave::riff_tag ||
        header.form_tag != wave::wave_tag) {
        return outcome::not_waveform;
    }
    return outcome::ok;
}

outcome next_chunk(files::input_file &input, wave::chunk_header &chunk) {
    std::array<std::uint8_t, wave::chunk_header::size> raw{};
    const std::ptrdiff_t got = input.read(raw.data(), raw.size());
    if (got < 0) {
        return outcome::read_error;
    }
    if (static_cast<std::size_t>(got) < raw.size()) {
        return outcome::end;  // no further chunk header: the walk is over
    }
    chunk = wave::parse_chunk_header(raw.data());
    return outcome::ok;
}

bool read_format(files::input_file &input, std::uint32_t chunk_size, format_record &record) {
    record.at = input.position();
    std::uint64_t left = padded(chunk_size);
    if (chunk_size >= wave::wave_format::size) {
        std::array<std::uint8_t, wave::extensible_format_size> raw{};
        // An 18-byte chunk is read whole; of a 50-byte one, 40 bytes are read and 10 skipped.
        const std::size_t want = chunk_size < raw.size() ? chunk_size : raw.size();
        const std::ptrdiff_t got = input.read(raw.data(), want);
        if (got < 0) {
            return false;
        }
        // At the end of the input the earlier record's bytes and got stay, though at has already
        // moved.
        if (got > 0) {
            std::copy(raw.begin(), raw.begin() + got, record.bytes.begin());
            record.got = static_cast<std::size_t>(got);
        }
        left -= static_cast<std::uint64_t>(got);
    }
    return input.skip(left);
}

}  // namespace chunk_walk
