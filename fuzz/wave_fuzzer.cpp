// IMA ADPCM WAVE files on arbitrary bytes: the block decoder against the
// reference's, on the input's first bytes taken as a mono and as a stereo
// block; then the input as a whole file through the decode pass of
// --decode --wave, and as a 16-bit PCM input through a WAVE-mode round
// trip, in-process with the command's own file code.
//
// For any file each pass ends, closes what it opened and prints only the
// tool's lines, and what it leaves in the output is a WAVE file whose
// header tells its size. Where the reference reader (written from the
// format) takes the file whole, with one "data" chunk and at most one
// "fact", the pass succeeds and writes exactly the samples the reference
// plays. The chunk copier and the container reader together: where every
// chunk of a file is whole, each pass carries its chunks other than
// "fmt ", "fact" and "data" byte for byte, in order, on their side of
// "data".
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adpcm.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "passes.h"
#include "reference_wave.h"
#include "riff_chunks.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using fuzz_files::open_files;
using fuzz_files::read_file;
using fuzz_files::u32_at;
using fuzz_files::write_file;

struct scratch {
    std::string dir;
    std::string input;
    std::string stream;
    std::string output;
    std::string console;

    scratch() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/adpcm-wave-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        dir = pattern;
        input = dir + "/in.wav";
        stream = dir + "/stream.wav";
        output = dir + "/out.wav";
        console = dir + "/console.txt";
        FUZZ_CHECK(std::freopen(console.c_str(), "w+", stdout) != nullptr,
                   "can't redirect standard output");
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

// The block decoder on the first bytes, for both channel counts: the
// reference's samples where the headers are valid, a corrupt header
// reported (and nothing decoded) where one is not. The output buffer is
// exactly as large as the call may fill.
void check_block(const std::uint8_t *data, std::size_t size) {
    const std::size_t bytes_in = size < 2048 ? size : 2048;
    for (int channels = 1; channels <= 2; ++channels) {
        const auto n = static_cast<std::size_t>(channels);
        bool valid = true;
        for (std::size_t ch = 0; ch < n && 4 * ch + 2 < bytes_in; ++ch) {
            valid = valid && data[4 * ch + 2] <= 88;
        }
        const std::size_t room = bytes_in < 4 * n ? 0 : ((bytes_in - 4 * n) * 2 / n + 1) * n;
        std::vector<std::int16_t> pcm(room);
        std::size_t frames = 12345;
        const int result = adpcm_decode_block(pcm.data(), &frames, data, bytes_in, channels);
        if (bytes_in < 4 * n) {
            FUZZ_CHECK(result == ADPCM_BLOCK_OK && frames == 0, "a cut header gave %d, %zu frames",
                       result, frames);
            continue;
        }
        if (!valid) {
            FUZZ_CHECK(result == ADPCM_BLOCK_BAD_HEADER && frames == 0,
                       "a corrupt header gave %d, %zu frames", result, frames);
            continue;
        }
        FUZZ_CHECK(result == ADPCM_BLOCK_OK, "a valid block gave %d", result);
        const auto expected = reference_wave::decode_block(data, bytes_in, channels);
        FUZZ_CHECK(frames * n == expected.size(), "%zu frames, the reference %zu samples", frames,
                   expected.size());
        FUZZ_CHECK(std::memcmp(pcm.data(), expected.data(), expected.size() * 2) == 0,
                   "samples differ from the reference's (%d channels)", channels);
    }
    // The same bytes as whole blocks of 24 bytes, several at a time: each
    // block as the one-block decoder gives it, up to the first corrupt one.
    for (int channels = 1; channels <= 2; ++channels) {
        constexpr std::size_t block_bytes = 24;
        const auto n = static_cast<std::size_t>(channels);
        const std::size_t frames = adpcm_block_samples(block_bytes, channels);
        const std::size_t count = bytes_in / block_bytes;
        std::vector<std::int16_t> pcm(count * frames * n);
        std::size_t done = 99;
        const int result =
            adpcm_decode_blocks(pcm.data(), &done, data, count, block_bytes, channels);
        FUZZ_CHECK(done <= count && (result == ADPCM_BLOCK_OK) == (done == count),
                   "%zu of %zu blocks, result %d", done, count, result);
        std::vector<std::int16_t> one(frames * n);
        for (std::size_t k = 0; k <= done && k < count; ++k) {
            std::size_t got = 0;
            const int single =
                adpcm_decode_block(one.data(), &got, data + k * block_bytes, block_bytes, channels);
            FUZZ_CHECK((single == ADPCM_BLOCK_OK) == (k < done), "block %zu: %d", k, single);
            FUZZ_CHECK(k == done || std::memcmp(one.data(), pcm.data() + k * frames * n,
                                                one.size() * 2) == 0,
                       "block %zu differs from its decoding alone", k);
        }
    }
}

// Whether the file has one "data" chunk and at most one "fact", with no
// "fmt " after "data", so that the reference's reading is the pass's.
bool simple_layout(const std::uint8_t *data, std::size_t size) {
    int data_chunks = 0;
    int facts = 0;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t chunk = u32_at(data + at + 4);
        if (std::memcmp(data + at, "data", 4) == 0) {
            ++data_chunks;
        } else if (std::memcmp(data + at, "fact", 4) == 0) {
            ++facts;
        } else if (std::memcmp(data + at, "fmt ", 4) == 0 && data_chunks > 0) {
            return false;
        }
        at += 8 + std::uint64_t{chunk} + (chunk & 1U);
    }
    return data_chunks == 1 && facts <= 1;
}

