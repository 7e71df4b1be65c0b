// The decode pass of an IMA ADPCM WAVE file: the chunks walked as the
// encode pass walks them, the 20-byte "fmt " and the "fact" chunk read, and
// the blocks of "data" decoded into a 16-bit PCM WAVE file of the stream's
// channels and rate, with the stream's other chunks carried across. A block
// with a corrupt header is written as silence and the blocks after it are
// decoded; a corrupt "fmt " ends the file there. The failure lines name
// the fault by byte offset.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "adpcm.h"
#include "chunk_copy.h"
#include "chunk_walk.h"
#include "console.h"
#include "files.h"
#include "pass_files.h"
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

// The blocks whose headers the decoder refuses, and the first of them.
struct corrupt_blocks {
    std::uint64_t count = 0;
    std::uint64_t first_at = 0;  // the byte offset of its bad step index
    unsigned first_index = 0;
};

struct decode_run {
    pass::pass_files io;                             // reads STREAM, writes OUTPUT.wav
    adpcm_decoder decoder = ADPCM_DECODER_STANDARD;  // whose rule decodes the blocks
    chunk_walk::format_record format;
    std::optional<std::uint32_t> fact;
    // The output's layout, once its header is written.
    bool header_written = false;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    // Where the output's "fmt " chunk starts: after the RIFF header and the
    // chunks carried from before "data".
    std::uint64_t format_at = wave::riff_header::size;
    bool riff_written = false;
    std::uint64_t carried_bytes = 0;                // chunks carried so far
    std::uint64_t header_frames = 0;                // what the header says
    std::uint64_t header_carried = 0;               // the carried bytes its RIFF size counts
    std::uint64_t frames = 0;                       // what was written
    std::uint64_t frame_limit = ~std::uint64_t{0};  // "fact", when it is honoured
    // The chunks to carry after "data" start here, in a stream that can
    // seek: they are copied once every block is written.
    std::optional<std::uint64_t> carried_after_at;
    // A chunk was carried after "data" from a stream that cannot seek: the
    // output's "data" chunk is over.
    bool data_closed = false;
    corrupt_blocks corrupt;
    // The most PCM bytes the output may hold: what its header can describe.
    std::uint64_t max_pcm_bytes = wave::max_pcm_data_bytes;
    bool ok = true;
    // The output is not moved into place: a write failed, or the PCM would
    // not fit its header.
    bool discard = false;
};

// A failed write keeps the older output: the new one is not moved into place.
bool write_error(decode_run &run) {
    run.discard = true;
    return pass::write_error(run.io);
}

std::array<std::uint8_t, wave::pcm_header_size> header_for(const decode_run &run,
                                                           std::uint64_t frames) {
    // A header written before the frames are known (a "data" size larger
    // than the file, or unknown through a pipe) says as much as it can;
    // settle_header makes it true.
    const std::uint64_t bytes = std::min(frames * 2 * run.channels, run.max_pcm_bytes / 4 * 4);
    auto header =
        wave::pcm_header(static_cast<std::uint32_t>(bytes), run.sample_rate, run.channels);
    // The RIFF size counts the carried chunks too.
    const std::uint64_t riff_size = bytes + (wave::pcm_header_size - 8) + run.carried_bytes;
    wave::store_u32(header.data() + 4,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(riff_size, wave::max_u32)));
    return header;
}

// The output's RIFF header, before the first byte written after it.
bool start_output(decode_run &run) {
    if (run.riff_written) {
        return true;
    }
    run.riff_written = true;
    const auto header = header_for(run, 0);
    return run.io.output.write(header.data(), wave::riff_header::size) || write_error(run);
}

bool write_header(decode_run &run, std::uint64_t frames) {
    console::progress("writing wavefile header...");
    const auto header = header_for(run, frames);
    const bool written = run.riff_written
                             ? run.io.output.write(header.data() + wave::riff_header::size,
                                                   header.size() - wave::riff_header::size)
                             : run.io.output.write(header.data(), header.size());
    if (!written) {
        return write_error(run);
    }
    if (!run.riff_written) {
        run.header_carried = run.carried_bytes;
    }
    run.riff_written = true;
    run.header_written = true;
    run.header_frames = frames;
    console::progress("decoding stream...");
    return true;
}

