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

namespace {

// Runs code(first, second) on a stream call's channels, copied out of the
// state and back: channel 0 as both for mono, left and right for stereo.
template <class coding>
void on_channels(adpcm_state *state, bool stereo, coding &&code) {
    adpcm_channel first = state->channels[0];
    if (stereo) {
        adpcm_channel second = state->channels[1];
        code(first, second);
        state->channels[1] = second;
    } else {
        code(first, first);
    }
    state->channels[0] = first;
}

void encode(adpcm_state *state, bool stereo, uint8_t *codes_out, const int16_t *pcm_in,
            size_t pcm_bytes) {
    on_channels(state, stereo, [&](adpcm_channel &first, adpcm_channel &second) {
        adpcm_small::encode_bytes(first, second, codes_out, pcm_in, pcm_bytes / 4);
    });
}

void decode(adpcm_state *state, bool stereo, int16_t *pcm_out, const uint8_t *codes_in,
            size_t code_bytes) {
    on_channels(state, stereo, [&](adpcm_channel &first, adpcm_channel &second) {
        adpcm_small::decode_bytes(first, second, pcm_out, codes_in, code_bytes);
    });
}

}  // namespace

extern "C" {

int adpcm_encode_sample(adpcm_channel *channel, int16_t sample) {
    return static_cast<int>(adpcm_small::encode_one(*channel, sample));
}

int16_t adpcm_decode_sample(adpcm_channel *channel, int code) {
    return adpcm_small::decode_one(*channel, static_cast<unsigned>(code) & 15U);
}

void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    encode(state, false, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    encode(state, true, codes_out, pcm_in, pcm_bytes);
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    decode(state, false, pcm_out, codes_in, code_bytes);
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    decode(state, true, pcm_out, codes_in, code_bytes);
}

}  // extern "C"

#endif
