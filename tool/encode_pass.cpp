// The encode pass: a WAVE file's 16-bit mono PCM into a raw code stream.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "adpcm.h"
#include "chunk_copy.h"
#include "chunk_walk.h"
#include "console.h"
#include "files.h"
#include "ima_wave_encode.h"
#include "nibble_order.h"
#include "pass_files.h"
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
    encode_settings settings;
    pass::pass_files io;  // reads INPUT.wav, writes STREAM
    // The "fmt " record in force; a "fmt " chunk cut short replaces only the
    // bytes that came.
    chunk_walk::format_record format;
    // One state for the whole stream, as the decoder reads it.
    adpcm_state state{};
    // False once an unsupported "data" chunk was reported.
    bool ok = true;
    // Whether the pass left a file at the stream path.
    bool made = false;
    // The search of the "data" chunk being coded (levels above 0), and the
    // samples in search_pcm from held_at on whose codes it holds back.
    adpcm_search *search = nullptr;
    std::size_t held_at = 0;
    std::size_t held = 0;
    progress_meter meter;
    // The WAVE mode's container, when settings.wave.
    ima_wave::writer wave;
};

bool finish(encode_run &run) {
    run.made = run.io.output.close();
    return run.made || pass::write_error(run.io);
}

// After a read error the input ends there: the codes of what came are the
// stream, as for an input that ends there; in WAVE mode, with a header that
// says so, and no file when no frame came.
bool keep_what_came(encode_run &run) {
    const bool kept = !run.settings.wave ||
                      (ima_wave::has_frames(run.wave) && ima_wave::finish(run.wave, run.io));
    if (kept) {
        finish(run);
    }
    return false;
}

bool skip(encode_run &run, std::uint64_t count) { return pass::skip(run.io, count); }

// The rest of an accepted "data" chunk in WAVE mode, from its PCM on.
bool encode_wave_chunk(encode_run &run, std::uint32_t chunk_size) {
    std::uint64_t left = chunk_size;
    if (!ima_wave::encode_chunk(run.wave, run.io, left)) {
        return false;
    }
    meter_end(run.meter);
    console::progress("finished encoding");
    return skip(run, left + (chunk_size & 1U));
}

// A "fmt " chunk. In WAVE mode a --block size that the input's channels
// cannot take is known here, before any block: reported at once.
bool read_format(encode_run &run, std::uint32_t chunk_size) {
    if (!chunk_walk::read_format(run.io.input, chunk_size, run.format)) {
        return pass::read_error(run.io);
    }
    const wave::wave_format format = wave::pcm_format_of(run.format.bytes.data(), run.format.got);
    if (run.settings.wave && !run.wave.accepted_any && format.format_tag == wave::pcm_tag &&
        format.bits_per_sample == 16 && !ima_wave::block_fits(run.wave, format)) {
        console::block_misfit(run.io.read_path, run.settings.block_bytes, format.channels);
        return false;
    }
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
        adpcm_encode_mono_for(&run.state, code_piece.data(), pcm, bytes, run.settings.decoder);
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
    if (!run.io.output.write(c.codes, c.code_bytes)) {
        return pass::write_error(run.io);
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
    const wave::wave_format format = wave::pcm_format_of(run.format.bytes.data(), run.format.got);
    // WAVE mode takes stereo too, and chunks that agree with the first.
    // A rate whose byte rate would wrap cannot be carried into the output's
    // header, so it is a format the round trip does not take.
    const bool accepted =
        run.settings.wave ? ima_wave::accept(run.wave, format) : wave::is_pcm16_mono(format);
    if (!accepted) {
        (run.settings.wave ? console::unsupported_wave_input
                           : console::unsupported_format)(run.io.read_path);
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
        run.search = adpcm_search_init_for(search_memory.data(), search_memory.size(), &run.state,
                                           1, run.settings.level, run.settings.decoder);
        run.held_at = 0;
        run.held = 0;
    }

    std::uint64_t left = chunk_size;
    while (left != 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, pcm_piece_bytes));
        const std::ptrdiff_t got = run.io.input.read(pcm_piece.data(), want);
        if (got < 0) {
            return pass::read_error(run.io);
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
        chunk_walk::walk(run.io.input, [&run](const wave::chunk_header &chunk) {
            if (chunk.chunk_id == wave::fmt_tag) {
                return read_format(run, chunk.chunk_size);
            }
            if (chunk.chunk_id == wave::data_tag) {
                return encode_data(run, chunk.chunk_size);
            }
            if (run.settings.wave && chunk_copy::is_carried(chunk.chunk_id)) {
                return ima_wave::carry(run.wave, run.io, chunk);
            }
            return skip(run, chunk_walk::padded(chunk.chunk_size));
        });
    if (walked == chunk_walk::outcome::read_error) {
        return pass::read_error(run.io);
    }
    return walked == chunk_walk::outcome::end;
}

bool run_pass(encode_run &run) {
    if (!pass::open_input(run.io) || !pass::not_same_file(run.io, nullptr) ||
        !pass::create_output(run.io)) {
        return false;
    }
    // In WAVE mode a pass that fails before its first frame leaves no file:
    // the stream is not closed, so it never takes its name.
    if (!pass::check_riff(run.io)) {
        if (!run.settings.wave) {
            finish(run);  // the raw stream stays, empty
        }
        return false;
    }
    if (run.settings.wave && !ima_wave::begin(run.wave, run.io)) {
        return false;
    }
    if (!walk_chunks(run)) {
        return run.io.read_failed && keep_what_came(run);
    }
    if (run.settings.wave) {
        if (!run.ok && !ima_wave::has_frames(run.wave)) {
            return false;
        }
        if (!ima_wave::finish(run.wave, run.io)) {
            return run.io.read_failed && keep_what_came(run);
        }
    }
    return finish(run) && run.ok;
}

}  // namespace

bool encode_wave_file(const char *wave_path, const char *stream_path,
                      const encode_settings &settings) {
    bool ok = false;
    {
        encode_run run;
        run.io.read_path = wave_path;
        run.io.write_path = stream_path;
        run.io.meter = &run.meter;
        run.settings = settings;
        run.meter.on = settings.show_progress && settings.level > 0;
        run.wave.options = {settings.block_bytes, settings.jobs, settings.level, settings.sums,
                            settings.decoder};
        ok = run_pass(run);
        if (settings.stream_made != nullptr) {
            *settings.stream_made = run.made;
        }
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}
