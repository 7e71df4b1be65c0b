// The command on hostile and broken input and in a hostile environment: an
// input cut at every byte, chunk sizes at the limits of 32-bit arithmetic,
// closed standard streams, broken console pipes, a small stack, folders and
// files it may not write, and runs stopped by a signal while they write.
// Each case checks standard output exactly, the exit status and both files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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
using wave_builder::format_body;
using wave_builder::pcm_bytes;
using wave_builder::riff_file;
using samples = std::vector<std::int16_t>;

using end_to_end::about;
using end_to_end::decode_ok;
using end_to_end::encode_ok;
using end_to_end::expected_stream;
using end_to_end::expected_wave;

class Faults : public end_to_end::command_test {};

// ---------------------------------------------------------------------------
// A small valid file cut at every byte offset. Each prefix gives exactly what
// the walk reaches: not a WAVE file below 12 bytes; no stream until the
// "data" chunk's header is whole; then the whole 4-byte groups of PCM that
// came; the cut trailing chunk changes nothing.

TEST_F(Faults, InputCutAtEveryByte) {
    const samples pcm = signals::speech_like(10);
    const bytes whole = riff_file()
                            .chunk("fmt ", format_body({1, 1, 22050, 16}))  // bytes 12..35
                            .chunk("LIST", {'I', 'N', 'F', 'O', '!'})       // 36..49, with pad
                            .chunk("data", pcm_bytes(pcm))                  // 50..77
                            .chunk("id3 ", {1, 2, 3, 4})                    // 78..89
                            .build();
    ASSERT_EQ(whole.size(), 90U);
    constexpr std::size_t pcm_at = 58;

    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("the first " + std::to_string(cut) + " bytes");
        put("in.wav", bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::string out;
        int status = 0;
        bytes stream;
        std::uint32_t rate = 0;
        if (cut < 12) {
            out = about("in.wav", "not waveform file") + "\n";
            status = 1;
        } else if (cut < pcm_at) {
            out = "\n";  // the walk ends at a missing or cut chunk
        } else {
            const std::size_t pcm_came = std::min<std::size_t>(cut - pcm_at, pcm.size() * 2);
            out = encode_ok;
            stream = expected_stream(pcm, pcm_came);
            rate = 22050;
        }
        const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
        EXPECT_EQ(r.out, out + decode_ok);
        EXPECT_EQ(r.exit_status, status);
        EXPECT_EQ(file("s.ima"), stream);
        EXPECT_EQ(file("out.wav"), expected_wave(stream, rate));
    }
}

// ---------------------------------------------------------------------------
// Chunk sizes at the edges of 32-bit arithmetic, in a file far shorter than
// they declare. A skip must go forward by the whole size (plus the pad byte
// of an odd size: 0xFFFFFFFF + 1 does not fit 32 bits, and 0x80000000 does
// not fit a signed 32-bit seek), never back and never by less. The "fmt "
// and "data" chunks inside the skipped body must not be read, from a file or
// from a pipe that has to be read and discarded instead of seeked.

TEST_F(Faults, HugeChunkSizesSkipEverythingAfterThem) {
    const bytes hidden = wave_builder::pcm16_mono_file(signals::speech_like(64));
    const bytes body(hidden.begin() + 12, hidden.end());
    for (const std::uint32_t size :
         {0x7FFFFFFFU, 0x80000000U, 0xFFFFFFF0U, 0xFFFFFFFEU, 0xFFFFFFFFU}) {
        for (const char *tag : {"JUNK", "fmt "}) {
            SCOPED_TRACE(std::string(tag) + " chunk of size " + std::to_string(size));
            bytes input;  // by hand: GCC 12 misreads the builder here (-Wstringop-overflow)
            wave_builder::put_tag(input, "RIFF");
            wave_builder::put_u32(input, static_cast<std::uint32_t>(12 + body.size()));
            wave_builder::put_tag(input, "WAVE");
            wave_builder::put_tag(input, tag);
            wave_builder::put_u32(input, size);
            wave_builder::put_bytes(input, body);
            put("in.wav", input);
            for (const bool piped : {false, true}) {
                SCOPED_TRACE(piped ? "through a pipe" : "from a file");
                run_tool::options opts;
                std::string in = "in.wav";
                if (piped) {
                    opts.input = run_tool::stdin_kind::bytes;
                    opts.stdin_bytes.assign(input.begin(), input.end());
                    in = "/dev/stdin";
                }
                const run_tool::result r = run({in, "s.ima", "out.wav"}, opts);
                EXPECT_EQ(r.out, "\n" + decode_ok);
                EXPECT_EQ(r.exit_status, 0);
                EXPECT_EQ(file("s.ima"), bytes{});
                EXPECT_EQ(file("out.wav"), expected_wave({}, 0));
            }
        }
    }
}

