// The WAVE mode end to end: --wave writes IMA ADPCM WAVE files that the
// project's reference reader (written from the container's description)
// decodes to what OUTPUT.wav holds; --jobs changes nothing in the file;
// --decode --wave reads hand-built files, corrupt ones included; and
// --nibbles=high for raw streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "adpcm.h"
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
using wave_builder::put_u32;
using wave_builder::riff_file;

class WaveMode : public end_to_end::command_test {};

const std::string header_lines = "writing wavefile header...\ndecoding stream...\n";

// The SNR line of --report over interleaved samples.
std::string quality_line(const samples &x, const samples &y) {
    std::uint64_t signal = 0;
    std::uint64_t noise = 0;
    int peak = 0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const int e = x[i] - y[i];
        signal += static_cast<std::uint64_t>(std::int64_t{x[i]} * x[i]);
        noise += static_cast<std::uint64_t>(std::int64_t{e} * e);
        peak = std::max(peak, std::abs(e));
    }
    char line[128];
    std::snprintf(line, sizeof line, "quality: %zu samples, SNR %.2f dB, peak error %d\n", x.size(),
                  10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise)), peak);
    return line;
}

// The output without --report's last line, the libavcodec family's, which
// must be there (tool_options_test checks its figures).
std::string without_product_line(const std::string &out) {
    const std::size_t at = out.rfind("quality for libavcodec: ");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.back(), '\n');
    return at == std::string::npos ? out : out.substr(0, at);
}

// Level 0's whole stream as the format describes it: blocks in order, each
// channel's step index carried from the block before.
bytes level0_data(const samples &interleaved, std::size_t block_bytes, int channels) {
    const std::size_t n = static_cast<std::size_t>(channels);
    const std::size_t per_block = (block_bytes - 4 * n) * 2 / n + 1;
    int index[2] = {0, 0};
    bytes out;
    for (std::size_t at = 0; at < interleaved.size(); at += per_block * n) {
        const std::size_t end = std::min(interleaved.size(), at + per_block * n);
        const samples frames(interleaved.begin() + static_cast<std::ptrdiff_t>(at),
                             interleaved.begin() + static_cast<std::ptrdiff_t>(end));
        const bytes block =
            reference_wave::encode_block_level0(frames, block_bytes, channels, index);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST_F(WaveMode, FilesDecodeByTheReferenceToWhatTheOutputHolds) {
    struct wave_case {
        const char *name;
        std::uint16_t channels;
        std::uint32_t rate;
        std::vector<std::string> options;
        std::size_t block_bytes;  // what the file must have
        std::size_t frames;
    };
    const wave_case cases[] = {
        {"mono 8 kHz, level 0", 1, 8000, {}, 256, 3000},
        {"mono 8 kHz, level 4", 1, 8000, {"--quality=4"}, 256, 3001},
        {"stereo 22.05 kHz, level 2", 2, 22050, {"--quality=2"}, 1024, 2500},
        {"stereo 48 kHz, level 0", 2, 48000, {}, 2048, 2041},
        {"mono 16 kHz, --block=36", 1, 16000, {"--block=36", "--quality=1"}, 36, 700},
        {"mono 48 kHz, one frame", 1, 48000, {"--quality=9"}, 1024, 1},
    };
    for (const wave_case &c : cases) {
        SCOPED_TRACE(c.name);
        const samples left = signals::speech_like(c.frames, 3, static_cast<double>(c.rate));
        const samples pcm =
            c.channels == 1 ? left : interleave(left, signals::chords(c.frames, c.rate));
        put("in.wav", pcm_input(pcm, c.channels, c.rate));
        std::vector<std::string> args = {"--wave", "--report"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.wav", "s.wav", "out.wav"});
        const run_tool::result r = run(args);
        const pcm_output out = read_output(file("out.wav").value_or(bytes{}));
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(without_product_line(r.out), success + quality_line(pcm, out.pcm));

        const bytes stream = file("s.wav").value_or(bytes{});
        const auto ima = reference_wave::read(stream);
        ASSERT_TRUE(ima.has_value());
        EXPECT_EQ(ima->channels, c.channels);
        EXPECT_EQ(ima->sample_rate, c.rate);
        EXPECT_EQ(ima->block_bytes, c.block_bytes);
        const std::size_t per_block = (c.block_bytes - 4 * c.channels) * 2 / c.channels + 1;
        EXPECT_EQ(ima->samples_per_block, per_block);
        EXPECT_EQ(ima->byte_rate, std::uint64_t{c.rate} * c.block_bytes / per_block);
        EXPECT_EQ(ima->fact, c.frames);
        // Whole blocks, and the "data" chunk is all there is after "fact".
        const std::size_t blocks = (c.frames + per_block - 1) / per_block;
        EXPECT_EQ(ima->data_bytes, blocks * c.block_bytes);
        EXPECT_EQ(stream.size(), 60 + blocks * c.block_bytes);
        // The padding holds the last frame: a player that ignores "fact"
        // plays it on.
        EXPECT_EQ(ima->block_samples.size(), blocks * per_block * c.channels);

        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.byte_rate, c.rate * 2 * c.channels);
        EXPECT_EQ(out.pcm, reference_wave::played(*ima));
        if (c.options.empty()) {
            const bytes data = level0_data(pcm, c.block_bytes, c.channels);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.begin() + 60, stream.end()));
        }
    }
}

