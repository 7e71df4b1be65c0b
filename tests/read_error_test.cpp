// What a read error in the middle of a file leaves, in both containers:
// the passes run in-process, and this program's own read() fails once the
// file it is told of has given a set number of bytes, as a disk that fails
// there would. The rule is the same for the raw stream and the WAVE
// container: what came before the error is kept, under a header that says
// so.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "passes.h"
#include "reference_wave.h"
#include "scratch_dir.h"
#include "signals.h"
#include "wave_builder.h"
#include "wave_files.h"

namespace {

// The file whose reads fail, by its inode, and the offset from which they
// do: a read that would pass it gets the bytes up to it, the next fails.
ino_t failing_inode = 0;
off_t fails_at = 0;

}  // namespace

// Every read() of this program, the passes' included, comes here first.
extern "C" ssize_t read(int fd, void *buffer, size_t size) {
    struct stat st {};
    if (failing_inode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == failing_inode &&
        S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= fails_at) {
            errno = EIO;
            return -1;
        }
        size = std::min<size_t>(size, static_cast<size_t>(fails_at - at));
    }
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, size));
}

namespace {

using namespace end_to_end;
using namespace wave_files;
using wave_builder::pcm_bytes;
using wave_builder::riff_file;

class ReadError : public testing::Test {
protected:
    std::string path(const std::string &name) const { return (dir_.path() / name).string(); }

    void fail_reads_of(const std::string &name, off_t at) {
        struct stat st {};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
        failing_inode = st.st_ino;
        fails_at = at;
    }

    void TearDown() override { failing_inode = 0; }

    // Runs a pass, its console lines captured.
    template <class pass>
    std::string lines_of(pass &&run_pass) {
        testing::internal::CaptureStdout();
        run_pass();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    scratch::scratch_dir dir_;
};

TEST_F(ReadError, WhatCameIsKeptInBothContainers) {
    // 300000 samples of mono PCM from byte 44; the reads fail 560000 bytes
    // in. A read cut by the error is lost: what came is the pieces read
    // whole before it, 2 x 131072 samples for the raw stream, one batch of
    // 519 blocks of 505 frames for the WAVE container.
    const samples pcm = signals::speech_like(300000, 5, 8000);
    const std::size_t came = 262144;
    const std::size_t came_frames = 519 * 505;
    const samples first(pcm.begin(), pcm.begin() + came);
    scratch::write_file(dir_.path() / "in.wav", wave_builder::pcm16_mono_file(pcm));
    fail_reads_of("in.wav", 44 + 560000);

    encode_settings raw;
    bool ok = true;
    std::string lines = lines_of(
        [&] { ok = encode_wave_file(path("in.wav").c_str(), path("s.ima").c_str(), raw); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, encoded_chunk.substr(0, encoded_chunk.find('\n') + 1) +
                         about(path("in.wav"), "can't read") + "\n");
    EXPECT_EQ(scratch::read_file(dir_.path() / "s.ima"), expected_stream({first}));

    encode_settings wave;
    wave.wave = true;
    lines = lines_of(
        [&] { ok = encode_wave_file(path("in.wav").c_str(), path("s.wav").c_str(), wave); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, encoded_chunk.substr(0, encoded_chunk.find('\n') + 1) +
                         about(path("in.wav"), "can't read") + "\n");
    const bytes stream = scratch::read_file(dir_.path() / "s.wav").value_or(bytes{});
    const auto ima = reference_wave::read(stream);
    ASSERT_TRUE(ima.has_value());
    EXPECT_EQ(ima->fact, came_frames);
    EXPECT_EQ(u32_at(stream, 4), stream.size() - 8) << "riff_size";
    int index[2] = {0, 0};
    bytes blocks;
    for (std::size_t at = 0; at < came_frames; at += 505) {
        const samples frames(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                             pcm.begin() + static_cast<std::ptrdiff_t>(at + 505));
        const bytes block = reference_wave::encode_block_level0(frames, 256, 1, index);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), stream.begin() + 60, stream.end()));
    EXPECT_EQ(stream.size(), 60 + blocks.size());

    // The decode pass of the WAVE container: reads of 512 blocks at a time,
    // failing in the second, keep the first 512 blocks' samples.
    failing_inode = 0;
    fail_reads_of("s.wav", 60 + 512 * 256 + 1000);
    lines = lines_of(
        [&] { ok = decode_ima_wave_file(path("s.wav").c_str(), path("o.wav").c_str(), nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, "writing wavefile header...\ndecoding stream...\n" +
                         about(path("s.wav"), "can't read") + "\n");
    const pcm_output out = read_output(scratch::read_file(dir_.path() / "o.wav").value_or(bytes{}));
    EXPECT_EQ(out.pcm, first_of(reference_wave::played(*ima), 512 * 505));
}

TEST_F(ReadError, ChunksCarriedBeforeTheErrorStay) {
    // A "LIST" chunk, then a read error inside "fmt ": the output is the
    // chunk under a RIFF header that counts it, and no "fmt " or "data".
    const bytes list = chunk_bytes("LIST", bytes(9, 'i'));
    bytes stream = riff_file().raw(list).chunk("fmt ", bytes(20, 0)).build();
    scratch::write_file(dir_.path() / "s.wav", stream);
    fail_reads_of("s.wav", static_cast<off_t>(12 + list.size() + 8 + 4));
    bool ok = true;
    const std::string lines = lines_of(
        [&] { ok = decode_ima_wave_file(path("s.wav").c_str(), path("o.wav").c_str(), nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, about(path("s.wav"), "can't read") + "\n");
    const bytes out = scratch::read_file(dir_.path() / "o.wav").value_or(bytes{});
    EXPECT_EQ(out, cat({bytes(stream.begin(), stream.begin() + 4),
                        {static_cast<std::uint8_t>(4 + list.size()), 0, 0, 0},
                        bytes(stream.begin() + 8, stream.begin() + 12),
                        list}));
}

}  // namespace
