// The WAVE container as archives and game engines meet it: blocks with a
// corrupt header decoded past, "fact" wherever it lies, extensible PCM
// input, the input's other chunks carried through both passes, and a
// failed encode pass that leaves every file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "reference_wave.h"
#include "run_tool.h"
#include "signals.h"
#include "wave_builder.h"
#include "wave_files.h"

namespace {

using namespace end_to_end;
using namespace wave_files;
using wave_builder::ima_format_body;
using wave_builder::pcm16_format_body;
using wave_builder::pcm_bytes;
using wave_builder::riff_file;

class WaveContainer : public end_to_end::command_test {};

const std::string header_lines = "writing wavefile header...\ndecoding stream...\n";

// Level 0's blocks of block_bytes for the frames, as the format describes
// them.
bytes blocks_of(const samples &interleaved, std::size_t block_bytes, int channels) {
    const auto n = static_cast<std::size_t>(channels);
    const std::size_t per_block = (block_bytes - 4 * n) * 2 / n + 1;
    int index[2] = {0, 0};
    bytes out;
    for (std::size_t at = 0; at < interleaved.size(); at += per_block * n) {
        const std::size_t end = std::min(interleaved.size(), at + per_block * n);
        const bytes block = reference_wave::encode_block_level0(
            samples(interleaved.begin() + static_cast<std::ptrdiff_t>(at),
                    interleaved.begin() + static_cast<std::ptrdiff_t>(end)),
            block_bytes, channels, index);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// An IMA ADPCM WAVE file: "fmt ", "fact" (when given) and "data", which
// starts at byte 60 with "fact" and 48 without.
bytes ima_file(const bytes &blocks, std::uint16_t channels, std::size_t block_bytes,
               std::optional<std::uint32_t> fact) {
    const auto spb = static_cast<std::uint16_t>((block_bytes - 4U * channels) * 2 / channels + 1);
    riff_file f;
    f.chunk("fmt ", ima_format_body(channels, 8000, static_cast<std::uint16_t>(block_bytes), spb));
    if (fact.has_value()) {
        f.chunk("fact", fact_body(*fact));
    }
    return f.chunk("data", blocks).build();
}

TEST_F(WaveContainer, CorruptBlocksAreWrittenAsSilence) {
    // 20 blocks of 256 bytes; the step index of some set to 120. Every
    // other block decodes exactly, and the frame count stays the file's.
    struct fault {
        std::size_t block;
        std::size_t channel;
    };
    struct corrupt_case {
        const char *name;
        std::uint16_t channels;
        std::vector<fault> faults;
        std::size_t cut_last;  // bytes the last block keeps (0: whole)
        std::size_t first_at;  // the first bad step index's offset
        const char *count;
    };
    const corrupt_case cases[] = {
        {"mono, blocks 3 and 7", 1, {{3, 0}, {7, 0}}, 0, 60 + 3 * 256 + 2, "2 corrupt blocks"},
        {"stereo, block 3 on the left and 7 on the right",
         2,
         {{3, 0}, {7, 1}},
         0,
         60 + 3 * 256 + 2,
         "2 corrupt blocks"},
        {"stereo, both channels of block 7",
         2,
         {{7, 1}, {7, 0}},
         0,
         60 + 7 * 256 + 2,
         "1 corrupt block"},
        {"mono, the last block cut short", 1, {{19, 0}}, 100, 60 + 19 * 256 + 2, "1 corrupt block"},
    };
    for (const corrupt_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.channels;
        const std::size_t per_block = (256 - 4 * n) * 2 / n + 1;
        const std::size_t frames = 20 * per_block - 7;
        samples pcm = signals::speech_like(frames * n, 4, 8000);
        bytes blocks = blocks_of(pcm, 256, c.channels);
        if (c.cut_last != 0) {
            blocks.resize(19 * 256 + c.cut_last);
        }
        for (const fault &f : c.faults) {
            blocks[f.block * 256 + 4 * f.channel + 2] = 120;
        }
        // The expected samples: each sound block's, silence for the others.
        samples expected;
        for (std::size_t k = 0; k * 256 < blocks.size(); ++k) {
            const std::size_t bytes_in = std::min<std::size_t>(256, blocks.size() - k * 256);
            bool bad = false;
            for (const fault &f : c.faults) {
                bad = bad || f.block == k;
            }
            // A corrupt block's frames, as many as its bytes hold (mono two
            // per code byte, stereo eight per 8-byte group, and one in the
            // headers), are silence.
            const samples s =
                bad ? samples((n == 1 ? 1 + 2 * (bytes_in - 4) : 1 + 8 * ((bytes_in - 8) / 8)) * n,
                              0)
                    : reference_wave::decode_block(blocks.data() + k * 256, bytes_in, c.channels);
            expected.insert(expected.end(), s.begin(), s.end());
        }
        const auto fact = static_cast<std::uint32_t>(std::min(frames, expected.size() / n));
        expected.resize(fact * n);
        put("s.wav", ima_file(blocks, c.channels, 256, fact));
        const run_tool::result r = run({"--decode", "--wave", "s.wav", "out.wav"});
        EXPECT_EQ(r.out, header_lines + "s.wav: corrupt at byte " + std::to_string(c.first_at) +
                             ": step index 120 above 88; " + c.count +
                             " written as silence\ndecoding finished\n\n");
        EXPECT_EQ(r.exit_status, 1);
        const pcm_output out = read_output(file("out.wav").value_or(bytes{}));
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.pcm, expected);
    }
}

TEST_F(WaveContainer, FactVerdictsWhereverTheBlockLies) {
    // 700 mono blocks of 256 bytes (505 frames each); "fact" ends inside
    // block 4. The pass reads 512 blocks at a time: a corrupt block wholly
    // past "fact" is never judged, in the first piece or a later one.
    const std::size_t per_block = 505;
    const samples pcm = signals::speech_like(700 * per_block, 6, 8000);
    const bytes clean = blocks_of(pcm, 256, 1);
    const auto fact = static_cast<std::uint32_t>(4 * per_block + 300);
    const samples played = first_of(decoded(clean, 256, 1), fact);
    for (const std::size_t k : {5, 10, 511, 512, 600, 699}) {
        SCOPED_TRACE("block " + std::to_string(k));
        bytes blocks = clean;
        blocks[k * 256 + 2] = 120;
        put("s.wav", ima_file(blocks, 1, 256, fact));
        const run_tool::result r = run({"--decode", "--wave", "s.wav", "out.wav"});
        EXPECT_EQ(r.out, decode_ok);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, played);
    }
    // The block "fact" ends in is judged: its frames up to "fact" are silence.
    bytes blocks = clean;
    blocks[4 * 256 + 2] = 120;
    put("s.wav", ima_file(blocks, 1, 256, fact));
    const run_tool::result r = run({"--decode", "--wave", "s.wav", "out.wav"});
    EXPECT_EQ(r.out, header_lines + "s.wav: corrupt at byte " + std::to_string(60 + 4 * 256 + 2) +
                         ": step index 120 above 88; 1 corrupt block written as silence\n"
                         "decoding finished\n\n");
    EXPECT_EQ(r.exit_status, 1);
    samples expected = first_of(played, 4 * per_block);
    expected.resize(fact, 0);
    EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, expected);
}

