// The public operations: single samples on the shared table-driven coder,
// blocks on the path picked for this CPU. The two in-place layouts that the
// header promises are caught here and run serially, since the fast paths
// read ahead of where they write.
#include "adpcm.h"

#include <cstdint>

#include "kernels.h"
#include "coder.h"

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

// Encodes pcm_bytes / 4 code bytes one sample at a time, each byte's low
// nibble with first and its high nibble with second: the one channel twice
// for mono, left and right for stereo. Both samples are read before their
// byte is written.
void encode_serially(adpcm_coder::row_channel &first, adpcm_coder::row_channel &second,
                     std::uint8_t *codes_out, const std::int16_t *pcm_in, std::size_t pcm_bytes) {
    for (std::size_t i = 0; i < pcm_bytes / 4; ++i) {
        const std::int16_t a = pcm_in[2 * i];
        const std::int16_t b = pcm_in[2 * i + 1];
        const unsigned low = adpcm_coder::encode_one(first, a);
        const unsigned high = adpcm_coder::encode_one(second, b);
        codes_out[i] = static_cast<std::uint8_t>(low | (high << 4U));
    }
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

void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::row_channel c = adpcm_coder::load(state->channels[0]);
        encode_serially(c, c, codes_out, pcm_in, pcm_bytes);
        adpcm_coder::store(state->channels[0], c);
        return;
    }
    adpcm_kernels::active().encode_mono(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    if (encodes_in_place(codes_out, pcm_in)) {
        adpcm_coder::row_channel left = adpcm_coder::load(state->channels[0]);
        adpcm_coder::row_channel right = adpcm_coder::load(state->channels[1]);
        encode_serially(left, right, codes_out, pcm_in, pcm_bytes);
        adpcm_coder::store(state->channels[0], left);
        adpcm_coder::store(state->channels[1], right);
        return;
    }
    adpcm_kernels::active().encode_stereo(state, codes_out, pcm_in, pcm_bytes);
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::row_channel c = adpcm_coder::load(state->channels[0]);
        adpcm_coder::decode_bytes(c, c, pcm_out, codes_in, code_bytes);
        adpcm_coder::store(state->channels[0], c);
        return;
    }
    adpcm_kernels::active().decode_mono(state, pcm_out, codes_in, code_bytes);
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    if (decodes_in_place(pcm_out, codes_in, code_bytes)) {
        adpcm_coder::row_channel left = adpcm_coder::load(state->channels[0]);
        adpcm_coder::row_channel right = adpcm_coder::load(state->channels[1]);
        adpcm_coder::decode_bytes(left, right, pcm_out, codes_in, code_bytes);
        adpcm_coder::store(state->channels[0], left);
        adpcm_coder::store(state->channels[1], right);
        return;
    }
    adpcm_kernels::active().decode_stereo(state, pcm_out, codes_in, code_bytes);
}

}  // extern "C"
