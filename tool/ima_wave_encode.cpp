#include "ima_wave_encode.h"

#include <algorithm>
#include <array>
#include <cstddef>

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
};

// Two batches in turn: while the pool's threads search the blocks of one,
// the pass writes the one before and reads the next into its place.
std::array<batch, 2> batches;
// Each block decoded again, for --report.
std::array<std::int16_t, batch_samples> batch_decoded;

// The largest "data" chunk the header's 32-bit RIFF size can describe.
constexpr std::uint64_t max_data_bytes = 0xFFFFFFFFULL - (wave::ima_header_size - 8);

std::uint32_t default_block_bytes(std::uint32_t rate, unsigned channels) {
    const std::uint32_t per_channel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
    return per_channel * channels;
}

std::size_t frames_per_batch(const writer &w) {
    const std::size_t blocks = batch_samples / w.layout.channels / w.samples_per_block;
    return blocks * w.samples_per_block;
}

bool write_error(pass_io &io) {
    meter_end(io.meter);
    console::cant_write(io.stream_path);
    return false;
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
    (void)adpcm_encode_block_in(
        memory.data(), memory.size(), &state, b.blocks.data() + k * b.block_bytes, b.block_bytes,
        b.pcm.data() + first * b.channels, frames, static_cast<int>(b.channels), b.level);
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
        (void)adpcm_encode_block_in(
            pass_block_memory.data(), pass_block_memory.size(), &w.level0_state,
            b.blocks.data() + k * b.block_bytes, b.block_bytes, b.pcm.data() + first * b.channels,
            std::min(b.samples_per_block, b.frames - first), static_cast<int>(b.channels), 0);
    }
}

// Writes a batch whose blocks are all encoded, and adds them to the report.
bool write_batch(const writer &w, pass_io &io, const batch &b) {
    if (!io.stream.write(b.blocks.data(), b.block_count * b.block_bytes)) {
        return write_error(io);
    }
    if (w.options.sums != nullptr) {
        for (std::size_t k = 0; k < b.block_count; ++k) {
            const std::size_t first = k * b.samples_per_block;
            std::size_t decoded = 0;
            (void)adpcm_decode_block(batch_decoded.data(), &decoded,
                                     b.blocks.data() + k * b.block_bytes, b.block_bytes,
                                     static_cast<int>(b.channels));
            const std::size_t real = std::min(b.samples_per_block, b.frames - first);
            add_decoded(*w.options.sums, b.pcm.data() + first * b.channels, batch_decoded.data(),
                        real * b.channels);
        }
    }
    return true;
}