// A "data" chunk that declares 0xFFFFFFFF bytes: everything up to the end of
// the file is its PCM, encoded, and the walk then ends.
TEST_F(Faults, DataChunkOfMaximalSize) {
    const samples pcm = signals::speech_like(301);  // an odd count: the last is dropped
    const bytes input = riff_file()
                            .chunk("fmt ", format_body({1, 1, 16000, 16}))
                            .header("data", 0xFFFFFFFF)
                            .raw(pcm_bytes(pcm))
                            .build();
    put("in.wav", input);
    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, encode_ok + decode_ok);
    EXPECT_EQ(r.exit_status, 0);
    const bytes stream = expected_stream(pcm, pcm.size() * 2);
    EXPECT_EQ(stream.size(), 150U);
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(file("out.wav"), expected_wave(stream, 16000));
}

// ---------------------------------------------------------------------------
// A hostile console: standard streams closed, a console pipe whose reader
// goes away, a small stack. The console lines are lost, but never the files:
// both are exactly those of a normal run, and the lost lines give status 1.

class Surroundings : public Faults {
protected:
    // A long input: more than one of the passes' pieces.
    void SetUp() override { put("in.wav", wave_builder::pcm16_mono_file(pcm_, 16000)); }

    void expect_normal_files() const {
        const bytes stream = expected_stream(pcm_, pcm_.size() * 2);
        EXPECT_EQ(file("s.ima"), stream);
        EXPECT_EQ(file("out.wav"), expected_wave(stream, 16000));
    }

    const samples pcm_ = signals::speech_like(200001);
};

TEST_F(Surroundings, ClosedStandardStreams) {
    const std::vector<int> closed_sets[] = {{0, 1}, {0, 1, 2}};
    for (const std::vector<int> &closed : closed_sets) {
        SCOPED_TRACE(closed.size() == 2 ? "stdin and stdout closed"
                                        : "stdin, stdout and stderr closed");
        std::error_code ignored;
        fs::remove(dir_ / "s.ima", ignored);
        fs::remove(dir_ / "out.wav", ignored);
        run_tool::options opts;
        opts.closed_streams = closed;
        const run_tool::result r = run({"in.wav", "s.ima", "out.wav"}, opts);
        EXPECT_EQ(r.killed_by, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_status, 1);
        expect_normal_files();
    }
}

// The reader takes the first byte and goes, as "| head -c1" does. The input
// comes through a pipe in small pieces, so the tool is still encoding when
// the reader goes: every later console line meets a broken pipe.
TEST_F(Surroundings, ConsolePipeClosedAfterItsFirstByte) {
    run_tool::options opts;
    opts.input = run_tool::stdin_kind::bytes;
    const bytes input = *file("in.wav");
    opts.stdin_bytes.assign(input.begin(), input.end());
    opts.stdin_piece = 4096;
    opts.stdout_read_limit = 1;
    const run_tool::result r = run({"/dev/stdin", "s.ima", "out.wav"}, opts);
    EXPECT_EQ(r.killed_by, 0);
    EXPECT_EQ(r.out, "e");
    EXPECT_EQ(r.exit_status, 1);
    expect_normal_files();
}

// No reader from the start: not even the first line can be written. The
// outputs of an earlier run are replaced as in a normal run, and --help and
// --version fail the same way.
TEST_F(Surroundings, ConsolePipeClosedBeforeTheStart) {
    run_tool::options opts;
    opts.stdout_read_limit = 0;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
          std::vector<std::string>{"in.wav", "s.ima", "out.wav"}}) {
        SCOPED_TRACE(args[0]);
        put("s.ima", {0xDE, 0xAD});
        put("out.wav", {0xBE, 0xEF});
        const run_tool::result r = run(args, opts);
        EXPECT_EQ(r.killed_by, 0);
        EXPECT_EQ(r.exit_status, 1);
        if (args.size() == 3) {
            expect_normal_files();
        } else {
            EXPECT_EQ(file("s.ima"), (bytes{0xDE, 0xAD}));
            EXPECT_EQ(file("out.wav"), (bytes{0xBE, 0xEF}));
        }
    }
}