// Rewrites the header when what was written differs from what it says
// (a file cut short, a "data" size unknown in advance, chunks carried after
// "data"); where the output cannot seek, the header stays as written.
bool settle_header(decode_run &run) {
    if ((run.frames == run.header_frames && run.carried_bytes == run.header_carried) ||
        !run.io.output.seekable()) {
        return true;
    }
    auto header = header_for(run, run.frames);
    constexpr std::size_t riff = wave::riff_header::size;
    if (!run.header_written) {
        // Chunks carried before a walk that ended early, and no "fmt " or
        // "data" after them: the RIFF size alone, of the form and them.
        wave::store_u32(header.data() + 4, static_cast<std::uint32_t>(4 + run.carried_bytes));
        return run.io.output.rewrite_at(0, header.data(), riff) || write_error(run);
    }
    return (run.io.output.rewrite_at(0, header.data(), riff) &&
            run.io.output.rewrite_at(run.format_at, header.data() + riff, header.size() - riff)) ||
           write_error(run);
}

// Reads a "fact" chunk's frame count, if it holds one; then skips the rest.
// False on a read error.
bool read_fact(files::input_file &input, std::uint32_t chunk_size,
               std::optional<std::uint32_t> &fact) {
    std::uint64_t left = chunk_walk::padded(chunk_size);
    if (chunk_size >= wave::fact_size) {
        std::array<std::uint8_t, wave::fact_size> raw{};
        const std::ptrdiff_t got = input.read(raw.data(), raw.size());
        if (got < 0) {
            return false;
        }
        if (static_cast<std::size_t>(got) == raw.size()) {
            fact = wave::load_u32(raw.data());
        }
        left -= static_cast<std::uint64_t>(got);
    }
    return input.skip(left);
}

// Where the stream can seek, a "fact" chunk after the "data" chunk whose
// body starts here (chunk_size bytes): the first one, read by a walk ahead,
// after which the stream goes back. Through a pipe it comes too late to
// bound the frames and is not looked for.
void look_for_fact_ahead(decode_run &run, std::uint32_t chunk_size) {
    const std::uint64_t back_to = run.io.input.position();
    if (!run.io.input.seekable()) {
        return;
    }
    // A read error ends the look ahead; the pass's own walk reports it.
    (void)(run.io.input.skip(chunk_walk::padded(chunk_size)) &&
           chunk_walk::walk(run.io.input, [&run](const wave::chunk_header &chunk) {
               if (chunk.chunk_id == wave::fact_tag) {
                   (void)read_fact(run.io.input, chunk.chunk_size, run.fact);
                   return false;
               }
               return run.io.input.skip(chunk_walk::padded(chunk.chunk_size));
           }) == chunk_walk::outcome::stopped);
    (void)pass::seek_back(run.io, back_to);
}

enum class verdict { decode, skip, corrupt };

// A "fmt " that is corrupt before any block was decoded still leaves a WAVE
// file, of no frames, as a file whose blocks are all corrupt does: never an
// empty file in place of the output. Its channels and rate are valid by
// then.
void header_before_fault(decode_run &run, const wave::ima_format &f) {
    if (!run.header_written) {
        run.channels = f.base.channels;
        run.sample_rate = f.base.sample_rate;
        (void)write_header(run, 0);
    }
}