bool is_tool_line(const std::string &line, const std::string &stream, const std::string &output) {
    for (const char *text : {"", "writing wavefile header...", "decoding stream...",
                             "decoding finished", "encoding stream...", "finished encoding"}) {
        if (line == text) {
            return true;
        }
    }
    for (const std::string *path : {&stream, &output}) {
        for (const char *what : {": can't open", ": can't create", ": can't read", ": can't write",
                                 ": not waveform file", ": too long for a WAVE file",
                                 ": unsupported format. required: IMA ADPCM (format 0x0011), 4 "
                                 "bits, 1 or 2 channels",
                                 ": unsupported format. required: PCM/16 bit signed LE/mono or "
                                 "stereo"}) {
            if (line == *path + what) {
                return true;
            }
        }
    }
    const std::string corrupt = stream + ": corrupt at byte ";
    if (line.compare(0, corrupt.size(), corrupt) != 0) {
        return false;
    }
    for (const std::string tail :
         {"; what came before it is decoded", " corrupt block written as silence",
          " corrupt blocks written as silence"}) {
        if (line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

// Runs one pass with the console emptied first; its text, every line of
// which must be the tool's.
template <class pass>
std::string console_of(const scratch &s, const std::string &read, const std::string &written,
                       pass &&run_pass) {
    const int files_before = open_files();
    std::fflush(stdout);
    FUZZ_CHECK(::ftruncate(::fileno(stdout), 0) == 0, "can't empty the console file");
    std::rewind(stdout);
    run_pass();
    FUZZ_CHECK(std::fflush(stdout) == 0, "can't write the console file");
    FUZZ_CHECK(open_files() == files_before, "files left open");
    const bytes text = read_file(s.console);
    const std::string console(text.begin(), text.end());
    FUZZ_CHECK(!console.empty() && console.back() == '\n', "console text ends mid-line");
    for (std::size_t start = 0; start < console.size();) {
        const std::size_t end = console.find('\n', start);
        const std::string line = console.substr(start, end - start);
        FUZZ_CHECK(is_tool_line(line, read, written), "not a line of the tool: \"%s\"",
                   line.c_str());
        start = end + 1;
    }
    return console;
}

// A file a pass wrote: nothing, or a RIFF file whose chunks end where it
// does and whose RIFF size says so, and whose "data" chunk is whole.
void check_written(const bytes &file, const char *what) {
    if (file.empty()) {
        return;
    }
    FUZZ_CHECK(file.size() >= 12 && u32_at(file.data() + 4) == file.size() - 8,
               "%s: RIFF size %u for %zu bytes", what,
               file.size() >= 8 ? u32_at(file.data() + 4) : 0, file.size());
    FUZZ_CHECK(riff_chunks::whole_chunks(file), "%s: chunks that do not end where it does", what);
}

// The samples of a 16-bit PCM output's "data" chunk.
std::vector<std::int16_t> pcm_of(const bytes &output) {
    std::vector<std::int16_t> pcm;
    for (const riff_chunks::chunk &k : riff_chunks::chunks_of(output)) {
        if (k.tag == "data") {
            for (std::size_t i = 8; i + 1 < k.raw.size(); i += 2) {
                pcm.push_back(static_cast<std::int16_t>(k.raw[i] | k.raw[i + 1] << 8U));
            }
        }
    }
    return pcm;
}

// Whether the file's reading by the reference is the pass's: one "data"
// chunk and at most one "fact", a rate whose 16-bit output the header can
// describe.
bool reference_reads(const bytes &file, const std::optional<reference_wave::ima_file> &reference) {
    return reference.has_value() && reference->sample_rate <= 2147483647U &&
           std::uint64_t{reference->sample_rate} * 2 * static_cast<unsigned>(reference->channels) <=
               0xFFFFFFFFULL &&
           simple_layout(file.data(), file.size());
}

// The decode pass of --decode --wave on the bytes as an IMA ADPCM WAVE file.
void check_decode(const scratch &s, const bytes &file) {
    write_file(s.stream, file.data(), file.size());
    ::unlink(s.output.c_str());
    bool ok = false;
    const std::string console = console_of(s, s.stream, s.output, [&] {
        ok = decode_ima_wave_file(s.stream.c_str(), s.output.c_str(), nullptr);
    });
    const bytes output = read_file(s.output, true);
    check_written(output, "the output");
    const auto reference = reference_wave::read(file);
    if (!reference_reads(file, reference)) {
        return;
    }
    FUZZ_CHECK(ok, "the pass failed on a file the reference reads:\n%s", console.c_str());
    FUZZ_CHECK(pcm_of(output) == reference_wave::played(*reference),
               "samples differ from the reference's");
    if (riff_chunks::whole_chunks(file)) {
        FUZZ_CHECK(riff_chunks::carried_chunks(output) == riff_chunks::carried_chunks(file),
                   "the output's other chunks are not the stream's");
    }
}

// A WAVE-mode round trip on the bytes as a 16-bit PCM input: STREAM
// carries the input's other chunks, and OUTPUT.wav carries STREAM's.
void check_round_trip(const scratch &s, const bytes &file) {
    write_file(s.input, file.data(), file.size());
    ::unlink(s.stream.c_str());
    ::unlink(s.output.c_str());
    encode_settings settings;
    settings.wave = true;
    bool made = false;
    settings.stream_made = &made;
    bool encoded = false;
    const std::string lines = console_of(s, s.input, s.stream, [&] {
        encoded = encode_wave_file(s.input.c_str(), s.stream.c_str(), settings);
    });
    const bytes stream = read_file(s.stream, true);
    FUZZ_CHECK(made == !stream.empty(), "a stream of %zu bytes, made: %d", stream.size(), made);
    check_written(stream, "the stream");
    if (!made) {
        return;
    }
    const auto reference = reference_wave::read(stream);
    FUZZ_CHECK(!encoded || reference.has_value(), "the reference does not read the stream");
    const std::size_t accepted = lines.find("encoding stream...") == std::string::npos ? 0 : 1;
    if (encoded && accepted == 1 && riff_chunks::whole_chunks(file) &&
        simple_layout(file.data(), file.size())) {
        FUZZ_CHECK(riff_chunks::carried_chunks(stream) == riff_chunks::carried_chunks(file),
                   "the stream's other chunks are not the input's");
    }
    bool decoded = false;
    (void)console_of(s, s.stream, s.output, [&] {
        decoded = decode_ima_wave_file(s.stream.c_str(), s.output.c_str(), s.input.c_str());
    });
    const bytes output = read_file(s.output, true);
    check_written(output, "the output");
    if (encoded) {
        FUZZ_CHECK(decoded, "the decode pass failed on the stream its encode pass made");
        FUZZ_CHECK(pcm_of(output) == reference_wave::played(*reference),
                   "the output's samples are not the stream's");
        FUZZ_CHECK(riff_chunks::carried_chunks(output) == riff_chunks::carried_chunks(stream),
                   "the output's other chunks are not the stream's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    check_block(data, size);
    const scratch &s = here();
    const bytes file(data, data + size);
    check_decode(s, file);
    check_round_trip(s, file);
    return 0;
}
