// The command end to end: the built executable runs in a scratch folder on
// WAVE files built here byte by byte. Every case checks standard output
// exactly, the exit status, and the bytes of both files, which are computed
// here with the reference codec from the PCM the input holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"
#include "reference_codec.h"
#include "run_tool.h"
#include "scratch_dir.h"
#include "signals.h"
#include "wave_builder.h"

namespace {

namespace fs = std::filesystem;
using wave_builder::bytes;
using wave_builder::format;
using wave_builder::format_body;
using wave_builder::pcm_bytes;
using wave_builder::pcm16_mono_file;
using wave_builder::riff_file;
using samples = std::vector<std::int16_t>;

using end_to_end::about;
using end_to_end::decode_ok;
using end_to_end::decode_stream;
using end_to_end::encode_ok;
using end_to_end::encoded_chunk;
using end_to_end::expected_stream;
using end_to_end::expected_wave;
using end_to_end::success;
using end_to_end::unsupported;
using end_to_end::usage_error_line;
using end_to_end::usage_line;

// ---------------------------------------------------------------------------
// Fixtures.

bytes speech(std::size_t count, std::uint32_t seed = 2) {
    return pcm_bytes(signals::speech_like(count, seed));
}

class Tool : public end_to_end::command_test {
protected:
    // Runs "in.wav s.ima out.wav" on input and checks the console, the exit
    // status, both files, and that the input is left as it was.
    void expect_round_trip(const bytes &input, const std::string &out, int status,
                           const bytes &stream, std::uint32_t rate) const {
        put("in.wav", input);
        const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.exit_status, status);
        EXPECT_EQ(file("s.ima"), stream);
        EXPECT_EQ(file("out.wav"), expected_wave(stream, rate));
        EXPECT_EQ(file("in.wav"), input);
    }
};

// A RIFF file with a plain 16-byte "fmt " chunk.
riff_file with_format(const format &f = {}) { return riff_file().chunk("fmt ", format_body(f)); }

// ---------------------------------------------------------------------------
// Main paths: inputs the encode pass takes, walks or rejects.

struct walk_case {
    const char *name;
    bytes input;
    std::string out;
    int status;
    bytes stream;
    std::uint32_t rate;
};

TEST_F(Tool, PlainFiles) {
    const samples short_speech = signals::speech_like(1000);
    // 70001 samples span several reads of any buffer size up to 64 KiB,
    // and end on an odd sample.
    const samples long_noise = signals::random_noise(70001);
    const samples one = {1234};
    const samples three = {8, 8, -300};
    const walk_case cases[] = {
        {"even sample count", pcm16_mono_file(short_speech, 22050), success, 0,
         expected_stream({short_speech}), 22050},
        {"long, odd sample count", pcm16_mono_file(long_noise, 44100), success, 0,
         expected_stream({long_noise}), 44100},
        {"one sample: nothing to encode", pcm16_mono_file(one, 11025), success, 0, bytes{}, 11025},
        {"three samples: last dropped", pcm16_mono_file(three), success, 0, bytes{0x04}, 8000},
        {"empty data chunk", pcm16_mono_file({}, 16000), success, 0, bytes{}, 16000},
        // The highest rate whose byte rate fits the header's 32 bits.
        {"highest rate", pcm16_mono_file(short_speech, 2147483647), success, 0,
         expected_stream({short_speech}), 2147483647},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_round_trip(c.input, c.out, c.status, c.stream, c.rate);
    }
}

