// The encode pass: a WAVE file's 16-bit mono PCM into a raw code stream.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "adpcm.h"
#include "chunk_walk.h"
#include "console.h"
#include "files.h"
#include "ima_wave_encode.h"
#include "nibble_order.h"
#include "passes.h"
#include "pcm_order.h"
#include "progress_meter.h"
#include "quality.h"
#include "wave.h"

namespace {

// PCM moves in pieces of this many bytes; a multiple of 4, so every piece
// but the last of a chunk encodes whole and the stream is the same as for
// any other such piece size.
constexpr std::size_t pcm_piece_bytes = std::size_t{256} * 1024;
static_assert(pcm_piece_bytes % 4 == 0);

// The pieces in static storage, not on the stack: 320 KiB would not fit a
// small stack limit (ulimit -s). One pass runs at a time.
std::array<std::int16_t, pcm_piece_bytes / 2> pcm_piece;
std::array<std::uint8_t, pcm_piece_bytes / 4> code_piece;

// The search encodes a piece in calls of this many bytes, with the progress
// indicator updated between them (its codes do not depend on the calls).
constexpr std::size_t search_call_bytes = std::size_t{32} * 1024;
static_assert(search_call_bytes % 4 == 0 && pcm_piece_bytes % search_call_bytes == 0);

// The streaming search's memory, static like the pieces. Its codes lag
// behind its input, so it codes from search_pcm: the samples whose codes
// it still holds back, then the piece, so the codes it writes pair with
// their samples for the report.
// Room for a mono search at any level: adpcm.h states the most, 93 KiB
// (every level's round trip runs in the tests).
constexpr std::size_t search_memory_bytes = std::size_t{96} * 1024;
alignas(64) std::array<unsigned char, search_memory_bytes> search_memory;
std::array<std::uint8_t, pcm_piece_bytes / 4 + ADPCM_SEARCH_LAG_BYTES> search_codes;
std::array<std::int16_t, pcm_piece_bytes / 2 + std::size_t{2} * ADPCM_SEARCH_LAG_BYTES> search_pcm;

// Everything one call of the pass owns.
struct encode_run {
    const char *wave_path = nullptr;
    const char *stream_path = nullptr;
    encode_settings settings;
    files::input_file input;
    files::output_file stream;
    // The "fmt " record in force, as the file's bytes; a "fmt " chunk cut
    // short replaces only the bytes that came.
    std::array<std::uint8_t, wave::wave_format::size> format_bytes{};
    // One state for the whole stream, as the decoder reads it.
    adpcm_state state{};
    // False once an unsupported "data" chunk was reported.
    bool ok = true;
    // The search of the "data" chunk being coded (levels above 0), and the
    // samples in search_pcm from held_at on whose codes it holds back.
    adpcm_search *search = nullptr;
    std::size_t held_at = 0;
    std::size_t held = 0;
    progress_meter meter;
    // The WAVE mode's container, when settings.wave.
    ima_wave::writer wave;
    ima_wave::pass_io wave_io() { return {wave_path, stream_path, input, stream, meter}; }
};

// A failure line starts on a line of its own, not after the indicator.
bool write_error(encode_run &run) {
    meter_end(run.meter);
    console::cant_write(run.stream_path);
    return false;
}

bool finish(encode_run &run) { return run.stream.close() || write_error(run); }

// A read error ends the input there: the codes of what came are the stream,
// as for an input that ends there.
bool read_error(encode_run &run) {
    meter_end(run.meter);
    console::cant_read(run.wave_path);
    finish(run);
    return false;
}

bool skip(encode_run &run, std::uint64_t count) { return run.input.skip(count) || read_error(run); }

// The rest of an accepted "data" chunk in WAVE mode, from its PCM on.
bool encode_wave_chunk(encode_run &run, std::uint32_t chunk_size) {
    std::uint64_t left = chunk_size;
    ima_wave::pass_io io = run.wave_io();
    if (!ima_wave::encode_chunk(run.wave, io, left)) {
        return false;
    }
    meter_end(run.meter);
    console::progress("finished encoding");
    return skip(run, left + (chunk_size & 1U));
}

bool read_format(encode_run &run, std::uint32_t chunk_size) {
    std::array<std::uint8_t, wave::wave_format::size> raw{};
    const std::ptrdiff_t got =
        chunk_walk::read_format(run.input, chunk_size, raw.data(), raw.size());
    if (got < 0) {
        return read_error(run);
    }
    std::memcpy(run.format_bytes.data(), raw.data(), static_cast<std::size_t>(got));
    return true;
}

// The codes written for a piece, and the samples they stand for.
struct coded {
    std::uint8_t *codes;
    const std::int16_t *pcm;
    std::size_t code_bytes;
};

// Encodes one piece of a "data" chunk, done_bytes of which came before it.
coded encode_piece(encode_run &run, const std::int16_t *pcm, std::size_t bytes,
                   std::uint64_t done_bytes) {
    if (run.search == nullptr) {
        adpcm_encode_mono(&run.state, code_piece.data(), pcm, bytes);
        return {code_piece.data(), pcm, bytes / 4};
    }
    const std::int16_t *held = search_pcm.data() + run.held_at;
    std::copy(held, held + run.held, search_pcm.data());
    std::copy(pcm, pcm + bytes / 2, search_pcm.data() + run.held);
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes; at += search_call_bytes) {
        const std::size_t call_bytes = std::min(bytes - at, search_call_bytes);
        written += adpcm_search_encode(run.search, search_codes.data() + written, pcm + at / 2,
                                       call_bytes);
        meter_update(run.meter, done_bytes + at + call_bytes);
    }
    run.held_at = 2 * written;
    run.held = run.held + bytes / 2 - 2 * written;
    return {search_codes.data(), search_pcm.data(), written};
}