// The first count samples that an IMA ADPCM WAVE stream's blocks decode to
// by a decoder family's rule, as a player of that family plays the file.
samples played_by(const bytes &stream, int channels, adpcm_decoder family, std::size_t count) {
    const auto ima = reference_wave::read(stream);
    if (!ima.has_value()) {
        ADD_FAILURE() << "not an IMA ADPCM WAVE file";
        return {};
    }
    const std::size_t data_at = stream.size() - ima->data_bytes;
    samples played(ima->block_samples.size());
    std::size_t done = 0;
    EXPECT_EQ(adpcm_decode_blocks_for(played.data(), &done, stream.data() + data_at,
                                      ima->data_bytes / ima->block_bytes, ima->block_bytes,
                                      channels, family),
              ADPCM_BLOCK_OK);
    played.resize(count);
    return played;
}

// --decoder=libavcodec in WAVE mode: the file's blocks, decoded by the
// library's product-rule block decoder, are what OUTPUT.wav holds (the
// padding of the last block dropped), and --decode --wave with the same
// target writes them again; level 0's blocks are the product rule's greedy
// codes, so they differ from the standard encoder's.
TEST_F(WaveMode, DecoderLibavcodecFilesDecodeByTheProductRule) {
    const std::size_t frames = 3000;
    const samples pcm =
        interleave(signals::speech_like(frames, 4, 48000), signals::chords(frames, 48000));
    put("in.wav", pcm_input(pcm, 2, 48000));
    run({"--wave", "in.wav", "standard.wav", "standard_out.wav"});
    for (const char *quality : {"--quality=0", "--quality=3"}) {
        SCOPED_TRACE(quality);
        const run_tool::result r =
            run({"--wave", "--decoder=libavcodec", quality, "in.wav", "s.wav", "out.wav"});
        EXPECT_EQ(r.exit_status, 0);
        const bytes stream = file("s.wav").value_or(bytes{});
        const samples played = played_by(stream, 2, ADPCM_DECODER_PRODUCT, pcm.size());
        const samples out = read_output(file("out.wav").value_or(bytes{})).pcm;
        EXPECT_EQ(out, played);
        EXPECT_EQ(
            run({"--decode", "--wave", "--decoder=libavcodec", "s.wav", "back.wav"}).exit_status,
            0);
        EXPECT_EQ(read_output(file("back.wav").value_or(bytes{})).pcm, played);
        EXPECT_NE(file("s.wav"), file("standard.wav"));
    }
}

