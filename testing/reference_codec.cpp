#include "reference_codec.h"

namespace reference {

namespace {

const std::int32_t step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const std::int32_t index_table[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int encode_sample(adpcm_channel *c, std::int16_t sample) {
    const std::int32_t x = sample;
    // 1.
    std::int32_t step = step_table[c->step_index];
    std::int32_t diff = x - c->predictor;
    // 2.
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // 3.
    std::int32_t delta = step >> 3;
    // 4.
    if (diff > step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    // 5.
    step = step >> 1;
    if (diff > step) {
        code |= 2;
        diff -= step;
        delta += step;
    }
    // 6.
    step = step >> 1;
    if (diff > step) {
        code |= 1;
        delta += step;
    }
    // 7.
    std::int32_t predictor = c->predictor;
    if (code & 8) {
        predictor -= delta;
        if (predictor < -32768) {
            predictor = -32768;
        }
    } else {
        predictor += delta;
        if (predictor > 32767) {
            predictor = 32767;
        }
    }
    // 8.
    std::int32_t step_index = c->step_index + index_table[code & 7];
    if (step_index < 0) {
        step_index = 0;
    }
    if (step_index > 88) {
        step_index = 88;
    }
    // 9.
    c->predictor = predictor;
    c->step_index = step_index;
    return code;
}

std::int16_t decode_sample(adpcm_channel *c, int k) {
    // 1.
    const std::int32_t step = step_table[c->step_index];
    std::int32_t delta = step >> 3;
    // 2.
    if (k & 1) {
        delta += step >> 2;
    }
    if (k & 2) {
        delta += step >> 1;
    }
    if (k & 4) {
        delta += step;
    }
    // 3.
    std::int32_t predictor = c->predictor;
    if (k & 8) {
        predictor -= delta;
        if (predictor < -32768) {
            predictor = -32768;
        }
    } else {
        predictor += delta;
        if (predictor > 32767) {
            predictor = 32767;
        }
    }
    std::int32_t step_index = c->step_index + index_table[k & 7];
    if (step_index < 0) {
        step_index = 0;
    }
    if (step_index > 88) {
        step_index = 88;
    }
    c->predictor = predictor;
    c->step_index = step_index;
    // 4.
    return static_cast<std::int16_t>(predictor);
}

void encode_mono(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                 std::size_t pcm_bytes) {
    while (pcm_bytes >= 4) {
        const int low = encode_sample(&state->channels[0], pcm_in[0]);
        const int high = encode_sample(&state->channels[0], pcm_in[1]);
        *codes_out = static_cast<std::uint8_t>(low | (high << 4));
        pcm_in += 2;
        codes_out += 1;
        pcm_bytes -= 4;
    }
}

void encode_stereo(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                   std::size_t pcm_bytes) {
    while (pcm_bytes >= 4) {
        const int low = encode_sample(&state->channels[0], pcm_in[0]);
        const int high = encode_sample(&state->channels[1], pcm_in[1]);
        *codes_out = static_cast<std::uint8_t>(low | (high << 4));
        pcm_in += 2;
        codes_out += 1;
        pcm_bytes -= 4;
    }
}

void decode_mono(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                 std::size_t code_bytes) {
    for (std::size_t i = 0; i < code_bytes; ++i) {
        const int b = codes_in[i];
        pcm_out[2 * i] = decode_sample(&state->channels[0], b & 15);
        pcm_out[2 * i + 1] = decode_sample(&state->channels[0], b >> 4);
    }
}

void decode_stereo(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                   std::size_t code_bytes) {
    for (std::size_t i = 0; i < code_bytes; ++i) {
        const int b = codes_in[i];
        pcm_out[2 * i] = decode_sample(&state->channels[0], b & 15);
        pcm_out[2 * i + 1] = decode_sample(&state->channels[1], b >> 4);
    }
}

}  // namespace reference
