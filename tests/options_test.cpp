// The command-line parser on its own: which run a command line asks for,
// with what settings and paths, or which fault it has. The lines these
// faults print, and that nothing is touched, are checked end to end in
// tool_options_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

using options::mode;
using options::problem;

// The names that exist for the parser: files whose names begin with "--".
bool names_a_file(const char *path) {
    const std::string p = path;
    return p == "--help" || p == "--odd name";
}

options::command parse(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"adpcm-roundtrip"};
    for (const std::string &a : args) {
        argv.push_back(a.c_str());
    }
    return options::parse(static_cast<int>(argv.size()), argv.data(), names_a_file);
}

// Copies the paths into strings, so that tests compare their text and not their addresses.
std::vector<std::string> paths_of(const options::command &c) {
    std::vector<std::string> paths;
    // Stops at three even if path_count is larger, so a wrong count cannot lead the loop further.
    // A count of 4 could then still give a matching list, which is why the caller checks
    // path_count as well.
    for (int i = 0; i < c.path_count && i < 3; ++i) {
        paths.emplace_back(c.paths[i]);
    }
    return paths;
}

// One command line and the whole result it must give. The rows fill the fields by position, so a
// new or moved field means changing every row.
struct accepted_case {
    std::vector<std::string> args;
    mode run;
    int quality;
    bool report;
    // 0 in rows without --rate. It cannot be mistaken for a given rate, as --rate=0 is refused
    // below.
    std::uint32_t rate;
    std::vector<std::string> paths;
};

TEST(Options, CommandLinesThatRun) {
    const accepted_case cases[] = {
        {{"a", "b", "c"}, mode::round_trip, 0, false, 0, {"a", "b", "c"}},
        // Three arguments are three paths, as they always were, where a
        // path that begins with -- names a file that exists...
        {{"--help", "--odd name", "-x"},
         mode::round_trip,
         0,
         false,
         0,
         {"--help", "--odd name", "-x"}},
        {{"-", "-h", "--help"}, mode::round_trip, 0, false, 0, {"-", "-h", "--help"}},
        {{"--report", "a", "--odd name", "c"},
         mode::round_trip,
         0,
         true,
         0,
         {"a", "--odd name", "c"}},
        // ... or follows --.
        {{"--", "--typo", "--", "--wave"},
         mode::round_trip,
         0,
         false,
         0,
         {"--typo", "--", "--wave"}},
        {{"--encode", "a", "b"}, mode::encode_only, 0, false, 0, {"a", "b"}},
        {{"--encode", "--wave", "--quality=3", "--report", "a", "b"},
         mode::encode_only,
         3,
         true,
         0,
         {"a", "b"}},
        // ... and with four or more, options come first.
        {{"--quality=0", "a", "b", "c"}, mode::round_trip, 0, false, 0, {"a", "b", "c"}},
        {{"--quality=9", "a", "b", "c"}, mode::round_trip, 9, false, 0, {"a", "b", "c"}},
        {{"--quality", "7", "a", "b", "c"}, mode::round_trip, 7, false, 0, {"a", "b", "c"}},
        {{"--quality=05", "a", "b", "c"}, mode::round_trip, 5, false, 0, {"a", "b", "c"}},
        {{"--quality=2", "--quality=4", "a", "b", "c"},
         mode::round_trip,
         4,
         false,
         0,
         {"a", "b", "c"}},
        {{"--report", "a", "b", "c"}, mode::round_trip, 0, true, 0, {"a", "b", "c"}},
        {{"--report", "--quality=1", "a", "b", "c"}, mode::round_trip, 1, true, 0, {"a", "b", "c"}},
        // -- ends the options; a lone - and later dashes are paths.
        {{"--", "-a", "--report", "c"}, mode::round_trip, 0, false, 0, {"-a", "--report", "c"}},
        {{"--report", "--", "--quality=3", "b", "c"},
         mode::round_trip,
         0,
         true,
         0,
         {"--quality=3", "b", "c"}},
        {{"--report", "-", "--", "c"}, mode::round_trip, 0, true, 0, {"-", "--", "c"}},
        {{"--decode", "--rate=8000", "s", "o"}, mode::decode_only, 0, false, 8000, {"s", "o"}},
        {{"--rate", "1", "--decode", "s", "o"}, mode::decode_only, 0, false, 1, {"s", "o"}},
        {{"--decode", "--rate=2147483647", "--", "-", "o"},
         mode::decode_only,
         0,
         false,
         2147483647,
         {"-", "o"}},
        {{"-h"}, mode::help, 0, false, 0, {}},
        {{"--help"}, mode::help, 0, false, 0, {}},
        {{"--version"}, mode::version, 0, false, 0, {}},
    };
    for (const accepted_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const options::command got = parse(c.args);
        EXPECT_EQ(got.error, problem::none);
        EXPECT_EQ(got.run, c.run);
        EXPECT_EQ(got.quality, c.quality);
        EXPECT_EQ(got.report, c.report);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(paths_of(got), c.paths);
        EXPECT_EQ(got.path_count, static_cast<int>(c.paths.size()));
    }
}

