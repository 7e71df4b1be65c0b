#include "console.h"

#include <cstdio>
#include <cstring>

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
void too_long(const char *path) { about(path, "too long for a WAVE file"); }
void same_file(const char *written, const char *read) {
    std::printf("%s: same file as %s\n", written, read);
    flush();
}

void quality(std::uint64_t samples, double snr_db, int peak_error) {
    if (samples == 0) {
        (void)std::fputs("quality: 0 samples\n", stdout);
    } else {
        std::printf("quality: %llu samples, SNR %.2f dB, peak error %d\n",
                    static_cast<unsigned long long>(samples), snr_db, peak_error);
    }
    flush();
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
