#include "console.h"

#include <cstdio>
#include <cstring>

#include "adpcm.h"

namespace console {

// Each line is flushed as it is printed, so that a reader of a pipe or a log
// sees the progress of a long run as it happens. A line that fails to print
// is caught once, at the end of the run, by the entry point's check of
// standard output's error flag.

namespace {

void flush() { (void)std::fflush(stdout); }

void about(const char *path, const char *what) {
    std::printf("%s: %s\n", path, what);
    flush();
}

}  // namespace

void progress(const char *text) {
    std::printf("%s\n", text);
    flush();
}

void end_of_pass() {
    (void)std::fputs("\n", stdout);
    flush();
}

void cant_open(const char *path) { about(path, "can't open"); }
void cant_create(const char *path) { about(path, "can't create"); }
void cant_read(const char *path) { about(path, "can't read"); }
void cant_write(const char *path) { about(path, "can't write"); }
void cant_seek(const char *path) { about(path, "can't seek"); }
void not_waveform(const char *path) { about(path, "not waveform file"); }
void unsupported_format(const char *path) {
    about(path, "unsupported format. required: PCM/16 bit signed LE/mono");
}

void unsupported_wave_input(const char *path) {
    about(path, "unsupported format. required: PCM/16 bit signed LE/mono or stereo");
}
void too_long(const char *path) { about(path, "too long for a WAVE file"); }
void same_file(const char *written, const char *read) {
    std::printf("%s: same file as %s\n", written, read);
    flush();
}

void cant_rewind(const char *path) {
    about(path,
          "can't seek back to write its WAVE header, and the input's length is not known "
          "in advance");
}

void block_misfit(const char *path, std::uint32_t block_bytes, unsigned channels) {
    std::printf(
        "%s: --block takes a block size in bytes from %u to %u, a multiple of %u, for %u "
        "channels, not \"%lu\"\n",
        path, 8 * channels, static_cast<unsigned>(ADPCM_BLOCK_MAX_ENCODE_BYTES), 4 * channels,
        channels, static_cast<unsigned long>(block_bytes));
    flush();
}

void stream_not_made(const char *path) {
    about(path, "not made by this run, left as it was and not decoded");
}

void unsupported_ima_format(const char *path) {
    about(path, "unsupported format. required: IMA ADPCM (format 0x0011), 4 bits, 1 or 2 channels");
}

namespace {

// "<path>: corrupt at byte N: <what>; what came before it is decoded"
void corrupt(const char *path, std::uint64_t offset, const char *what) {
    std::printf("%s: corrupt at byte %llu: %s; what came before it is decoded\n", path,
                static_cast<unsigned long long>(offset), what);
    flush();
}

}  // namespace

void corrupt_blocks(const char *path, std::uint64_t offset, unsigned index, std::uint64_t count) {
    std::printf(
        "%s: corrupt at byte %llu: step index %u above 88; %llu corrupt block%s written as "
        "silence\n",
        path, static_cast<unsigned long long>(offset), index,
        static_cast<unsigned long long>(count), count == 1 ? "" : "s");
    flush();
}

void corrupt_block_size(const char *path, std::uint64_t offset, unsigned block_bytes,
                        unsigned channels) {
    char what[96];
    (void)std::snprintf(what, sizeof what, "block size %u does not fit %u channel%s", block_bytes,
                        channels, channels == 1 ? "" : "s");
    corrupt(path, offset, what);
}

void corrupt_samples_per_block(const char *path, std::uint64_t offset, unsigned samples,
                               std::size_t expected) {
    char what[96];
    (void)std::snprintf(what, sizeof what, "%u samples per block, where the block size gives %llu",
                        samples, static_cast<unsigned long long>(expected));
    corrupt(path, offset, what);
}

namespace {

void quality_line(const char *lead, std::uint64_t samples, double snr_db, int peak_error) {
    if (samples == 0) {
        std::printf("%s: 0 samples\n", lead);
    } else {
        std::printf("%s: %llu samples, SNR %.2f dB, peak error %d\n", lead,
                    static_cast<unsigned long long>(samples), snr_db, peak_error);
    }
    flush();
}

}  // namespace

void quality(std::uint64_t samples, double snr_db, int peak_error) {
    quality_line("quality", samples, snr_db, peak_error);
}

void quality_for_libavcodec(std::uint64_t samples, double snr_db, int peak_error) {
    quality_line("quality for libavcodec", samples, snr_db, peak_error);
}

// The indicator's line is padded to its width, so each drawing covers the
// last and the clearing covers them all. Standard error is unbuffered.
void draw_meter(int percent, double samples_per_second, int width) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "encoding %3d%%  %.2f M samples/s", percent,
                        samples_per_second / 1e6);
    // Where the whole line does not fit, the word goes first, then the
    // speed: the numbers follow the 9 characters of "encoding ", and the
    // percentage takes 4.
    constexpr std::size_t word = 9;
    constexpr std::size_t percentage = 4;
    const auto room = static_cast<std::size_t>(width > 0 ? width : 0);
    const char *text = line;
    std::size_t length = std::strlen(line);
    if (length > room) {
        text = line + word;
        length -= word;
    }
    if (length > room) {
        length = percentage;
    }
    if (length > room) {
        length = 0;
    }
    (void)std::fprintf(stderr, "\r%-*.*s", width, static_cast<int>(length), text);
}

void clear_meter(int width) { (void)std::fprintf(stderr, "\r%*s\r", width, ""); }

}  // namespace console
