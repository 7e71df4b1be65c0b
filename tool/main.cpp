// adpcm-roundtrip: encodes a 16-bit mono PCM WAVE file into a raw IMA ADPCM
// code stream, then decodes that stream into a new WAVE file.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "console.h"
#include "files.h"
#include "options.h"
#include "passes.h"
#include "quality.h"

namespace {

// Follows options::usage_line, the plain form.
constexpr const char *help_text =
    "       adpcm-roundtrip [--quality=N] [--report] [--nibbles=high]\n"
    "                       [--decoder=NAME] INPUT.wav STREAM OUTPUT.wav\n"
    "       adpcm-roundtrip --encode [--quality=N] [--report] [--nibbles=high]\n"
    "                       [--decoder=NAME] INPUT.wav STREAM\n"
    "       adpcm-roundtrip --decode --rate=HZ [--nibbles=high] [--decoder=NAME]\n"
    "                       STREAM OUTPUT.wav\n"
    "       adpcm-roundtrip --wave [--block=BYTES] [--jobs=N] [--quality=N]\n"
    "                       [--report] [--decoder=NAME] INPUT.wav STREAM OUTPUT.wav\n"
    "       adpcm-roundtrip --encode --wave [--block=BYTES] [--jobs=N] [--quality=N]\n"
    "                       [--report] [--decoder=NAME] INPUT.wav STREAM\n"
    "       adpcm-roundtrip --decode --wave [--decoder=NAME] STREAM OUTPUT.wav\n"
    "\n"
    "Encodes the 16-bit mono PCM of INPUT.wav into the raw IMA ADPCM code\n"
    "stream STREAM (two 4-bit codes per byte, earlier code in the low nibble,\n"
    "no header), then decodes STREAM into the 16-bit mono PCM WAVE file\n"
    "OUTPUT.wav. With --encode, only encodes INPUT.wav into STREAM; with\n"
    "--decode, only decodes STREAM into OUTPUT.wav. With --wave, STREAM is an\n"
    "IMA ADPCM WAVE file (format 0x0011) instead, and INPUT.wav may be mono\n"
    "or stereo.\n"
    "\n"
    "Progress and failure lines go to standard output. Exit status: 0 when\n"
    "the passes succeed, 1 when one printed a failure or the console lines\n"
    "could not be written, 2 for bad usage. When a pass fails to write, the\n"
    "run leaves STREAM and OUTPUT.wav as they were. See adpcm-roundtrip(1).\n"
    "\n"
    "Options come before the paths; -- ends them. A value follows its option\n"
    "after = or as the next argument. A path that begins with -- must name a\n"
    "file that exists, or follow --; else it is taken for a mistyped option.\n"
    "      --quality=N  search for codes that decode closer to the input, at\n"
    "                   level N from 0 (the standard encoder, the default) to\n"
    "                   9 (slowest); each level beats level 0, and none comes\n"
    "                   out more than 0.1 dB below a lower one (0.2 dB with\n"
    "                   --wave; for both families 0.15 and 0.5 dB); any\n"
    "                   decoder plays the stream\n"
    "      --report     print the samples encoded, the SNR and the peak error\n"
    "                   of the stream against the input as each decoder family\n"
    "                   plays it (standard first, then libavcodec), after\n"
    "                   both passes\n"
    "      --decoder=NAME  the decoders the stream is made for, whose rule also\n"
    "                   decodes OUTPUT.wav: standard (sox, libsndfile,\n"
    "                   libaudiofile, SDL2, VLC's own IMA module, this\n"
    "                   command), libavcodec (ffmpeg, VLC's default decoder,\n"
    "                   mplayer, mpv, GStreamer), or both (one stream for\n"
    "                   both families, decoded as standard). Default: both\n"
    "                   with --wave and --quality above 0, else standard\n"
    "      --encode     encode INPUT.wav alone into STREAM\n"
    "      --decode     decode STREAM alone into OUTPUT.wav\n"
    "      --rate=HZ    the sample rate of OUTPUT.wav for --decode, from 1 to\n"
    "                   2147483647\n"
    "      --nibbles=high  the raw stream's first sample of each byte is in\n"
    "                   the high nibble (low: the default)\n"
    "      --wave       STREAM is an IMA ADPCM WAVE file\n"
    "      --block=BYTES  its block size, a multiple of 4 from 8 to 8192 (of 8\n"
    "                   from 16 for a stereo input; default: 256 bytes per\n"
    "                   channel up to 11025 Hz, 512 up to 22050 Hz, 1024 above)\n"
    "      --jobs=N     search its blocks on N threads (default: one per\n"
    "                   processor); the file is the same for every N\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n";

enum exit_status { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

// Whether everything printed on standard output reached it: console lines
// that could not be written are a failure too. A write that failed before
// the flush shows only in the error flag.
bool printed() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

// How the encode pass encodes, from the command line.
encode_settings settings_of(const options::command &command, family_sums &sums) {
    encode_settings settings;
    settings.level = command.quality;
    settings.show_progress = files::standard_error_is_terminal();
    settings.sums = command.report ? &sums : nullptr;
    settings.high_nibble_first = command.nibbles_high;
    settings.decoder = command.decoder;
    settings.wave = command.wave;
    settings.block_bytes = command.block;
    settings.jobs =
        command.jobs != 0 ? command.jobs : std::max(1U, std::thread::hardware_concurrency());
    return settings;
}

// The report's lines: the SNR through each decoder family, the standard
// one's first.
void report(const family_sums &sums) {
    console::quality(sums.standard.samples, snr_db(sums.standard), sums.standard.peak_error);
    console::quality_for_libavcodec(sums.product.samples, snr_db(sums.product),
                                    sums.product.peak_error);
}

// The decoder family whose rule decodes OUTPUT.wav: the target's, and the
// standard rule's for a stream made for both.
adpcm_decoder output_decoder(const options::command &command) {
    return command.decoder == ADPCM_DECODER_PRODUCT ? ADPCM_DECODER_PRODUCT
                                                    : ADPCM_DECODER_STANDARD;
}

// --encode: the encode pass alone, its stream moved into place as it
// closes; the report covers the stream's own decoding.
int encode_alone(const options::command &command) {
    family_sums sums;
    const bool encoded =
        encode_wave_file(command.paths[0], command.paths[1], settings_of(command, sums));
    if (command.report) {
        report(sums);
    }
    return encoded && printed() ? exit_ok : exit_failure;
}

// Both passes always run: the decode pass works on whatever the encode
// pass left at the stream path; in WAVE mode only on a stream the encode
// pass made (one that fails before its first block makes none, and
// OUTPUT.wav stays as it was). A stream that replaces an older one takes
// its name only with the output, so that a run stopped before the end
// leaves the older pair as it was.
int round_trip(const options::command &command) {
    const char *const *paths = command.paths;
    family_sums sums;
    files::hold_replacements();
    encode_settings settings = settings_of(command, sums);
    bool stream_made = false;
    settings.stream_made = &stream_made;
    const bool encoded = encode_wave_file(paths[0], paths[1], settings);
    const bool decoded =
        !command.wave ? decode_to_wave_file(paths[1], paths[2], paths[0], command.nibbles_high,
                                            output_decoder(command))
        : stream_made ? decode_ima_wave_file(paths[1], paths[2], paths[0], wave::max_pcm_data_bytes,
                                             output_decoder(command))
                      : report_missing_stream(paths[1]);
    // A write that failed in either pass leaves no pair that does not
    // belong together: a stream without the output decoded from it, or an
    // output decoded from the older stream under the new input's rate.
    // Each pass has printed its own lines; the older files stay.
    const char *unmoved = nullptr;
    if (files::write_failed()) {
        files::abandon_held();
    } else {
        unmoved = files::commit_held();
    }
    if (unmoved != nullptr) {
        console::cant_write(unmoved);
    }
    if (command.report) {
        report(sums);
    }
    return encoded && decoded && unmoved == nullptr && printed() ? exit_ok : exit_failure;
}

}  // namespace

int main(int argc, char **argv) {
    // With a standard stream closed, the files the run opens would take its
    // descriptor and the console lines would be written into them.
    if (!files::guard_standard_streams()) {
        return exit_failure;
    }
    // The console lines are progress text: a reader of a console pipe that
    // has gone must not stop the passes. Their failed writes are reported
    // in the exit status like any other lost console line.
    files::ignore_write_signals();
    const options::command command = options::parse(argc, argv);
    if (command.error != options::problem::none) {
        options::print_usage_error(command, stderr);  // nowhere left to report a failure
        return exit_usage;
    }
    if (command.run == options::mode::help) {
        // Failed writes show in the flush or in the stream's error flag.
        (void)std::fputs(options::usage_line, stdout);
        (void)std::fputs(help_text, stdout);
        return printed() ? exit_ok : exit_failure;
    }
    if (command.run == options::mode::version) {
        std::printf("adpcm-roundtrip %s\n", ADPCM_ROUNDTRIP_VERSION);
        return printed() ? exit_ok : exit_failure;
    }
    if (command.run == options::mode::decode_only) {
        const char *const *paths = command.paths;
        stream_sample_rate = command.rate;
        const bool decoded =
            command.wave ? decode_ima_wave_file(paths[0], paths[1], nullptr,
                                                wave::max_pcm_data_bytes, output_decoder(command))
                         : decode_to_wave_file(paths[0], paths[1], nullptr, command.nibbles_high,
                                               output_decoder(command));
        return decoded && printed() ? exit_ok : exit_failure;
    }
    return command.run == options::mode::encode_only ? encode_alone(command) : round_trip(command);
}
