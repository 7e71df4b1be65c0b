// The command's options end to end: --quality, --report, --decode --rate,
// their usage errors, and the progress indicator. The built executable runs
// in a scratch folder on WAVE files built here; expected files come from
// the reference codec, and the quality line is recomputed from the files
// the run leaves, so that every check holds for any correct search.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adpcm.h"
#include "end_to_end.h"
#include "reference_codec.h"
#include "run_tool.h"
#include "signals.h"
#include "wave_builder.h"

namespace {

namespace fs = std::filesystem;
// The shared expected files and lines, and bytes and samples.
using namespace end_to_end;
using wave_builder::format_body;
using wave_builder::pcm_bytes;
using wave_builder::pcm16_mono_file;
using wave_builder::riff_file;

// ---------------------------------------------------------------------------
// Expected files and lines.

// The samples of an output WAVE file, after its 44-byte header.
samples output_samples(const bytes &wave) {
    // Each sample is two bytes, low byte first, and the cast brings back the sign: 0x18 0xFC gives
    // 0xFC18, or 64536, which becomes -1000. The loop needs both bytes of a pair, so a file with
    // nothing after the header gives no samples.
    samples out;
    for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(wave[i] | wave[i + 1] << 8U));
    }
    return out;
}

// The quality line for input samples x and their reconstruction y.
// A raw stream decoded from zero by the product rule's literal reference:
// count samples.
samples product_decoded(const bytes &stream, std::size_t count) {
    samples out(stream.size() * 2);
    adpcm_state st{};
    reference::product::decode(&st, false, out.data(), stream.data(), stream.size());
    out.resize(std::min(count, out.size()));
    return out;
}

// lead names the family: "quality" for the standard one, "quality for
// libavcodec" for the product rule's.
std::string quality_line(const samples &x, const samples &y, const char *lead = "quality") {
    EXPECT_EQ(x.size(), y.size());
    if (x.empty()) {
        return std::string(lead) + ": 0 samples\n";
    }
    std::uint64_t signal = 0;
    std::uint64_t noise = 0;
    int peak = 0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const int error = x[i] - y[i];
        signal += static_cast<std::uint64_t>(std::int64_t{x[i]} * x[i]);
        noise += static_cast<std::uint64_t>(std::int64_t{error} * error);
        peak = std::max(peak, std::abs(error));
    }
    const double snr =
        noise == 0 ? std::numeric_limits<double>::infinity()
                   : 10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise));
    char line[128];
    std::snprintf(line, sizeof line, "%s: %zu samples, SNR %.2f dB, peak error %d\n", lead,
                  x.size(), snr, peak);
    return line;
}

// The tail of the specific usage messages, newline included, so a comparison with the whole of
// standard error also proves that nothing follows the line.
const std::string see_help = " (see adpcm-roundtrip --help)\n";

// ---------------------------------------------------------------------------
// Fixture.

// The shared fixture; standard error is a pipe, and nothing may reach it
// but usage.
class ToolOptions : public end_to_end::command_test {
protected:
    // Standard error is passed back in the result instead of being judged here, so the usage test
    // can compare it with the message it expects.
    run_tool::result run(const std::vector<std::string> &args,
                         const run_tool::options &opts = {}) const {
        return run_allowing_stderr(args, opts);
    }
};

// ---------------------------------------------------------------------------
// Usage errors: one line on standard error, status 2, nothing touched.

