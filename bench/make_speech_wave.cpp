// Writes a 16-bit PCM WAVE file of speech-like sound, for timing the whole
// tool on long inputs: make_speech_wave OUT.wav SECONDS [RATE [CHANNELS]].
// A second channel is another speaker's sound.
// The signal is made in one-second pieces, so any length costs little memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signals.h"

namespace {

void put_u32(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

void put_u16(unsigned char *p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 5) {
        std::fputs("usage: make_speech_wave OUT.wav SECONDS [RATE [CHANNELS]]\n", stderr);
        return 2;
    }
    const unsigned long seconds = std::strtoul(argv[2], nullptr, 10);
    const unsigned long rate = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 48000;
    const unsigned long channels = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 1;
    const unsigned long long data_bytes = 2ULL * channels * seconds * rate;
    if (rate == 0 || (channels != 1 && channels != 2) || data_bytes + 36 > 0xFFFFFFFFULL ||
        2ULL * channels * rate > 0xFFFFFFFFULL) {
        std::fputs("make_speech_wave: length or rate out of range\n", stderr);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                                'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
    put_u32(header + 4, static_cast<std::uint32_t>(data_bytes + 36));
    put_u16(header + 20, 1);
    put_u16(header + 22, static_cast<std::uint16_t>(channels));
    put_u32(header + 24, static_cast<std::uint32_t>(rate));
    put_u32(header + 28, static_cast<std::uint32_t>(rate * 2 * channels));
    put_u16(header + 32, static_cast<std::uint16_t>(2 * channels));
    put_u16(header + 34, 16);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    put_u32(header + 40, static_cast<std::uint32_t>(data_bytes));
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    // A few seconds of distinct speech-like sound, repeated: the signal
    // generator is slow, and the codec sees no difference between a long
    // recording and a looped one.
    constexpr unsigned long distinct = 7;
    std::vector<std::vector<std::int16_t>> pieces;
    for (unsigned long s = 0; s < distinct && s < seconds; ++s) {
        pieces.push_back(signals::speech_like(rate, static_cast<std::uint32_t>(s + 2),
                                              static_cast<double>(rate)));
    }
    std::vector<unsigned char> bytes(2 * channels * rate);
    for (unsigned long s = 0; ok && s < seconds; ++s) {
        for (unsigned long ch = 0; ch < channels; ++ch) {
            // The second channel a few pieces on: never the first's sound.
            const std::vector<std::int16_t> &piece = pieces[(s + 3 * ch) % pieces.size()];
            for (std::size_t i = 0; i < piece.size(); ++i) {
                put_u16(&bytes[2 * (i * channels + ch)], static_cast<std::uint16_t>(piece[i]));
            }
        }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