// The passes' buffers are not on the stack: a stack limit far below their
// size does not stop the run. The search's memory is static too, and its
// calls' stack small: under the same limit the top level too gives the
// files of a run without one.
TEST_F(Surroundings, SmallStackLimit) {
    run_tool::options limited;
    limited.stack_limit = std::uint64_t{300} * 1024;
    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"}, limited);
    EXPECT_EQ(r.killed_by, 0);
    EXPECT_EQ(r.out, encode_ok + decode_ok);
    EXPECT_EQ(r.exit_status, 0);
    expect_normal_files();

    const run_tool::result unlimited = run({"--quality=9", "in.wav", "want.ima", "want.wav"});
    ASSERT_EQ(unlimited.exit_status, 0);
    const run_tool::result searched = run({"--quality=9", "in.wav", "s.ima", "out.wav"}, limited);
    EXPECT_EQ(searched.killed_by, 0);
    EXPECT_EQ(searched.out, encode_ok + decode_ok);
    EXPECT_EQ(searched.exit_status, 0);
    EXPECT_EQ(file("s.ima"), file("want.ima"));
    EXPECT_EQ(file("out.wav"), file("want.wav"));
}

// WAVE mode under ulimit -s 160 at every level, on the pass's own thread
// (--jobs=1) and on worker threads (--jobs=3), which get a stack of their
// own: the same files as without the limit.
TEST_F(Faults, WaveModeUnderASmallStackLimit) {
    const samples left = signals::speech_like(24000, 11, 16000.0);
    const samples right = signals::plucked(24000, 16000.0);
    bytes pcm;
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (const std::int16_t v : {left[i], right[i]}) {
            pcm.push_back(static_cast<std::uint8_t>(v));
            pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8U));
        }
    }
    put("st.wav",
        riff_file().chunk("fmt ", format_body({1, 2, 16000, 16})).chunk("data", pcm).build());
    run_tool::options limited;
    limited.stack_limit = std::uint64_t{160} * 1024;
    for (int level = 0; level <= 9; ++level) {
        const std::string quality = "--quality=" + std::to_string(level);
        ASSERT_EQ(run({"--wave", quality, "st.wav", "want.ima", "want.wav"}).exit_status, 0);
        for (const char *jobs : {"--jobs=1", "--jobs=3"}) {
            SCOPED_TRACE(quality + " " + jobs);
            const run_tool::result r =
                run({"--wave", quality, jobs, "st.wav", "s.ima", "out.wav"}, limited);
            EXPECT_EQ(r.killed_by, 0);
            EXPECT_EQ(r.out, encode_ok + decode_ok);
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(file("s.ima"), file("want.ima"));
            EXPECT_EQ(file("out.wav"), file("want.wav"));
        }
    }
}

// ---------------------------------------------------------------------------
// Outputs that may not be written: a folder without write permission, and an
// existing file without it. Root's override would let the writes through,
// so as root the tool runs as the user nobody.

class Permissions : public Faults {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            if (::access(setpriv, X_OK) != 0) {
                GTEST_SKIP() << "running as root, and there is no " << setpriv
                             << " to drop root's override of file permissions";
            }
            // nobody must reach the tool and the scratch folder.
            fs::permissions(dir_.path(), fs::perms::all);
            tool_ = dir_ / "adpcm-roundtrip";
            fs::copy_file(ADPCM_ROUNDTRIP_PATH, tool_);
            fs::permissions(tool_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
        }
        fs::create_directory(dir_ / "ro");
        fs::create_directory(dir_ / "rw");
        fs::permissions(dir_ / "rw", fs::perms::all);
    }

    void TearDown() override {
        // Let the scratch folder be removed.
        std::error_code ignored;
        fs::permissions(dir_ / "ro", fs::perms::owner_all, ignored);
    }

    // Runs the tool as a user without root's override.
    run_tool::result run_unprivileged(const std::vector<std::string> &args) const {
        if (::geteuid() != 0) {
            return run(args);
        }
        std::vector<std::string> full = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         "--", tool_.string()};
        full.insert(full.end(), args.begin(), args.end());
        return run(full, {}, setpriv);
    }

    static constexpr const char *setpriv = "/usr/bin/setpriv";
    fs::path tool_;
};

