// What the end-to-end tests of the command share: the files a run must
// leave, from the reference codec; the console text it must print; and a
// fixture that runs the command in a scratch folder of its own. The test
// target defines ADPCM_ROUNDTRIP_PATH, the command under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reference_codec.h"
#include "run_tool.h"
#include "scratch_dir.h"
#include "wave_builder.h"

namespace end_to_end {

using wave_builder::bytes;
using samples = std::vector<std::int16_t>;

// ---------------------------------------------------------------------------
// Expected files, from the reference codec.

// The stream of a run whose accepted "data" chunks held these samples, in
// order: one encoder state for the whole stream, each chunk's odd last
// sample dropped.
inline bytes expected_stream(const std::vector<samples> &chunks) {
    adpcm_state state{};
    bytes stream;
    for (const samples &chunk : chunks) {
        const std::size_t pcm_bytes_in = chunk.size() * 2;
        bytes codes(pcm_bytes_in / 4);
        reference::encode_mono(&state, codes.data(), chunk.data(), pcm_bytes_in);
        stream.insert(stream.end(), codes.begin(), codes.end());
    }
    return stream;
}

// The stream of one chunk of which only the first pcm_bytes bytes came.
inline bytes expected_stream(const samples &pcm, std::size_t pcm_bytes) {
    return expected_stream(
        {samples(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcm_bytes / 2))});
}

inline samples decode_stream(const bytes &stream) {
    adpcm_state state{};
    samples pcm(stream.size() * 2);
    reference::decode_mono(&state, pcm.data(), stream.data(), stream.size());
    return pcm;
}

// The output WAVE file for a stream: the 44-byte header, then the decoded
// PCM, little-endian.
inline bytes expected_wave(const bytes &stream, std::uint32_t rate) {
    bytes out =
        wave_builder::pcm16_mono_header(static_cast<std::uint32_t>(stream.size() * 4), rate);
    wave_builder::put_bytes(out, wave_builder::pcm_bytes(decode_stream(stream)));
    return out;
}

// ---------------------------------------------------------------------------
// Expected console text.

inline std::string about(const std::string &path, const std::string &what) {
    return path + ": " + what + "\n";
}
inline std::string unsupported(const std::string &path) {
    return about(path, "unsupported format. required: PCM/16 bit signed LE/mono");
}
// The same in WAVE mode, which takes stereo too.
inline std::string unsupported_in_wave_mode(const std::string &path) {
    return about(path, "unsupported format. required: PCM/16 bit signed LE/mono or stereo");
}
inline const std::string encoded_chunk = "encoding stream...\nfinished encoding\n";
inline const std::string encode_ok = encoded_chunk + "\n";
inline const std::string decode_ok =
    "writing wavefile header...\ndecoding stream...\ndecoding finished\n\n";
inline const std::string success = encode_ok + decode_ok;
// The first line of --help, and the line a command line of paths alone
// that are not three gets on standard error.
inline const std::string usage_line = "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav\n";
inline const std::string usage_error_line =
    "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav (see adpcm-roundtrip --help)\n";

// ---------------------------------------------------------------------------
// A scratch folder of the test's own, and the command run inside it.

class command_test : public testing::Test {
protected:
    void put(const std::string &name, const bytes &content) const {
        scratch::write_file(dir_ / name, content);
    }

    std::optional<bytes> file(const std::string &name) const {
        return scratch::read_file(dir_ / name);
    }

    bool exists(const std::string &name) const {
        return std::filesystem::exists(std::filesystem::symlink_status(dir_ / name));
    }

    // Runs the command (or another program) with args in the folder; a run
    // must end, not be killed, and write nothing to standard error.
    run_tool::result run(const std::vector<std::string> &args, const run_tool::options &opts = {},
                         const std::filesystem::path &program = ADPCM_ROUNDTRIP_PATH) const {
        run_tool::result r = run_allowing_stderr(args, opts, program);
        EXPECT_EQ(r.err, "") << "nothing goes to standard error but usage";
        return r;
    }

    // The same for a run that may write to standard error (usage errors).
    run_tool::result run_allowing_stderr(
        const std::vector<std::string> &args, const run_tool::options &opts = {},
        const std::filesystem::path &program = ADPCM_ROUNDTRIP_PATH) const {
        run_tool::result r = run_tool::run(program, args, dir_.path(), opts);
        EXPECT_FALSE(r.timed_out) << "the run did not end";
        EXPECT_EQ(r.killed_by, 0) << "the run was killed";
        return r;
    }

    scratch::scratch_dir dir_;
};

}  // namespace end_to_end