// Whether the "data" chunk can be decoded with the "fmt " in force.
verdict check_format(decode_run &run, std::size_t &samples_per_block) {
    const wave::ima_format f = wave::parse_ima_format(run.format.bytes.data());
    const unsigned channels = f.base.channels;
    if (run.format.got < wave::ima_format::size || f.base.format_tag != wave::ima_adpcm_tag ||
        f.base.bits_per_sample != wave::ima_bits_per_sample || (channels != 1 && channels != 2) ||
        (run.header_written &&
         (channels != run.channels || f.base.sample_rate != run.sample_rate)) ||
        !wave::pcm_rate_fits(f.base.sample_rate, static_cast<std::uint16_t>(channels)) ||
        run.data_closed) {
        console::unsupported_ima_format(run.io.read_path);
        return verdict::skip;
    }
    samples_per_block = adpcm_block_samples(f.base.block_align, static_cast<int>(channels));
    if (samples_per_block == 0) {
        header_before_fault(run, f);
        console::corrupt_block_size(run.io.read_path,
                                    run.format.at + wave::ima_format::block_align_offset,
                                    f.base.block_align, channels);
        return verdict::corrupt;
    }
    if (f.samples_per_block != samples_per_block) {
        header_before_fault(run, f);
        console::corrupt_samples_per_block(
            run.io.read_path, run.format.at + wave::ima_format::samples_per_block_offset,
            f.samples_per_block, samples_per_block);
        return verdict::corrupt;
    }
    return verdict::decode;
}

// A block whose header the decoder refuses: its frames as silence, counted
// for the failure line.
std::size_t silence(decode_run &run, std::int16_t *pcm, const std::uint8_t *block,
                    std::size_t bytes, std::uint64_t at) {
    const int channels = run.channels;
    const std::size_t frames = adpcm_block_frames(bytes, channels);
    std::fill(pcm, pcm + frames * static_cast<std::size_t>(channels), std::int16_t{0});
    const int fault = adpcm_block_fault(block, bytes, channels);
    if (run.corrupt.count++ == 0) {
        run.corrupt.first_at = at + static_cast<std::uint64_t>(fault);
        run.corrupt.first_index = block[fault];
    }
    return frames;
}

// Decodes the blocks in block_piece[0..bytes), the first at file offset at
// (whole blocks several at a time, and a last one cut short), and writes
// their samples at once. Blocks wholly past the frames "fact" counts are
// neither decoded nor judged, wherever the piece ends. False after a
// failure line (a failed write, or PCM too long for its header).
bool decode_piece(decode_run &run, std::size_t bytes, std::size_t block_bytes, std::uint64_t at) {
    const int channels = run.channels;
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t samples_per_block = adpcm_block_samples(block_bytes, channels);
    const std::uint64_t wanted = run.frame_limit - run.frames;
    const std::uint64_t blocks_wanted =
        wanted / samples_per_block + (wanted % samples_per_block != 0 ? 1 : 0);
    std::size_t whole = bytes / block_bytes;
    std::size_t cut = bytes % block_bytes;
    if (blocks_wanted <= whole) {
        whole = static_cast<std::size_t>(blocks_wanted);
        cut = 0;
    }
    std::size_t frames = 0;
    for (std::size_t k = 0; k < whole;) {
        std::size_t done = 0;
        const int result = adpcm_decode_blocks_for(pcm_piece.data() + frames * n, &done,
                                                   block_piece.data() + k * block_bytes, whole - k,
                                                   block_bytes, channels, run.decoder);
        frames += done * samples_per_block;
        k += done;
        if (result == ADPCM_BLOCK_BAD_HEADER) {
            frames +=
                silence(run, pcm_piece.data() + frames * n, block_piece.data() + k * block_bytes,
                        block_bytes, at + k * block_bytes);
            ++k;
        }
    }
    if (cut != 0) {
        // A last block cut short: the codes it has.
        const std::size_t start = whole * block_bytes;
        std::size_t cut_frames = 0;
        if (adpcm_decode_block_for(pcm_piece.data() + frames * n, &cut_frames,
                                   block_piece.data() + start, cut, channels,
                                   run.decoder) == ADPCM_BLOCK_BAD_HEADER) {
            cut_frames = silence(run, pcm_piece.data() + frames * n, block_piece.data() + start,
                                 cut, at + start);
        }
        frames += cut_frames;
    }
    const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(frames, wanted));
    // The frames are counted as they come: what the "data" chunks and
    // "fact" say in advance may be larger than the file, or unknown.
    if ((run.frames + keep) * 2 * n > run.max_pcm_bytes) {
        run.discard = true;
        console::too_long(run.io.read_path);
        return false;
    }
    pcm_order::host_to_file(pcm_piece.data(), keep * n);
    if (!run.io.output.write(pcm_piece.data(), keep * n * 2)) {
        return write_error(run);
    }
    run.frames += keep;
    return true;
}