TEST_F(Tool, ChunkWalk) {
    const samples a = signals::speech_like(600, 5);
    const samples b = signals::random_noise(301, 6);
    const format stereo{1, 2, 44100, 16};
    const bytes pcm_a = pcm_bytes(a);
    // A "fmt " chunk that ends before its 16 bytes; the short record
    // would describe stereo if it were read.
    const bytes stereo_fmt = format_body(stereo);
    const bytes short_stereo_fmt(stereo_fmt.begin(), stereo_fmt.begin() + 14);
    const bytes mono_fmt = format_body({});
    const walk_case cases[] = {
        {"fmt of 18 bytes",
         riff_file().chunk("fmt ", format_body({}, 2)).chunk("data", pcm_a).build(), success, 0,
         expected_stream({a}), 8000},
        {"fmt of 40 bytes",
         riff_file().chunk("fmt ", format_body({1, 1, 48000, 16}, 24)).chunk("data", pcm_a).build(),
         success, 0, expected_stream({a}), 48000},
        {"fmt of odd size, padded",
         riff_file().chunk("fmt ", format_body({}, 1)).chunk("data", pcm_a).build(), success, 0,
         expected_stream({a}), 8000},
        {"fmt shorter than 16 bytes changes nothing",
         with_format().chunk("fmt ", short_stereo_fmt).chunk("data", pcm_a).build(), success, 0,
         expected_stream({a}), 8000},
        {"only a short fmt: data is unsupported",
         riff_file().chunk("fmt ", short_stereo_fmt).chunk("data", pcm_a).build(),
         unsupported("in.wav") + "\n" + decode_ok, 1, bytes{}, 0},
        {"odd-sized chunks with pad bytes before fmt and data",
         riff_file()
             .chunk("junk", {1, 2, 3})
             .chunk("fmt ", format_body({}))
             .chunk("LIST", {'a', 'b', 'c', 'd', 'e'})
             .chunk("data", pcm_a)
             .build(),
         success, 0, expected_stream({a}), 8000},
        {"trailing chunks after data add nothing",
         with_format()
             .chunk("data", pcm_a)
             .chunk("LIST", bytes(33, 'x'))
             .chunk("id3 ", bytes(10, 0))
             .raw({'t', 'a', 'i', 'l'})  // a header cut short ends the walk
             .build(),
         success, 0, expected_stream({a}), 8000},
        {"odd data chunk then its pad byte and a trailing chunk",
         with_format()
             .chunk("data", bytes(pcm_a.begin(), pcm_a.end() - 1))
             .chunk("LIST", {1, 2})
             .build(),
         success, 0, expected_stream({samples(a.begin(), a.end() - 1)}), 8000},
        {"odd accepted data: its pad byte, then more chunks read right",
         with_format()
             .chunk("data", bytes(pcm_a.begin(), pcm_a.end() - 1))
             .chunk("fmt ", format_body({1, 1, 16000, 16}))
             .chunk("data", pcm_bytes(b))
             .build(),
         encoded_chunk + success, 0, expected_stream({samples(a.begin(), a.end() - 1), b}), 16000},
        {"odd rejected data: its pad byte, then a data chunk accepted",
         with_format(stereo)
             .chunk("data", bytes(pcm_a.begin(), pcm_a.end() - 1))
             .chunk("fmt ", format_body({}))
             .chunk("data", pcm_a)
             .build(),
         unsupported("in.wav") + success, 1, expected_stream({a}), 8000},
        {"a chunk of 0xFFFFFFFF bytes swallows the rest of the file",
         riff_file()
             .header("junk", 0xFFFFFFFF)
             .raw(with_format().chunk("data", pcm_a).build())
             .build(),
         "\n" + decode_ok, 0, bytes{}, 0},
        {"tags differing in case are skipped",
         with_format()
             .chunk("FMT ", format_body(stereo))
             .chunk("DATA", pcm_bytes(b))
             .chunk("Data", pcm_bytes(b))
             .chunk("data", pcm_a)
             .build(),
         success, 0, expected_stream({a}), 8000},
        {"data before fmt: unsupported, then a later data accepted",
         riff_file()
             .chunk("data", pcm_bytes(b))
             .chunk("fmt ", format_body({1, 1, 32000, 16}))
             .chunk("data", pcm_a)
             .build(),
         unsupported("in.wav") + success, 1, expected_stream({a}), 32000},
        {"a rejected data chunk keeps the earlier rate",
         with_format({1, 1, 12000, 16})
             .chunk("data", pcm_a)
             .chunk("fmt ", format_body(stereo))
             .chunk("data", pcm_bytes(b))
             .build(),
         encoded_chunk + unsupported("in.wav") + "\n" + decode_ok, 1, expected_stream({a}), 12000},
        {"accepted, rejected, accepted: one state, the last rate",
         with_format({1, 1, 12000, 16})
             .chunk("data", pcm_a)
             .chunk("fmt ", format_body(stereo))
             .chunk("data", pcm_bytes(b))
             .chunk("fmt ", format_body({1, 1, 96000, 16}))
             .chunk("data", pcm_bytes(b))
             .build(),
         encoded_chunk + unsupported("in.wav") + encode_ok + decode_ok, 1, expected_stream({a, b}),
         96000},
        {"file ends inside data",
         with_format().header("data", 1000).raw(bytes(pcm_a.begin(), pcm_a.begin() + 301)).build(),
         success, 0, expected_stream({samples(a.begin(), a.begin() + 150)}), 8000},
        {"data declares far more than the file holds",
         with_format().header("data", 0xFFFFFFF0).raw(pcm_a).build(), success, 0,
         expected_stream({a}), 8000},
        {"fmt cut short by the end of the file",
         riff_file().header("fmt ", 16).raw(bytes(mono_fmt.begin(), mono_fmt.begin() + 10)).build(),
         "\n" + decode_ok, 0, bytes{}, 0},
        {"no chunks at all", riff_file().build(), "\n" + decode_ok, 0, bytes{}, 0},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_round_trip(c.input, c.out, c.status, c.stream, c.rate);
    }
}

TEST_F(Tool, UnsupportedFormatsLeaveAnEmptyStream) {
    const format formats[] = {
        {1, 2, 44100, 16},       // stereo
        {1, 1, 8000, 8},         // 8-bit
        {3, 1, 48000, 16},       // IEEE float tag
        {0xFFFE, 1, 48000, 16},  // extensible
        {1, 0, 8000, 16},        // no channels
        // Rates whose byte rate would wrap in the output's 32-bit field.
        {1, 1, 2147483648U, 16},
        {1, 1, 3000000000U, 16},
    };
    const std::string out = unsupported("in.wav") + "\n" + decode_ok;
    for (const format &f : formats) {
        SCOPED_TRACE("format tag " + std::to_string(f.format_tag) + ", channels " +
                     std::to_string(f.channels) + ", bits " + std::to_string(f.bits_per_sample) +
                     ", rate " + std::to_string(f.sample_rate));
        expect_round_trip(with_format(f).chunk("data", speech(400)).build(), out, 1, bytes{}, 0);
    }
}

