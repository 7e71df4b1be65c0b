// The command line: which run it asks for, with what settings and paths, or
// what is wrong with it. Parsing touches nothing; main acts on the record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "adpcm.h"
#include "files.h"
#include "wave.h"

namespace options {

enum class mode {
    round_trip,   // INPUT.wav STREAM OUTPUT.wav: encode, then decode
    decode_only,  // --decode --rate=HZ STREAM OUTPUT.wav
    encode_only,  // --encode INPUT.wav STREAM
    help,
    version,
};

// What makes a command line wrong; each gives its own usage line.
enum class problem {
    none,
    plain_usage,  // no option in play: the plain usage line
    unknown_option,
    missing_value,
    bad_value,
    decode_without_rate,
    rate_without_decode,
    not_with_decode,    // --quality, --report, --block or --jobs given with --decode
    not_with_encode,    // --decode or --rate given with --encode
    bad_block,          // --block not a block size the encoder takes
    bad_nibbles,        // --nibbles neither low nor high
    bad_decoder,        // --decoder none of standard, libavcodec, both
    needs_wave,         // --block or --jobs without --wave
    not_with_wave,      // --nibbles, or --rate with --decode, given with --wave
    path_count,
    option_after_paths,  // an option among the paths (not after --)
};

constexpr int max_quality = ADPCM_SEARCH_MAX_LEVEL;
constexpr std::uint32_t max_rate = wave::max_sample_rate;
// --block: a multiple of 4 bytes from the smallest block of a stereo file's
// headers and one group up to the largest block the encoder takes.
constexpr std::uint32_t min_block = 8;
constexpr std::uint32_t max_block = ADPCM_BLOCK_MAX_ENCODE_BYTES;
constexpr std::uint32_t max_jobs = 1024;

struct command {
    mode run = mode::round_trip;
    int quality = 0;  // 0: the standard encoder; 1 to max_quality: the search at that level
    bool report = false;
    std::uint32_t rate = 0;     // for decode_only
    bool wave = false;          // --wave: STREAM is an IMA ADPCM WAVE file
    std::uint32_t block = 0;    // --block=BYTES; 0: the default for the rate and channels
    std::uint32_t jobs = 0;     // --jobs=N; 0: one per processor
    bool nibbles_high = false;  // --nibbles=high: the first sample of a byte in its high nibble
    // --decoder: the decoder family the stream is made for, and whose rule
    // decodes OUTPUT.wav (the standard rule's for both). Without it, both
    // families for a searched WAVE file (--wave with --quality above 0,
    // which media players open), the standard rule otherwise (raw streams,
    // which firmware reads, level 0, and --decode).
    adpcm_decoder decoder = ADPCM_DECODER_STANDARD;
    // The paths in order: INPUT.wav STREAM OUTPUT.wav, STREAM OUTPUT.wav
    // (--decode) or INPUT.wav STREAM (--encode).
    const char *paths[3] = {nullptr, nullptr, nullptr};
    int path_count = 0;
    problem error = problem::none;
    const char *culprit = nullptr;  // the option at fault, when one is
    const char *value = nullptr;    // its bad value, for problem::bad_value
};

// Whether a path names something that exists (a file, a folder, a device).
using exists_fn = bool (*)(const char *path);

// Reads argv[1] to argv[argc - 1]. A path that begins with "--" (other than
// "--" itself), is not one of the options and names nothing that exists is
// taken for a mistyped option, in any argument count: a run that took it
// for a path would write under a name nobody meant, or decode the wrong
// file over an output. A path after "--" is a path whatever it looks like.
command parse(int argc, const char *const *argv, exists_fn exists = files::exists);

// The plain usage line, the first line of --help.
extern const char *const usage_line;

// The one line that tells what is wrong with a command line whose error is
// not problem::none.
void print_usage_error(const command &c, std::FILE *to);

}  // namespace options
