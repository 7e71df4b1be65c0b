// adpcm-roundtrip: encodes a 16-bit mono PCM WAVE file into a raw IMA ADPCM
// code stream, then decodes that stream into a new WAVE file.
#include <cstdio>
#include <cstring>

#include "files.h"
#include "passes.h"

#ifndef ADPCM_ROUNDTRIP_VERSION
#define ADPCM_ROUNDTRIP_VERSION "unknown"
#endif

namespace {

constexpr const char *usage_line = "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav\n";

constexpr const char *help_text =
    "Encodes the 16-bit mono PCM of INPUT.wav into the raw IMA ADPCM code\n"
    "stream STREAM (two 4-bit codes per byte, earlier code in the low nibble,\n"
    "no header), then decodes STREAM into the 16-bit mono PCM WAVE file\n"
    "OUTPUT.wav.\n"
    "\n"
    "Progress and failure lines go to standard output. Exit status: 0 when\n"
    "both passes succeed, 1 when either printed a failure or the console lines\n"
    "could not be written, 2 for bad usage. See adpcm-roundtrip(1).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

enum exit_status { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

// Whether everything printed on standard output reached it: console lines
// that could not be written are a failure too. A write that failed before
// the flush shows only in the error flag.
bool printed() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        // Failed writes show in the flush or in the stream's error flag.
        (void)std::fputs(usage_line, stdout);
        (void)std::fputs(help_text, stdout);
        return printed() ? exit_ok : exit_failure;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("adpcm-roundtrip %s\n", ADPCM_ROUNDTRIP_VERSION);
        return printed() ? exit_ok : exit_failure;
    }
    if (argc != 4) {
        (void)std::fputs(usage_line, stderr);  // nowhere left to report a failure
        return exit_usage;
    }
    // A write past a file-size limit fails and is reported, rather than
    // ending the process unheard.
    files::ignore_write_signals();
    // Both passes always run: the decode pass works on whatever the encode
    // pass left at the stream path.
    const bool encoded = encode_wave_file(argv[1], argv[2]);
    const bool decoded = decode_to_wave_file(argv[2], argv[3], argv[1]);
    return encoded && decoded && printed() ? exit_ok : exit_failure;
}
