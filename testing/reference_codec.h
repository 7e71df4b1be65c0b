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

// The step size at a step index, 0..88.
std::int32_t step_size(int step_index);

}  // namespace reference

// The product rule's decoder, ((2m + 1) * step) >> 3, and its greedy
// encoder, as literally: each code the one of the difference's sign whose
// change is nearest the difference, the smaller magnitude on a tie, found
// by trying all eight.
namespace reference::product {

int encode_sample(adpcm_channel *channel, std::int16_t sample);
std::int16_t decode_sample(adpcm_channel *channel, int code);
// Whole calls, as adpcm_encode_mono / _stereo and the decoders lay them out.
void encode(adpcm_state *state, bool stereo, std::uint8_t *codes_out, const std::int16_t *pcm_in,
            std::size_t pcm_bytes);
void decode(adpcm_state *state, bool stereo, std::int16_t *pcm_out, const std::uint8_t *codes_in,
            std::size_t code_bytes);

}  // namespace reference::product