// Adds a piece's codes to the report's sums and writes them, in the
// stream's nibble order.
bool put(encode_run &run, const coded &c) {
    if (run.settings.sums != nullptr) {
        add_encoded(*run.settings.sums, c.pcm, c.codes, c.code_bytes);
    }
    if (run.settings.high_nibble_first) {
        nibble_order::swap(c.codes, c.code_bytes);
    }
    if (!run.stream.write(c.codes, c.code_bytes)) {
        return write_error(run);
    }
    return true;
}

// The codes the search still holds at the end of a chunk.
bool finish_search(encode_run &run) {
    if (run.search == nullptr) {
        return true;
    }
    const std::size_t n = adpcm_search_finish(run.search, search_codes.data(), &run.state);
    run.search = nullptr;
    return put(run, {search_codes.data(), search_pcm.data() + run.held_at, n});
}

bool encode_data(encode_run &run, std::uint32_t chunk_size) {
    const wave::wave_format format = wave::parse_wave_format(run.format_bytes.data());
    // WAVE mode takes stereo too, and chunks that agree with the first.
    // A rate whose byte rate would wrap cannot be carried into the output's
    // header, so it is a format the round trip does not take.
    ima_wave::acceptance accepted =
        wave::is_pcm16_mono(format) && format.sample_rate <= wave::max_sample_rate
            ? ima_wave::acceptance::accepted
            : ima_wave::acceptance::unsupported;
    if (run.settings.wave) {
        accepted = ima_wave::accept(run.wave, format);
    }
    if (accepted == ima_wave::acceptance::block_misfit) {
        console::block_misfit(run.wave_path, run.settings.block_bytes, format.channels);
        finish(run);
        return false;
    }
    if (accepted == ima_wave::acceptance::unsupported) {
        (run.settings.wave ? console::unsupported_wave_input
                           : console::unsupported_format)(run.wave_path);
        run.ok = false;
        return skip(run, chunk_walk::padded(chunk_size));
    }
    stream_sample_rate = format.sample_rate;
    console::progress("encoding stream...");
    meter_start(run.meter, chunk_size);
    if (run.settings.wave) {
        return encode_wave_chunk(run, chunk_size);
    }
    if (run.settings.level > 0) {
        run.search = adpcm_search_init(search_memory.data(), search_memory.size(), &run.state, 1,
                                       run.settings.level);
        run.held_at = 0;
        run.held = 0;
    }

    std::uint64_t left = chunk_size;
    while (left != 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, pcm_piece_bytes));
        const std::ptrdiff_t got = run.input.read(pcm_piece.data(), want);
        if (got < 0) {
            return read_error(run);
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        const auto bytes = static_cast<std::size_t>(got);
        pcm_order::file_to_host(pcm_piece.data(), bytes / 2);
        if (!put(run, encode_piece(run, pcm_piece.data(), bytes, chunk_size - left))) {
            return false;
        }
        left -= bytes;
    }
    if (!finish_search(run)) {
        return false;
    }
    meter_end(run.meter);
    console::progress("finished encoding");
    return skip(run, left + (chunk_size & 1U));
}

bool walk_chunks(encode_run &run) {
    const chunk_walk::outcome walked =
        chunk_walk::walk(run.input, [&run](const wave::chunk_header &chunk) {
            if (chunk.chunk_id == wave::fmt_tag) {
                return read_format(run, chunk.chunk_size);
            }
            if (chunk.chunk_id == wave::data_tag) {
                return encode_data(run, chunk.chunk_size);
            }
            return skip(run, chunk_walk::padded(chunk.chunk_size));
        });
    if (walked == chunk_walk::outcome::read_error) {
        return read_error(run);
    }
    return walked == chunk_walk::outcome::end;
}

bool run_pass(encode_run &run) {
    if (!run.input.open(run.wave_path)) {
        console::cant_open(run.wave_path);
        return false;
    }
    if (files::same_file(files::identify(run.stream_path), run.input.id())) {
        console::same_file(run.stream_path, run.wave_path);
        return false;
    }
    if (!run.stream.create(run.stream_path)) {
        console::cant_create(run.stream_path);
        return false;
    }
    const chunk_walk::outcome header = chunk_walk::read_riff_header(run.input);
    if (header == chunk_walk::outcome::read_error) {
        return read_error(run);
    }
    if (header == chunk_walk::outcome::not_waveform) {
        console::not_waveform(run.wave_path);
        finish(run);
        return false;
    }
    ima_wave::pass_io io = run.wave_io();
    if (run.settings.wave && !ima_wave::begin(run.wave, io)) {
        return false;
    }
    if (!walk_chunks(run)) {
        return false;
    }
    if (run.settings.wave && !ima_wave::finish(run.wave, io)) {
        return false;
    }
    return finish(run) && run.ok;
}

}  // namespace

bool encode_wave_file(const char *wave_path, const char *stream_path,
                      const encode_settings &settings) {
    bool ok = false;
    {
        encode_run run;
        run.wave_path = wave_path;
        run.stream_path = stream_path;
        run.settings = settings;
        run.meter.on = settings.show_progress && settings.level > 0;
        run.wave.options = {settings.block_bytes, settings.jobs, settings.level, settings.sums};
        ok = run_pass(run);
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}
