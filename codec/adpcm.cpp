// The public operations: single samples on the shared table-driven coder,
// blocks on the path picked for this CPU. The two in-place layouts that the
// header promises are caught here and run serially, since the fast paths
// read ahead of where they write. A small build (ADPCM_SMALL) has these
// operations in adpcm_small.cpp instead, and this file compiles to nothing.
#include "adpcm.h"

#include <cstdint>

#include "common/coder.h"
#include "kernels.h"

#if !defined(ADPCM_SMALL)

namespace {

// Encoding with codes_out equal to pcm_in: code byte i is written after
// samples 2i and 2i+1, at or below the first of them, so the serial order
// overwrites only PCM it has already read.
bool encodes_in_place(const std::uint8_t *codes_out, const std::int16_t *pcm_in) {
    return reinterpret_cast<std::uintptr_t>(codes_out) == reinterpret_cast<std::uintptr_t>(pcm_in);
}

// Decoding with the codes in the last quarter of the PCM buffer: the four
// bytes of PCM for code byte i end at or before code byte i, so the serial
// order overwrites only codes it has already read.
bool decodes_in_place(const std::int16_t *pcm_out, const std::uint8_t *codes_in,
                      std::size_t code_bytes) {
    return reinterpret_cast<std::uintptr_t>(codes_in) ==
           reinterpret_cast<std::uintptr_t>(pcm_out) + 3 * code_bytes;
}

}  // namespace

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

void adpcm_encode_mono_for(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                           size_t pcm_bytes, adpcm_decoder decoder) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::with_rule(decoder, [&](auto rule) {
            adpcm_coder::encode_serially<decltype(rule)>(*state, false, codes_out, pcm_in,
                                                         pcm_bytes / 4);
        });
        return;
    }
    adpcm_kernels::for_decoder(adpcm_kernels::active(), decoder)
        .encode_mono(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo_for(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                             size_t pcm_bytes, adpcm_decoder decoder) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::with_rule(decoder, [&](auto rule) {
            adpcm_coder::encode_serially<decltype(rule)>(*state, true, codes_out, pcm_in,
                                                         pcm_bytes / 4);
        });
        return;
    }
    adpcm_kernels::for_decoder(adpcm_kernels::active(), decoder)
        .encode_stereo(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_decode_mono_for(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                           size_t code_bytes, adpcm_decoder decoder) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::with_rule(decoder, [&](auto rule) {
            adpcm_coder::decode_serially<decltype(rule)>(*state, false, pcm_out, codes_in,
                                                         code_bytes);
        });
        return;
    }
    adpcm_kernels::for_decoder(adpcm_kernels::active(), decoder)
        .decode_mono(state, pcm_out, codes_in, code_bytes);
}

void adpcm_decode_stereo_for(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                             size_t code_bytes, adpcm_decoder decoder) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::with_rule(decoder, [&](auto rule) {
            adpcm_coder::decode_serially<decltype(rule)>(*state, true, pcm_out, codes_in,
                                                         code_bytes);
        });
        return;
    }
    adpcm_kernels::for_decoder(adpcm_kernels::active(), decoder)
        .decode_stereo(state, pcm_out, codes_in, code_bytes);
}

void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::encode_serially(*state, false, codes_out, pcm_in, pcm_bytes / 4);
        return;
    }
    adpcm_kernels::active().encode_mono(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::encode_serially(*state, true, codes_out, pcm_in, pcm_bytes / 4);
        return;
    }
    adpcm_kernels::active().encode_stereo(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::decode_serially(*state, false, pcm_out, codes_in, code_bytes);
        return;
    }
    adpcm_kernels::active().decode_mono(state, pcm_out, codes_in, code_bytes);
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::decode_serially(*state, true, pcm_out, codes_in, code_bytes);
        return;
    }
    adpcm_kernels::active().decode_stereo(state, pcm_out, codes_in, code_bytes);
}

}  // extern "C"

#endif