TEST_F(Permissions, OutputsThatMayNotBeWritten) {
    const samples pcm = signals::speech_like(2000);
    const bytes input = wave_builder::pcm16_mono_file(pcm, 8000);
    put("in.wav", input);
    fs::permissions(dir_ / "in.wav", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
    const bytes stream = expected_stream(pcm, pcm.size() * 2);
    const bytes older = {0xDE, 0xAD, 0xBE, 0xEF};
    const fs::perms read_only =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    put("ro/old.ima", older);
    put("ro/w.ima", older);
    put("rw/old.wav", older);
    fs::permissions(
        dir_ / "ro/w.ima",
        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    fs::permissions(dir_ / "ro/old.ima", read_only);
    fs::permissions(dir_ / "rw/old.wav", read_only);
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);

    struct permission_case {
        const char *name;
        std::string stream_path;
        std::string wave_path;
        std::string out;
        bool stream_written;
    };
    const permission_case cases[] = {
        // The stream cannot be created, so there is none to decode.
        {"stream in a read-only folder", "ro/s.ima", "rw/out.wav",
         about("ro/s.ima", "can't create") + "\n" + about("ro/s.ima", "can't open") + "\n", false},
        {"output in a read-only folder", "rw/s.ima", "ro/out.wav",
         encode_ok + about("ro/out.wav", "can't create") + "\n", true},
        // A read-only stream file from an earlier run is left as it was, and
        // decoded, as any stream lying at that path is.
        {"existing read-only stream", "ro/old.ima", "rw/out.wav",
         about("ro/old.ima", "can't create") + "\n" + decode_ok, false},
        {"existing read-only output", "rw/s.ima", "rw/old.wav",
         encode_ok + about("rw/old.wav", "can't create") + "\n", true},
    };
    for (const permission_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(dir_ / "rw/s.ima", ignored);
        fs::remove(dir_ / "rw/out.wav", ignored);
        const run_tool::result r = run_unprivileged({"in.wav", c.stream_path, c.wave_path});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(file("in.wav"), input);
        EXPECT_EQ(file("ro/old.ima"), older);
        EXPECT_EQ(file("rw/old.wav"), older);
        EXPECT_EQ(scratch::list_dir(dir_ / "ro"), (std::vector<std::string>{"old.ima", "w.ima"}));
        if (c.stream_written) {
            EXPECT_EQ(file(c.stream_path), stream);
        }
        if (c.stream_path == "ro/old.ima") {
            EXPECT_EQ(file("rw/out.wav"), expected_wave(older, 0));
        } else if (c.wave_path == "rw/out.wav") {
            EXPECT_FALSE(fs::exists(dir_ / "rw/out.wav"));
        }
    }

    // A file that may be written, in a folder that may not: no temporary
    // file can be made beside it, so it is written in place.
    const run_tool::result r = run_unprivileged({"in.wav", "ro/w.ima", "rw/out.wav"});
    EXPECT_EQ(r.out, end_to_end::success);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(file("ro/w.ima"), stream);
    EXPECT_EQ(file("rw/out.wav"), expected_wave(stream, 8000));
    EXPECT_EQ(scratch::list_dir(dir_ / "ro"), (std::vector<std::string>{"old.ima", "w.ima"}));
}

// What an output replaces keeps what belongs to the name, not the content:
// the permission bits (set here to ones no umask gives), a symlink, which
// still points to the same file, now the new one; a link to nothing is
// written through, as before. Another hard link to the old file keeps the
// old content. A new file gets the usual bits, 0666 less the umask.
TEST_F(Faults, ReplacedFilesKeepTheirModesAndLinks) {
    const samples pcm = signals::speech_like(900);
    put("in.wav", wave_builder::pcm16_mono_file(pcm, 8000));
    const bytes stream = expected_stream(pcm, pcm.size() * 2);
    const bytes wave = expected_wave(stream, 8000);
    const bytes older = {'o', 'l', 'd'};
    fs::create_directory(dir_ / "real");
    fs::create_directory(dir_ / "links");
    const fs::perms odd_stream =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;  // 0604
    const fs::perms odd_wave = fs::perms::owner_all | fs::perms::group_read;      // 0740
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    const auto fresh = static_cast<fs::perms>(0666 & ~umask_now);
    const auto mode = [&](const std::string &name) {
        return fs::status(dir_ / name).permissions();
    };

    const struct {
        const char *name;
        const char *stream_path;  // what the run is given
        const char *wave_path;
        const char *stream_file;  // where the new content must be
        const char *wave_file;
    } cases[] = {
        {"regular files", "s.ima", "out.wav", "s.ima", "out.wav"},
        {"symlinks beside and elsewhere", "s.link", "links/out.wav", "s.ima", "real/out.wav"},
        {"new files", "new.ima", "new.wav", "new.ima", "new.wav"},
        {"symlinks to nothing", "links/dangling.ima", "dangling.wav", "real/made.ima", "made.wav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name :
             {"s.ima", "s.hard", "s.link", "out.wav", "real/out.wav", "links/out.wav", "new.ima",
              "new.wav", "links/dangling.ima", "dangling.wav", "real/made.ima", "made.wav"}) {
            std::error_code ignored;
            fs::remove(dir_ / name, ignored);
        }
        put("s.ima", older);
        fs::permissions(dir_ / "s.ima", odd_stream);
        fs::create_hard_link(dir_ / "s.ima", dir_ / "s.hard");
        fs::create_symlink("s.ima", dir_ / "s.link");
        put("out.wav", older);
        fs::permissions(dir_ / "out.wav", odd_wave);
        put("real/out.wav", older);
        fs::permissions(dir_ / "real/out.wav", odd_wave);
        fs::create_symlink("../real/out.wav", dir_ / "links/out.wav");
        fs::create_symlink("../real/made.ima", dir_ / "links/dangling.ima");
        fs::create_symlink("made.wav", dir_ / "dangling.wav");

        const run_tool::result r = run({"in.wav", c.stream_path, c.wave_path});
        EXPECT_EQ(r.out, end_to_end::success);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(file(c.stream_file), stream);
        EXPECT_EQ(file(c.wave_file), wave);
        const bool replaced = std::string(c.stream_file) == "s.ima";
        EXPECT_EQ(mode(c.stream_file), replaced ? odd_stream : fresh);
        EXPECT_EQ(mode(c.wave_file),
                  std::string(c.wave_file).find("out.wav") != std::string::npos ? odd_wave : fresh);
        EXPECT_EQ(file("s.hard"), older);
        for (const char *link : {"s.link", "links/out.wav", "links/dangling.ima", "dangling.wav"}) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
        }
        EXPECT_EQ(fs::read_symlink(dir_ / "links/out.wav"), "../real/out.wav");
        for (const char *folder : {"", "real", "links"}) {
            for (const std::string &name : scratch::list_dir(dir_ / folder)) {
                EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Runs stopped while they write. Each output is written beside its name and
// moved into place at the end: a run stopped while it writes either one
// leaves both older files byte for byte and, but after SIGKILL, nothing
// beside them; after SIGKILL the next run still works.

class Interrupted : public Faults {
protected:
    void SetUp() override {
        put("in.wav", wave_builder::pcm16_mono_file(pcm_, 16000));
        put("s.ima", older_stream_);
        put("out.wav", older_wave_);
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (console_ >= 0) {
            ::close(console_);
        }
    }

    // Starts a level-9 round trip whose standard output is a pipe of one
    // page with room for only `room` more bytes: the first console line that
    // does not fit holds the run there, for the test never reads it. Where
    // that line is decides how far the run can go.
    void start(std::size_t room) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        console_ = ends[0];
        constexpr int page = 4096;
        if (::fcntl(ends[1], F_SETPIPE_SZ, page) != page) {
            ::close(ends[1]);
            GTEST_SKIP() << "a pipe of one page cannot be made here";
        }
        const std::string filler(page - room, 'x');
        ASSERT_EQ(::write(ends[1], filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        const std::string tool = ADPCM_ROUNDTRIP_PATH;
        const std::string folder = dir_.path().string();
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // The signals at their defaults, as for a command run from a
            // terminal, whatever this process was given.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
                ::signal(signal_number, SIG_DFL);
            }
            const int null = ::open("/dev/null", O_RDWR);
            if (::chdir(folder.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 ||
                ::dup2(ends[1], 1) < 0 || ::dup2(null, 2) < 0) {
                ::_exit(127);
            }
            ::execl(tool.c_str(), tool.c_str(), "--quality=9", "in.wav", "s.ima", "out.wav",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
    }

    // The names in the folder that start with prefix.
    std::vector<std::string> named(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const std::string &name : scratch::list_dir(dir_.path())) {
            if (name.rfind(prefix, 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }

    // Waits until the output's temporary file is there, so the signal comes
    // while the run writes it; false when it never comes.
    bool wait_for_temporary(const std::string &output) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> found = named("." + output + ".");
            if (!found.empty()) {
                return true;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Sends the signal; the signal that ended the run.
    int stop(int signal_number) {
        EXPECT_EQ(::kill(pid_, signal_number), 0);
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    const samples pcm_ = signals::speech_like(3001);
    const bytes older_stream_ = {0x12, 0x34, 0x56};
    const bytes older_wave_ = {'o', 'l', 'd', ' ', 'w', 'a', 'v', 'e'};
    pid_t pid_ = -1;
    int console_ = -1;
};

// The console lines before the one that holds the run.
constexpr std::size_t before_finished_encoding = 19;  // "encoding stream...\n"
constexpr std::size_t before_decoding_finished =
    19 + 18 + 1 + 27 + 19;  // the encode pass's lines, "writing wavefile header...\n",
                            // "decoding stream...\n"

struct interruption_case {
    const char *name;
    int signal_number;
    const char *output;  // the file the run is writing
    std::size_t room;
};

void PrintTo(const interruption_case &c, std::ostream *out) { *out << c.name; }

const interruption_case interruption_cases[] = {
    {"SIGINT while writing the stream", SIGINT, "s.ima", before_finished_encoding},
    {"SIGTERM while writing the stream", SIGTERM, "s.ima", before_finished_encoding},
    {"SIGHUP while writing the stream", SIGHUP, "s.ima", before_finished_encoding},
    {"SIGKILL while writing the stream", SIGKILL, "s.ima", before_finished_encoding},
    {"SIGINT while writing the output", SIGINT, "out.wav", before_decoding_finished},
    {"SIGTERM while writing the output", SIGTERM, "out.wav", before_decoding_finished},
    {"SIGHUP while writing the output", SIGHUP, "out.wav", before_decoding_finished},
    {"SIGKILL while writing the output", SIGKILL, "out.wav", before_decoding_finished},
};

class Interruption : public Interrupted, public testing::WithParamInterface<interruption_case> {};

TEST_P(Interruption, LeavesTheOlderFiles) {
    const interruption_case &c = GetParam();
    start(c.room);
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(wait_for_temporary(c.output)) << "no temporary file for " << c.output;
    EXPECT_EQ(stop(c.signal_number), c.signal_number) << "the run did not end by the signal";
    EXPECT_EQ(file("s.ima"), older_stream_);
    EXPECT_EQ(file("out.wav"), older_wave_);
    EXPECT_EQ(file("in.wav"), wave_builder::pcm16_mono_file(pcm_, 16000));
    if (c.signal_number != SIGKILL) {
        EXPECT_EQ(scratch::list_dir(dir_.path()),
                  (std::vector<std::string>{"in.wav", "out.wav", "s.ima"}));
        return;
    }
    // Killed, the run may leave its temporary files; the next run is not
    // disturbed by them.
    const run_tool::result r = run({"in.wav", "s.ima", "out.wav"});
    EXPECT_EQ(r.out, end_to_end::success);
    EXPECT_EQ(r.exit_status, 0);
    const bytes stream = expected_stream(pcm_, pcm_.size() * 2);
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(file("out.wav"), expected_wave(stream, 16000));
}

INSTANTIATE_TEST_SUITE_P(Faults, Interruption, testing::ValuesIn(interruption_cases),
                         [](const testing::TestParamInfo<interruption_case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p)) != 0) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

// With no older files, a stream that the encode pass finished is there as
// soon as it is (it replaces nothing), and an interruption after it leaves
// that stream alone, whole.
TEST_F(Interrupted, NewStreamStaysWhenNothingIsReplaced) {
    ASSERT_EQ(run({"--quality=9", "in.wav", "s.ima", "out.wav"}).exit_status, 0);
    const std::optional<bytes> stream = file("s.ima");
    fs::remove(dir_ / "s.ima");
    fs::remove(dir_ / "out.wav");
    start(before_decoding_finished);
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(wait_for_temporary("out.wav"));
    EXPECT_EQ(stop(SIGTERM), SIGTERM);
    EXPECT_EQ(file("s.ima"), stream);
    EXPECT_EQ(scratch::list_dir(dir_.path()), (std::vector<std::string>{"in.wav", "s.ima"}));
}

}  // namespace