// Waits for the batch the pool is searching, if any, and writes it.
bool write_searched(writer &w, pass_io &io) {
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
bool flush(writer &w, pass_io &io) {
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
    const std::size_t bytes = b.block_count * b.block_bytes;
    if (w.data_bytes + bytes > max_data_bytes || w.frames_written + frames > 0xFFFFFFFFULL) {
        meter_end(io.meter);
        console::too_long(io.stream_path);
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

std::array<std::uint8_t, wave::ima_header_size> header_of(const writer &w) {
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
    return wave::ima_header(layout);
}

// The bytes of a chunk body of size bytes at offset at that a file of
// length bytes holds.
std::uint64_t bytes_present(std::uint32_t size, std::uint64_t at, std::uint64_t length) {
    return at >= length ? 0 : std::min<std::uint64_t>(size, length - at);
}

// The frames of the input's accepted chunks, walked as the pass will walk
// them (nothing printed): the sizes a header must give before the data,
// where STREAM cannot seek back. Leaves the input after its RIFF header.
// False when the input cannot seek either.
bool plan(const writer &w, pass_io &io, writer &planned) {
    std::uint64_t length = 0;
    if (!io.input.seekable() || !io.input.measure_length(length) || !io.input.skip(12)) {
        return false;
    }
    planned.options = w.options;
    std::array<std::uint8_t, wave::wave_format::size> format_bytes{};
    // A read error ends the walk early; the pass's own walk reports it.
    (void)chunk_walk::walk(io.input, [&](const wave::chunk_header &chunk) {
        if (chunk.chunk_id == wave::fmt_tag) {
            std::array<std::uint8_t, wave::wave_format::size> raw{};
            const std::ptrdiff_t got =
                chunk_walk::read_format(io.input, chunk.chunk_size, raw.data(), raw.size());
            std::copy(raw.begin(), raw.begin() + std::max<std::ptrdiff_t>(got, 0),
                      format_bytes.begin());
            return got >= 0;
        }
        if (chunk.chunk_id == wave::data_tag &&
            accept(planned, wave::parse_wave_format(format_bytes.data())) == acceptance::accepted) {
            planned.frames_written += bytes_present(chunk.chunk_size, io.input.position(), length) /
                                      (std::uint64_t{2} * planned.layout.channels);
        }
        return io.input.skip(chunk_walk::padded(chunk.chunk_size));
    });
    // Back to where the pass's walk begins.
    return io.input.measure_length(length) && io.input.skip(12);
}

}  // namespace

bool begin(const writer &w, pass_io &io) {
    if (io.stream.seekable()) {
        const auto header = header_of(w);
        return io.stream.write(header.data(), header.size()) || write_error(io);
    }
    writer planned;
    if (!plan(w, io, planned)) {
        console::cant_rewind(io.stream_path);
        return false;
    }
    // The header the blocks will make true: whole blocks of every frame.
    if (planned.accepted_any) {
        const std::uint64_t blocks =
            (planned.frames_written + planned.samples_per_block - 1) / planned.samples_per_block;
        planned.data_bytes = blocks * planned.layout.block_bytes;
    }
    if (planned.data_bytes > max_data_bytes || planned.frames_written > 0xFFFFFFFFULL) {
        console::too_long(io.stream_path);
        return false;
    }
    const auto header = header_of(planned);
    return io.stream.write(header.data(), header.size()) || write_error(io);
}

acceptance accept(writer &w, const wave::wave_format &format) {
    if (format.format_tag != 1 || format.bits_per_sample != 16 ||
        (format.channels != 1 && format.channels != 2)) {
        return acceptance::unsupported;
    }
    if (w.accepted_any) {
        return format.channels == w.layout.channels && format.sample_rate == w.layout.sample_rate
                   ? acceptance::accepted
                   : acceptance::unsupported;
    }
    const std::uint32_t block = w.options.block_bytes != 0
                                    ? w.options.block_bytes
                                    : default_block_bytes(format.sample_rate, format.channels);
    const std::size_t samples = adpcm_block_samples(block, format.channels);
    if (samples == 0) {
        return acceptance::block_misfit;
    }
    // Rates whose byte rates the headers cannot hold: this file's, and the
    // decoded 16-bit file's.
    if (wave::ima_byte_rate(format.sample_rate, block, static_cast<std::uint32_t>(samples)) >
            0xFFFFFFFFULL ||
        !wave::pcm_rate_fits(format.sample_rate, format.channels)) {
        return acceptance::unsupported;
    }
    w.accepted_any = true;
    w.layout.channels = format.channels;
    w.layout.sample_rate = format.sample_rate;
    w.layout.block_bytes = static_cast<std::uint16_t>(block);
    w.layout.samples_per_block = static_cast<std::uint16_t>(samples);
    w.samples_per_block = samples;
    return acceptance::accepted;
}

bool encode_chunk(writer &w, pass_io &io, std::uint64_t &left) {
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
            meter_end(io.meter);
            console::cant_read(io.wave_path);
            return false;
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
        meter_update(io.meter, total - left);
    }
    return true;
}

bool finish(writer &w, pass_io &io) {
    if (!flush(w, io) || !write_searched(w, io)) {
        return false;
    }
    if (!io.stream.seekable()) {
        return true;  // its header, written first, gave these sizes
    }
    const auto header = header_of(w);
    return io.stream.rewrite_start(header.data(), header.size()) || write_error(io);
}

}  // namespace ima_wave
