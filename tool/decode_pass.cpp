// The decode pass: a raw code stream into a 16-bit mono PCM WAVE file.
#include <algorithm>
#include <array>
#include <cstdint>

#include "adpcm.h"
#include "console.h"
#include "files.h"
#include "nibble_order.h"
#include "pass_files.h"
#include "passes.h"
#include "pcm_order.h"
#include "wave.h"

namespace {

// Codes move in pieces of this many bytes, each giving four times as many
// bytes of PCM.
constexpr std::size_t code_piece_bytes = std::size_t{64} * 1024;

// The pieces in static storage, not on the stack: 320 KiB would not fit a
// small stack limit (ulimit -s). One pass runs at a time.
std::array<std::uint8_t, code_piece_bytes> code_piece;
std::array<std::int16_t, code_piece_bytes * 2> pcm_piece;

// The largest stream whose PCM a WAVE header can describe: each byte
// decodes to 4 bytes of PCM.
constexpr std::uint64_t max_stream_bytes = wave::max_pcm_data_bytes / 4;

bool decode(pass::pass_files &io, const char *other_input, bool high_nibble_first,
            adpcm_decoder decoder) {
    if (!pass::open_input(io, files::input_file::wait::never)) {
        return false;
    }
    if (!io.input_length.has_value()) {
        console::cant_seek(io.read_path);
        return false;
    }
    const std::uint64_t length = *io.input_length;
    if (length > max_stream_bytes) {
        console::too_long(io.read_path);
        return false;
    }
    if (!pass::not_same_file(io, other_input) || !pass::create_decoded_output(io)) {
        return false;
    }

    console::progress("writing wavefile header...");
    const auto data_bytes = static_cast<std::uint32_t>(4 * length);
    const auto header = wave::pcm_header(data_bytes, stream_sample_rate);
    if (!io.output.write(header.data(), header.size())) {
        return pass::write_error(io);
    }

    console::progress("decoding stream...");
    adpcm_state state{};
    // Exactly the measured bytes, never more: the header already says how
    // much PCM follows, and a device such as /dev/zero never ends.
    std::uint64_t left = length;
    while (left != 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, code_piece_bytes));
        const std::ptrdiff_t got = io.input.read(code_piece.data(), want);
        if (got <= 0) {
            // An error, or the stream shrank after it was measured: the
            // header can no longer be made true. What was decoded is kept,
            // as for every output whose writes all succeeded.
            pass::read_error(io);
            if (!io.output.close()) {
                pass::write_error(io);
            }
            return false;
        }
        const auto bytes = static_cast<std::size_t>(got);
        if (high_nibble_first) {
            nibble_order::swap(code_piece.data(), bytes);
        }
        adpcm_decode_mono_for(&state, pcm_piece.data(), code_piece.data(), bytes, decoder);
        pcm_order::host_to_file(pcm_piece.data(), bytes * 2);
        if (!io.output.write(pcm_piece.data(), bytes * 4)) {
            return pass::write_error(io);
        }
        left -= bytes;
    }
    console::progress("decoding finished");
    return io.output.close() || pass::write_error(io);
}

}  // namespace

bool decode_to_wave_file(const char *stream_path, const char *wave_path, const char *other_input,
                         bool high_nibble_first, adpcm_decoder decoder) {
    bool ok = false;
    {
        pass::pass_files io;
        io.read_path = stream_path;
        io.write_path = wave_path;
        ok = decode(io, other_input, high_nibble_first, decoder);
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}