TEST_F(Tool, NotWaveformFiles) {
    const bytes good = pcm16_mono_file(signals::speech_like(100));
    const struct {
        const char *name;
        bytes input;
    } cases[] = {
        {"empty file", {}},
        {"11 bytes", bytes(good.begin(), good.begin() + 11)},
        {"RIFX", riff_file("RIFX").chunk("fmt ", format_body({})).build()},
        {"lower-case riff", riff_file("riff").build()},
        {"AVI form", riff_file("RIFF", "AVI ").chunk("data", speech(10)).build()},
        {"raw PCM", speech(200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_round_trip(c.input, about("in.wav", "not waveform file") + "\n" + decode_ok, 1,
                          bytes{}, 0);
    }
}

// Two accepted "data" chunks make one stream with one encoder state: it
// decodes to exactly the samples the encoder reconstructed, and the header
// carries the rate of the second chunk.
TEST_F(Tool, TwoDataChunksMakeOneStream) {
    const samples first = signals::speech_like(5, 7);  // odd: its last sample is dropped
    const samples second = signals::speech_like(3000, 8);
    put("in.wav", with_format({1, 1, 8000, 16})
                      .chunk("data", pcm_bytes(first))
                      .chunk("fmt ", format_body({1, 1, 24000, 16}))
                      .chunk("data", pcm_bytes(second))
                      .build());
    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, encoded_chunk + encode_ok + decode_ok);
    EXPECT_EQ(r.exit_status, 0);

    const bytes stream = expected_stream({first, second});
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(file("out.wav"), expected_wave(stream, 24000));

    // What the encoder tracked, sample by sample, over the encoded samples.
    adpcm_channel channel{};
    samples reconstruction;
    for (const samples *chunk : {&first, &second}) {
        for (std::size_t i = 0; i + 1 < chunk->size(); i += 2) {
            for (const std::int16_t s : {(*chunk)[i], (*chunk)[i + 1]}) {
                reference::encode_sample(&channel, s);
                reconstruction.push_back(static_cast<std::int16_t>(channel.predictor));
            }
        }
    }
    const std::optional<bytes> out = file("out.wav");
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 44 + reconstruction.size() * 2);
    EXPECT_EQ(bytes(out->begin() + 44, out->end()), pcm_bytes(reconstruction));
}

// ---------------------------------------------------------------------------
// The command line.

TEST_F(Tool, WrongArgumentCountIsUsage) {
    const bytes input = pcm16_mono_file(signals::speech_like(100));
    put("in.wav", input);
    const std::vector<std::string> arg_lists[] = {
        {},
        {"in.wav"},
        {"in.wav", "s.ima"},
        {"in.wav", "s.ima", "out.wav", "extra"},
        {"-h", "in.wav"},
        {"--version", "in.wav", "s.ima", "out.wav"},
    };
    for (const auto &args : arg_lists) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        const run_tool::result r = run_tool::run(ADPCM_ROUNDTRIP_PATH, args, dir_.path());
        EXPECT_EQ(r.err, usage_error_line);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(scratch::list_dir(dir_.path()), std::vector<std::string>{"in.wav"});
        EXPECT_EQ(file("in.wav"), input);
    }
}

TEST_F(Tool, HelpAndVersion) {
    for (const char *option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const run_tool::result r = run({option});
        EXPECT_EQ(r.out.substr(0, usage_line.size()), usage_line);
        EXPECT_GT(r.out.size(), usage_line.size());
        EXPECT_EQ(r.exit_status, 0);
    }
    const run_tool::result r = run({"--version"});
    EXPECT_EQ(r.out.rfind("adpcm-roundtrip ", 0), 0U) << r.out;
    EXPECT_GT(r.out.size(), std::string("adpcm-roundtrip \n").size());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(scratch::list_dir(dir_.path()), std::vector<std::string>{});
}

TEST_F(Tool, ThreeArgumentsAreAlwaysPaths) {
    const samples pcm = signals::speech_like(500);
    put("in.wav", pcm16_mono_file(pcm));
    // An output whose name begins with -- is one only where a file of that
    // name exists already; the tests of mistyped options show the rest.
    put("--version", {1, 2, 3});
    run_tool::result r = run({"in.wav", "-h", "--version"});
    EXPECT_EQ(r.out, success);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(file("-h"), expected_stream({pcm}));
    EXPECT_EQ(file("--version"), expected_wave(expected_stream({pcm}), 8000));

    // A path that begins with -- is a path when a file of that name
    // exists; else it is taken for a mistyped option (tool_options_test).
    put("--odd name.wav", pcm16_mono_file(pcm));
    r = run({"--odd name.wav", "--version", "-x"});
    EXPECT_EQ(r.out, success);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(file("-x"), expected_wave(expected_stream({pcm}), 8000));
}

// ---------------------------------------------------------------------------
// Files that cannot be opened, created, read or written.

