// The whole round trip on arbitrary bytes: the fuzzer's input is the WAVE
// file, and the two passes run on it in-process through the same file code
// the command uses, once from a regular file and once from a pipe.
//
// Every input checks what must hold for any file: both passes end; the
// stream holds at most a quarter of the input's bytes; the output is exactly
// 44 + 4 * L bytes for a stream of L bytes and its header says so; every
// console line is one of the tool's own. Beyond that, an in-memory model of
// the chunk walk, written from the file format and the reference codec,
// gives the exact console text, stream and output the run must produce.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "passes.h"
#include "reference_codec.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using fuzz_files::open_files;
using fuzz_files::read_file;
using fuzz_files::u32_at;
using fuzz_files::write_file;

std::uint16_t u16_at(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8U);
}

bool tag_at(const std::uint8_t *p, const char *tag) { return std::memcmp(p, tag, 4) == 0; }

// What a run must give for one input.
struct outcome {
    std::string console;
    bytes stream;
    bytes output;
    bool encode_ok = true;
};

// The encode pass's walk over the file's bytes, then the decode pass over the
// stream it wrote, as the tool must do them, with input_path in the lines.
outcome model(const std::uint8_t *data, std::size_t size, const std::string &input_path) {
    outcome out;
    std::uint32_t rate = 0;
    if (size < 12 || !tag_at(data, "RIFF") || !tag_at(data + 8, "WAVE")) {
        out.console = input_path + ": not waveform file\n\n";
        out.encode_ok = false;
    } else {
        // The record in force, and how many bytes its "fmt " gave: an
        // extensible record (tag 0xFFFE) is 40 bytes.
        std::uint8_t format[40] = {};
        std::size_t format_got = 0;
        adpcm_state state{};
        std::uint64_t at = 12;
        while (at + 8 <= size) {
            const std::uint8_t *header = data + at;
            const std::uint32_t chunk_size = u32_at(header + 4);
            const std::uint64_t padded = std::uint64_t{chunk_size} + (chunk_size & 1U);
            at += 8;
            const std::uint64_t available = at < size ? size - at : 0;
            if (tag_at(header, "fmt ") && chunk_size >= 16) {
                // A "fmt " cut short replaces only the bytes that came.
                std::size_t got = chunk_size < 40 ? chunk_size : 40;
                got = available < got ? static_cast<std::size_t>(available) : got;
                std::memcpy(format, data + at, got);
                format_got = got != 0 ? got : format_got;
            } else if (tag_at(header, "data")) {
                // WAVE_FORMAT_EXTENSIBLE of the PCM sub-format
                // 00000001-0000-0010-8000-00aa00389b71, 16 valid bits in 16,
                // is PCM.
                static const std::uint8_t pcm_guid[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                                          0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
                const bool extensible_pcm =
                    u16_at(format) == 0xFFFE && format_got >= 40 && u16_at(format + 16) >= 22 &&
                    u16_at(format + 18) == 16 && std::memcmp(format + 24, pcm_guid, 16) == 0;
                const bool pcm16_mono = (u16_at(format) == 1 || extensible_pcm) &&
                                        u16_at(format + 2) == 1 && u16_at(format + 14) == 16;
                // Twice the rate, the output's byte rate, must fit 32 bits.
                const bool rate_fits = u32_at(format + 4) <= 0x7FFFFFFFU;
                if (!pcm16_mono || !rate_fits) {
                    out.console +=
                        input_path + ": unsupported format. required: PCM/16 bit signed LE/mono\n";
                    out.encode_ok = false;
                } else {
                    rate = u32_at(format + 4);
                    out.console += "encoding stream...\n";
                    const std::size_t pcm_bytes =
                        static_cast<std::size_t>(available < chunk_size ? available : chunk_size);
                    std::vector<std::int16_t> pcm(pcm_bytes / 2);
                    for (std::size_t i = 0; i < pcm.size(); ++i) {
                        pcm[i] = static_cast<std::int16_t>(u16_at(data + at + 2 * i));
                    }
                    bytes codes(pcm_bytes / 4);
                    reference::encode_mono(&state, codes.data(), pcm.data(), pcm_bytes);
                    out.stream.insert(out.stream.end(), codes.begin(), codes.end());
                    out.console += "finished encoding\n";
                }
            }
            at += padded;
        }
        out.console += "\n";
    }

    const std::uint64_t length = out.stream.size();
    const auto data_bytes = static_cast<std::uint32_t>(4 * length);
    const std::uint32_t fields[] = {0x46464952,  // "RIFF"
                                    data_bytes + 36,
                                    0x45564157,  // "WAVE"
                                    0x20746d66,  // "fmt "
                                    16,
                                    0x00010001,  // PCM, one channel
                                    rate,
                                    rate * 2,
                                    0x00100002,  // block align 2, 16 bits
                                    0x61746164,  // "data"
                                    data_bytes};
    for (const std::uint32_t field : fields) {
        for (int i = 0; i < 4; ++i) {
            out.output.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
        }
    }
    adpcm_state state{};
    std::vector<std::int16_t> pcm(2 * length);
    reference::decode_mono(&state, pcm.data(), out.stream.data(), out.stream.size());
    for (const std::int16_t sample : pcm) {
        out.output.push_back(static_cast<std::uint8_t>(sample));
        out.output.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8U));
    }
    out.console += "writing wavefile header...\ndecoding stream...\ndecoding finished\n\n";
    return out;
}

// A scratch folder of this process, and the console redirected into a file.
struct scratch {
    std::string dir;
    std::string input;
    std::string stream;
    std::string output;
    std::string console;

