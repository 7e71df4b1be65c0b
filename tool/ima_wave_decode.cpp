// The decode pass of an IMA ADPCM WAVE file: the chunks walked as the
// encode pass walks them, the 20-byte "fmt " and the "fact" chunk read, and
// the blocks of "data" decoded into a 16-bit PCM WAVE file of the stream's
// channels and rate. A corrupt file is decoded up to the fault, which its
// failure line names by byte offset.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "adpcm.h"
#include "chunk_walk.h"
#include "console.h"
#include "files.h"
#include "passes.h"
#include "pcm_order.h"
#include "wave.h"

namespace {

// Blocks are read this many bytes at a time (whole blocks, or one block
// when a block is larger). Static storage, as the raw stream's pieces.
constexpr std::size_t read_bytes = std::size_t{128} * 1024;
std::array<std::uint8_t, read_bytes> block_piece;
// A block gives fewer than two samples per byte: 4 header bytes per channel
// give one sample each.
std::array<std::int16_t, read_bytes * 2> pcm_piece;

struct decode_run {
    const char *stream_path = nullptr;
    const char *wave_path = nullptr;
    files::input_file stream;
    files::output_file output;
    // The "fmt " record in force as its bytes, how many came, and where
    // its body starts in the file (for the failure lines' offsets).
    std::array<std::uint8_t, wave::ima_format::size> format_bytes{};
    std::size_t format_got = 0;
    std::uint64_t format_at = 0;
    std::optional<std::uint32_t> fact;
    // The output's layout, once its header is written.
    bool header_written = false;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    std::uint64_t header_frames = 0;                // what the header says
    std::uint64_t frames = 0;                       // what was written
    std::uint64_t frame_limit = ~std::uint64_t{0};  // "fact", when it is honoured
    // The most PCM bytes the output may hold: what its header can describe.
    std::uint64_t max_pcm_bytes = wave::max_pcm_data_bytes;
    bool ok = true;
    // The output is not moved into place: a write failed, or the PCM would
    // not fit its header.
    bool discard = false;
};

bool read_error(const decode_run &run) {
    console::cant_read(run.stream_path);
    return false;
}

// A failed write keeps the older output: the new one is not moved into place.
bool write_error(decode_run &run) {
    run.discard = true;
    console::cant_write(run.wave_path);
    return false;
}

std::array<std::uint8_t, wave::pcm_header_size> header_for(const decode_run &run,
                                                           std::uint64_t frames) {
    // A header written before the frames are known (a "data" size larger
    // than the file, or unknown through a pipe) says as much as it can;
    // settle_header makes it true.
    const std::uint64_t bytes = std::min(frames * 2 * run.channels, run.max_pcm_bytes / 4 * 4);
    return wave::pcm_header(static_cast<std::uint32_t>(bytes), run.sample_rate, run.channels);
}

// The frames that bytes of a block hold, whole or cut short.
std::uint64_t frames_in(std::uint64_t bytes, std::size_t channels) {
    if (bytes < 4 * channels) {
        return 0;
    }
    return channels == 1 ? 1 + 2 * (bytes - 4) : 1 + 8 * ((bytes - 8) / 8);
}

bool write_header(decode_run &run, std::uint64_t frames) {
    console::progress("writing wavefile header...");
    const auto header = header_for(run, frames);
    if (!run.output.write(header.data(), header.size())) {
        return write_error(run);
    }
    run.header_written = true;
    run.header_frames = frames;
    console::progress("decoding stream...");
    return true;
}

// Rewrites the header when what was written differs from what it says
// (a file cut short, a corrupt block, a "data" size unknown in advance);
// where the output cannot seek, the header stays as written.
bool settle_header(decode_run &run) {
    if (run.frames == run.header_frames || !run.output.seekable()) {
        return true;
    }
    const auto header = header_for(run, run.frames);
    return run.output.rewrite_start(header.data(), header.size()) || write_error(run);
}

bool read_fact(decode_run &run, std::uint32_t chunk_size) {
    std::uint64_t left = chunk_walk::padded(chunk_size);
    if (chunk_size >= wave::fact_size) {
        std::array<std::uint8_t, wave::fact_size> raw{};
        const std::ptrdiff_t got = run.stream.read(raw.data(), raw.size());
        if (got < 0) {
            return read_error(run);
        }
        if (static_cast<std::size_t>(got) == raw.size()) {
            run.fact = wave::load_u32(raw.data());
        }
        left -= static_cast<std::uint64_t>(got);
    }
    return run.stream.skip(left) || read_error(run);
}

bool read_format(decode_run &run, std::uint32_t chunk_size) {
    run.format_at = run.stream.position();
    std::array<std::uint8_t, wave::ima_format::size> raw{};
    const std::ptrdiff_t got =
        chunk_walk::read_format(run.stream, chunk_size, raw.data(), raw.size());
    if (got < 0) {
        return read_error(run);
    }
    if (got > 0) {
        run.format_bytes = raw;
        run.format_got = static_cast<std::size_t>(got);
    }
    return true;
}

enum class verdict { decode, skip, corrupt };

// A "fmt " that is corrupt before any block was decoded still leaves a WAVE
// file, of no frames, as a corrupt first block does: never an empty file
// in place of the output. Its channels and rate are valid by then.
void header_before_fault(decode_run &run, const wave::ima_format &f) {
    if (!run.header_written) {
        run.channels = f.base.channels;
        run.sample_rate = f.base.sample_rate;
        (void)write_header(run, 0);
    }
}

// Whether the "data" chunk can be decoded with the "fmt " in force.
verdict check_format(decode_run &run, std::size_t &samples_per_block) {
    const wave::ima_format f = wave::parse_ima_format(run.format_bytes.data());
    const unsigned channels = f.base.channels;
    if (run.format_got < wave::ima_format::size || f.base.format_tag != wave::ima_adpcm_tag ||
        f.base.bits_per_sample != wave::ima_bits_per_sample || (channels != 1 && channels != 2) ||
        (run.header_written &&
         (channels != run.channels || f.base.sample_rate != run.sample_rate)) ||
        !wave::pcm_rate_fits(f.base.sample_rate, channels)) {
        console::unsupported_ima_format(run.stream_path);
        return verdict::skip;
    }
    samples_per_block = adpcm_block_samples(f.base.block_align, static_cast<int>(channels));
    if (samples_per_block == 0) {
        header_before_fault(run, f);
        console::corrupt_block_size(run.stream_path,
                                    run.format_at + wave::ima_format::block_align_offset,
                                    f.base.block_align, channels);
        return verdict::corrupt;
    }
    if (f.samples_per_block != samples_per_block) {
        header_before_fault(run, f);
        console::corrupt_samples_per_block(
            run.stream_path, run.format_at + wave::ima_format::samples_per_block_offset,
            f.samples_per_block, samples_per_block);
        return verdict::corrupt;
    }
    return verdict::decode;
}

// Decodes the blocks in block_piece[0..bytes), the first at file offset at
// (whole blocks several at a time, and a last one cut short), and writes
// their samples at once. False after a failure line (a corrupt header, a
// failed write); the samples of the blocks before a corrupt one are
// written first.
bool decode_piece(decode_run &run, std::size_t bytes, std::size_t block_bytes, std::uint64_t at) {
    const int channels = run.channels;
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t samples_per_block = adpcm_block_samples(block_bytes, channels);
    const std::size_t whole = bytes / block_bytes;
    std::size_t done = 0;
    std::optional<std::size_t> corrupt;  // where in the piece, if a step index is
    if (adpcm_decode_blocks(pcm_piece.data(), &done, block_piece.data(), whole, block_bytes,
                            channels) == ADPCM_BLOCK_BAD_HEADER) {
        const std::size_t start = done * block_bytes;
        corrupt = start + 2;
        if (block_piece[start + 2] <= 88) {
            corrupt = start + 6;  // the second channel's
        }
    }
    std::size_t frames = done * samples_per_block;
    if (!corrupt.has_value() && bytes % block_bytes != 0) {
        // A last block cut short: the codes it has.
        std::size_t cut_frames = 0;
        if (adpcm_decode_block(pcm_piece.data() + frames * n, &cut_frames,
                               block_piece.data() + whole * block_bytes, bytes % block_bytes,
                               channels) == ADPCM_BLOCK_BAD_HEADER) {
            corrupt = whole * block_bytes + (block_piece[whole * block_bytes + 2] > 88 ? 2 : 6);
        }
        frames += cut_frames;
    }
    const auto keep =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames, run.frame_limit - run.frames));
    // The frames are counted as they come: what the "data" chunks and
    // "fact" say in advance may be larger than the file, or unknown.
    if ((run.frames + keep) * 2 * n > run.max_pcm_bytes) {
        run.discard = true;
        console::too_long(run.stream_path);
        return false;
    }
    pcm_order::host_to_file(pcm_piece.data(), keep * n);
    if (!run.output.write(pcm_piece.data(), keep * n * 2)) {
        return write_error(run);
    }
    run.frames += keep;
    if (corrupt.has_value()) {
        console::corrupt_step_index(run.stream_path, at + *corrupt, block_piece[*corrupt]);
        return false;
    }
    return true;
}

