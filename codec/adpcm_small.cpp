// The public stream operations of small builds (ADPCM_SMALL, for firmware):
// every call on the small coder, one sample after another, so that a
// firmware that decodes links the decoder and its two small tables alone,
// and one that also encodes, the encoder beside it; none reaches the
// combined table or the speculative encoder (whose four chains need 16 KiB
// of stack and gain nothing on a core that runs one instruction at a time).
// The codes, samples and states are the other builds'. adpcm.cpp has these
// operations in every other build; each file compiles to nothing in the
// other's.
#if defined(ADPCM_SMALL)

#  include "adpcm.h"

#  include "common/small_coder.h"

extern "C" {

int adpcm_encode_sample(adpcm_channel *channel, int16_t sample) {
    return static_cast<int>(adpcm_small::encode_one(*channel, sample));
}

int16_t adpcm_decode_sample(adpcm_channel *channel, int code) {
    return adpcm_small::decode_one(*channel, static_cast<unsigned>(code) & 15U);
}

// Each call on copies of the state's channels, which the inlined loop keeps
// in registers: channel 0 as both for mono, left and right for stereo.
void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    adpcm_channel c = state->channels[0];
    adpcm_small::encode_bytes(c, c, codes_out, pcm_in, pcm_bytes / 4);
    state->channels[0] = c;
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    adpcm_channel left = state->channels[0];
    adpcm_channel right = state->channels[1];
    adpcm_small::encode_bytes(left, right, codes_out, pcm_in, pcm_bytes / 4);
    state->channels[0] = left;
    state->channels[1] = right;
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    adpcm_channel c = state->channels[0];
    adpcm_small::decode_bytes(c, c, pcm_out, codes_in, code_bytes);
    state->channels[0] = c;
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    adpcm_channel left = state->channels[0];
    adpcm_channel right = state->channels[1];
    adpcm_small::decode_bytes(left, right, pcm_out, codes_in, code_bytes);
    state->channels[0] = left;
    state->channels[1] = right;
}

// The calls for a decoder target, each rule's loop of its own.
void adpcm_encode_mono_for(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                           size_t pcm_bytes, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        adpcm_encode_mono(state, codes_out, pcm_in, pcm_bytes);
        return;
    }
    adpcm_channel c = state->channels[0];
    adpcm_small::encode_bytes<adpcm_rule::product>(c, c, codes_out, pcm_in, pcm_bytes / 4);
    state->channels[0] = c;
}

void adpcm_encode_stereo_for(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                             size_t pcm_bytes, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        adpcm_encode_stereo(state, codes_out, pcm_in, pcm_bytes);
        return;
    }
    adpcm_channel left = state->channels[0];
    adpcm_channel right = state->channels[1];
    adpcm_small::encode_bytes<adpcm_rule::product>(left, right, codes_out, pcm_in, pcm_bytes / 4);
    state->channels[0] = left;
    state->channels[1] = right;
}

void adpcm_decode_mono_for(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                           size_t code_bytes, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        adpcm_decode_mono(state, pcm_out, codes_in, code_bytes);
        return;
    }
    adpcm_channel c = state->channels[0];
    adpcm_small::decode_bytes<adpcm_rule::product>(c, c, pcm_out, codes_in, code_bytes);
    state->channels[0] = c;
}

void adpcm_decode_stereo_for(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                             size_t code_bytes, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        adpcm_decode_stereo(state, pcm_out, codes_in, code_bytes);
        return;
    }
    adpcm_channel left = state->channels[0];
    adpcm_channel right = state->channels[1];
    adpcm_small::decode_bytes<adpcm_rule::product>(left, right, pcm_out, codes_in, code_bytes);
    state->channels[0] = left;
    state->channels[1] = right;
}

}  // extern "C"

#endif
