// Every line the tool prints on standard output, and the progress
// indicator it draws on standard error.
#pragma once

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

// The quality line of --report: "quality: N samples, SNR S dB, peak error
// P", or "quality: 0 samples" when nothing was encoded.
void quality(std::uint64_t samples, double snr_db, int peak_error);

// The progress indicator on standard error: one line, drawn over itself
// in place, then blanked so that nothing of it stays on the terminal.
// width is the line's width in columns, at most what the terminal has now;
// where the whole text does not fit, the words go first, then the speed,
// so that the percentage shows down to 4 columns.
void draw_meter(int percent, double samples_per_second, int width);
void clear_meter(int width);

}  // namespace console