// The frames a "data" chunk of chunk_size bytes holds: its whole blocks,
// and a last one cut short.
std::uint64_t frames_held(std::uint32_t chunk_size, std::size_t block_bytes,
                          std::size_t samples_per_block, int channels) {
    return chunk_size / block_bytes * samples_per_block +
           adpcm_block_frames(chunk_size % block_bytes, channels);
}

// One "data" chunk. False when the pass must end (after its failure line).
bool decode_data(decode_run &run, std::uint32_t chunk_size) {
    std::size_t samples_per_block = 0;
    const verdict v = check_format(run, samples_per_block);
    if (v == verdict::skip) {
        run.ok = false;
        return pass::skip(run.io, chunk_walk::padded(chunk_size));
    }
    if (v == verdict::corrupt) {
        return false;
    }
    const wave::ima_format f = wave::parse_ima_format(run.format.bytes.data());
    const std::size_t block_bytes = f.base.block_align;
    if (!run.header_written) {
        run.channels = f.base.channels;
        run.sample_rate = f.base.sample_rate;
        if (!run.fact.has_value()) {
            look_for_fact_ahead(run, chunk_size);
        }
        const std::uint64_t held =
            frames_held(chunk_size, block_bytes, samples_per_block, run.channels);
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
        const std::uint64_t at = run.io.input.position();
        const std::ptrdiff_t got = run.io.input.read(block_piece.data(), want);
        if (got < 0) {
            return pass::read_error(run.io);
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        left -= static_cast<std::uint64_t>(got);
        if (!decode_piece(run, static_cast<std::size_t>(got), block_bytes, at)) {
            return false;
        }
    }
    return pass::skip(run.io, left + (chunk_size & 1U));
}

// Copies one chunk into the output. What a read error leaves stays, as for
// the samples: the chunk as far as it came, with a header that says so.
bool carry_one(decode_run &run, const wave::chunk_header &chunk) {
    const std::uint64_t before = run.io.output.position();
    const chunk_copy::result copied = chunk_copy::copy(run.io, chunk);
    run.carried_bytes += run.io.output.position() - before;
    run.discard = run.discard || copied == chunk_copy::result::write_error;
    return copied == chunk_copy::result::ok;
}

// A chunk the pass does not read: carried into the output. Those after
// "data" come after its samples: from a stream that can seek, once every
// block is written; from a pipe, at once, which ends the output's "data".
bool carry(decode_run &run, const wave::chunk_header &chunk) {
    if (run.header_written && run.io.input.seekable()) {
        if (!run.carried_after_at.has_value()) {
            run.carried_after_at = run.io.input.position() - wave::chunk_header::size;
        }
        return pass::skip(run.io, chunk_walk::padded(chunk.chunk_size));
    }
    if (!start_output(run)) {
        return false;
    }
    if (!carry_one(run, chunk)) {
        return false;
    }
    if (run.header_written) {
        run.data_closed = true;
    } else {
        run.format_at = run.io.output.position();
    }
    return true;
}

bool visit(decode_run &run, const wave::chunk_header &chunk) {
    if (chunk.chunk_id == wave::fmt_tag) {
        return chunk_walk::read_format(run.io.input, chunk.chunk_size, run.format) ||
               pass::read_error(run.io);
    }
    if (chunk.chunk_id == wave::fact_tag) {
        return read_fact(run.io.input, chunk.chunk_size, run.fact) || pass::read_error(run.io);
    }
    if (chunk.chunk_id == wave::data_tag) {
        return decode_data(run, chunk.chunk_size);
    }
    return carry(run, chunk);
}

bool walk(decode_run &run) {
    const chunk_walk::outcome walked = chunk_walk::walk(
        run.io.input, [&run](const wave::chunk_header &chunk) { return visit(run, chunk); });
    if (walked == chunk_walk::outcome::read_error) {
        return pass::read_error(run.io);
    }
    return walked == chunk_walk::outcome::end;
}

// The chunks after "data" of a stream that can seek, in their order, once
// every block is written. A write error discards the output.
bool carry_after(decode_run &run) {
    if (!run.carried_after_at.has_value()) {
        return true;
    }
    const bool copied = chunk_copy::copy_rest(run.io, *run.carried_after_at, run.carried_bytes);
    run.discard = run.discard || (!copied && !run.io.read_failed);
    return copied;
}

bool decode(decode_run &run, const char *other_input) {
    // In the round trip a named pipe as STREAM is read as it stands, with no
    // wait for a writer: the encode pass, which wrote into it, is over, and
    // when it failed before opening it none may ever come. Alone, the pass
    // waits for one, as any reader of a named pipe does.
    const auto waiting = other_input != nullptr ? files::input_file::wait::never
                                                : files::input_file::wait::for_writer;
    if (!pass::open_input(run.io, waiting) || !pass::not_same_file(run.io, other_input)) {
        return false;
    }
    // In the round trip a STREAM that cannot seek (a pipe or a FIFO) sent
    // the encode pass's blocks to its reader: what is left in it, if
    // anything, is whatever that reader has not yet taken, and reading it
    // here would take it away. As in the raw round trip, that is "can't
    // seek", and OUTPUT.wav is left as it was.
    if (other_input != nullptr && !run.io.input.seekable()) {
        console::cant_seek(run.io.read_path);
        return false;
    }
    if (!pass::create_decoded_output(run.io) || !pass::check_riff(run.io)) {
        return false;
    }
    const bool walked = walk(run) && carry_after(run);
    if (!run.discard && run.frames * 2 * run.channels + run.carried_bytes > run.max_pcm_bytes) {
        run.discard = true;
        console::too_long(run.io.read_path);  // the RIFF size would not fit
    }
    if (run.discard) {
        return false;
    }
    if (run.corrupt.count != 0) {
        console::corrupt_blocks(run.io.read_path, run.corrupt.first_at, run.corrupt.first_index,
                                run.corrupt.count);
        run.ok = false;
    }
    // What was decoded stays, with a header that says so.
    if (!run.header_written && walked && !write_header(run, 0)) {
        return false;
    }
    if ((run.header_written || run.riff_written) && !settle_header(run)) {
        return false;
    }
    if (!walked) {
        // A corrupt "fmt " or a read error ends the file there: what came
        // before it is the output.
        if (!run.io.output.close()) {
            write_error(run);
        }
        return false;
    }
    console::progress("decoding finished");
    if (!run.io.output.close()) {
        return write_error(run);
    }
    return run.ok;
}

}  // namespace

bool decode_ima_wave_file(const char *stream_path, const char *wave_path, const char *other_input,
                          std::uint64_t max_pcm_bytes, adpcm_decoder decoder) {
    bool ok = false;
    {
        decode_run run;
        run.decoder = decoder;
        run.io.read_path = stream_path;
        run.io.write_path = wave_path;
        run.max_pcm_bytes = max_pcm_bytes;
        ok = decode(run, other_input);
    }  // every file is closed here, before the pass's last line
    console::end_of_pass();
    return ok;
}

bool report_missing_stream(const char *stream_path) {
    {
        // The lines of a decode pass that meets no stream it can read; a
        // file there from before is not this run's, and stays unread.
        pass::pass_files io;
        io.read_path = stream_path;
        if (pass::open_input(io, files::input_file::wait::never)) {
            if (io.input.seekable()) {
                console::stream_not_made(stream_path);
            } else {
                console::cant_seek(stream_path);
            }
        }
    }  // closed before the pass's last line
    console::end_of_pass();
    return false;
}
