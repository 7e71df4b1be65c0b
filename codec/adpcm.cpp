// The public operations: single samples on the shared table-driven coder,
// blocks on the path picked for this CPU.
#include "adpcm.h"

#include "kernels.h"
#include "coder.h"

extern "C" {

int adpcm_encode_sample(adpcm_channel *channel, int16_t sample) {
    adpcm_coder::row_channel c = adpcm_coder::load(*channel);
    const unsigned code = adpcm_coder::encode_one(c, sample);
    adpcm_coder::store(*channel, c);
    return static_cast<int>(code);
}

int16_t adpcm_decode_sample(adpcm_channel *channel, int code) {
    adpcm_coder::row_channel c = adpcm_coder::load(*channel);
    const unsigned sample = adpcm_coder::decode_one(c, static_cast<unsigned>(code) & 15U);
    adpcm_coder::store(*channel, c);
    return static_cast<int16_t>(sample);
}

void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    adpcm_kernels::active().encode_mono(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    adpcm_kernels::active().encode_stereo(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    adpcm_kernels::active().decode_mono(state, pcm_out, codes_in, code_bytes);
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    adpcm_kernels::active().decode_stereo(state, pcm_out, codes_in, code_bytes);
}

}  // extern "C"
