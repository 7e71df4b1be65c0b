// The round trip done the literal way, for comparison with the tool: the
// reference codec, 256-byte PCM pieces and 64-byte code pieces through
// stdio. Takes the canonical 44-byte-header mono WAVE files that
// make_speech_wave writes: reference_roundtrip IN.wav STREAM OUT.wav.
#include <cstdint>
#include <cstdio>

#include "reference_codec.h"

namespace {

// Encodes a WAVE file to a bare code stream on disk, then reads that stream back and decodes it to
// a second WAVE file. The two halves share only the stream file and the input's header, which is
// kept in memory and patched for the output. The stream must be closed before it is reopened, so
// that its buffered codes reach the disk.
void put_u32(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

std::uint32_t get_u32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: reference_roundtrip IN.wav STREAM OUT.wav\n", stderr);
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    std::FILE *stream = std::fopen(argv[2], "wb");
    unsigned char header[44];
    if (in == nullptr || stream == nullptr || std::fread(header, 1, 44, in) != 44) {
        std::fputs("reference_roundtrip: can't read or create\n", stderr);
        return 1;
    }
    const std::uint32_t sample_rate = get_u32(header + 24);
    adpcm_state state{};
    std::int16_t pcm[128];
    std::uint8_t codes[64];
    std::size_t got = 0;
    // Four PCM bytes, two samples, become one code byte: a full 256-byte read gives 64 codes.
    while ((got = std::fread(pcm, 1, sizeof pcm, in)) != 0) {
        reference::encode_mono(&state, codes, pcm, got);
        std::fwrite(codes, 1, got / 4, stream);
    }
    std::fclose(in);
    std::fclose(stream);

    stream = std::fopen(argv[2], "rb");
    std::FILE *out = std::fopen(argv[3], "wb");
    if (stream == nullptr || out == nullptr) {
        std::fputs("reference_roundtrip: can't read or create\n", stderr);
        return 1;
    }
    std::fseek(stream, 0, SEEK_END);
    const auto length = static_cast<std::uint32_t>(std::ftell(stream));
    std::fseek(stream, 0, SEEK_SET);
    // Sizes come from the codes written, not from the input's header: 1000 code bytes decode to
    // 4000 PCM bytes, so this field holds 4036.
    put_u32(header + 4, 4 * length + 36);
    put_u32(header + 24, sample_rate);
    put_u32(header + 28, sample_rate * 2);
    put_u32(header + 40, 4 * length);
    std::fwrite(header, 1, 44, out);
    // Decoding must start from the same cleared state as encoding did, or the output would drift
    // from what the encoder tracked.
    state = adpcm_state{};
    while ((got = std::fread(codes, 1, sizeof codes, stream)) != 0) {
        reference::decode_mono(&state, pcm, codes, got);
        std::fwrite(pcm, 1, 4 * got, out);
    }
    std::fclose(stream);
    return std::fclose(out) == 0 ? 0 : 1;
}
