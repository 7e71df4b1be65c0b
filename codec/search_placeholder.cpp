// Stands in for the search encoders until the search itself lands: every
// level runs the standard encoder, which is what level 0 is, so callers can
// be built and tested against the final interface now.
#include "adpcm.h"

extern "C" {

void adpcm_encode_mono_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                              size_t pcm_bytes, int level) {
    (void)level;
    adpcm_encode_mono(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                size_t pcm_bytes, int level) {
    (void)level;
    adpcm_encode_stereo(state, codes_out, pcm_in, pcm_bytes);
}

}  // extern "C"