// Without --decoder, a searched WAVE file (--quality above 0, round trip or
// --encode) is made for both families: it is the --decoder=both file, not
// the standard-aimed one; at level 0 it is the standard encoder's. The
// report measures the file through each family, one line each, and
// OUTPUT.wav is its standard decoding.
TEST_F(WaveMode, SearchedFilesAreMadeForBothFamiliesByDefault) {
    const std::size_t frames = 3000;
    const samples pcm = signals::speech_like(frames, 6, 48000);
    put("in.wav", pcm_input(pcm, 1, 48000));
    for (const char *quality : {"--quality=0", "--quality=4"}) {
        for (const bool encode_only : {false, true}) {
            SCOPED_TRACE(std::string(quality) + (encode_only ? " --encode" : ""));
            const auto made = [&](const char *decoder, const char *name) {
                std::vector<std::string> args = {"--wave", quality};
                if (encode_only) {
                    args.emplace_back("--encode");
                }
                if (decoder != nullptr) {
                    args.emplace_back(decoder);
                }
                args.insert(args.end(), {"in.wav", name});
                if (!encode_only) {
                    args.emplace_back("out.wav");
                }
                EXPECT_EQ(run(args).exit_status, 0);
                return file(name).value_or(bytes{});
            };
            const bytes by_default = made(nullptr, "default.wav");
            const bytes standard = made("--decoder=standard", "standard.wav");
            const bytes both = made("--decoder=both", "both.wav");
            EXPECT_EQ(by_default, both);
            EXPECT_EQ(both == standard, std::string(quality) == "--quality=0");
        }
    }
    const run_tool::result r =
        run({"--wave", "--quality=4", "--report", "in.wav", "s.wav", "out.wav"});
    EXPECT_EQ(r.exit_status, 0);
    const bytes stream = file("s.wav").value_or(bytes{});
    EXPECT_EQ(stream, file("both.wav").value_or(bytes{1}));
    const samples standard = played_by(stream, 1, ADPCM_DECODER_STANDARD, pcm.size());
    EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, standard);
    std::string product_line =
        quality_line(pcm, played_by(stream, 1, ADPCM_DECODER_PRODUCT, pcm.size()));
    product_line.replace(0, std::string("quality").size(), "quality for libavcodec");
    EXPECT_EQ(r.out, success + quality_line(pcm, standard) + product_line);
}

TEST_F(WaveMode, TheFileIsTheSameForEveryJobCount) {
    // Stereo, three batches of blocks (the tool searches one while it
    // writes the one before and reads the next into its place: 128 blocks
    // of 1017 frames each at 16 kHz) and a short last block.
    const std::size_t frames = 300001;
    const samples pcm =
        interleave(signals::speech_like(frames, 5, 16000), signals::plucked(frames, 16000));
    put("in.wav", pcm_input(pcm, 2, 16000));
    std::optional<bytes> first;
    for (const char *jobs : {"--jobs=1", "--jobs=2", "--jobs=7"}) {
        SCOPED_TRACE(jobs);
        const run_tool::result r =
            run({"--wave", "--quality=1", "--report", jobs, "in.wav", "s.wav", "o.wav"});
        // The report sums every block once, in order, whichever batch it was in.
        EXPECT_EQ(without_product_line(r.out),
                  success + quality_line(pcm, read_output(file("o.wav").value_or(bytes{})).pcm));
        if (!first.has_value()) {
            first = file("s.wav");
        } else {
            EXPECT_TRUE(file("s.wav") == first);
        }
    }
}

