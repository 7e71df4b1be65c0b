// The encode pass: a WAVE file's 16-bit mono PCM into a raw code stream.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "adpcm.h"
#include "console.h"
#include "files.h"
#include "passes.h"
#include "pcm_order.h"
#include "wave.h"

namespace {

// PCM moves in pieces of this many bytes; a multiple of 4, so every piece
// but the last of a chunk encodes whole and the stream is the same as for
// any other such piece size.
constexpr std::size_t pcm_piece_bytes = std::size_t{64} * 1024;
static_assert(pcm_piece_bytes % 4 == 0);

// RIFF chunks of odd size are followed by one pad byte.
constexpr std::uint64_t padded(std::uint32_t chunk_size) {
    return std::uint64_t{chunk_size} + (chunk_size & 1U);
}

class encoder {
public:
    encoder(const char *wave_path, const char *stream_path)
        : wave_path_(wave_path), stream_path_(stream_path) {}

    bool run();

private:
    bool walk_chunks();
    bool read_format(std::uint32_t chunk_size);
    bool encode_data(std::uint32_t chunk_size);
    bool skip(std::uint64_t count);
    bool read_error();
    bool write_error();
    bool finish();

    const char *wave_path_;
    const char *stream_path_;
    files::input_file input_;
    files::output_file stream_;
    // The "fmt " record in force, as the file's bytes; a "fmt " chunk cut
    // short replaces only the bytes that came.
    std::array<std::uint8_t, wave::wave_format::size> format_bytes_{};
    // One state for the whole stream, as the decoder reads it.
    adpcm_state state_{};
    bool ok_ = true;
};

bool encoder::run() {
    if (!input_.open(wave_path_)) {
        console::cant_open(wave_path_);
        return false;
    }
    if (files::same_file(files::identify(stream_path_), input_.id())) {
        console::same_file(stream_path_, wave_path_);
        return false;
    }
    if (!stream_.create(stream_path_)) {
        console::cant_create(stream_path_);
        return false;
    }
    std::array<std::uint8_t, wave::riff_header::size> raw{};
    const std::ptrdiff_t got = input_.read(raw.data(), raw.size());
    if (got < 0) {
        return read_error();
    }
    const wave::riff_header header = wave::parse_riff_header(raw.data());
    if (static_cast<std::size_t>(got) < raw.size() || header.riff_tag != wave::riff_tag ||
        header.form_tag != wave::wave_tag) {
        console::not_waveform(wave_path_);
        finish();
        return false;
    }
    if (!walk_chunks()) {
        return false;
    }
    return finish() && ok_;
}

bool encoder::walk_chunks() {
    for (;;) {
        std::array<std::uint8_t, wave::chunk_header::size> raw{};
        const std::ptrdiff_t got = input_.read(raw.data(), raw.size());
        if (got < 0) {
            return read_error();
        }
        if (static_cast<std::size_t>(got) < raw.size()) {
            return true;  // no further chunk header: the walk is over
        }
        const wave::chunk_header chunk = wave::parse_chunk_header(raw.data());
        bool went_on = true;
        if (chunk.chunk_id == wave::fmt_tag) {
            went_on = read_format(chunk.chunk_size);
        } else if (chunk.chunk_id == wave::data_tag) {
            went_on = encode_data(chunk.chunk_size);
        } else {
            went_on = skip(padded(chunk.chunk_size));
        }
        if (!went_on) {
            return false;
        }
    }
}

bool encoder::read_format(std::uint32_t chunk_size) {
    std::uint64_t left = padded(chunk_size);
    if (chunk_size >= wave::wave_format::size) {
        std::array<std::uint8_t, wave::wave_format::size> raw{};
        const std::ptrdiff_t got = input_.read(raw.data(), raw.size());
        if (got < 0) {
            return read_error();
        }
        std::memcpy(format_bytes_.data(), raw.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
    }
    return skip(left);
}

bool encoder::encode_data(std::uint32_t chunk_size) {
    const wave::wave_format format = wave::parse_wave_format(format_bytes_.data());
    if (!wave::is_pcm16_mono(format)) {
        console::unsupported_format(wave_path_);
        ok_ = false;
        return skip(padded(chunk_size));
    }
    stream_sample_rate = format.sample_rate;
    console::progress("encoding stream...");

    std::array<std::int16_t, pcm_piece_bytes / 2> pcm{};
    std::array<std::uint8_t, pcm_piece_bytes / 4> codes{};
    std::uint64_t left = chunk_size;
    while (left != 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, pcm_piece_bytes));
        const std::ptrdiff_t got = input_.read(pcm.data(), want);
        if (got < 0) {
            return read_error();
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        const auto bytes = static_cast<std::size_t>(got);
        pcm_order::file_to_host(pcm.data(), bytes / 2);
        adpcm_encode_mono(&state_, codes.data(), pcm.data(), bytes);
        if (!stream_.write(codes.data(), bytes / 4)) {
            return write_error();
        }
        left -= bytes;
    }
    console::progress("finished encoding");
    return skip(left + (chunk_size & 1U));
}

bool encoder::skip(std::uint64_t count) {
    return input_.skip(count) == files::read_status::ok || read_error();
}

bool encoder::read_error() {
    console::cant_read(wave_path_);
    return false;
}

bool encoder::write_error() {
    console::cant_write(stream_path_);
    return false;
}

bool encoder::finish() {
    if (!stream_.close()) {
        return write_error();
    }
    return true;
}

}  // namespace

bool encode_wave_file(const char *wave_path, const char *stream_path) {
    bool ok = false;
    {
        encoder pass(wave_path, stream_path);
        ok = pass.run();
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}
