// The decode pass of --decode --wave counts the frames it writes, and where
// they would pass what the output's 44-byte header can describe, it fails
// as "too long" and leaves OUTPUT.wav as it was. The pass runs in-process
// with that limit lowered: at the real one, 4 GiB of PCM, a test would
// have to decode a gigabyte of blocks.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "passes.h"
#include "scratch_dir.h"
#include "wave_builder.h"

namespace {

using scratch::bytes;
using wave_builder::ima_format_body;
using wave_builder::riff_file;

// What the pass prints on standard output, caught in a file.
class console_capture {
public:
    explicit console_capture(const std::filesystem::path &path) : path_(path) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        std::FILE *file = std::fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            ::dup2(::fileno(file), STDOUT_FILENO);
            std::fclose(file);
        }
    }
    console_capture(const console_capture &) = delete;
    console_capture &operator=(const console_capture &) = delete;
    ~console_capture() { restore(); }

    std::string text() {
        restore();
        const bytes b = scratch::read_file(path_).value_or(bytes{});
        return {b.begin(), b.end()};
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::filesystem::path path_;
    int saved_ = -1;
};

bytes fact_body(std::uint32_t frames) {
    bytes out;
    wave_builder::put_u32(out, frames);
    return out;
}

TEST(WaveDecodeLimit, FramesPastTheHeadersReachAreTooLong) {
    // Blocks of zeros: a header of predictor 0 and step index 0, codes 0.
    // Mono blocks of 36 bytes hold 65 frames (130 bytes of PCM); stereo
    // blocks of 24 bytes, 17 frames (68 bytes).
    const bytes mono_block(36, 0);
    const bytes two_mono_blocks(72, 0);
    const bytes two_stereo_blocks(48, 0);
    const bytes mono_fmt = ima_format_body(1, 8000, 36, 65);
    const bytes stereo_fmt = ima_format_body(2, 8000, 24, 17);
    struct limit_case {
        const char *name;
        bytes file;
        std::uint64_t limit;
        std::uint64_t pcm_bytes;  // what the output holds; 0: too long
    };
    const limit_case cases[] = {
        {"mono, the limit exactly",
         riff_file().chunk("fmt ", mono_fmt).chunk("data", two_mono_blocks).build(), 260, 260},
        {"mono, one frame past the limit",
         riff_file().chunk("fmt ", mono_fmt).chunk("data", two_mono_blocks).build(), 259, 0},
        {"two data chunks, together past the limit",
         riff_file()
             .chunk("fmt ", mono_fmt)
             .chunk("data", mono_block)
             .chunk("data", mono_block)
             .build(),
         259, 0},
        {"stereo, fact keeps it within the limit",
         riff_file()
             .chunk("fmt ", stereo_fmt)
             .chunk("fact", fact_body(30))
             .chunk("data", two_stereo_blocks)
             .build(),
         120, 120},
        {"stereo, one frame past the limit",
         riff_file()
             .chunk("fmt ", stereo_fmt)
             .chunk("fact", fact_body(30))
             .chunk("data", two_stereo_blocks)
             .build(),
         119, 0},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.name);
        const scratch::scratch_dir dir;
        const std::string stream = (dir / "s.wav").string();
        const std::string output = (dir / "out.wav").string();
        scratch::write_file(stream, c.file);
        const bytes older = {'o', 'l', 'd'};
        scratch::write_file(output, older);

        console_capture console(dir / "console.txt");
        const bool ok = decode_ima_wave_file(stream.c_str(), output.c_str(), nullptr, c.limit);
        const std::string out = console.text();
        const std::string header_lines = "writing wavefile header...\ndecoding stream...\n";
        const bytes written = scratch::read_file(output).value_or(bytes{});
        if (c.pcm_bytes == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, header_lines + stream + ": too long for a WAVE file\n\n");
            EXPECT_EQ(written, older);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, header_lines + "decoding finished\n\n");
            ASSERT_EQ(written.size(), 44 + c.pcm_bytes);
            EXPECT_EQ(static_cast<std::uint64_t>(written[40] | written[41] << 8U), c.pcm_bytes)
                << "data size";
        }
        // Nothing but the files the test made: no temporary file stays.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            ++entries;
        }
        EXPECT_EQ(entries, 3U);
    }
}

}  // namespace
