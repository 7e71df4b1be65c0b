// Encodes two seconds of a stereo test signal with libadpcm's C++ face, in
// calls of 1024 frames as a program that streams its audio would, decodes
// the whole stream in one call, and prints each channel's signal-to-noise
// ratio.
//
//   c++ -std=c++20 round_trip.cpp $(pkg-config --cflags --libs adpcm)
#include <adpcm.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <vector>

int main() {
    constexpr std::size_t rate = 16000;
    constexpr std::size_t frames = 2 * rate;

    // Interleaved left, right: a 440 Hz tone on the left, 660 Hz on the right.
    std::vector<std::int16_t> pcm(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        pcm[2 * i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * t));
        pcm[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 660 * t));
    }

    // A stereo code byte holds one frame, the left code in the low nibble.
    std::vector<std::uint8_t> codes(frames);
    adpcm::state encoder{};  // one state for the whole stream, zeroed at its start
    std::size_t coded = 0;
    for (std::size_t at = 0; at < frames; at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, frames - at);
        coded += adpcm::encode_stereo(encoder, std::span(codes).subspan(at, n),
                                      std::span(pcm).subspan(2 * at, 2 * n));
    }

    std::vector<std::int16_t> decoded(2 * frames);
    adpcm::state decoder{};
    const std::size_t samples = adpcm::decode_stereo(decoder, decoded, codes);

    for (std::size_t ch = 0; ch < 2; ++ch) {
        double signal = 0;
        double noise = 0;
        for (std::size_t i = ch; i < samples; i += 2) {
            const double error = static_cast<double>(pcm[i]) - decoded[i];
            signal += static_cast<double>(pcm[i]) * pcm[i];
            noise += error * error;
        }
        std::printf("%s: SNR %.1f dB\n", ch == 0 ? "left" : "right",
                    10 * std::log10(signal / noise));
    }
    std::printf("libadpcm %s: %zu frames in %zu bytes of codes\n", ADPCM_VERSION_STRING, frames,
                coded);
    return coded == frames && samples == pcm.size() ? 0 : 1;
}
