#include "ima_wave_encode.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "chunk_copy.h"
#include "chunk_walk.h"
#include "console.h"
#include "pcm_order.h"
#include "quality.h"

namespace ima_wave {

namespace {

// A batch of frames, encoded at once: whole blocks. In static storage, as
// the raw stream's pieces are, and never on the heap. One pass runs at a
// time.
constexpr std::size_t batch_samples = std::size_t{1} << 18U;

// The most blocks a batch holds: the smallest block, 8 bytes of mono,
// holds 9 samples.
constexpr std::size_t max_batch_blocks = batch_samples / 9 + 1;

// A batch's frames, its blocks, and what the threads that search them
// need to know.
struct batch {
    std::array<std::int16_t, batch_samples> pcm;
    // A block's bytes are fewer than its samples (a 4-byte header stands
    // for one sample per channel, and each byte after it for two).
    std::array<std::uint8_t, batch_samples> blocks;
    // Each block's step indices from level 0, from which its search must
    // do no worse.
    std::array<std::array<std::int32_t, 2>, max_batch_blocks> start_index;
    std::size_t frames = 0;  // real frames; the last block may be short
    std::size_t block_count = 0;
    std::size_t channels = 1;
    std::size_t block_bytes = 0;
    std::size_t samples_per_block = 0;
    int level = 0;
    adpcm_decoder decoder = ADPCM_DECODER_STANDARD;
};

// Two batches in turn: while the pool's threads search the blocks of one,
// the pass writes the one before and reads the next into its place.
std::array<batch, 2> batches;
// Each block decoded again, for --report.
std::array<std::int16_t, batch_samples> batch_decoded;

std::uint32_t default_block_bytes(std::uint32_t rate, unsigned channels) {
    const std::uint32_t per_channel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
    return per_channel * channels;
}

std::size_t frames_per_batch(const writer &w) {
    const std::size_t blocks = batch_samples / w.layout.channels / w.samples_per_block;
    return blocks * w.samples_per_block;
}

// The block encoder's work memory: on each worker thread's stack, which
// the pool makes large enough for it whatever the process's stack limit;
// in static storage for the pass's own thread, which has only that limit.
using block_memory = std::array<unsigned char, ADPCM_BLOCK_MEMORY_BYTES>;
block_memory pass_block_memory;
constexpr std::size_t worker_stack_bytes =
    sizeof(block_memory) + ADPCM_BLOCK_STACK_BYTES + std::size_t{32} * 1024;

// Searches block k of the batch from its level-0 step indices. Each
// block's bytes depend on its own frames alone, so the file is the same
// whichever thread searches it.
void search_block_in(batch &b, std::size_t k, block_memory &memory) {
    const std::size_t first = k * b.samples_per_block;
    const std::size_t frames = std::min(b.samples_per_block, b.frames - first);
    adpcm_state state{};
    for (std::size_t ch = 0; ch < b.channels; ++ch) {
        state.channels[ch].step_index = b.start_index[k][ch];
    }
    (void)adpcm_encode_block_in_for(memory.data(), memory.size(), &state,
                                    b.blocks.data() + k * b.block_bytes, b.block_bytes,
                                    b.pcm.data() + first * b.channels, frames,
                                    static_cast<int>(b.channels), b.level, b.decoder);
}

// A worker thread's item.
void search_block(void *context, std::size_t k) {
    block_memory memory;  // NOLINT: the encoder's work space, written before it is read
    search_block_in(*static_cast<batch *>(context), k, memory);
}

// Level 0 carries each channel's step index from block to block, so its
// blocks are encoded in order, here; they also give the index from which
// each searched block must do no worse.
void encode_level0(writer &w, batch &b) {
    for (std::size_t k = 0; k < b.block_count; ++k) {
        const std::size_t first = k * b.samples_per_block;
        for (std::size_t ch = 0; ch < b.channels; ++ch) {
            b.start_index[k][ch] = w.level0_state.channels[ch].step_index;
        }
        (void)adpcm_encode_block_in_for(pass_block_memory.data(), pass_block_memory.size(),
                                        &w.level0_state, b.blocks.data() + k * b.block_bytes,
                                        b.block_bytes, b.pcm.data() + first * b.channels,
                                        std::min(b.samples_per_block, b.frames - first),
                                        static_cast<int>(b.channels), 0, b.decoder);
    }
}

// Writes a batch whose blocks are all encoded, and adds them to the report.
bool write_batch(const writer &w, pass::pass_files &io, const batch &b) {
    if (!io.output.write(b.blocks.data(), b.block_count * b.block_bytes)) {
        return pass::write_error(io);
    }
    if (w.options.sums != nullptr) {
        for (std::size_t k = 0; k < b.block_count; ++k) {
            const std::size_t first = k * b.samples_per_block;
            const std::size_t real = std::min(b.samples_per_block, b.frames - first);
            for (quality_sums *sums : {&w.options.sums->standard, &w.options.sums->product}) {
                std::size_t decoded = 0;
                (void)adpcm_decode_block_for(batch_decoded.data(), &decoded,
                                             b.blocks.data() + k * b.block_bytes, b.block_bytes,
                                             static_cast<int>(b.channels), sums->family);
                add_decoded(*sums, b.pcm.data() + first * b.channels, batch_decoded.data(),
                            real * b.channels);
            }
        }
    }
    return true;
}

// Waits for the batch the pool is searching, if any, and writes it.
bool write_searched(writer &w, pass::pass_files &io) {
    if (!w.searching) {
        return true;
    }
    w.pool.wait(w.searching_ticket);
    w.searching = false;
    return write_batch(w, io, batches[w.filling ^ 1U]);
}

// Encodes the batch's frames: whole blocks, the last padded. Searched
// blocks go to the pool, and the batch before is written meanwhile; the
// others are written at once.
bool flush(writer &w, pass::pass_files &io) {
    const std::size_t frames = w.pending_frames;
    if (frames == 0) {
        return true;
    }
    batch &b = batches[w.filling];
    b.frames = frames;
    b.block_count = (frames + w.samples_per_block - 1) / w.samples_per_block;
    b.channels = w.layout.channels;
    b.block_bytes = w.layout.block_bytes;
    b.samples_per_block = w.samples_per_block;
    b.level = w.options.level;
    b.decoder = w.options.decoder;
    const std::size_t bytes = b.block_count * b.block_bytes;
    if (w.data_bytes + bytes + w.carried_bytes > wave::max_ima_data_bytes ||
        w.frames_written + frames > wave::max_u32) {
        if (io.meter != nullptr) {
            meter_end(*io.meter);
        }
        console::too_long(io.write_path);
        return false;
    }
    encode_level0(w, b);
    w.data_bytes += bytes;
    w.frames_written += frames;
    w.pending_frames = 0;
    if (b.level == 0) {
        return write_batch(w, io, b);
    }
    // The pool starts with the first batch, with no more threads than it
    // has blocks: one batch of one block is searched here.
    if (!w.pool_tried) {
        w.pool_tried = true;
        const std::size_t wanted = std::min<std::size_t>(w.options.jobs, b.block_count);
        if (wanted > 1) {
            (void)w.pool.start(wanted, worker_stack_bytes);
        }
    }
    if (w.pool.threads() == 0) {
        for (std::size_t k = 0; k < b.block_count; ++k) {
            search_block_in(b, k, pass_block_memory);
        }
        return write_batch(w, io, b);
    }
    const std::uint64_t ticket = w.pool.post(search_block, &b, b.block_count);
    if (!write_searched(w, io)) {
        return false;
    }
    w.searching = true;
    w.searching_ticket = ticket;
    w.filling ^= 1U;
    return true;
}

// What the header says of what was written.
wave::ima_layout layout_of(const writer &w) {
    wave::ima_layout layout = w.layout;
    if (!w.accepted_any) {
        // Nothing accepted: an empty file of one channel at rate 0, as the
        // raw stream's decode pass writes then.
        layout.block_bytes = static_cast<std::uint16_t>(default_block_bytes(0, 1));
        layout.samples_per_block =
            static_cast<std::uint16_t>(adpcm_block_samples(layout.block_bytes, 1));
    }
    layout.frames = static_cast<std::uint32_t>(w.frames_written);
    layout.data_bytes = static_cast<std::uint32_t>(w.data_bytes);
    return layout;
}

// The 60-byte header of what was written (or, planned, of what will be):
// its RIFF size counts the carried chunks too.
std::array<std::uint8_t, wave::ima_header_size> header_of(const writer &w) {
    const wave::ima_layout layout = w.planned.has_value() ? *w.planned : layout_of(w);
    const std::uint64_t carried = w.planned.has_value() ? w.planned_carried : w.carried_bytes;
    auto header = wave::ima_header(layout);
    wave::store_u32(
        header.data() + 4,
        static_cast<std::uint32_t>(layout.data_bytes + (wave::ima_header_size - 8) + carried));
    return header;
}

// The header's chunks before "data", and the header of "data".
constexpr std::size_t head_bytes = wave::ima_header_size - wave::chunk_header::size;

// The frames of the input's accepted chunks and the bytes of the chunks it
// carries, walked as the pass will walk them (nothing printed): the sizes a
// header must give before the data, where STREAM cannot seek back. Leaves
// the input after its RIFF header. False when the input cannot seek either.
bool plan(const writer &w, pass::pass_files &io, writer &planned) {
    if (!io.input_length.has_value() || !pass::seek_back(io, wave::riff_header::size)) {
        return false;
    }
    const std::uint64_t length = *io.input_length;
    planned.options = w.options;
    chunk_walk::format_record format;
    // A read error ends the walk early; the pass's own walk reports it.
    (void)chunk_walk::walk(io.input, [&](const wave::chunk_header &chunk) {
        const std::uint64_t body_at = io.input.position();
        if (chunk.chunk_id == wave::fmt_tag) {
            return chunk_walk::read_format(io.input, chunk.chunk_size, format);
        }
        if (chunk.chunk_id == wave::data_tag &&
            accept(planned, wave::pcm_format_of(format.bytes.data(), format.got))) {
            planned.frames_written += chunk_copy::body_present(chunk.chunk_size, body_at, length) /
                                      (std::uint64_t{2} * planned.layout.channels);
        } else if (chunk_copy::is_carried(chunk.chunk_id)) {
            planned.carried_bytes += chunk_copy::copied_size(chunk.chunk_size, body_at, length);
        }
        return io.input.skip(chunk_walk::padded(chunk.chunk_size));
    });
    // Back to where the pass's walk begins.
    return pass::seek_back(io, wave::riff_header::size);
}

// The header of "data", where the chunks carried from before it end.
bool start_data(writer &w, pass::pass_files &io) {
    if (w.data_started) {
        return true;
    }
    w.data_started = true;
    w.data_header_at = io.output.position();
    const auto header = header_of(w);
    return io.output.write(header.data() + head_bytes, wave::chunk_header::size) ||
           pass::write_error(io);
}

}  // namespace

bool begin(writer &w, pass::pass_files &io) {
    if (!io.output.seekable()) {
        writer planned;
        if (!plan(w, io, planned)) {
            console::cant_rewind(io.write_path);
            return false;
        }
        // The header the blocks will make true: whole blocks of every frame.
        if (planned.accepted_any) {
            const std::uint64_t blocks = (planned.frames_written + planned.samples_per_block - 1) /
                                         planned.samples_per_block;
            planned.data_bytes = blocks * planned.layout.block_bytes;
        }
        if (planned.data_bytes + planned.carried_bytes > wave::max_ima_data_bytes ||
            planned.frames_written > wave::max_u32) {
            console::too_long(io.write_path);
            return false;
        }
        w.planned = layout_of(planned);
        w.planned_carried = planned.carried_bytes;
    }
    const auto header = header_of(w);
    return io.output.write(header.data(), head_bytes) || pass::write_error(io);
}

bool has_frames(const writer &w) { return w.frames_written + w.pending_frames != 0; }

bool block_fits(const writer &w, const wave::wave_format &format) {
    return w.options.block_bytes == 0 || (format.channels != 1 && format.channels != 2) ||
           adpcm_block_samples(w.options.block_bytes, format.channels) != 0;
}

bool carry(writer &w, pass::pass_files &io, const wave::chunk_header &chunk) {
    if (w.data_started && io.input.seekable()) {
        if (!w.carried_after_at.has_value()) {
            w.carried_after_at = io.input.position() - wave::chunk_header::size;
        }
        return pass::skip(io, chunk_walk::padded(chunk.chunk_size));
    }
    if (w.data_started && !w.data_closed) {
        // Through a pipe: every block so far is written before the chunk.
        if (!flush(w, io) || !write_searched(w, io)) {
            return false;
        }
        w.data_closed = true;
    }
    const std::uint64_t before = io.output.position();
    const chunk_copy::result copied = chunk_copy::copy(io, chunk);
    w.carried_bytes += io.output.position() - before;
    return copied == chunk_copy::result::ok;
}

bool accept(writer &w, const wave::wave_format &format) {
    if (format.format_tag != wave::pcm_tag || format.bits_per_sample != 16 ||
        (format.channels != 1 && format.channels != 2) || w.data_closed) {
        return false;
    }
    if (w.accepted_any) {
        return format.channels == w.layout.channels && format.sample_rate == w.layout.sample_rate;
    }
    const std::uint32_t block = w.options.block_bytes != 0
                                    ? w.options.block_bytes
                                    : default_block_bytes(format.sample_rate, format.channels);
    const std::size_t samples = adpcm_block_samples(block, format.channels);
    if (samples == 0) {
        return false;  // a --block that the channels cannot take, reported at "fmt "
    }
    // Rates whose byte rates the headers cannot hold: this file's, and the
    // decoded 16-bit file's.
    if (wave::ima_byte_rate(format.sample_rate, block, static_cast<std::uint32_t>(samples)) >
            wave::max_u32 ||
        !wave::pcm_rate_fits(format.sample_rate, format.channels)) {
        return false;
    }
    w.accepted_any = true;
    w.layout.channels = format.channels;
    w.layout.sample_rate = format.sample_rate;
    w.layout.block_bytes = static_cast<std::uint16_t>(block);
    w.layout.samples_per_block = static_cast<std::uint16_t>(samples);
    w.samples_per_block = samples;
    return true;
}

bool encode_chunk(writer &w, pass::pass_files &io, std::uint64_t &left) {
    if (!start_data(w, io)) {
        return false;
    }
    const std::size_t channels = w.layout.channels;
    const std::size_t frame_bytes = 2 * channels;
    const std::size_t capacity = frames_per_batch(w);
    const std::uint64_t total = left;
    while (left != 0) {
        const std::size_t room = (capacity - w.pending_frames) * frame_bytes;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
        std::int16_t *to = batches[w.filling].pcm.data() + w.pending_frames * channels;
        const std::ptrdiff_t got = io.input.read(to, want);
        if (got < 0) {
            return pass::read_error(io);
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        const auto bytes = static_cast<std::size_t>(got);
        // A part frame can only be the chunk's or the file's last bytes:
        // dropped, as the raw stream drops a lone last sample.
        const std::size_t frames = bytes / frame_bytes;
        pcm_order::file_to_host(to, frames * channels);
        w.pending_frames += frames;
        left -= bytes;
        if (w.pending_frames == capacity && !flush(w, io)) {
            return false;
        }
        if (io.meter != nullptr) {
            meter_update(*io.meter, total - left);
        }
    }
    return true;
}

bool finish(writer &w, pass::pass_files &io) {
    if (!flush(w, io) || !write_searched(w, io) || !start_data(w, io)) {
        return false;
    }
    // A read error among the chunks after "data" keeps what came, with a
    // header that says so.
    const bool carried = io.read_failed || !w.carried_after_at.has_value() ||
                         chunk_copy::copy_rest(io, *w.carried_after_at, w.carried_bytes);
    if (w.data_bytes + w.carried_bytes > wave::max_ima_data_bytes) {
        console::too_long(io.write_path);  // the RIFF size would not fit
        return false;
    }
    if (io.output.seekable()) {
        const auto header = header_of(w);
        if (!io.output.rewrite_at(0, header.data(), head_bytes) ||
            !io.output.rewrite_at(w.data_header_at, header.data() + head_bytes,
                                  wave::chunk_header::size)) {
            return pass::write_error(io);
        }
    }
    return carried;
}

}  // namespace ima_wave