// A command line, its fault and the texts that go with it. An unknown option is named by the whole
// argument, "--qualityx=3", but a known one by its name alone: "--quality=10" gives "--quality"
// and the value "10".
struct refused_case {
    std::vector<std::string> args;
    problem error;
    const char *culprit;  // null when the fault names none
    // Set in the bad_value rows only; an empty value, as in "--quality=", counts as missing and
    // leaves this null.
    const char *value;
};

TEST(Options, CommandLinesRefused) {
    const refused_case cases[] = {
        // Today's faults: paths alone that are not three, help or version
        // among other arguments.
        {{}, problem::plain_usage, nullptr, nullptr},
        {{"a"}, problem::plain_usage, nullptr, nullptr},
        {{"a", "b", "c", "d"}, problem::plain_usage, nullptr, nullptr},
        {{"a", "b", "c", "d", "e"}, problem::plain_usage, nullptr, nullptr},
        {{"-h", "a"}, problem::plain_usage, nullptr, nullptr},
        {{"--version", "a", "b", "c"}, problem::plain_usage, nullptr, nullptr},
        {{"--report", "--help", "a", "b", "c"}, problem::plain_usage, nullptr, nullptr},
        // Unknown options, including near misses and single dashes.
        {{"--foo", "a", "b", "c"}, problem::unknown_option, "--foo", nullptr},
        {{"--qualityx=3", "a", "b", "c"}, problem::unknown_option, "--qualityx=3", nullptr},
        {{"--report=1", "a", "b", "c"}, problem::unknown_option, "--report=1", nullptr},
        {{"-q", "3", "a", "b", "c"}, problem::unknown_option, "-q", nullptr},
        {{"--Report", "a", "b", "c"}, problem::unknown_option, "--Report", nullptr},
        // A path that begins with --, is not an option and names no file:
        // a mistyped option, whatever the argument count (-h, --help and
        // --version out of place give the plain line).
        {{"--decode-wave", "game.wav", "pcm.wav"},
         problem::unknown_option,
         "--decode-wave",
         nullptr},
        {{"in.wav", "s.ima", "--out.wav"}, problem::unknown_option, "--out.wav", nullptr},
        {{"in.wav", "--qualty=3", "out.wav"}, problem::unknown_option, "--qualty=3", nullptr},
        {{"--report", "a", "--typo", "c"}, problem::unknown_option, "--typo", nullptr},
        {{"--decode", "--rate=8000", "s", "--typo"}, problem::unknown_option, "--typo", nullptr},
        {{"a", "b", "--nonexistent"}, problem::unknown_option, "--nonexistent", nullptr},
        {{"--Help", "a", "b"}, problem::unknown_option, "--Help", nullptr},
        {{"a", "--version", "--report"}, problem::plain_usage, nullptr, nullptr},
        // Options after the paths.
        {{"a", "--report", "b", "c"}, problem::option_after_paths, "--report", nullptr},
        {{"a", "b", "c", "--quality=3"}, problem::option_after_paths, "--quality=3", nullptr},
        {{"--wave", "a", "b", "c", "--jobs", "2"}, problem::option_after_paths, "--jobs", nullptr},
        {{"--decode", "s", "o", "--rate=8000"},
         problem::option_after_paths,
         "--rate=8000",
         nullptr},
        // --encode: two paths, no decode pass's options.
        {{"--encode", "a", "b", "c"}, problem::path_count, nullptr, nullptr},
        {{"--encode", "--decode", "a", "b"}, problem::not_with_encode, "--decode", nullptr},
        {{"--encode", "--rate=8000", "a", "b"}, problem::rate_without_decode, "--rate", nullptr},
        {{"--encode", "--block=256", "a", "b"}, problem::needs_wave, "--block", nullptr},
        // Missing and bad values.
        {{"--quality"}, problem::missing_value, "--quality", nullptr},
        {{"--report", "--quality"}, problem::missing_value, "--quality", nullptr},
        {{"--quality=", "a", "b", "c"}, problem::missing_value, "--quality", nullptr},
        {{"--decode", "--rate"}, problem::missing_value, "--rate", nullptr},
        {{"--quality=10", "a", "b", "c"}, problem::bad_value, "--quality", "10"},
        {{"--quality=-1", "a", "b", "c"}, problem::bad_value, "--quality", "-1"},
        {{"--quality=+3", "a", "b", "c"}, problem::bad_value, "--quality", "+3"},
        {{"--quality=3x", "a", "b", "c"}, problem::bad_value, "--quality", "3x"},
        {{"--quality", " 3", "a", "b", "c"}, problem::bad_value, "--quality", " 3"},
        {{"--quality", "--report", "a", "b", "c"}, problem::bad_value, "--quality", "--report"},
        {{"--decode", "--rate=0", "s", "o"}, problem::bad_value, "--rate", "0"},
        {{"--decode", "--rate=2147483648", "s", "o"}, problem::bad_value, "--rate", "2147483648"},
        {{"--decode", "--rate=99999999999999999999999", "s", "o"},
         problem::bad_value,
         "--rate",
         "99999999999999999999999"},
        {{"--decode", "--rate=8k", "s", "o"}, problem::bad_value, "--rate", "8k"},
        // Options that do not go together.
        {{"--decode", "s", "o"}, problem::decode_without_rate, nullptr, nullptr},
        {{"--decode", "a", "s", "o"}, problem::decode_without_rate, nullptr, nullptr},
        {{"--rate=8000", "a", "b", "c"}, problem::rate_without_decode, "--rate", nullptr},
        {{"--decode", "--rate=8000", "--quality=0", "s", "o"},
         problem::not_with_decode,
         "--quality",
         nullptr},
        {{"--report", "--decode", "--rate=8000", "s", "o"},
         problem::not_with_decode,
         "--report",
         nullptr},
        // The wrong number of paths once an option is in play; three
        // arguments led by an option are not three paths.
        {{"--report", "a", "b"}, problem::path_count, nullptr, nullptr},
        {{"--quality=3"}, problem::path_count, nullptr, nullptr},
        {{"--", "a", "b"}, problem::path_count, nullptr, nullptr},
        {{"--quality=1", "a", "b", "c", "d"}, problem::path_count, nullptr, nullptr},
        {{"--decode", "--rate=8000", "s"}, problem::path_count, nullptr, nullptr},
        {{"--decode", "--rate=8000", "a", "s", "o"}, problem::path_count, nullptr, nullptr},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const options::command got = parse(c.args);
        EXPECT_EQ(got.error, c.error);
        EXPECT_STREQ(got.culprit, c.culprit);
        EXPECT_STREQ(got.value, c.value);
    }
}

}  // namespace