TEST_F(WaveContainer, FactAfterData) {
    // Honoured from a file, which can seek to it before the samples are
    // written; through a pipe it comes too late, and every frame is kept.
    const samples pcm = signals::speech_like(10 * 505, 7, 8000);
    const bytes blocks = blocks_of(pcm, 256, 1);
    const bytes stream = riff_file()
                             .chunk("fmt ", ima_format_body(1, 8000, 256, 505))
                             .chunk("data", blocks)
                             .chunk("LIST", bytes(9, 'i'))
                             .chunk("fact", fact_body(3000))
                             .build();
    const samples all = decoded(blocks, 256, 1);
    put("s.wav", stream);
    EXPECT_EQ(run({"--decode", "--wave", "s.wav", "out.wav"}).out, decode_ok);
    EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, first_of(all, 3000));
    run_tool::options piped;
    piped.input = run_tool::stdin_kind::bytes;
    piped.stdin_bytes.assign(stream.begin(), stream.end());
    EXPECT_EQ(run({"--decode", "--wave", "/dev/stdin", "out.wav"}, piped).out, decode_ok);
    EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, all);
}

TEST_F(WaveContainer, AFailedEncodePassLeavesEveryFileAsItWas) {
    // Failures before the first block: with an older stream and output
    // there, both stay byte for byte and are not decoded; with none, no
    // file is made.
    const samples pcm = signals::speech_like(3000);
    wave_builder::format eight;
    eight.bits_per_sample = 8;
    struct failure_case {
        const char *name;
        std::optional<bytes> input;  // none: no input file
        std::vector<std::string> options;
        std::string lines;  // the encode pass's
    };
    const failure_case cases[] = {
        {"a stereo block size",
         pcm_input(interleave(pcm, pcm), 2, 8000),
         {"--block=12"},
         about("in.wav",
               "--block takes a block size in bytes from 16 to 8192, a multiple of 8, "
               "for 2 channels, not \"12\"") +
             "\n"},
        {"not a WAVE file",
         bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         {},
         about("in.wav", "not waveform file") + "\n"},
        {"8-bit samples only",
         riff_file()
             .chunk("fmt ", wave_builder::format_body(eight))
             .chunk("data", bytes(99, 1))
             .build(),
         {},
         unsupported_in_wave_mode("in.wav") + "\n"},
        {"no input", std::nullopt, {}, about("in.wav", "can't open") + "\n"},
    };
    const bytes old_stream = ima_file(blocks_of(pcm, 256, 1), 1, 256, 3000);
    const bytes old_output = bytes(50, 7);
    for (const failure_case &c : cases) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (older ? ", older files" : ", no files"));
            std::filesystem::remove_all(dir_.path());
            std::filesystem::create_directory(dir_.path());
            if (c.input.has_value()) {
                put("in.wav", *c.input);
            }
            if (older) {
                put("s.wav", old_stream);
                put("o.wav", old_output);
            }
            std::vector<std::string> args = {"--wave"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"in.wav", "s.wav", "o.wav"});
            const run_tool::result r = run(args);
            EXPECT_EQ(r.out, c.lines +
                                 (older ? about("s.wav",
                                                "not made by this run, left as it was and not "
                                                "decoded")
                                        : about("s.wav", "can't open")) +
                                 "\n");
            EXPECT_EQ(r.exit_status, 1);
            std::vector<std::string> names;
            if (c.input.has_value()) {
                names.push_back("in.wav");
            }
            if (older) {
                names.insert(names.end(), {"o.wav", "s.wav"});
                EXPECT_EQ(file("s.wav"), old_stream);
                EXPECT_EQ(file("o.wav"), old_output);
            }
            EXPECT_EQ(scratch::list_dir(dir_.path()), names);
        }
    }
}

