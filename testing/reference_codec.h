// A deliberately literal transcription of the IMA ADPCM algorithm, step by
// step, with no attempt at speed. The library's operations, however they are
// built, must agree with it bit for bit. Shared by the tests, the fuzzers
// and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adpcm.h"

namespace reference {

int encode_sample(adpcm_channel *channel, std::int16_t sample);
std::int16_t decode_sample(adpcm_channel *channel, int code);

void encode_mono(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                 std::size_t pcm_bytes);
void encode_stereo(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                   std::size_t pcm_bytes);
void decode_mono(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                 std::size_t code_bytes);
void decode_stereo(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                   std::size_t code_bytes);

}  // namespace reference