TEST_F(ToolOptions, UsageErrors) {
    const bytes input = pcm16_mono_file(signals::speech_like(100));
    const bytes old_stream = {1, 2, 3};
    const bytes old_output = {4, 5, 6};
    put("in.wav", input);
    put("s.ima", old_stream);
    put("out.wav", old_output);
    const std::string &plain = end_to_end::usage_error_line;
    const std::string round_trip_paths =
        "adpcm-roundtrip: the round trip takes three paths, INPUT.wav STREAM OUTPUT.wav" + see_help;
    const std::string decode_paths =
        "adpcm-roundtrip: --decode takes two paths, STREAM OUTPUT.wav" + see_help;
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"in.wav", "s.ima"}, plain},
        {{"in.wav", "s.ima", "out.wav", "out.wav"}, plain},
        {{"--help", "in.wav", "s.ima", "out.wav"}, plain},
        {{"--report", "--version", "in.wav", "s.ima", "out.wav"}, plain},
        {{"--fast", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: unknown option --fast" + see_help},
        {{"-q9", "in.wav", "s.ima", "out.wav"}, "adpcm-roundtrip: unknown option -q9" + see_help},
        {{"--quality"}, "adpcm-roundtrip: --quality needs a value" + see_help},
        {{"--quality=", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --quality needs a value" + see_help},
        {{"--quality=10", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --quality takes a level from 0 to 9, not \"10\"" + see_help},
        {{"--quality", "high", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --quality takes a level from 0 to 9, not \"high\"" + see_help},
        {{"--decode", "--rate", "44.1k", "s.ima", "out.wav"},
         "adpcm-roundtrip: --rate takes a sample rate from 1 to 2147483647, not \"44.1k\"" +
             see_help},
        {{"--decode", "--rate=2147483648", "s.ima", "out.wav"},
         "adpcm-roundtrip: --rate takes a sample rate from 1 to 2147483647, not \"2147483648\"" +
             see_help},
        {{"--decode", "--rate"}, "adpcm-roundtrip: --rate needs a value" + see_help},
        {{"--decode", "s.ima", "out.wav"}, "adpcm-roundtrip: --decode needs --rate=HZ" + see_help},
        {{"--rate=8000", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --rate goes only with --decode" + see_help},
        {{"--decode", "--rate=8000", "--quality=3", "s.ima", "out.wav"},
         "adpcm-roundtrip: --quality does not go with --decode" + see_help},
        {{"--report", "--decode", "--rate=8000", "s.ima", "out.wav"},
         "adpcm-roundtrip: --report does not go with --decode" + see_help},
        {{"--report", "in.wav", "out.wav"}, round_trip_paths},
        {{"--quality=2", "in.wav", "s.ima", "out.wav", "out.wav"}, round_trip_paths},
        {{"--", "in.wav", "out.wav"}, round_trip_paths},
        {{"--decode", "--rate=8000", "out.wav"}, decode_paths},
        {{"--decode", "--rate=8000", "in.wav", "s.ima", "out.wav"}, decode_paths},
        // The WAVE mode and the raw stream's nibble order.
        {{"--block=256", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --block goes only with --wave" + see_help},
        {{"--quality=3", "--jobs=2", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --jobs goes only with --wave" + see_help},
        {{"--wave", "--jobs=0", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --jobs takes a thread count from 1 to 1024, not \"0\"" + see_help},
        {{"--wave", "--jobs"}, "adpcm-roundtrip: --jobs needs a value" + see_help},
        {{"--wave", "--block=250", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --block takes a block size in bytes from 8 to 8192, a multiple of 4, "
         "not \"250\"" +
             see_help},
        {{"--wave", "--block", "4", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --block takes a block size in bytes from 8 to 8192, a multiple of 4, "
         "not \"4\"" +
             see_help},
        {{"--wave", "--block=8196", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --block takes a block size in bytes from 8 to 8192, a multiple of 4, "
         "not \"8196\"" +
             see_help},
        {{"--nibbles=middle", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --nibbles takes low or high, not \"middle\"" + see_help},
        {{"--wave", "--nibbles=high", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --nibbles does not go with --wave" + see_help},
        {{"--decode", "--wave", "--rate=8000", "s.ima", "out.wav"},
         "adpcm-roundtrip: --rate does not go with --wave" + see_help},
        {{"--decode", "--wave", "--jobs=2", "s.ima", "out.wav"},
         "adpcm-roundtrip: --jobs does not go with --decode" + see_help},
        {{"--decode", "--wave", "--block=256", "s.ima", "out.wav"},
         "adpcm-roundtrip: --block does not go with --decode" + see_help},
        {{"--decode", "--wave", "in.wav", "s.ima", "out.wav"}, decode_paths},
        {{"--wave", "in.wav", "out.wav"}, round_trip_paths},
        // A mistyped option among three arguments: no decode of s.ima as a
        // raw stream over out.wav.
        {{"--decode-wave", "s.ima", "out.wav"},
         "adpcm-roundtrip: unknown option --decode-wave" + see_help},
        {{"in.wav", "s.ima", "--out.wav"}, "adpcm-roundtrip: unknown option --out.wav" + see_help},
        {{"--help", "s.ima", "out.wav"}, plain},
        {{"--report", "in.wav", "--s.ima", "out.wav"},
         "adpcm-roundtrip: unknown option --s.ima" + see_help},
        // Options after the paths.
        {{"in.wav", "s.ima", "out.wav", "--report"},
         "adpcm-roundtrip: --report comes after the paths; options go before them" + see_help},
        {{"--wave", "in.wav", "s.ima", "out.wav", "--quality=9"},
         "adpcm-roundtrip: --quality=9 comes after the paths; options go before them" + see_help},
        // --encode.
        {{"--encode", "in.wav", "s.ima", "out.wav"},
         "adpcm-roundtrip: --encode takes two paths, INPUT.wav STREAM" + see_help},
        {{"--encode", "--decode", "in.wav", "s.ima"},
         "adpcm-roundtrip: --decode does not go with --encode" + see_help},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const run_tool::result r = run(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(scratch::list_dir(dir_.path()),
                  (std::vector<std::string>{"in.wav", "out.wav", "s.ima"}));
        EXPECT_EQ(file("in.wav"), input);
        EXPECT_EQ(file("s.ima"), old_stream);
        EXPECT_EQ(file("out.wav"), old_output);
    }
}

// ---------------------------------------------------------------------------
// --encode: the encode pass alone, its lines and its stream, in both modes;
// the status says whether it worked.

TEST_F(ToolOptions, EncodeAlone) {
    const samples pcm = signals::speech_like(30001, 4);
    put("in.wav", pcm16_mono_file(pcm, 16000));
    for (const bool wave : {false, true}) {
        SCOPED_TRACE(wave ? "WAVE mode" : "raw");
        const std::vector<std::string> mode =
            wave ? std::vector<std::string>{"--wave"} : std::vector<std::string>{};
        const auto with = [&](std::vector<std::string> rest) {
            std::vector<std::string> all = mode;
            all.insert(all.end(), rest.begin(), rest.end());
            return all;
        };
        // The stream of the round trip, at level 0 and searched.
        for (const std::string level : {"--quality=0", "--quality=3"}) {
            ASSERT_EQ(run(with({level, "in.wav", "want.ima", "want.wav"})).exit_status, 0);
            const run_tool::result r = run(with({"--encode", level, "in.wav", "s.ima"}));
            EXPECT_EQ(r.out, encode_ok);
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(file("s.ima"), file("want.ima"));
        }
        // With --report, the line of the stream's own reconstruction.
        const run_tool::result reported = run(with({"--encode", "--report", "in.wav", "s.ima"}));
        const run_tool::result round_trip =
            run(with({"--report", "in.wav", "want.ima", "want.wav"}));
        const std::string quality = round_trip.out.substr(round_trip.out.rfind("quality:"));
        EXPECT_EQ(reported.out, encode_ok + quality);
        // A failure shows in the status, with the pass's own line.
        const run_tool::result missing = run(with({"--encode", "missing.wav", "s.ima"}));
        EXPECT_EQ(missing.out, about("missing.wav", "can't open") + "\n");
        EXPECT_EQ(missing.exit_status, 1);
        put("text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!', '!'});
        const run_tool::result not_wave = run(with({"--encode", "text.wav", "s.ima"}));
        EXPECT_EQ(not_wave.out, about("text.wav", "not waveform file") + "\n");
        EXPECT_EQ(not_wave.exit_status, 1);
        for (const char *name : {"s.ima", "want.ima", "want.wav", "text.wav"}) {
            fs::remove(dir_ / name);
        }
    }
    EXPECT_EQ(scratch::list_dir(dir_.path()), std::vector<std::string>{"in.wav"});
}

// --encode --wave into a pipe, as a process substitution gives it: from an
// input that can seek, the header it writes first already has the true
// sizes, so what comes through the pipe is the file a seekable STREAM
// gets; from a pipe, the run says why it cannot.
TEST_F(ToolOptions, EncodeWaveIntoAPipe) {
    const samples pcm = signals::speech_like(20001, 5);
    const bytes input = pcm16_mono_file(pcm, 22050);
    put("in.wav", input);
    ASSERT_EQ(run({"--encode", "--wave", "in.wav", "want.wav"}).exit_status, 0);
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader of the FIFO: cat into a file, started first.
    run_tool::options to_file;
    to_file.stdout_path = "piped.wav";
    std::optional<run_tool::result> reader;
    std::thread cat([&] { reader = run_tool::run("/bin/cat", {"fifo"}, dir_.path(), to_file); });
    const run_tool::result r = run({"--encode", "--wave", "in.wav", "fifo"});
    cat.join();
    EXPECT_EQ(r.out, encode_ok);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(file("piped.wav"), file("want.wav"));

    run_tool::options piped;
    piped.input = run_tool::stdin_kind::bytes;
    piped.stdin_bytes.assign(input.begin(), input.end());
    const run_tool::result both = run({"--encode", "--wave", "/dev/stdin", "/dev/stdout"}, piped);
    EXPECT_EQ(both.out, about("/dev/stdout",
                              "can't seek back to write its WAVE header, and the input's "
                              "length is not known in advance") +
                            "\n");
    EXPECT_EQ(both.exit_status, 1);
}

// ---------------------------------------------------------------------------
// --quality: any level's stream is one the standard decoder plays, and the
// output is its decoding; level 0 is the plain round trip, byte for byte.

// The codes of one streaming search over the whole of pcm at level, for a
// decoder target.
bytes streaming_search(const samples &pcm, int level,
                       adpcm_decoder decoder = ADPCM_DECODER_STANDARD) {
    std::vector<unsigned char> memory(adpcm_search_size(1, level) + 64);
    void *at = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    adpcm_search *s = adpcm_search_init_for(at, memory.size() - 64, nullptr, 1, level, decoder);
    std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
    adpcm_state end{};
    n += adpcm_search_finish(s, codes.data() + n, &end);
    return bytes(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
}

// The plain round trip is first pinned to the reference codec and kept under its own names,
// because s.ima and out.wav are overwritten at every level and level 0 is later compared with the
// plain files.
TEST_F(ToolOptions, EveryQualityLevelRoundTrips) {
    // Several of the search's calls, and an odd last sample.
    const samples pcm = signals::speech_like(70001, 7, 16000);
    put("in.wav", pcm16_mono_file(pcm, 16000));
    const run_tool::result plain = run({"in.wav", "plain.ima", "plain.wav"});
    // These two stop the test on failure, since the level 0 checks mean nothing if the plain files
    // are wrong.
    ASSERT_EQ(plain.out, success);
    ASSERT_EQ(file("plain.ima"), expected_stream({pcm}));

    for (int level = 0; level <= 9; ++level) {
        const std::string digits = std::to_string(level);
        SCOPED_TRACE("level " + digits);
        // Both spellings of the value, on alternate levels.
        std::vector<std::string> args = {"--quality=", "in.wav", "s.ima", "out.wav"};
        // Even levels give one argument, such as --quality=4. Odd levels replace it by two,
        // --quality and 5, with the digits inserted right after the option and before the paths.
        if (level % 2 == 0) {
            args[0].append(digits);
        } else {
            args[0] = "--quality";
            args.insert(args.begin() + 1, digits);
        }
        const run_tool::result r = run(args);
        EXPECT_EQ(r.out, success);
        EXPECT_EQ(r.err, "") << "no indicator on a standard error that is not a terminal";
        EXPECT_EQ(r.exit_status, 0);
        const std::optional<bytes> stream = file("s.ima");
        // The stream is dereferenced below, so a missing file has to end the test here.
        ASSERT_TRUE(stream.has_value());
        // Integer division drops the odd last sample: 70001 samples give 35000 bytes.
        EXPECT_EQ(stream->size(), pcm.size() / 2);
        // The expected output is built from the stream the tool wrote, not from the input, so this
        // holds whichever codes the search chose.
        EXPECT_EQ(file("out.wav"), expected_wave(*stream, 16000));
        if (level == 0) {
            EXPECT_EQ(stream, file("plain.ima"));
            EXPECT_EQ(file("out.wav"), file("plain.wav"));
        }
        // The codes of one streaming search over the whole input: the
        // command's pieces and calls do not show.
        EXPECT_EQ(stream, streaming_search(pcm, level));
    }
}

// The search's output is closer to the input than the standard encoder's:
// on speech, and at every level on a file of silence, a short loud drop and
// the top rail (where chained one-shot searches came out worse than level
// 0).
TEST_F(ToolOptions, SearchComesCloserThanTheStandardEncoder) {
    const samples pcm = signals::speech_like(48000, 3, 8000);
    put("in.wav", pcm16_mono_file(pcm, 8000));
    // Runs one level with --report and reads the figure back from the printed line. Each call
    // overwrites s.ima and out.wav, and in.wav is whatever was put there last, so the same helper
    // serves both inputs of this test.
    const auto snr_of = [&](const std::string &level) {
        const run_tool::result r =
            run({"--report", "--quality=" + level, "in.wav", "s.ima", "out.wav"});
        const std::size_t at = r.out.find("SNR ");
        EXPECT_NE(at, std::string::npos) << r.out;
        // Skips the four characters of "SNR "; strtod then stops by itself at the space before
        // "dB".
        return std::strtod(r.out.c_str() + at + 4, nullptr);
    };
    // Level 0 is the baseline. Level 1 has only to beat it, while level 9 has to gain more than a
    // full decibel.
    const double greedy = snr_of("0");
    EXPECT_GT(snr_of("1"), greedy);
    EXPECT_GT(snr_of("9"), greedy + 1.0);

    // The drop fills samples 16377 to 16383 and the top rail samples 16384 to 16399, 16400 in all.
    // The count is even, so no sample is dropped.
    samples drop(16377, 0);
    drop.insert(drop.end(), 7, -2900);
    drop.insert(drop.end(), 16, 32767);
    put("in.wav", pcm16_mono_file(drop, 8000));
    // The baseline is measured again because the input has changed; the comparison is strict, so a
    // level that only equals it fails.
    const double floor = snr_of("0");
    for (int level = 1; level <= 9; ++level) {
        EXPECT_GT(snr_of(std::to_string(level)), floor) << "level " << level;
    }
}

// ---------------------------------------------------------------------------
// --report: the console and files of the run without it, then one line whose
// figures are those of the files.

TEST_F(ToolOptions, ReportLine) {
    const samples a = signals::speech_like(3001, 11);
    const samples b = signals::random_noise(500, 12);
    const samples silence(6, 0);
    const wave_builder::format stereo{1, 2, 8000, 16};
    const struct {
        const char *name;
        bytes input;
        std::vector<std::string> options;
        std::string out;  // before the quality line
        int status;
        std::vector<samples> encoded;  // the accepted chunks, in order
    } cases[] = {
        {"one chunk, odd sample dropped", pcm16_mono_file(a), {}, success, 0, {a}},
        {"searched", pcm16_mono_file(a), {"--quality=9"}, success, 0, {a}},
        // The second chunk's reconstruction goes on from the state the
        // first chunk left, as the decode pass reads the stream.
        {"two chunks, one format between them refused",
         riff_file()
             .chunk("fmt ", format_body({}))
             .chunk("data", pcm_bytes(a))
             .chunk("fmt ", format_body(stereo))
             .chunk("data", pcm_bytes(b))
             .chunk("fmt ", format_body({}))
             .chunk("data", pcm_bytes(b))
             .build(),
         {"--quality=4"},
         "encoding stream...\nfinished encoding\n" +
             about("in.wav", "unsupported format. required: PCM/16 bit signed LE/mono") +
             "encoding stream...\nfinished encoding\n\n" + decode_ok,
         1,
         {a, b}},
        {"unsupported format only",
         riff_file().chunk("fmt ", format_body(stereo)).chunk("data", pcm_bytes(a)).build(),
         {},
         about("in.wav", "unsupported format. required: PCM/16 bit signed LE/mono") + "\n" +
             decode_ok,
         1,
         {}},
        {"not a waveform file",
         bytes{'R', 'I', 'F', 'F'},
         {},
         about("in.wav", "not waveform file") + "\n" + decode_ok,
         1,
         {}},
        {"one sample: nothing encoded", pcm16_mono_file({77}), {}, success, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put("in.wav", c.input);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.wav", "s.ima", "out.wav"});
        const run_tool::result without = run(args);
        const std::optional<bytes> stream = file("s.ima");
        const std::optional<bytes> output = file("out.wav");
        args.insert(args.begin(), "--report");
        const run_tool::result r = run(args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(without.exit_status, c.status);
        EXPECT_EQ(without.out, c.out);
        EXPECT_EQ(file("s.ima"), stream) << "the report changes nothing else";
        EXPECT_EQ(file("out.wav"), output);
        samples x;
        for (const samples &chunk : c.encoded) {
            x.insert(x.end(), chunk.begin(),
                     chunk.end() - static_cast<std::ptrdiff_t>(chunk.size() % 2));
        }
        ASSERT_TRUE(output.has_value());
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(r.out, c.out + quality_line(x, output_samples(*output)) +
                             quality_line(x, product_decoded(*stream, x.size()),
                                          "quality for libavcodec"));
    }

    // The line itself on a few samples: silence comes back exactly; a jump
    // to full scale is far more than the first steps can follow.
    put("in.wav", pcm16_mono_file(silence));
    EXPECT_EQ(run({"--report", "in.wav", "s.ima", "out.wav"}).out,
              success + "quality: 6 samples, SNR inf dB, peak error 0\n" +
                  "quality for libavcodec: 6 samples, SNR inf dB, peak error 0\n");
    put("in.wav", pcm16_mono_file({0, 1000, -1000, 2000, 32767, -32768}));
    const std::string jump = run({"--report", "in.wav", "s.ima", "out.wav"}).out;
    EXPECT_EQ(jump.substr(0, jump.rfind("quality for libavcodec: ")),
              success + "quality: 6 samples, SNR 0.04 dB, peak error 32655\n");
    // A missing input encodes nothing.
    EXPECT_EQ(run({"--report", "missing.wav", "s.ima", "out.wav"}).out,
              about("missing.wav", "can't open") + "\n" + decode_ok + "quality: 0 samples\n" +
                  "quality for libavcodec: 0 samples\n");
}

// --decoder=libavcodec: the stream is the product rule's greedy or searched
// codes, OUTPUT.wav holds what the product rule's decoders play of it, and
// the report's two lines measure it through each family whatever the
// target; --decode --decoder=libavcodec decodes a stream so too.
TEST_F(ToolOptions, DecoderLibavcodecMakesAndDecodesForTheProductRule) {
    const samples a = signals::speech_like(4001, 13, 48000.0);
    const samples x(a.begin(), a.end() - 1);
    put("in.wav", pcm16_mono_file(a));
    for (const char *quality : {"--quality=0", "--quality=5"}) {
        SCOPED_TRACE(quality);
        const run_tool::result r =
            run({"--report", "--decoder=libavcodec", quality, "in.wav", "s.ima", "out.wav"});
        EXPECT_EQ(r.exit_status, 0);
        const std::optional<bytes> stream = file("s.ima");
        const std::optional<bytes> output = file("out.wav");
        ASSERT_TRUE(stream.has_value() && output.has_value());
        const samples played = product_decoded(*stream, x.size());
        EXPECT_EQ(output_samples(*output), played);
        samples standard(x.size());
        adpcm_state st{};
        reference::decode_mono(&st, standard.data(), stream->data(), stream->size());
        EXPECT_EQ(r.out, success + quality_line(x, standard) +
                             quality_line(x, played, "quality for libavcodec"));
        if (std::string(quality) == "--quality=0") {
            adpcm_state es{};
            bytes want(x.size() / 2);
            reference::product::encode(&es, false, want.data(), x.data(), x.size() * 2);
            EXPECT_EQ(*stream, want);
        }
        const run_tool::result d =
            run({"--decode", "--rate=48000", "--decoder=libavcodec", "s.ima", "back.wav"});
        EXPECT_EQ(d.exit_status, 0);
        EXPECT_EQ(output_samples(file("back.wav").value_or(bytes{})), played);
    }
    // both: at level 0 the standard encoder; above, the library's search of
    // both families (not the standard-aimed one, which is a raw stream's
    // default); OUTPUT.wav decoded by the standard rule, and the report's
    // two lines through each family.
    EXPECT_EQ(run({"--decoder=both", "in.wav", "s.ima", "out.wav"}).exit_status, 0);
    const std::optional<bytes> both = file("s.ima");
    run({"in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(file("s.ima"), both);
    const run_tool::result searched =
        run({"--report", "--decoder=both", "--quality=5", "in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(searched.exit_status, 0);
    const bytes stream = file("s.ima").value_or(bytes{});
    EXPECT_EQ(stream, streaming_search(x, 5, ADPCM_DECODER_BOTH));
    EXPECT_NE(stream, streaming_search(x, 5));
    samples standard(x.size());
    adpcm_state st{};
    reference::decode_mono(&st, standard.data(), stream.data(), stream.size());
    EXPECT_EQ(output_samples(file("out.wav").value_or(bytes{})), standard);
    EXPECT_EQ(searched.out,
              success + quality_line(x, standard) +
                  quality_line(x, product_decoded(stream, x.size()), "quality for libavcodec"));
    EXPECT_EQ(run({"--quality=5", "in.wav", "s.ima", "out.wav"}).exit_status, 0);
    EXPECT_EQ(file("s.ima"), streaming_search(x, 5));
    const run_tool::result bad = run({"--decoder=ffmpeg", "in.wav", "s.ima", "o.wav"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.err,
              "adpcm-roundtrip: --decoder takes standard, libavcodec or both, not"
              " \"ffmpeg\" (see adpcm-roundtrip --help)\n");
}

// ---------------------------------------------------------------------------
// --decode: the decode pass alone, its lines and failure lines as in a
// round trip, at the rate given.

TEST_F(ToolOptions, DecodeAlone) {
    // Because 37 is odd, the first 256 steps of this sequence, taken modulo 256, visit every byte
    // value once, so the decoder meets every pair of codes. For example i = 7 gives 270, stored as
    // 14.
    bytes codes;
    for (int i = 0; i < 1001; ++i) {
        codes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    // The rate is held twice, as the text given on the command line and as the number expected in
    // the header, so the test does not rely on a conversion of its own.
    const struct {
        const char *name;
        bytes stream;
        std::string rate;
        std::uint32_t header_rate;
    } cases[] = {
        {"a stream from elsewhere", codes, "22050", 22050},
        {"the lowest rate", codes, "1", 1},
        {"the highest rate", codes, "2147483647", 2147483647},
        {"an empty stream", {}, "8000", 8000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put("s.ima", c.stream);
        const run_tool::result r = run({"--decode", "--rate=" + c.rate, "s.ima", "out.wav"});
        EXPECT_EQ(r.out, decode_ok);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(file("out.wav"), expected_wave(c.stream, c.header_rate));
        // Decoding only reads the stream, so its bytes must be unchanged after the run.
        EXPECT_EQ(file("s.ima"), c.stream);
    }
    // The same output as a round trip's decode pass.
    put("in.wav", pcm16_mono_file(signals::speech_like(2000), 11025));
    // The round trip has to succeed first, as its stream is the input of the next run and its
    // output the expected result.
    ASSERT_EQ(run({"in.wav", "rt.ima", "rt.wav"}).exit_status, 0);
    // Here the rate is a separate argument, and "--" ends the options before the two paths.
    EXPECT_EQ(run({"--decode", "--rate", "11025", "--", "rt.ima", "out.wav"}).out, decode_ok);
    EXPECT_EQ(file("out.wav"), file("rt.wav"));
}

TEST_F(ToolOptions, DecodeAloneFailures) {
    put("s.ima", {1, 2, 3, 4});
    // A second name for the same file. Comparing path names would not reveal that the two are one,
    // so the hard link row needs the tool to compare the files themselves.
    ASSERT_EQ(::link((dir_ / "s.ima").c_str(), (dir_ / "hard.ima").c_str()), 0);
    // Standard input becomes a pipe for the row that opens /dev/stdin, which can be opened but not
    // positioned.
    run_tool::options piped;
    piped.input = run_tool::stdin_kind::held_pipe;
    const struct {
        const char *name;
        std::string stream;
        std::string output;
        run_tool::options opts;
        std::string out;
    } cases[] = {
        {"missing stream", "missing.ima", "out.wav", {}, about("missing.ima", "can't open") + "\n"},
        {"stream through a pipe", "/dev/stdin", "out.wav", piped,
         about("/dev/stdin", "can't seek") + "\n"},
        {"output over the stream",
         "s.ima",
         "s.ima",
         {},
         about("s.ima", "same file as s.ima") + "\n"},
        {"output over a hard link of the stream",
         "s.ima",
         "hard.ima",
         {},
         about("hard.ima", "same file as s.ima") + "\n"},
        {"output in a missing folder",
         "s.ima",
         "no/out.wav",
         {},
         about("no/out.wav", "can't create") + "\n"},
    };
    // These failures end with status 1 and a line on standard output, unlike usage errors, which
    // use status 2 and standard error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_tool::result r = run({"--decode", "--rate=8000", c.stream, c.output}, c.opts);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_status, 1);
        // No out.wav may appear, not even an empty one, when decoding could not start.
        EXPECT_EQ(scratch::list_dir(dir_.path()), (std::vector<std::string>{"hard.ima", "s.ima"}));
        // In the two rows that name the stream as output, opening it for writing before the check
        // would already have emptied it.
        EXPECT_EQ(file("s.ima"), (bytes{1, 2, 3, 4}));
    }
}

// ---------------------------------------------------------------------------
// The progress indicator, with standard error on a pseudo-terminal.

struct terminal_run {
    // No normal exit can give -1, so it stands for a run that never started or was ended by a
    // signal.
    int exit_status = -1;
    std::string err;  // what reached the terminal
};

// Runs the tool with standard error on a new pseudo-terminal and standard
// output into the file out_path.
terminal_run run_on_terminal(const std::vector<std::string> &args, const fs::path &dir,
                             const fs::path &out_path) {
    int master = -1;
    int slave = -1;
    // The function returns a value, so a fatal ASSERT cannot be used here; the failure is recorded
    // and the default result returned.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    // These strings own the characters that argv points to. The list has to be complete before the
    // pointers are taken, since growing the vector could move the strings.
    std::vector<std::string> strings{ADPCM_ROUNDTRIP_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : strings) {
        argv.push_back(s.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // The argument list is built before the fork, so the child has only system calls left to make
    // until it becomes the tool.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the change of folder, so a relative out_path would still be resolved from
        // the test's own folder.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        // The steps run left to right and stop at the first failure. The child then leaves with
        // 127, which the parent sees as the exit status; _exit keeps it from running the test
        // program's own exit handlers or flushing its copied buffers.
        if (out < 0 || in < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 ||
            ::dup2(out, 1) < 0 || ::dup2(slave, 2) < 0) {
            ::_exit(127);
        }
        ::close(master);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    // With the parent's copy of the slave side closed, only the child still holds it. Were it left
    // open here, the read loop would never see the end and would block for good.
    terminal_run r;
    char buffer[4096];
    // The terminal is drained before the child is waited for. In the opposite order a tool that
    // filled the terminal's buffer would block on its write while this process blocked on the
    // wait.
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            r.err.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO once the tool has closed the terminal
        }
    }
    ::close(master);
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated in that case
    // only.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The status is taken only from a normal exit; a child ended by a signal keeps the -1.
    if (WIFEXITED(status)) {
        r.exit_status = WEXITSTATUS(status);
    }
    return r;
}

TEST_F(ToolOptions, ProgressOnATerminalOnly) {
    const samples pcm = signals::speech_like(100000, 5);
    put("in.wav", pcm16_mono_file(pcm));
    // A carriage return, 40 spaces and another carriage return: back to the start of the line,
    // over the old text, and back again.
    std::string blank(42, ' ');
    blank.front() = '\r';
    blank.back() = '\r';

    // Standard output goes to a file, so what arrives on the terminal is the indicator alone and
    // the console lines can be checked separately.
    const terminal_run searching = run_on_terminal({"--quality=3", "in.wav", "s.ima", "out.wav"},
                                                   dir_.path(), dir_ / "console.txt");
    EXPECT_EQ(searching.exit_status, 0);
    EXPECT_EQ(file("console.txt"), bytes(success.begin(), success.end()));
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(searching.err.rfind("\rencoding ", 0), 0U) << searching.err;
    EXPECT_NE(searching.err.find("% "), std::string::npos) << searching.err;
    EXPECT_NE(searching.err.find(" M samples/s"), std::string::npos) << searching.err;
    // Guards the subtraction below, which would wrap around to a huge position if the text were
    // shorter than the blank line.
    ASSERT_GE(searching.err.size(), blank.size());
    EXPECT_EQ(searching.err.substr(searching.err.size() - blank.size()), blank)
        << "the indicator is cleared at the end";
    // A terminal may add a carriage return to a newline on output but still passes the newline on,
    // so one written by the tool would be found here.
    EXPECT_EQ(searching.err.find('\n'), std::string::npos) << "one line, drawn over itself";
    // The indicator must not disturb the work: the output is still the decoding of the stream
    // beside it.
    EXPECT_EQ(file("out.wav"), expected_wave(*file("s.ima"), 8000));

    // The standard encoder is quick and shows nothing.
    const terminal_run plain =
        run_on_terminal({"in.wav", "s.ima", "out.wav"}, dir_.path(), dir_ / "console.txt");
    // The same terminal setup without --quality, so the silence checked next comes from the choice
    // of encoder and not from where standard error leads.
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_EQ(plain.err, "");
    // The file is truncated when it is opened again, so these are the lines of the second run
    // alone.
    EXPECT_EQ(file("console.txt"), bytes(success.begin(), success.end()));
}

}  // namespace