TEST_F(Tool, MissingInput) {
    // Nothing at the stream path: both passes fail to open.
    run_tool::result r = run({"missing.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out,
              about("missing.wav", "can't open") + "\n" + about("s.ima", "can't open") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("s.ima"));
    EXPECT_FALSE(exists("out.wav"));

    // An older stream lies there: it is left alone and decoded, at rate 0.
    const bytes old_stream = expected_stream({signals::speech_like(999, 9)});
    put("s.ima", old_stream);
    r = run({"missing.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, about("missing.wav", "can't open") + "\n" + decode_ok);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(file("s.ima"), old_stream);
    EXPECT_EQ(file("out.wav"), expected_wave(old_stream, 0));
}

TEST_F(Tool, PathsThatCannotBeUsed) {
    const samples pcm = signals::speech_like(700);
    const bytes stream = expected_stream({pcm});
    put("in.wav", pcm16_mono_file(pcm));
    fs::create_directory(dir_ / "folder");
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string out;
        bool stream_written;
        bool output_written;
    } cases[] = {
        {"folder as input",
         {"folder", "s.ima", "out.wav"},
         about("folder", "can't open") + "\n" + about("s.ima", "can't open") + "\n",
         false,
         false},
        {"folder as stream",
         {"in.wav", "folder", "out.wav"},
         about("folder", "can't create") + "\n" + about("folder", "can't open") + "\n",
         false,
         false},
        {"folder as output",
         {"in.wav", "s.ima", "folder"},
         encode_ok + about("folder", "can't create") + "\n",
         true,
         false},
        {"stream in a missing folder",
         {"in.wav", "nowhere/s.ima", "out.wav"},
         about("nowhere/s.ima", "can't create") + "\n" + about("nowhere/s.ima", "can't open") +
             "\n",
         false,
         false},
        {"output in a missing folder",
         {"in.wav", "s.ima", "nowhere/out.wav"},
         encode_ok + about("nowhere/out.wav", "can't create") + "\n",
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "s.ima");
        const run_tool::result r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(file("s.ima"), c.stream_written ? std::optional<bytes>(stream) : std::nullopt);
        EXPECT_FALSE(exists("out.wav"));
        EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
        EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    }
}

// A read error, as opposed to the end of the input: /proc/self/mem opens
// and seeks like a file but fails to read at offset 0, which no process
// maps.
TEST_F(Tool, ReadErrorOnInput) {
    if (!fs::exists("/proc/self/mem")) {
        GTEST_SKIP() << "no /proc/self/mem here";
    }
    const run_tool::result r = run({"/proc/self/mem", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, about("/proc/self/mem", "can't read") + "\n" + decode_ok);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(file("s.ima"), bytes{});
    EXPECT_EQ(file("out.wav"), expected_wave({}, 0));
}

// /dev/full takes the open but fails every write: the pass says so once,
// prints no further progress line, and the run fails. The other output,
// written in full, is not kept without its partner.
TEST_F(Tool, FailedWritesAreReported) {
    const samples pcm = signals::random_noise(70001, 4);  // several writes' worth
    put("in.wav", pcm16_mono_file(pcm, 44100));
    const std::string stream_full =
        "encoding stream...\n" + about("/dev/full", "can't write") + "\n";
    const std::string output_full =
        "writing wavefile header...\n" + about("/dev/full", "can't write") + "\n";

    // The decode pass then reads /dev/full, which has length 0.
    run_tool::result r = run({"in.wav", "/dev/full", "out.wav"});
    EXPECT_EQ(r.out, stream_full + decode_ok);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("out.wav"));

    r = run({"in.wav", "s.ima", "/dev/full"});
    EXPECT_EQ(r.out, encode_ok + output_full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("s.ima"));
    EXPECT_EQ(scratch::list_dir(dir_.path()), std::vector<std::string>{"in.wav"});

    r = run({"in.wav", "/dev/full", "/dev/full"});
    EXPECT_EQ(r.out, stream_full + output_full);
    EXPECT_EQ(r.exit_status, 1);
}

// A regular file whose writes stop partway, as on a full disk: the run's
// file-size limit makes each write past it fail. Each pass reports its write
// once and stops, and neither file of the run is made: the older ones stay
// as they were, a stream written whole does not stay without its output,
// and nothing else is left beside them. The decode pass still works on the
// older stream, if there is one, which here is too long for the disk as
// well.
TEST_F(Tool, WritesCutShortLikeAFullDisk) {
    const bytes older_stream = wave_builder::pcm_bytes(signals::random_noise(1500, 5));
    const bytes older_wave = {'o', 'l', 'd'};
    const struct {
        const char *name;
        std::size_t sample_count;
        std::uint64_t limit;
        bool older_files;
        std::string out;
        bool stream_written;
    } cases[] = {
        {"stream cut short", 70001, 10000, true,
         "encoding stream...\n" + about("s.ima", "can't write") + "\n" +
             "writing wavefile header...\ndecoding stream...\n" + about("out.wav", "can't write") +
             "\n",
         false},
        {"stream cut short, no older files", 70001, 10000, false,
         "encoding stream...\n" + about("s.ima", "can't write") + "\n" +
             about("s.ima", "can't open") + "\n",
         false},
        {"output cut short", 20000, 20000, true,
         encode_ok + "writing wavefile header...\ndecoding stream...\n" +
             about("out.wav", "can't write") + "\n",
         false},
        {"output cut short, no older files", 20000, 20000, false,
         encode_ok + "writing wavefile header...\ndecoding stream...\n" +
             about("out.wav", "can't write") + "\n",
         false},
        {"output header cut short", 40, 30, true,
         encode_ok + "writing wavefile header...\n" + about("out.wav", "can't write") + "\n",
         false},
    };
    // Once with writes past the limit failing, as on a full disk, and once
    // with SIGXFSZ as a shell leaves it under ulimit -f: the tool reports
    // both the same way rather than being killed.
    for (const bool signal_ignored : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (signal_ignored ? "" : ", SIGXFSZ at its default"));
            const samples pcm = signals::random_noise(c.sample_count, 12);
            put("in.wav", pcm16_mono_file(pcm, 44100));
            std::error_code ignored;
            fs::remove(dir_ / "s.ima", ignored);
            fs::remove(dir_ / "out.wav", ignored);
            if (c.older_files) {
                put("s.ima", older_stream);
                put("out.wav", older_wave);
            }
            run_tool::options limited;
            limited.file_size_limit = c.limit;
            limited.writes_fail_past_limit = signal_ignored;
            const run_tool::result r = run({"in.wav", "s.ima", "out.wav"}, limited);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.exit_status, 1);
            if (c.stream_written) {
                EXPECT_EQ(file("s.ima"), expected_stream({pcm}));
            } else if (c.older_files) {
                EXPECT_EQ(file("s.ima"), older_stream);
            } else {
                EXPECT_FALSE(exists("s.ima"));
            }
            if (c.older_files) {
                EXPECT_EQ(file("out.wav"), older_wave);
            } else {
                EXPECT_FALSE(exists("out.wav"));
            }
            EXPECT_EQ(scratch::list_dir(dir_.path()).size(), c.older_files ? 3U : 1U)
                << "a temporary file was left";
        }
    }
}

