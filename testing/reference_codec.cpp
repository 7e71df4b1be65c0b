#include "reference_codec.h"

namespace reference {

namespace {

const std::int32_t step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const std::int32_t index_table[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int encode_sample(adpcm_channel *c, std::int16_t sample) {
    const std::int32_t x = sample;
    // The step at the current index, and the difference to code.
    std::int32_t step = step_table[c->step_index];
    std::int32_t diff = x - c->predictor;
    // The sign bit, and the difference as a magnitude.
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // The predictor change starts at an eighth of the step.
    std::int32_t delta = step >> 3;
    // Magnitude bit 2: the difference exceeds the step.
    if (diff > step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    // Magnitude bit 1: the rest exceeds half the step.
    step = step >> 1;
    if (diff > step) {
        code |= 2;
        diff -= step;
        delta += step;
    }
    // Magnitude bit 0: the rest exceeds a quarter of the step.
    step = step >> 1;
    if (diff > step) {
        code |= 1;
        delta += step;
    }
    // The predictor moves by the change, clamped to 16 bits.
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
    // The step index moves by the magnitude's change, clamped to 0..88.
    std::int32_t step_index = c->step_index + index_table[code & 7];
    if (step_index < 0) {
        step_index = 0;
    }
    if (step_index > 88) {
        step_index = 88;
    }
    // The new state.
    c->predictor = predictor;
    c->step_index = step_index;
    return code;
}

std::int16_t decode_sample(adpcm_channel *c, int k) {
    // The step at the current index; the change starts at an eighth of it.
    const std::int32_t step = step_table[c->step_index];
    std::int32_t delta = step >> 3;
    // Each magnitude bit adds its share of the step.
    if (k & 1) {
        delta += step >> 2;
    }
    if (k & 2) {
        delta += step >> 1;
    }
    if (k & 4) {
        delta += step;
    }
    // The predictor moves by the change, clamped to 16 bits; the step index by the
    // magnitude's change, clamped to 0..88.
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
    // The sample is the new predictor.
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

namespace reference::product {

namespace {

// The product rule's change of a magnitude, by its formula.
std::int32_t change(std::int32_t step, int magnitude) { return ((2 * magnitude + 1) * step) >> 3; }

// The channel after a code, as any decoder of the rule moves it.
void advance(adpcm_channel *c, int code) {
    const std::int32_t delta = change(step_table[c->step_index], code & 7);
    std::int32_t predictor = (code & 8) != 0 ? c->predictor - delta : c->predictor + delta;
    predictor = predictor < -32768 ? -32768 : (predictor > 32767 ? 32767 : predictor);
    std::int32_t step_index = c->step_index + index_table[code & 7];
    step_index = step_index < 0 ? 0 : (step_index > 88 ? 88 : step_index);
    c->predictor = predictor;
    c->step_index = step_index;
}

}  // namespace

}  // namespace reference::product

std::int32_t reference::step_size(int step_index) { return step_table[step_index]; }

namespace reference::product {

// Tries all eight magnitudes on the side of the difference's sign and
// keeps the first nearest, before the clamp.
int encode_sample(adpcm_channel *c, std::int16_t sample) {
    const std::int32_t diff = sample - c->predictor;
    const int sign = diff < 0 ? 8 : 0;
    const std::int32_t d = diff < 0 ? -diff : diff;
    const std::int32_t step = step_table[c->step_index];
    int best = 0;
    for (int m = 1; m < 8; ++m) {
        const std::int32_t e = d - change(step, m);
        const std::int32_t b = d - change(step, best);
        if ((e < 0 ? -e : e) < (b < 0 ? -b : b)) {
            best = m;
        }
    }
    advance(c, best | sign);
    return best | sign;
}

std::int16_t decode_sample(adpcm_channel *c, int code) {
    advance(c, code);
    return static_cast<std::int16_t>(c->predictor);
}

void encode(adpcm_state *state, bool stereo, std::uint8_t *codes_out, const std::int16_t *pcm_in,
            std::size_t pcm_bytes) {
    adpcm_channel *second = &state->channels[stereo ? 1 : 0];
    for (std::size_t i = 0; i < pcm_bytes / 4; ++i) {
        const int low = encode_sample(&state->channels[0], pcm_in[2 * i]);
        const int high = encode_sample(second, pcm_in[2 * i + 1]);
        codes_out[i] = static_cast<std::uint8_t>(low | (high << 4));
    }
}

void decode(adpcm_state *state, bool stereo, std::int16_t *pcm_out, const std::uint8_t *codes_in,
            std::size_t code_bytes) {
    adpcm_channel *second = &state->channels[stereo ? 1 : 0];
    for (std::size_t i = 0; i < code_bytes; ++i) {
        pcm_out[2 * i] = decode_sample(&state->channels[0], codes_in[i] & 15);
        pcm_out[2 * i + 1] = decode_sample(second, codes_in[i] >> 4);
    }
}

}  // namespace reference::product