TEST_F(WaveContainer, AReadErrorAtTheStartMakesNoStream) {
    // /proc/self/mem opens and seeks like a file but fails to read at
    // offset 0: in WAVE mode no frame came, so no file, as for any failure
    // before the first block (the raw stream keeps its empty file).
    if (!std::filesystem::exists("/proc/self/mem")) {
        GTEST_SKIP() << "no /proc/self/mem here";
    }
    const run_tool::result r = run({"--wave", "/proc/self/mem", "s.wav", "o.wav"});
    EXPECT_EQ(r.out,
              about("/proc/self/mem", "can't read") + "\n" + about("s.wav", "can't open") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(scratch::list_dir(dir_.path()).empty());
}

// A "fmt " body of WAVE_FORMAT_EXTENSIBLE: the 16-byte record under tag
// 0xFFFE, then its extension: size, valid bits, channel mask, sub-format.
bytes extensible_body(std::uint16_t channels, std::uint16_t bits, std::uint16_t valid_bits,
                      std::uint8_t subformat, std::uint16_t extension_size = 22) {
    wave_builder::format f;
    f.format_tag = 0xFFFE;
    f.channels = channels;
    f.bits_per_sample = bits;
    bytes b = wave_builder::format_body(f);
    wave_builder::put_u16(b, extension_size);
    wave_builder::put_u16(b, valid_bits);
    wave_builder::put_u32(b, channels == 1 ? 0x4 : 0x3);
    const bytes guid = {subformat, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                        0x80,      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    wave_builder::put_bytes(b, guid);
    return b;
}

TEST_F(WaveContainer, ExtensiblePcmIsTakenAsPcm) {
    // Extensible 16-bit PCM with 16 valid bits gives what tag 1 gives, in
    // the round trip (mono) and in WAVE mode (stereo too); any other
    // sub-format, sample size or valid bits keeps the unsupported line.
    const samples left = signals::speech_like(2001, 3, 8000);
    const samples stereo = interleave(left, signals::chords(2001, 8000));
    struct extensible_case {
        const char *name;
        std::vector<std::string> options;
        bytes format;  // the extensible "fmt " body
        const samples *pcm;
        std::uint16_t channels;
        bool taken;
    };
    const extensible_case cases[] = {
        {"mono, round trip", {}, extensible_body(1, 16, 16, 0x01), &left, 1, true},
        {"mono, WAVE mode", {"--wave"}, extensible_body(1, 16, 16, 0x01), &left, 1, true},
        {"stereo, WAVE mode", {"--wave"}, extensible_body(2, 16, 16, 0x01), &stereo, 2, true},
        {"stereo, round trip", {}, extensible_body(2, 16, 16, 0x01), &stereo, 2, false},
        {"float sub-format", {"--wave"}, extensible_body(1, 16, 16, 0x03), &left, 1, false},
        {"24-bit samples", {"--wave"}, extensible_body(1, 24, 24, 0x01), &left, 1, false},
        {"12 valid bits", {}, extensible_body(1, 16, 12, 0x01), &left, 1, false},
        {"no room for the extension", {}, extensible_body(1, 16, 16, 0x01, 0), &left, 1, false},
    };
    for (const extensible_case &c : cases) {
        SCOPED_TRACE(c.name);
        put("ext.wav",
            riff_file().chunk("fmt ", c.format).chunk("data", pcm_bytes(*c.pcm)).build());
        put("pcm.wav", pcm_input(*c.pcm, c.channels, 8000));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"ext.wav", "ext.s", "ext.out"});
        const run_tool::result r = run(args);
        if (!c.taken) {
            EXPECT_EQ(
                r.out.substr(0, r.out.find('\n') + 1),
                c.options.empty() ? unsupported("ext.wav") : unsupported_in_wave_mode("ext.wav"));
            EXPECT_EQ(r.exit_status, 1);
            continue;
        }
        args = c.options;
        args.insert(args.end(), {"pcm.wav", "pcm.s", "pcm.out"});
        ASSERT_EQ(run(args).out, success);
        EXPECT_EQ(r.out, success);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(file("ext.s"), file("pcm.s"));
        EXPECT_EQ(file("ext.out"), file("pcm.out"));
    }
}