// One "data" chunk. False when the pass must end (after its failure line).
bool decode_data(decode_run &run, std::uint32_t chunk_size) {
    std::size_t samples_per_block = 0;
    const verdict v = check_format(run, samples_per_block);
    if (v == verdict::skip) {
        run.ok = false;
        return run.stream.skip(chunk_walk::padded(chunk_size)) || read_error(run);
    }
    if (v == verdict::corrupt) {
        return false;
    }
    const wave::ima_format f = wave::parse_ima_format(run.format_bytes.data());
    const std::size_t block_bytes = f.base.block_align;
    if (!run.header_written) {
        run.channels = f.base.channels;
        run.sample_rate = f.base.sample_rate;
        const std::uint64_t held = chunk_size / block_bytes * samples_per_block +
                                   frames_in(chunk_size % block_bytes, run.channels);
        std::uint64_t frames = held;
        if (run.fact.has_value() && *run.fact <= held) {
            frames = *run.fact;
            run.frame_limit = *run.fact;
        }
        if (!write_header(run, frames)) {
            return false;
        }
    }
    const std::size_t piece = std::max<std::size_t>(1, read_bytes / block_bytes) * block_bytes;
    std::uint64_t left = chunk_size;
    while (left != 0 && run.frames < run.frame_limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
        const std::uint64_t at = run.stream.position();
        const std::ptrdiff_t got = run.stream.read(block_piece.data(), want);
        if (got < 0) {
            return read_error(run);
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        left -= static_cast<std::uint64_t>(got);
        if (!decode_piece(run, static_cast<std::size_t>(got), block_bytes, at)) {
            return false;
        }
    }
    return run.stream.skip(left + (chunk_size & 1U)) || read_error(run);
}

bool walk(decode_run &run) {
    const chunk_walk::outcome walked =
        chunk_walk::walk(run.stream, [&run](const wave::chunk_header &chunk) {
            if (chunk.chunk_id == wave::fmt_tag) {
                return read_format(run, chunk.chunk_size);
            }
            if (chunk.chunk_id == wave::fact_tag) {
                return read_fact(run, chunk.chunk_size);
            }
            if (chunk.chunk_id == wave::data_tag) {
                return decode_data(run, chunk.chunk_size);
            }
            return run.stream.skip(chunk_walk::padded(chunk.chunk_size)) || read_error(run);
        });
    if (walked == chunk_walk::outcome::read_error) {
        return read_error(run);
    }
    return walked == chunk_walk::outcome::end;
}

bool decode(decode_run &run, const char *other_input) {
    // In the round trip a named pipe as STREAM is read as it stands, with no
    // wait for a writer: the encode pass, which wrote into it, is over, and
    // when it failed before opening it none may ever come. Alone, the pass
    // waits for one, as any reader of a named pipe does.
    const auto waiting = other_input != nullptr ? files::input_file::wait::never
                                                : files::input_file::wait::for_writer;
    if (!run.stream.open(run.stream_path, waiting)) {
        console::cant_open(run.stream_path);
        return false;
    }
    const files::file_id target = files::identify(run.wave_path);
    if (files::same_file(target, run.stream.id())) {
        console::same_file(run.wave_path, run.stream_path);
        return false;
    }
    if (other_input != nullptr && files::same_file(target, files::identify(other_input))) {
        console::same_file(run.wave_path, other_input);
        return false;
    }
    // In the round trip a STREAM that cannot seek (a pipe or a FIFO) sent
    // the encode pass's blocks to its reader: what is left in it, if
    // anything, is whatever that reader has not yet taken, and reading it
    // here would take it away. As in the raw round trip, that is "can't
    // seek", and OUTPUT.wav is left as it was.
    if (other_input != nullptr && !run.stream.seekable()) {
        console::cant_seek(run.stream_path);
        return false;
    }
    if (!run.output.create(run.wave_path)) {
        console::cant_create(run.wave_path);
        return false;
    }
    const chunk_walk::outcome header = chunk_walk::read_riff_header(run.stream);
    if (header == chunk_walk::outcome::read_error) {
        return read_error(run);
    }
    if (header == chunk_walk::outcome::not_waveform) {
        console::not_waveform(run.stream_path);
        return false;
    }
    const bool walked = walk(run);
    if (run.discard) {
        return false;
    }
    // What was decoded stays, with a header that says so.
    if (!run.header_written && walked && !write_header(run, 0)) {
        return false;
    }
    if (run.header_written && !settle_header(run)) {
        return false;
    }
    if (!walked) {
        // A corrupt block or a read error ends the file there: what came
        // before it is the output.
        if (!run.output.close()) {
            write_error(run);
        }
        return false;
    }
    console::progress("decoding finished");
    if (!run.output.close()) {
        return write_error(run);
    }
    return run.ok;
}

}  // namespace

bool decode_ima_wave_file(const char *stream_path, const char *wave_path, const char *other_input,
                          std::uint64_t max_pcm_bytes) {
    bool ok = false;
    {
        decode_run run;
        run.stream_path = stream_path;
        run.wave_path = wave_path;
        run.max_pcm_bytes = max_pcm_bytes;
        ok = decode(run, other_input);
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}
