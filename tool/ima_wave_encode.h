// The encode pass's WAVE mode: the accepted "data" chunks' 16-bit PCM of 1
// or 2 channels into an IMA ADPCM WAVE file, blocks searched on several
// threads. The encode pass walks the input and prints the round trip's
// lines; this writes the container and its blocks.
#pragma once

#include <cstdint>
#include <optional>

#include "adpcm.h"
#include "pass_files.h"
#include "progress_meter.h"
#include "wave.h"
#include "work_pool.h"

struct family_sums;

namespace ima_wave {

struct encode_options {
    std::uint32_t block_bytes =
        0;              // 0: 256 bytes per channel up to 11 025 Hz, 512 up to 22 050, 1024 above
    unsigned jobs = 1;  // threads that search for levels 1 and up; level 0 runs on one
    int level = 0;
    family_sums *sums = nullptr;  // when set, gathers what the run cost (both channels)
    adpcm_decoder decoder = ADPCM_DECODER_STANDARD;  // the decoder family the blocks are for
};

// One pass's writer: the stream's layout, fixed by the first accepted
// chunk, the frames that wait for a whole block, and what was encoded.
struct writer {
    encode_options options;
    bool accepted_any = false;
    wave::ima_layout layout{1, 0, 0, 0, 0, 0};
    std::size_t samples_per_block = 0;
    std::size_t pending_frames = 0;  // frames in the batch, not yet encoded
    // The blocks encoded so far: written, or searched by the pool and
    // written next.
    std::uint64_t frames_written = 0;
    std::uint64_t data_bytes = 0;
    adpcm_state level0_state{};  // level 0's step indices, carried from block to block
    // Searched blocks: the pool's threads search one batch while the next
    // is read into the other.
    unsigned filling = 0;    // the batch that frames are read into
    bool searching = false;  // the other batch is in the pool, not yet written
    std::uint64_t searching_ticket = 0;
    bool pool_tried = false;
    // The input's chunks that the container is not made of, carried into
    // the stream on their side of "data": their bytes, where the "data"
    // chunk's header is, and where the chunks after "data" start in an
    // input that can seek (they are copied once every block is written).
    std::uint64_t carried_bytes = 0;
    bool data_started = false;
    std::uint64_t data_header_at = 0;
    // A chunk after "data" came through a pipe and was copied at once:
    // the "data" chunk is over, and no later one can join it.
    bool data_closed = false;
    std::optional<std::uint64_t> carried_after_at;
    // Where STREAM cannot seek back: the header's sizes, told in advance.
    std::optional<wave::ima_layout> planned;
    std::uint64_t planned_carried = 0;
    work_pool pool;  // last: its threads end before the rest goes
};

// Before the chunk walk: writes the RIFF, "fmt " and "fact" chunks, which
// finish rewrites with the true sizes. A STREAM that cannot seek back (a
// pipe) gets the true sizes at once, from a walk of the input beforehand,
// when the input can seek; when it cannot, it is refused with its failure
// line. False after a failure line.
bool begin(writer &w, pass::pass_files &io);

// Whether a block size of block_bytes (0: the default for the rate) fits
// a 16-bit PCM input of this format: false only for --block sizes that a
// stereo block cannot take.
bool block_fits(const writer &w, const wave::wave_format &format);

// Whether any frame was taken for the stream: a pass that fails before
// the first leaves no file.
bool has_frames(const writer &w);

// A chunk the container is not made of: copied into the stream before
// "data" while no block is written; after it, once every block is written
// (or at once from a pipe). False after a failure line.
bool carry(writer &w, pass::pass_files &io, const wave::chunk_header &chunk);

// Whether a "data" chunk of this format can be encoded: 16-bit PCM of 1 or
// 2 channels, agreeing on channels and rate with the chunks accepted
// before, with a rate that the headers can hold. The first accepted chunk
// fixes the stream's layout.
bool accept(writer &w, const wave::wave_format &format);

// Encodes up to left bytes of the accepted chunk's PCM as it comes (left
// is what remains unread when it returns: 0 unless the file ended inside
// the chunk). False after a failure line.
bool encode_chunk(writer &w, pass::pass_files &io, std::uint64_t &left);

// After the walk: the last block, padded by holding the last frame, the
// chunks after "data" (unless the input failed: they are not read again),
// and the header with the true sizes. False after a failure line.
bool finish(writer &w, pass::pass_files &io);

}  // namespace ima_wave
