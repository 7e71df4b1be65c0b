// The search encoders' public operations, the portable path's search, and
// the choice of path: level 0 is the standard encoder; otherwise each
// channel is searched alone.
#include "search.h"
#include "adpcm.h"
#include "kernels.h"
#include "search_kernels.h"

namespace adpcm_search_kernels {

// Turns 16-bit PCM into 4-bit codes by a search per channel. Both C entry points pass through
// encode_search, which picks the plain encoder or the kernel from active(). The kernel advances
// the caller's channel state, so consecutive calls continue one stream.
const search_kernel portable = {"portable",
                                adpcm_search::encode_channel<adpcm_search::portable_step>};

namespace {

constexpr const search_kernel *portable_only[] = {&portable, nullptr};
#if defined(ADPCM_HAVE_AVX2)
constexpr const search_kernel *with_avx2[] = {&portable, &avx2, nullptr};
#endif

}  // namespace

const search_kernel *const *available() {
#if defined(ADPCM_HAVE_AVX2)
    // AVX2 may be built in yet not runnable here, so the list of runnable paths decides.
    for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
        if (*p == &adpcm_kernels::avx2) {
            return with_avx2;
        }
    }
#endif
    return portable_only;
}

const search_kernel &active() {
#if defined(ADPCM_HAVE_AVX2)
    // Follows the block operations' choice, so force_portable reaches the search too.
    if (&adpcm_kernels::active() == &adpcm_kernels::avx2) {
        return avx2;
    }
#endif
    return portable;
}

}  // namespace adpcm_search_kernels

namespace {

// Both search operations, mono and stereo.
void encode_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in, size_t pcm_bytes,
                   int level, bool stereo) {
    // Must come before the kernel call, since encode_channel indexes its level tables unchecked.
    level = adpcm_search::clamp_level(level);
    if (level == 0) {
        (stereo ? adpcm_encode_stereo : adpcm_encode_mono)(state, codes_out, pcm_in, pcm_bytes);
        return;
    }
    const adpcm_search_kernels::search_kernel &k = adpcm_search_kernels::active();
    if (!stereo) {
        // Rounds down to an even sample count, because the mono sink packs codes in pairs: 10
        // bytes hold 5 samples, of which 4 are coded into 2 bytes.
        k.encode_channel(&state->channels[0], codes_out, adpcm_search_kernels::mono, pcm_in, 1,
                         pcm_bytes / 4 * 2, level);
        return;
    }
    // Left must run first: it stores whole bytes, and the right pass keeps their low nibble while
    // adding its codes above.
    k.encode_channel(&state->channels[0], codes_out, adpcm_search_kernels::left, pcm_in, 2,
                     pcm_bytes / 4, level);
    k.encode_channel(&state->channels[1], codes_out, adpcm_search_kernels::right, pcm_in + 1, 2,
                     pcm_bytes / 4, level);
}

}  // namespace

extern "C" {

void adpcm_encode_mono_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                              size_t pcm_bytes, int level) {
    encode_search(state, codes_out, pcm_in, pcm_bytes, level, false);
}

void adpcm_encode_stereo_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                size_t pcm_bytes, int level) {
    encode_search(state, codes_out, pcm_in, pcm_bytes, level, true);
}

}  // extern "C"
