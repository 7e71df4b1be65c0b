// A C++ program built against an installed or embedded libadpcm through the
// std::span header: a round trip whose decoded samples must equal the
// reconstruction the encoder tracked, sample by sample.
#include <adpcm.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

// A consumer sees the interface and nothing else of the library.
#if __has_include(<kernels.h>) || __has_include(<common/coder.h>) || \
    __has_include(<common/tables.h>)
#  error "the library's internal headers are on a consumer's include path"
#endif

int main() {
    std::array<std::int16_t, 64> pcm{};
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>((i % 16) * 2000 - 15000);
    }

    // What the encoder tracks: the predictor after each sample.
    std::array<std::int16_t, pcm.size()> tracked{};
    adpcm::channel ch{};
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        adpcm::encode_sample(ch, pcm[i]);
        tracked[i] = static_cast<std::int16_t>(ch.predictor);
    }

    std::array<std::uint8_t, pcm.size() / 2> codes{};
    adpcm::state enc{};
    const std::size_t code_bytes = adpcm::encode_mono(enc, codes, pcm);

    std::array<std::int16_t, pcm.size()> back{};
    adpcm::state dec{};
    const std::size_t samples = adpcm::decode_mono(dec, back, codes);

    bool ok = code_bytes == codes.size() && samples == back.size() && back == tracked &&
              std::string_view(ADPCM_VERSION_STRING) == EXPECTED_VERSION &&
              ADPCM_VERSION_NUMBER ==
                  ADPCM_VERSION_MAJOR * 10000 + ADPCM_VERSION_MINOR * 100 + ADPCM_VERSION_PATCH;
    if (!ok) {
        std::fprintf(stderr, "FAILED: C++ round trip or version (%s)\n", ADPCM_VERSION_STRING);
        return 1;
    }
    std::printf("c++ consumer: libadpcm %s ok\n", ADPCM_VERSION_STRING);
    return 0;
}