TEST_F(WaveMode, EncodeFailures) {
    const samples pcm = signals::speech_like(2000);
    put("mono.wav", pcm_input(pcm, 1, 8000));
    put("stereo.wav", pcm_input(interleave(pcm, pcm), 2, 8000));
    // A second "data" chunk of another rate, and one of 8-bit samples.
    wave_builder::format eight;
    eight.bits_per_sample = 8;
    put("mixed.wav", riff_file()
                         .chunk("fmt ", pcm16_format_body(1, 8000))
                         .chunk("data", pcm_bytes(pcm))
                         .chunk("fmt ", pcm16_format_body(1, 16000))
                         .chunk("data", pcm_bytes(pcm))
                         .chunk("fmt ", wave_builder::format_body(eight))
                         .chunk("data", bytes(100, 0x80))
                         .build());
    // 8 bytes are a multiple of 8, but only the two headers: the line says
    // both rules, as the usage line of --block does. It comes once "fmt "
    // is read, "data" or not, and the run makes no file.
    put("stereo_fmt_only.wav", riff_file().chunk("fmt ", pcm16_format_body(2, 8000)).build());
    for (const char *input : {"stereo.wav", "stereo_fmt_only.wav"}) {
        for (const char *block : {"260", "8"}) {
            SCOPED_TRACE(std::string(input) + " --block=" + block);
            const run_tool::result misfit =
                run({"--wave", std::string("--block=") + block, input, "s.wav", "o.wav"});
            EXPECT_EQ(misfit.out, std::string(input) +
                                      ": --block takes a block size in bytes from 16 to 8192, a "
                                      "multiple of 8, for 2 channels, not \"" +
                                      block + "\"\n\n" + about("s.wav", "can't open") + "\n");
            EXPECT_EQ(misfit.exit_status, 1);
            EXPECT_EQ(scratch::list_dir(dir_.path()),
                      (std::vector<std::string>{"mixed.wav", "mono.wav", "stereo.wav",
                                                "stereo_fmt_only.wav"}))
                << "no file made";
        }
    }

    const run_tool::result mixed = run({"--wave", "mixed.wav", "s.wav", "o.wav"});
    EXPECT_EQ(mixed.out, encoded_chunk + unsupported_in_wave_mode("mixed.wav") +
                             unsupported_in_wave_mode("mixed.wav") + "\n" + decode_ok);
    EXPECT_EQ(mixed.exit_status, 1);
    EXPECT_EQ(read_output(file("o.wav").value_or(bytes{})).pcm.size(), pcm.size());

    // A rate whose headers cannot be written is an unsupported format: no
    // block, so the stream and the output of the run before stay.
    put("fast.wav", pcm_input(pcm, 1, 3000000000U));
    const auto old_stream = file("s.wav");
    const auto old_output = file("o.wav");
    const run_tool::result fast = run({"--wave", "fast.wav", "s.wav", "o.wav"});
    EXPECT_EQ(fast.out, unsupported_in_wave_mode("fast.wav") + "\n" +
                            about("s.wav", "not made by this run, left as it was and not decoded") +
                            "\n");
    EXPECT_EQ(fast.exit_status, 1);
    EXPECT_EQ(file("s.wav"), old_stream);
    EXPECT_EQ(file("o.wav"), old_output);

    // The same-file guard, as for the raw stream.
    const run_tool::result same = run({"--wave", "mono.wav", "mono.wav", "o.wav"});
    EXPECT_EQ(same.out.substr(0, same.out.find('\n') + 1), "mono.wav: same file as mono.wav\n");
    EXPECT_EQ(file("mono.wav"), pcm_input(pcm, 1, 8000));
    const run_tool::result same_out = run({"--decode", "--wave", "s.wav", "s.wav"});
    EXPECT_EQ(same_out.out, "s.wav: same file as s.wav\n\n");
}

TEST_F(WaveMode, ChunksAreWalkedAsTheEncodePassWalksThem) {
    // LIST before "fmt ", odd sizes with their pad bytes, and a "data"
    // chunk of 0xFFFFFFFF bytes through a pipe: both passes.
    const samples pcm = signals::speech_like(3001, 9, 8000);
    const bytes body = pcm_bytes(pcm);
    riff_file input;
    input.chunk("LIST", bytes(7, 'x')).chunk("fmt ", pcm16_format_body(1, 8000));
    input.header("data", 0xFFFFFFFFU).raw(body);
    run_tool::options from_pipe;
    from_pipe.input = run_tool::stdin_kind::bytes;
    const bytes built = input.build();
    from_pipe.stdin_bytes.assign(built.begin(), built.end());
    const run_tool::result r = run({"--wave", "/dev/stdin", "s.wav", "o.wav"}, from_pipe);
    EXPECT_EQ(r.out, success);
    const auto ima = reference_wave::read(file("s.wav").value_or(bytes{}));
    ASSERT_TRUE(ima.has_value());
    EXPECT_EQ(ima->fact, pcm.size());

    // The stream, its "data" made 0xFFFFFFFF and behind an odd chunk.
    bytes stream = file("s.wav").value_or(bytes{});
    ASSERT_EQ(stream.size() % 2, 0U);
    const std::vector<chunk> chunks = chunks_of(stream);
    ASSERT_EQ(chunks.size(), 4U);
    EXPECT_EQ(chunks[2].raw, chunk_bytes("LIST", bytes(7, 'x'))) << "carried";
    ASSERT_EQ(chunks[3].tag, "data");
    const bytes blocks(chunks[3].raw.begin() + 8, chunks[3].raw.end());
    riff_file piped;
    piped.chunk("fmt ", ima_format_body(1, 8000, 256, 505)).chunk("JUNK", bytes(3, 0));
    piped.header("data", 0xFFFFFFFFU).raw(blocks);
    const bytes piped_bytes = piped.build();
    run_tool::options stream_pipe;
    stream_pipe.input = run_tool::stdin_kind::bytes;
    stream_pipe.stdin_bytes.assign(piped_bytes.begin(), piped_bytes.end());
    const run_tool::result d = run({"--decode", "--wave", "/dev/stdin", "p.wav"}, stream_pipe);
    EXPECT_EQ(d.out, decode_ok);
    // No "fact": every sample of every block, the header made true.
    EXPECT_EQ(read_output(file("p.wav").value_or(bytes{})).pcm, ima->block_samples);
}

