// IMA ADPCM: the tables, the per-sample coder and the block operations.
#include "adpcm.h"

#include <array>
#include <cstdint>

namespace {

// The standard IMA ADPCM step sizes, index 0 to 88.
constexpr std::array<std::int32_t, 89> step_table = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,
    19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
    337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
    876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
    5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step-index change, looked up by the three magnitude bits of a code.
constexpr std::array<std::int32_t, 8> index_table = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr std::int32_t max_step_index = 88;

// Moves the predictor by delta in the direction of the sign bit, clamping
// only on the side it moved toward, then moves the step index.
inline void update_channel(adpcm_channel &channel, unsigned code, std::int32_t delta) {
    std::int32_t predictor = channel.predictor;
    if ((code & 8U) != 0) {
        predictor -= delta;
        if (predictor < INT16_MIN) {
            predictor = INT16_MIN;
        }
    } else {
        predictor += delta;
        if (predictor > INT16_MAX) {
            predictor = INT16_MAX;
        }
    }
    std::int32_t index = channel.step_index + index_table[code & 7U];
    if (index < 0) {
        index = 0;
    } else if (index > max_step_index) {
        index = max_step_index;
    }
    channel.predictor = predictor;
    channel.step_index = index;
}

inline unsigned encode_one(adpcm_channel &channel, std::int16_t sample) {
    std::int32_t step = step_table[static_cast<std::size_t>(channel.step_index)];
    std::int32_t diff = std::int32_t{sample} - channel.predictor;
    unsigned code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    std::int32_t delta = step >> 3;
    if (diff > step) {
        code |= 4U;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff > step) {
        code |= 2U;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff > step) {
        code |= 1U;
        delta += step;
    }
    update_channel(channel, code, delta);
    return code;
}

inline std::int16_t decode_one(adpcm_channel &channel, unsigned code) {
    code &= 15U;
    const std::int32_t step = step_table[static_cast<std::size_t>(channel.step_index)];
    std::int32_t delta = step >> 3;
    if ((code & 1U) != 0) {
        delta += step >> 2;
    }
    if ((code & 2U) != 0) {
        delta += step >> 1;
    }
    if ((code & 4U) != 0) {
        delta += step;
    }
    update_channel(channel, code, delta);
    return static_cast<std::int16_t>(channel.predictor);
}

}  // namespace

extern "C" {

int adpcm_encode_sample(adpcm_channel *channel, int16_t sample) {
    return static_cast<int>(encode_one(*channel, sample));
}

int16_t adpcm_decode_sample(adpcm_channel *channel, int code) {
    return decode_one(*channel, static_cast<unsigned>(code));
}

void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                       size_t pcm_bytes) {
    adpcm_channel &channel = state->channels[0];
    for (size_t groups = pcm_bytes / 4; groups != 0; --groups) {
        const unsigned low = encode_one(channel, pcm_in[0]);
        const unsigned high = encode_one(channel, pcm_in[1]);
        *codes_out++ = static_cast<uint8_t>(low | (high << 4U));
        pcm_in += 2;
    }
}

void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                         size_t pcm_bytes) {
    for (size_t groups = pcm_bytes / 4; groups != 0; --groups) {
        const unsigned left = encode_one(state->channels[0], pcm_in[0]);
        const unsigned right = encode_one(state->channels[1], pcm_in[1]);
        *codes_out++ = static_cast<uint8_t>(left | (right << 4U));
        pcm_in += 2;
    }
}

void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                       size_t code_bytes) {
    adpcm_channel &channel = state->channels[0];
    for (; code_bytes != 0; --code_bytes) {
        const unsigned byte = *codes_in++;
        pcm_out[0] = decode_one(channel, byte & 15U);
        pcm_out[1] = decode_one(channel, byte >> 4U);
        pcm_out += 2;
    }
}

void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                         size_t code_bytes) {
    for (; code_bytes != 0; --code_bytes) {
        const unsigned byte = *codes_in++;
        pcm_out[0] = decode_one(state->channels[0], byte & 15U);
        pcm_out[1] = decode_one(state->channels[1], byte >> 4U);
        pcm_out += 2;
    }
}

}  // extern "C"