    scratch() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/adpcm-roundtrip-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        dir = pattern;
        input = dir + "/in.wav";
        stream = dir + "/stream.ima";
        output = dir + "/out.wav";
        console = dir + "/console.txt";
        FUZZ_CHECK(std::freopen(console.c_str(), "w+", stdout) != nullptr,
                   "can't redirect standard output");
        // A pipe input that stops being read must not kill the writer.
        ::signal(SIGPIPE, SIG_IGN);
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() {
        for (const std::string *path : {&input, &stream, &output, &console}) {
            ::unlink(path->c_str());
        }
        ::rmdir(dir.c_str());
    }
};

scratch &here() {
    static scratch s;
    return s;
}

// Every line the tool can print in this run, for the three paths it was given.
bool is_tool_line(const std::string &line, const std::string &input, const std::string &stream,
                  const std::string &output) {
    static const char *const plain[] = {"",
                                        "encoding stream...",
                                        "finished encoding",
                                        "writing wavefile header...",
                                        "decoding stream...",
                                        "decoding finished"};
    for (const char *text : plain) {
        if (line == text) {
            return true;
        }
    }
    static const char *const about[] = {
        ": can't open",
        ": can't create",
        ": can't read",
        ": can't write",
        ": can't seek",
        ": not waveform file",
        ": too long for a WAVE file",
        ": unsupported format. required: PCM/16 bit signed LE/mono"};
    for (const std::string *path : {&input, &stream, &output}) {
        for (const char *what : about) {
            if (line == *path + what) {
                return true;
            }
        }
        for (const std::string *read : {&input, &stream}) {
            if (line == *path + ": same file as " + *read) {
                return true;
            }
        }
    }
    return false;
}

// Runs both passes as the command does and returns the console text.
std::string run_passes(const std::string &input, bool &encode_ok, bool &decode_ok) {
    scratch &s = here();
    std::fflush(stdout);
    FUZZ_CHECK(::ftruncate(::fileno(stdout), 0) == 0, "can't empty the console file");
    std::rewind(stdout);
    stream_sample_rate = 0;  // a new process each time, as far as the passes know
    encode_ok = encode_wave_file(input.c_str(), s.stream.c_str());
    decode_ok = decode_to_wave_file(s.stream.c_str(), s.output.c_str(), input.c_str());
    FUZZ_CHECK(std::fflush(stdout) == 0, "can't write the console file");
    const bytes text = read_file(s.console);
    return {text.begin(), text.end()};
}

void check_run(const std::uint8_t *data, std::size_t size, const std::string &input,
               const std::string &console, bool encode_ok, bool decode_ok) {
    const scratch &s = here();
    const bytes stream = read_file(s.stream);
    const bytes output = read_file(s.output);

    // What holds for any input.
    FUZZ_CHECK(stream.size() <= size / 4, "stream of %zu bytes from %zu input bytes", stream.size(),
               size);
    FUZZ_CHECK(output.size() == 44 + 4 * stream.size(), "output of %zu bytes for a %zu-byte stream",
               output.size(), stream.size());
    FUZZ_CHECK(u32_at(output.data() + 4) == 36 + 4 * stream.size() &&
                   u32_at(output.data() + 40) == 4 * stream.size(),
               "header sizes %u and %u for a %zu-byte stream", u32_at(output.data() + 4),
               u32_at(output.data() + 40), stream.size());
    FUZZ_CHECK(!console.empty() && console.back() == '\n', "console text ends mid-line");
    std::size_t start = 0;
    while (start < console.size()) {
        const std::size_t end = console.find('\n', start);
        const std::string line = console.substr(start, end - start);
        FUZZ_CHECK(is_tool_line(line, input, s.stream, s.output), "not a line of the tool: \"%s\"",
                   line.c_str());
        start = end + 1;
    }

    // Exactly what this input must give.
    const outcome expected = model(data, size, input);
    FUZZ_CHECK(console == expected.console, "console:\n%s\nexpected:\n%s", console.c_str(),
               expected.console.c_str());
    FUZZ_CHECK(stream == expected.stream,
               "stream differs from the model's (%zu bytes, expected %zu)", stream.size(),
               expected.stream.size());
    FUZZ_CHECK(output == expected.output, "output differs from the model's");
    FUZZ_CHECK(encode_ok == expected.encode_ok, "encode pass returned %d", encode_ok);
    FUZZ_CHECK(decode_ok, "decode pass failed on a regular stream file");
}

// The same input through a pipe: forward skips read and discard instead of
// seeking, and must give the same result.
void run_through_pipe(const std::uint8_t *data, std::size_t size) {
    int ends[2];
    FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0, "no pipe");
    std::thread writer([&] {
        const std::uint8_t *p = data;
        std::size_t left = size;
        while (left != 0) {
            const ssize_t n = ::write(ends[1], p, left);
            if (n <= 0) {
                break;  // the reader stopped reading
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    const std::string input = "/dev/fd/" + std::to_string(ends[0]);
    bool encode_ok = false;
    bool decode_ok = false;
    const std::string console = run_passes(input, encode_ok, decode_ok);
    // With the last read end closed, a writer still blocked gets EPIPE.
    ::close(ends[0]);
    writer.join();
    check_run(data, size, input, console, encode_ok, decode_ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    scratch &s = here();
    const int files_before = open_files();
    write_file(s.input, data, size);
    bool encode_ok = false;
    bool decode_ok = false;
    const std::string console = run_passes(s.input, encode_ok, decode_ok);
    check_run(data, size, s.input, console, encode_ok, decode_ok);
    run_through_pipe(data, size);
    // Every file a pass opens is closed before it returns.
    const int files_after = open_files();
    FUZZ_CHECK(files_after == files_before, "%d files open before the run, %d after", files_before,
               files_after);
    return 0;
}