TEST_F(WaveMode, AStreamThatCannotSeek) {
    // A FIFO as STREAM: read to its end by a thread here. The decode pass
    // does not read it back (it would take what the thread has yet to
    // read): "can't seek", as in the raw round trip.
    const samples pcm = interleave(signals::speech_like(3000), signals::chords(3000, 8000));
    const bytes input = pcm_input(pcm, 2, 8000);
    put("in.wav", input);
    ASSERT_EQ(run({"--wave", "--quality=2", "in.wav", "file.wav", "o.wav"}).out, success);
    const std::string fifo = (dir_.path() / "s.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cant_seek = about("s.fifo", "can't seek") + "\n";
    for (const bool piped_input : {false, true}) {
        SCOPED_TRACE(piped_input ? "input from a pipe" : "input from a file");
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
        run_tool::options opts;
        if (piped_input) {
            opts.input = run_tool::stdin_kind::bytes;
            opts.stdin_bytes.assign(input.begin(), input.end());
        }
        const run_tool::result r =
            run({"--wave", "--quality=2", piped_input ? "/dev/stdin" : "in.wav", "s.fifo", "o.wav"},
                opts);
        reader.join();
        if (piped_input) {
            // Its sizes are known only at the end: no header that lies.
            EXPECT_EQ(r.out, about("s.fifo",
                                   "can't seek back to write its WAVE header, and the "
                                   "input's length is not known in advance") +
                                 "\n" + cant_seek);
            EXPECT_TRUE(got.empty());
        } else {
            // The input walked beforehand: the same file as on disk.
            EXPECT_EQ(r.out, encode_ok + cant_seek);
            EXPECT_TRUE(got == file("file.wav"));
        }
        EXPECT_EQ(r.exit_status, 1);
    }
}

// Standard output's pipe as STREAM: the blocks go into it, and the decode
// pass cannot read them back. A reader that takes everything and waits for
// the end, or takes 100 bytes and goes, must not leave the run waiting on
// its own pipe.
TEST_F(WaveMode, StandardOutputAsTheStream) {
    const samples pcm = interleave(signals::speech_like(40000), signals::chords(40000, 8000));
    put("in.wav", pcm_input(pcm, 2, 8000));
    ASSERT_EQ(run({"--wave", "in.wav", "file.wav", "o.wav"}).out, success);
    const std::size_t blocks = file("file.wav")->size();
    const std::string lines = "encoding stream...\nfinished encoding\n\n";
    const std::string failed = about("/dev/stdout", "can't seek") + "\n";
    for (const std::size_t taken : {std::size_t{100}, blocks + lines.size() + failed.size()}) {
        SCOPED_TRACE("a reader that takes " + std::to_string(taken) + " bytes");
        run_tool::options opts;
        opts.stdout_read_limit = taken;
        opts.time_limit = std::chrono::seconds(20);
        const run_tool::result r = run({"--wave", "in.wav", "/dev/stdout", "out.wav"}, opts);
        EXPECT_EQ(r.out.size(), std::min(taken, blocks + lines.size() + failed.size()));
        if (taken > blocks) {
            EXPECT_TRUE(r.out.ends_with(failed));
        }
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(exists("out.wav"));
    }
}

// A named pipe with no writer as STREAM, the encode pass failing before it
// opens it: the decode pass does not wait for a writer that never comes.
TEST_F(WaveMode, NamedPipeAsTheStreamDoesNotBlock) {
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0644), 0);
    run_tool::options opts;
    opts.time_limit = std::chrono::seconds(20);
    const run_tool::result r = run({"--wave", "missing.wav", "fifo", "out.wav"}, opts);
    EXPECT_EQ(r.out,
              about("missing.wav", "can't open") + "\n" + about("fifo", "can't seek") + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(exists("out.wav"));
}