// The same in both modes, with the older pair from an earlier run of
// another input at another rate: whichever pass fails to write, the older
// stream and the output decoded from it stay together, byte for byte (not
// the new stream beside the old output, nor the old stream decoded under
// the new rate); with no older pair, no file is left.
TEST_F(Tool, AFailedWriteLeavesTheOlderPair) {
    const samples older_pcm = signals::speech_like(30000, 8);
    const samples pcm = signals::random_noise(40000, 9);
    for (const bool wave_mode : {false, true}) {
        const std::vector<std::string> mode =
            wave_mode ? std::vector<std::string>{"--wave"} : std::vector<std::string>{};
        const auto args = [&](std::vector<std::string> paths) {
            std::vector<std::string> all = mode;
            if (!mode.empty()) {
                all.insert(all.end(), paths.begin(), paths.end());
                return all;
            }
            return paths;
        };
        put("older.wav", pcm16_mono_file(older_pcm, 8000));
        ASSERT_EQ(run(args({"older.wav", "s.ima", "out.wav"})).exit_status, 0);
        const std::optional<bytes> older_stream = file("s.ima");
        const std::optional<bytes> older_output = file("out.wav");
        put("in.wav", pcm16_mono_file(pcm, 22050));
        const struct {
            const char *name;
            std::uint64_t limit;  // the stream is about 20 000 bytes, the output 80 044
            const char *unwritten;
        } cases[] = {{"stream", 10000, "s.ima"}, {"output", 40000, "out.wav"}};
        for (const auto &c : cases) {
            for (const bool older : {true, false}) {
                SCOPED_TRACE(std::string(wave_mode ? "WAVE mode, " : "") + c.name + " cut short" +
                             (older ? "" : ", no older files"));
                std::error_code ignored;
                fs::remove(dir_ / "s.ima", ignored);
                fs::remove(dir_ / "out.wav", ignored);
                if (older) {
                    put("s.ima", *older_stream);
                    put("out.wav", *older_output);
                }
                run_tool::options limited;
                limited.file_size_limit = c.limit;
                limited.writes_fail_past_limit = true;
                const run_tool::result r = run(args({"in.wav", "s.ima", "out.wav"}), limited);
                EXPECT_EQ(r.exit_status, 1);
                EXPECT_NE(r.out.find(about(c.unwritten, "can't write")), std::string::npos)
                    << r.out;
                if (older) {
                    EXPECT_EQ(file("s.ima"), older_stream);
                    EXPECT_EQ(file("out.wav"), older_output);
                } else {
                    EXPECT_FALSE(exists("s.ima"));
                    EXPECT_FALSE(exists("out.wav"));
                }
                EXPECT_EQ(scratch::list_dir(dir_.path()).size(), older ? 4U : 2U)
                    << "a temporary file was left";
            }
        }
        fs::remove(dir_ / "older.wav");
        fs::remove(dir_ / "in.wav");
    }
}

// Console lines that cannot be written fail the run, though both files are
// written in full.
TEST_F(Tool, LostConsoleLinesFailTheRun) {
    const samples pcm = signals::speech_like(900);
    put("in.wav", pcm16_mono_file(pcm));
    run_tool::options to_full;
    to_full.stdout_path = "/dev/full";
    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"}, to_full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(file("s.ima"), expected_stream({pcm}));
    EXPECT_EQ(file("out.wav"), expected_wave(expected_stream({pcm}), 8000));
}

// Devices are never "the same file" as anything, and a device that answers
// a seek to its end has the length it reports.
TEST_F(Tool, DevicesAsOutputs) {
    const samples pcm = signals::speech_like(2000);
    const bytes stream = expected_stream({pcm});
    put("in.wav", pcm16_mono_file(pcm, 16000));

    // /dev/zero and /dev/null take the codes and measure 0 bytes long:
    // the decode pass writes an empty WAVE file and ends.
    for (const char *device : {"/dev/zero", "/dev/null"}) {
        SCOPED_TRACE(device);
        fs::remove(dir_ / "out.wav");
        const run_tool::result r = run({"in.wav", device, "out.wav"});
        EXPECT_EQ(r.out, success);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(file("out.wav"), expected_wave({}, 16000));
    }

    run_tool::result r = run({"in.wav", "s.ima", "/dev/null"});
    EXPECT_EQ(r.out, success);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(file("s.ima"), stream);

    // The WAVE file and the console lines share standard output. Each
    // console line is flushed as it is printed, so the two interleave in
    // the one order the passes write them: the header after its line, the
    // samples after theirs.
    r = run({"in.wav", "s.ima", "/dev/stdout"});
    EXPECT_EQ(r.exit_status, 0);
    const bytes wave = expected_wave(stream, 16000);
    const std::string wave_text(wave.begin(), wave.end());
    EXPECT_EQ(r.out, encode_ok + "writing wavefile header...\n" + wave_text.substr(0, 44) +
                         "decoding stream...\n" + wave_text.substr(44) + "decoding finished\n\n")
        << "standard output is not the console lines with the WAVE file in its place";
    EXPECT_EQ(r.out.find("same file"), std::string::npos);
}

// ---------------------------------------------------------------------------
// No file the run reads is ever truncated or overwritten.

