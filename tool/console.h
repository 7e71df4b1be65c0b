// Every line the tool prints on standard output, and the progress
// indicator it draws on standard error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// Progress lines.
void progress(const char *text);

// The empty line that ends each pass.
void end_of_pass();

// Failure lines: "<path>: <what>".
void cant_open(const char *path);
void cant_create(const char *path);
void cant_read(const char *path);
void cant_write(const char *path);
void cant_seek(const char *path);
void not_waveform(const char *path);
void unsupported_format(const char *path);
void too_long(const char *path);
void same_file(const char *written, const char *read);

// WAVE mode.
// STREAM is a pipe: its header cannot be written once the sizes are known.
void cant_rewind(const char *path);
// --block does not fit the input's channels (a stereo block is a multiple
// of 8 bytes, from 16), in the words of the usage line for --block.
void block_misfit(const char *path, std::uint32_t block_bytes, unsigned channels);
// The WAVE-mode encode pass failed before its first block and made no
// stream: the file at the path is an older one, left as it was.
void stream_not_made(const char *path);
// A "data" chunk that WAVE mode does not encode: not 16-bit PCM of 1 or 2
// channels, or not the channels and rate of the chunks before it.
void unsupported_wave_input(const char *path);
// A "data" chunk whose "fmt " is not IMA ADPCM of 1 or 2 channels.
void unsupported_ima_format(const char *path);
// Blocks of an IMA ADPCM WAVE file whose step index is above 88, written
// as silence: the first one's, at the byte offset of its step index, and
// how many there were.
void corrupt_blocks(const char *path, std::uint64_t offset, unsigned index, std::uint64_t count);
// A corrupt "fmt " of an IMA ADPCM WAVE file, at the byte offset of the
// field at fault; what decodes before it is kept.
void corrupt_block_size(const char *path, std::uint64_t offset, unsigned block_bytes,
                        unsigned channels);
void corrupt_samples_per_block(const char *path, std::uint64_t offset, unsigned samples,
                               std::size_t expected);

// The quality lines of --report, the output of the encode pass through each
// decoder family: "quality: N samples, SNR S dB, peak error P", or
// "quality: 0 samples" when nothing was encoded, through the standard
// rule's decoders; the same after "quality for libavcodec" through the
// product rule's.
void quality(std::uint64_t samples, double snr_db, int peak_error);
void quality_for_libavcodec(std::uint64_t samples, double snr_db, int peak_error);

// The progress indicator on standard error: one line, drawn over itself
// in place, then blanked so that nothing of it stays on the terminal.
// width is the line's width in columns, at most what the terminal has now;
// where the whole text does not fit, the words go first, then the speed,
// so that the percentage shows down to 4 columns.
void draw_meter(int percent, double samples_per_second, int width);
void clear_meter(int width);

}  // namespace console