TEST_F(WaveMode, TheReaderOnHandBuiltFiles) {
    // Offsets: "data" starts at 48 (mono) or 60 (stereo, after "fact").
    const bytes mono_blocks =
        cat({block_of(36, 1, 0x3B, {{1000, 10}}), block_of(36, 1, 0xC4, {{-20000, 60}})});
    const bytes stereo_blocks = cat({block_of(24, 2, 0x71, {{5, 0}, {-5, 88}}),
                                     block_of(24, 2, 0x9E, {{300, 40}, {32767, 20}})});
    const samples mono = decoded(mono_blocks, 36, 1);      // 2 x 65 frames
    const samples stereo = decoded(stereo_blocks, 24, 2);  // 2 x 17 frames
    const bytes mono_fmt = ima_format_body(1, 11025, 36, 65);
    const bytes stereo_fmt = ima_format_body(2, 44100, 24, 17);
    const bytes cut_mono(mono_blocks.begin(), mono_blocks.end() - 13);
    bytes bad_index = mono_blocks;
    bad_index[36 + 2] = 89;
    bytes bad_right = stereo_blocks;
    bad_right[24 + 6] = 200;
    const std::string ok = header_lines + "decoding finished\n\n";
    auto corrupt = [](const std::string &what) {
        return header_lines + "s.wav: corrupt at byte " + what +
               "; what came before it is decoded\n\n";
    };
    // A block's frames as silence, and the line after the last block.
    auto silent = [](const std::string &what) {
        return header_lines + "s.wav: corrupt at byte " + what +
               "; 1 corrupt block written as silence\ndecoding finished\n\n";
    };
    const std::string unsupported_ima =
        "s.wav: unsupported format. required: IMA ADPCM (format 0x0011), 4 bits, 1 or 2 channels\n";
    struct reader_case {
        const char *name;
        bytes file;
        std::string out;
        unsigned channels;
        std::uint32_t rate;
        samples pcm;
    };
    const reader_case cases[] = {
        {"mono, fact",
         riff_file()
             .chunk("fmt ", mono_fmt)
             .chunk("fact", fact_body(100))
             .chunk("data", mono_blocks)
             .build(),
         ok, 1, 11025, first_of(mono, 100)},
        {"mono, no fact", riff_file().chunk("fmt ", mono_fmt).chunk("data", mono_blocks).build(),
         ok, 1, 11025, mono},
        {"mono, fact larger than the blocks",
         riff_file()
             .chunk("fmt ", mono_fmt)
             .chunk("fact", fact_body(131))
             .chunk("data", mono_blocks)
             .build(),
         ok, 1, 11025, mono},
        {"stereo, fact, LIST and odd chunks",
         riff_file()
             .chunk("LIST", bytes(5, 'i'))
             .chunk("fmt ", stereo_fmt)
             .chunk("fact", fact_body(20))
             .chunk("data", stereo_blocks)
             .chunk("id3 ", bytes(3, 1))
             .build(),
         ok, 2, 44100, first_of(stereo, 40)},
        {"stereo, no fact",
         riff_file().chunk("fmt ", stereo_fmt).chunk("data", stereo_blocks).build(), ok, 2, 44100,
         stereo},
        {"a last block cut short (the file ends)",
         riff_file().chunk("fmt ", mono_fmt).header("data", 72).raw(cut_mono).build(), ok, 1, 11025,
         decoded(cut_mono, 36, 1)},
        {"a short last block (the chunk ends)",
         riff_file()
             .chunk("fmt ", stereo_fmt)
             .chunk("data", bytes(stereo_blocks.begin(), stereo_blocks.end() - 8))
             .build(),
         ok, 2, 44100, decoded(bytes(stereo_blocks.begin(), stereo_blocks.end() - 8), 24, 2)},
        {"a step index above 88",
         riff_file().chunk("fmt ", mono_fmt).chunk("data", bad_index).build(),
         silent("86: step index 89 above 88"), 1, 11025,
         cat_samples(first_of(mono, 65), samples(65, 0))},
        {"the right channel's step index above 88",
         riff_file()
             .chunk("fmt ", stereo_fmt)
             .chunk("fact", fact_body(34))
             .chunk("data", bad_right)
             .build(),
         silent("90: step index 200 above 88"), 2, 44100,
         cat_samples(first_of(stereo, 34), samples(34, 0))},
        {"a block size that does not fit",
         riff_file()
             .chunk("fmt ", ima_format_body(2, 8000, 36, 29))
             .chunk("data", mono_blocks)
             .build(),
         corrupt("32: block size 36 does not fit 2 channels"),
         2,
         8000,
         {}},
        {"a block size that does not fit one channel",
         riff_file()
             .chunk("fmt ", ima_format_body(1, 8000, 6, 5))
             .chunk("data", mono_blocks)
             .build(),
         corrupt("32: block size 6 does not fit 1 channel"),
         1,
         8000,
         {}},
        {"samples per block that disagree",
         riff_file()
             .chunk("fmt ", ima_format_body(1, 8000, 36, 64))
             .chunk("data", mono_blocks)
             .build(),
         corrupt("38: 64 samples per block, where the block size gives 65"),
         1,
         8000,
         {}},
        {"a rate whose 16-bit output no header can describe",
         riff_file()
             .chunk("fmt ", ima_format_body(1, 3000000000U, 36, 65))
             .chunk("data", mono_blocks)
             .build(),
         unsupported_ima + ok,
         1,
         0,
         {}},
        {"PCM, not IMA ADPCM",
         riff_file().chunk("fmt ", pcm16_format_body(1, 8000)).chunk("data", mono_blocks).build(),
         unsupported_ima + ok,
         1,
         0,
         {}},
    };
    for (const reader_case &c : cases) {
        SCOPED_TRACE(c.name);
        put("s.wav", c.file);
        const run_tool::result r = run({"--decode", "--wave", "s.wav", "out.wav"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, c.out == ok ? 0 : 1);
        const bytes out = file("out.wav").value_or(bytes{});
        const pcm_output o = read_output(out);
        EXPECT_EQ(o.channels, c.channels);
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.pcm, c.pcm);
    }
    put("s.wav", bytes{'R', 'I', 'F', 'X'});
    EXPECT_EQ(run({"--decode", "--wave", "s.wav", "out.wav"}).out, "s.wav: not waveform file\n\n");
}