TEST_F(WaveContainer, OtherChunksComeBackByteForByte) {
    // "smpl" (a loop), "cue " (two points), "LIST" (INFO tags, odd-sized)
    // and an odd-sized unknown chunk, on either side of "data", and a chunk
    // larger than the pieces the passes move: through --wave into STREAM,
    // in their order and on their side of "data", and on into OUTPUT.wav;
    // then from STREAM into a new output by --decode --wave. The input from
    // a file and from a pipe.
    bytes smpl(36, 0);
    smpl[28] = 1;  // one loop
    for (const std::uint32_t v : {0U, 0U, 1000U, 2400U, 0U, 0U}) {
        wave_builder::put_u32(smpl, v);
    }
    bytes cue;
    wave_builder::put_u32(cue, 2);
    for (const std::uint32_t point : {1U, 2U}) {
        for (const std::uint32_t v : {point, point * 500, 0x61746164U, 0U, 0U, point * 500}) {
            wave_builder::put_u32(cue, v);
        }
    }
    const bytes list = cat({{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 7, 0, 0, 0},
                            {'l', 'o', 'o', 'p', 'e', 'd', 0, 0}});
    const bytes odd = {1, 2, 3, 4, 5};
    bytes large(300001);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const samples pcm = signals::speech_like(5001, 8, 8000);
    struct layout_case {
        const char *name;
        std::vector<std::pair<const char *, const bytes *>> before, after;
    };
    const layout_case cases[] = {
        {"a game engine's file", {{"LIST", &list}}, {{"smpl", &smpl}, {"cue ", &cue}}},
        {"everything before data",
         {{"cue ", &cue}, {"smpl", &smpl}, {"abc1", &odd}, {"LIST", &list}},
         {}},
        {"odd chunks after data, and a large one",
         {{"abc1", &odd}},
         {{"LIST", &list}, {"big!", &large}, {"abc1", &odd}}},
    };
    for (const layout_case &c : cases) {
        riff_file in;
        carried expected;
        for (const auto &[tag, body] : c.before) {
            in.chunk(tag, *body);
            expected.before.push_back(chunk_bytes(tag, *body));
        }
        in.chunk("fmt ", pcm16_format_body(1, 8000)).chunk("data", pcm_bytes(pcm));
        for (const auto &[tag, body] : c.after) {
            in.chunk(tag, *body);
            expected.after.push_back(chunk_bytes(tag, *body));
        }
        const bytes input = in.build();
        put("in.wav", input);
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? ", from a pipe" : ", from a file"));
            run_tool::options opts;
            if (piped) {
                opts.input = run_tool::stdin_kind::bytes;
                opts.stdin_bytes.assign(input.begin(), input.end());
            }
            const run_tool::result r =
                run({"--wave", piped ? "/dev/stdin" : "in.wav", "s.wav", "o.wav"}, opts);
            EXPECT_EQ(r.out, success);
            const bytes stream = file("s.wav").value_or(bytes{});
            EXPECT_EQ(carried_chunks(stream), expected);
            EXPECT_EQ(wave_files::u32_at(stream, 4), stream.size() - 8) << "riff_size";
            const auto ima = reference_wave::read(stream);
            ASSERT_TRUE(ima.has_value());
            EXPECT_EQ(ima->fact, pcm.size());
            const bytes output = file("o.wav").value_or(bytes{});
            EXPECT_EQ(carried_chunks(output), expected);
            EXPECT_EQ(read_output(output).pcm, reference_wave::played(*ima));

            ASSERT_EQ(run({"--decode", "--wave", "s.wav", "d.wav"}).out, decode_ok);
            EXPECT_EQ(file("d.wav"), output);
        }
        // The plain round trip's output stays the 44-byte header and the PCM.
        ASSERT_EQ(run({"in.wav", "s.ima", "o.wav"}).out, success);
        EXPECT_EQ(file("o.wav"), expected_wave(file("s.ima").value_or(bytes{}), 8000));
    }
}