TEST_F(Tool, NeverOverwritesTheInput) {
    const samples pcm = signals::speech_like(800);
    const bytes input = pcm16_mono_file(pcm, 8000);
    const bytes stream = expected_stream({pcm});
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string out;
        std::optional<bytes> stream;  // s.ima afterwards
        std::optional<bytes> output;  // out.wav afterwards
    } cases[] = {
        // The input as the stream: the encode pass refuses, and the decode
        // pass then reads the WAVE file itself as a stream.
        {"input as stream, same name",
         {"in.wav", "in.wav", "out.wav"},
         about("in.wav", "same file as in.wav") + "\n" + decode_ok,
         std::nullopt,
         expected_wave(input, 0)},
        {"input as stream, ./ spelling",
         {"in.wav", "./in.wav", "out.wav"},
         about("./in.wav", "same file as in.wav") + "\n" + decode_ok,
         std::nullopt,
         expected_wave(input, 0)},
        {"input as stream, hard link",
         {"in.wav", "hard.wav", "out.wav"},
         about("hard.wav", "same file as in.wav") + "\n" + decode_ok,
         std::nullopt,
         expected_wave(input, 0)},
        {"input as stream, symlink",
         {"in.wav", "soft.wav", "out.wav"},
         about("soft.wav", "same file as in.wav") + "\n" + decode_ok,
         std::nullopt,
         expected_wave(input, 0)},
        {"input as output, same name",
         {"in.wav", "s.ima", "in.wav"},
         encode_ok + about("in.wav", "same file as in.wav") + "\n",
         stream,
         std::nullopt},
        {"input as output, ./ spelling",
         {"in.wav", "s.ima", "./in.wav"},
         encode_ok + about("./in.wav", "same file as in.wav") + "\n",
         stream,
         std::nullopt},
        {"input as output, hard link",
         {"in.wav", "s.ima", "hard.wav"},
         encode_ok + about("hard.wav", "same file as in.wav") + "\n",
         stream,
         std::nullopt},
        {"input as output, symlink",
         {"in.wav", "s.ima", "soft.wav"},
         encode_ok + about("soft.wav", "same file as in.wav") + "\n",
         stream,
         std::nullopt},
        {"input given by symlink, output its target",
         {"soft.wav", "s.ima", "in.wav"},
         encode_ok + about("in.wav", "same file as soft.wav") + "\n",
         stream,
         std::nullopt},
        {"stream as output, same name",
         {"in.wav", "s.ima", "s.ima"},
         encode_ok + about("s.ima", "same file as s.ima") + "\n",
         stream,
         std::nullopt},
        {"stream as output, ./ spelling",
         {"in.wav", "s.ima", "./s.ima"},
         encode_ok + about("./s.ima", "same file as s.ima") + "\n",
         stream,
         std::nullopt},
        {"stream as output, hard link",
         {"in.wav", "s.ima", "hard.ima"},
         encode_ok + about("hard.ima", "same file as s.ima") + "\n",
         stream,
         std::nullopt},
        {"stream as output, symlink",
         {"in.wav", "s.ima", "soft.ima"},
         encode_ok + about("soft.ima", "same file as s.ima") + "\n",
         stream,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name :
             {"in.wav", "hard.wav", "soft.wav", "s.ima", "hard.ima", "soft.ima", "out.wav"}) {
            fs::remove(dir_ / name);
        }
        put("in.wav", input);
        fs::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav");
        fs::create_symlink("in.wav", dir_ / "soft.wav");
        put("s.ima", bytes{0x77});  // an older stream, linked both ways
        fs::create_hard_link(dir_ / "s.ima", dir_ / "hard.ima");
        fs::create_symlink("s.ima", dir_ / "soft.ima");

        const run_tool::result r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(file("in.wav"), input);
        if (c.stream) {
            EXPECT_EQ(file("s.ima"), c.stream);
        } else {
            EXPECT_EQ(file("s.ima"), bytes{0x77});
        }
        EXPECT_EQ(file("out.wav"), c.output);
    }
}

// /dev/stdin redirected from a file names that file: it is as much the
// run's input as when given by name.
TEST_F(Tool, RedirectedStdinIsTheSameFile) {
    const samples pcm = signals::speech_like(800);
    const bytes input = pcm16_mono_file(pcm);
    const bytes stream = expected_stream({pcm});
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string out;
        std::optional<bytes> stream;
        std::optional<bytes> output;
    } cases[] = {
        {"output over the input",
         {"/dev/stdin", "s.ima", "in.wav"},
         encode_ok + about("in.wav", "same file as /dev/stdin") + "\n",
         stream,
         std::nullopt},
        {"stream over the input",
         {"in.wav", "/dev/stdin", "out.wav"},
         about("/dev/stdin", "same file as in.wav") + "\n" + decode_ok,
         std::nullopt,
         expected_wave(input, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "s.ima");
        fs::remove(dir_ / "out.wav");
        put("in.wav", input);
        run_tool::options redirected;
        redirected.input = run_tool::stdin_kind::file;
        redirected.stdin_path = "in.wav";
        const run_tool::result r = run(c.args, redirected);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(file("in.wav"), input);
        EXPECT_EQ(file("s.ima"), c.stream);
        EXPECT_EQ(file("out.wav"), c.output);
    }
}