namespace {

// Covers the settings that have no column in accepted_case: wave, block, jobs and nibbles_high.
TEST(Options, TheWaveModesSettings) {
    // The argument strings die at the end of this statement, so the checks here read numbers,
    // flags and enums, not paths.
    const options::command round_trip =
        parse({"--wave", "--block=512", "--jobs", "3", "--quality=9", "a", "b", "c"});
    EXPECT_EQ(round_trip.error, problem::none);
    EXPECT_EQ(round_trip.run, mode::round_trip);
    EXPECT_TRUE(round_trip.wave);
    EXPECT_EQ(round_trip.block, 512U);
    EXPECT_EQ(round_trip.jobs, 3U);
    // The defaults: the rate's block size, one thread per processor, low
    // nibbles first.
    const options::command plain = parse({"--wave", "a", "b", "c"});
    EXPECT_EQ(plain.block, 0U);
    EXPECT_EQ(plain.jobs, 0U);
    EXPECT_FALSE(plain.nibbles_high);
    // No --rate is needed with --wave; the same line without --wave is refused as
    // decode_without_rate.
    const options::command decode = parse({"--decode", "--wave", "s", "o"});
    EXPECT_EQ(decode.error, problem::none);
    EXPECT_EQ(decode.run, mode::decode_only);
    EXPECT_TRUE(decode.wave);
    const options::command high = parse({"--decode", "--rate=8000", "--nibbles=high", "s", "o"});
    EXPECT_EQ(high.error, problem::none);
    EXPECT_TRUE(high.nibbles_high);
    // Both orders are tried, so neither a flag that sticks once set nor one that ignores high can
    // pass.
    EXPECT_TRUE(parse({"--nibbles=low", "--nibbles=high", "a", "b", "c"}).nibbles_high);
    EXPECT_FALSE(parse({"--nibbles=high", "--nibbles=low", "a", "b", "c"}).nibbles_high);
}

}  // namespace