TEST_F(WaveContainer, ChunksThroughAStreamThatCannotSeek) {
    // STREAM a FIFO: its header goes first, with sizes from a walk of the
    // input beforehand, which counts the carried chunks too. What the
    // reader gets is the file a seekable STREAM gets.
    const samples pcm = signals::speech_like(3001, 9, 8000);
    const bytes input = riff_file()
                            .chunk("LIST", bytes(7, 'x'))
                            .chunk("fmt ", pcm16_format_body(1, 8000))
                            .chunk("data", pcm_bytes(pcm))
                            .chunk("smpl", bytes(60, 1))
                            .chunk("abc1", bytes(3, 2))
                            .build();
    put("in.wav", input);
    ASSERT_EQ(run({"--wave", "in.wav", "file.wav", "o.wav"}).out, success);
    const std::string fifo = (dir_.path() / "s.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bytes got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        std::uint8_t buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            got.insert(got.end(), buffer, buffer + n);
        }
        ::close(fd);
    });
    const run_tool::result r = run({"--wave", "in.wav", "s.fifo", "o.wav"});
    reader.join();
    EXPECT_EQ(r.out, encode_ok + about("s.fifo", "can't seek") + "\n");
    EXPECT_TRUE(got == file("file.wav"));
    EXPECT_EQ(carried_chunks(got).after.size(), 2U);
}

}  // namespace