// A pipe or FIFO the run reads is not written either: the run would read
// back its own codes as the input, or send its output into its own input.
// The decode pass then cannot measure the pipe as a stream.
TEST_F(Tool, PipesTheRunReadsAreNotWritten) {
    const samples pcm = signals::speech_like(800);
    const bytes input = pcm16_mono_file(pcm);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    const struct {
        const char *name;
        std::vector<std::string> args;
        bool fifo;  // else the input comes through a pipe as stdin
        std::string out;
        std::optional<bytes> stream;
    } cases[] = {
        {"stdin pipe as the stream",
         {"/dev/stdin", "/dev/stdin", "out.wav"},
         false,
         about("/dev/stdin", "same file as /dev/stdin") + "\n" + about("/dev/stdin", "can't seek") +
             "\n",
         std::nullopt},
        {"stdin pipe as the output",
         {"/dev/stdin", "s.ima", "/dev/stdin"},
         false,
         encode_ok + about("/dev/stdin", "same file as /dev/stdin") + "\n",
         expected_stream({pcm})},
        {"FIFO as the stream",
         {"fifo", "fifo", "out.wav"},
         true,
         about("fifo", "same file as fifo") + "\n" + about("fifo", "can't seek") + "\n",
         std::nullopt},
        {"FIFO as the output",
         {"fifo", "s.ima", "fifo"},
         true,
         encode_ok + about("fifo", "same file as fifo") + "\n",
         expected_stream({pcm})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "s.ima");
        run_tool::options opts;
        opts.time_limit = std::chrono::seconds(10);  // a run feeding itself never ends
        pid_t writer = -1;
        if (c.fifo) {
            // As "cat in.wav > fifo &": a writer that waits for a reader,
            // writes the input and closes.
            const std::string fifo = (dir_ / "fifo").string();
            writer = ::fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                const bool written = fd >= 0 && ::write(fd, input.data(), input.size()) ==
                                                    static_cast<ssize_t>(input.size());
                ::_exit(written ? 0 : 1);
            }
        } else {
            opts.input = run_tool::stdin_kind::bytes;
            opts.stdin_bytes.assign(input.begin(), input.end());
        }
        const run_tool::result r = run(c.args, opts);
        if (writer > 0) {
            ::kill(writer, SIGKILL);  // if the run never opened the FIFO
            ::waitpid(writer, nullptr, 0);
        }
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(file("s.ima"), c.stream);
        EXPECT_FALSE(exists("out.wav"));
    }
}

// ---------------------------------------------------------------------------
// Pipes.

// Read from a pipe, the input gives the same stream and output as from the
// file: forward skips read and discard, and short reads are made whole,
// whether the pipe delivers large pieces or small odd ones.
TEST_F(Tool, InputThroughAPipe) {
    const samples pcm = signals::random_noise(70001, 11);
    const bytes input = riff_file()
                            .chunk("junk", bytes(100001, 'j'))  // odd, padded
                            .chunk("fmt ", format_body({1, 1, 22050, 16}, 22))
                            .chunk("data", pcm_bytes(pcm))
                            .chunk("LIST", bytes(5000, 'l'))
                            .build();
    const bytes stream = expected_stream({pcm});
    for (const std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{999}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        run_tool::options piped;
        piped.input = run_tool::stdin_kind::bytes;
        piped.stdin_bytes.assign(input.begin(), input.end());
        piped.stdin_piece = piece;
        const run_tool::result r = run({"/dev/stdin", "s.ima", "out.wav"}, piped);
        EXPECT_EQ(r.out, success);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(file("s.ima"), stream);
        EXPECT_EQ(file("out.wav"), expected_wave(stream, 22050));
    }
}