TEST_F(WaveMode, HighNibblesFirst) {
    // Codes 4 then 0 from a zeroed state decode to 7 and 8 (step index 1),
    // then 17 and 18; a device that puts the first code in the high nibble
    // writes each pair as 0x40.
    put("device.ima", {0x40, 0x40});
    const run_tool::result d =
        run({"--decode", "--rate=8000", "--nibbles=high", "device.ima", "out.wav"});
    EXPECT_EQ(d.out, decode_ok);
    EXPECT_EQ(read_output(file("out.wav").value_or(bytes{})).pcm, (samples{7, 8, 17, 18}));

    // The round trip: the stream's nibbles swapped, the output the same.
    const samples pcm = signals::speech_like(1001);
    put("in.wav", wave_builder::pcm16_mono_file(pcm));
    ASSERT_EQ(run({"in.wav", "low.ima", "low.wav"}).out, success);
    ASSERT_EQ(run({"--nibbles=high", "in.wav", "high.ima", "high.wav"}).out, success);
    bytes swapped = file("low.ima").value_or(bytes{});
    for (auto &b : swapped) {
        b = static_cast<std::uint8_t>(b << 4U | b >> 4U);
    }
    EXPECT_EQ(file("high.ima"), swapped);
    EXPECT_EQ(file("high.wav"), file("low.wav"));
}

}  // namespace