// A pipe as the stream: the encode pass writes its codes into it, but the
// decode pass cannot measure a pipe, so it stops before creating the output.
TEST_F(Tool, StreamThroughAPipeCannotBeMeasured) {
    put("in.wav", pcm16_mono_file(signals::speech_like(3000)));
    for (const auto kind : {run_tool::stdin_kind::held_pipe, run_tool::stdin_kind::bytes}) {
        SCOPED_TRACE(kind == run_tool::stdin_kind::held_pipe ? "pipe held open" : "pipe closed");
        run_tool::options piped;
        piped.input = kind;
        const run_tool::result r = run({"in.wav", "/dev/stdin", "out.wav"}, piped);
        EXPECT_EQ(r.out, encode_ok + about("/dev/stdin", "can't seek") + "\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(exists("out.wav"));
    }
    // The length is taken before the same-file check: an output that names
    // the input still gets "can't seek" for a pipe as the stream.
    run_tool::options piped;
    piped.input = run_tool::stdin_kind::bytes;
    const bytes input = *file("in.wav");
    const run_tool::result r = run({"in.wav", "/dev/stdin", "in.wav"}, piped);
    EXPECT_EQ(r.out, encode_ok + about("/dev/stdin", "can't seek") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(file("in.wav"), input);
}

// Standard output's pipe as the stream: the codes go into it, and the decode
// pass cannot measure it. With more codes than the pipe holds, a reader that
// takes 100 bytes and goes ("| head -c 100") leaves it full: the run must
// still end, its later lines lost, as a run with any other broken console
// pipe does.
TEST_F(Tool, StandardOutputAsTheStream) {
    const samples pcm = signals::speech_like(140000);  // 70 000 code bytes
    const bytes stream = expected_stream({pcm});
    put("in.wav", pcm16_mono_file(pcm));
    const std::string codes(stream.begin(), stream.end());
    const std::string all = "encoding stream...\n" + codes + "finished encoding\n\n" +
                            about("/dev/stdout", "can't seek") + "\n";
    for (const std::size_t taken : {std::size_t{100}, all.size()}) {
        SCOPED_TRACE("a reader that takes " + std::to_string(taken) + " bytes");
        run_tool::options opts;
        opts.stdout_read_limit = taken;
        opts.time_limit = std::chrono::seconds(20);
        const run_tool::result r = run({"in.wav", "/dev/stdout", "out.wav"}, opts);
        EXPECT_EQ(r.out, all.substr(0, taken));
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(exists("out.wav"));
    }
}

// A named pipe with no writer as the stream: the decode pass does not wait
// for one, it reports that the stream cannot be measured.
TEST_F(Tool, NamedPipeAsTheStreamDoesNotBlock) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    const run_tool::result r = run({"missing.wav", "fifo", "out.wav"});
    EXPECT_EQ(r.out,
              about("missing.wav", "can't open") + "\n" + about("fifo", "can't seek") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("out.wav"));
}

// ---------------------------------------------------------------------------
// Large files, made sparse so that they take no disk.

// Offsets past 2 GiB and 4 GiB on 32-bit hosts too (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "large-file tests need 64-bit file offsets");

void make_sparse(const fs::path &path, std::uint64_t length,
                 const std::vector<std::pair<std::uint64_t, bytes>> &pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    for (const auto &[offset, content] : pieces) {
        ASSERT_EQ(::pwrite(fd, content.data(), content.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(content.size()));
    }
    ASSERT_EQ(::close(fd), 0);
}

// Two chunks of 3.2 GB before "fmt " and "data": every skip goes forward
// from the current position by a 64-bit distance, past 2 GiB and past
// 4 GiB, to find them.
TEST_F(Tool, ChunksLargerThanTwoGibibytes) {
    const std::uint32_t junk_size = 3'200'000'000U;
    const samples pcm = signals::speech_like(1500);
    const bytes head = riff_file().header("junk", junk_size).riff_size(0xFFFFFFFF).build();
    const bytes second = riff_file().header("JUNK", junk_size).build();
    const bytes tail = riff_file()
                           .chunk("fmt ", format_body({1, 1, 11025, 16}))
                           .chunk("data", pcm_bytes(pcm))
                           .build();
    // The later pieces without the RIFF header their builder starts with.
    const bytes second_header(second.begin() + 12, second.end());
    const bytes chunks(tail.begin() + 12, tail.end());
    const std::uint64_t second_at = head.size() + std::uint64_t{junk_size};
    const std::uint64_t tail_at = second_at + second_header.size() + junk_size;
    make_sparse(dir_ / "in.wav", tail_at + chunks.size(),
                {{0, head}, {second_at, second_header}, {tail_at, chunks}});

    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, success);
    EXPECT_EQ(r.exit_status, 0);
    const bytes stream = expected_stream({pcm});
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(file("out.wav"), expected_wave(stream, 11025));
}

// A stream of 2^30 - 9 bytes would need a riff_size of 2^32 and cannot be
// described; one byte less can. The output is /dev/full in the second run so
// that 4 GiB of PCM are never written: the header write is what fails.
TEST_F(Tool, StreamTooLongForAWaveFile) {
    const std::uint64_t first_too_long = (std::uint64_t{1} << 30U) - 9;
    make_sparse(dir_ / "s.ima", first_too_long, {});
    run_tool::result r = run({"missing.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, about("missing.wav", "can't open") + "\n" +
                         about("s.ima", "too long for a WAVE file") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("out.wav"));

    make_sparse(dir_ / "s.ima", first_too_long - 1, {});
    r = run({"missing.wav", "s.ima", "/dev/full"});
    EXPECT_EQ(r.out, about("missing.wav", "can't open") + "\n" + "writing wavefile header...\n" +
                         about("/dev/full", "can't write") + "\n");
    EXPECT_EQ(r.exit_status, 1);

    // The header of the longest stream: riff_size 0xFFFFFFFC, data_bytes
    // 0xFFFFFFD8, read from standard output as the output, whose reader then
    // goes: the PCM after it cannot be written.
    const bytes header = wave_builder::pcm16_mono_header(0xFFFFFFD8, 0);
    const std::string shown = about("missing.wav", "can't open") + "\n" +
                              "writing wavefile header...\n" +
                              std::string(header.begin(), header.end()) + "decoding stream...\n";
    run_tool::options header_only;
    header_only.stdout_read_limit = shown.size();
    r = run({"missing.wav", "s.ima", "/dev/stdout"}, header_only);
    EXPECT_EQ(r.out, shown);
    EXPECT_EQ(r.exit_status, 1);
}

// ---------------------------------------------------------------------------
// The sample recording that ships with the tool.

TEST_F(Tool, SampleRecordingRoundTrips) {
    const fs::path sample = fs::path(ADPCM_SAMPLES_DIR) / "speech.wav";
    const std::optional<bytes> wav = scratch::read_file(sample);
    ASSERT_TRUE(wav.has_value()) << sample;
    // The sample is a canonical file: a 44-byte header, then its PCM.
    const auto u32_at = [&](std::size_t at) {
        return static_cast<std::uint32_t>((*wav)[at] | (*wav)[at + 1] << 8U |
                                          (*wav)[at + 2] << 16U |
                                          static_cast<std::uint32_t>((*wav)[at + 3]) << 24U);
    };
    ASSERT_GE(wav->size(), 44U);
    ASSERT_EQ(std::string(wav->begin() + 36, wav->begin() + 40), "data");
    ASSERT_EQ(u32_at(40), wav->size() - 44);
    const std::uint32_t rate = u32_at(24);
    samples pcm;
    for (std::size_t i = 44; i + 1 < wav->size(); i += 2) {
        pcm.push_back(static_cast<std::int16_t>((*wav)[i] | (*wav)[i + 1] << 8U));
    }

    const run_tool::result r = run({sample.string(), "s.ima", "out.wav"});
    EXPECT_EQ(r.out, success);
    EXPECT_EQ(r.exit_status, 0);
    const bytes stream = expected_stream({pcm});
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(file("out.wav"), expected_wave(stream, rate));
    EXPECT_EQ(scratch::read_file(sample), wav);
}

}  // namespace
