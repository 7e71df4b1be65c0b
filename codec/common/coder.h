// The table-driven per-sample coder that everything else rests on: one
// lookup in the combined table and a clamp per sample, no branch on the data.
// Every path uses it for single samples, block ends and re-encoding. Each
// function takes the decoder's rule (common/rule.h) as a template
// parameter, the standard one by default.
//
// Everything in this header and the other internal ones has internal
// linkage: each path's file compiles it for its own instruction set, and the
// linker can never hand the portable path a copy built for another CPU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adpcm.h"
#include "common/tables.h"

namespace adpcm_coder {
namespace {  // NOLINT(cert-dcl59-cpp)

// A channel as the coder carries it: the offset of its step index's row in
// the combined table stands in for the step index.
struct row_channel {
    std::int32_t predictor;
    std::int32_t row;
    friend bool operator==(const row_channel &, const row_channel &) = default;
};

inline row_channel load(const adpcm_channel &c) {
    return {c.predictor, adpcm_tables::row_offset(c.step_index)};
}

inline void store(adpcm_channel &c, const row_channel &f) {
    c.predictor = f.predictor;
    c.step_index = f.row / static_cast<std::int32_t>(adpcm_tables::row_size);
}

// The predictor moves by a signed change. Clamping on both sides equals
// clamping on the side it moved toward, since it started in range.
inline std::int32_t clamp16(std::int32_t v) {
    // Both tests look at v itself, so they run side by side.
    const std::int32_t low = v < -32768 ? -32768 : v;
    return v > 32767 ? 32767 : low;
}

// The squared error between a sample and a reconstruction: both are 16-bit
// values, so |e| <= 65535 and the square fits 32 bits unsigned.
inline std::uint32_t square(std::int32_t e) {
    const auto u = static_cast<std::uint32_t>(e < 0 ? -e : e);
    return u * u;
}

template <class rule = adpcm_rule::standard>
inline unsigned decode_one(row_channel &c, unsigned code) {
    const std::int32_t entry =
        adpcm_tables::combined_of<rule>[static_cast<std::size_t>(c.row) + code];
    c.predictor = clamp16(c.predictor + adpcm_tables::entry_delta(entry));
    c.row = adpcm_tables::entry_row(entry);
    return static_cast<unsigned>(c.predictor);
}

// The magnitude is the count of thresholds that the difference exceeds.
// Each test is a subtraction whose sign bit is the answer, and the counts
// add in a tree: the path from one sample's predictor to the next's is
// what bounds the encoder, so it is kept short.
inline unsigned exceeds(std::int32_t threshold, std::int32_t d) {
    return static_cast<std::uint32_t>(threshold - d) >> 31U;
}

// Decodes count code bytes one code at a time, each low nibble with first
// and each high nibble with second: the one channel twice for mono, left and
// right for stereo. The portable path, and the vector paths' tails.
template <class rule = adpcm_rule::standard>
inline void decode_bytes(row_channel &first, row_channel &second, std::int16_t *pcm_out,
                         const std::uint8_t *codes_in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned byte = codes_in[i];
        pcm_out[2 * i] = static_cast<std::int16_t>(decode_one<rule>(first, byte & 15U));
        pcm_out[2 * i + 1] = static_cast<std::int16_t>(decode_one<rule>(second, byte >> 4U));
    }
}

template <class rule = adpcm_rule::standard>
inline unsigned encode_one(row_channel &c, std::int32_t sample) {
    const std::int32_t *row = adpcm_tables::combined_of<rule>.data() + c.row;
    const std::int32_t *t = row + adpcm_tables::row_codes;
    const std::int32_t diff = sample - c.predictor;
    const unsigned sign = (static_cast<std::uint32_t>(diff) >> 28U) & 8U;
    const std::int32_t d = diff < 0 ? -diff : diff;
    const unsigned magnitude =
        ((exceeds(t[0], d) + exceeds(t[1], d)) + (exceeds(t[2], d) + exceeds(t[3], d))) +
        ((exceeds(t[4], d) + exceeds(t[5], d)) + exceeds(t[6], d));
    const unsigned code = magnitude | sign;
    const std::int32_t entry = row[code];
    c.predictor = clamp16(c.predictor + adpcm_tables::entry_delta(entry));
    c.row = adpcm_tables::entry_row(entry);
    return code;
}

// Encodes count code bytes one code at a time, each low nibble with first
// and each high nibble with second, as decode_bytes decodes them. Both
// samples of a byte are read before it is written, so codes_out may equal
// pcm_in. The portable path's tails, re-encoding, and in-place calls.
template <class rule = adpcm_rule::standard>
inline void encode_bytes(row_channel &first, row_channel &second, std::uint8_t *codes_out,
                         const std::int16_t *pcm_in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned low = encode_one<rule>(first, pcm_in[2 * i]);
        const unsigned high = encode_one<rule>(second, pcm_in[2 * i + 1]);
        codes_out[i] = static_cast<std::uint8_t>(low | (high << 4U));
    }
}

// Decodes count codes, one a byte, from c (search_kernels::decode_codes).
template <class rule>
void decode_codes(adpcm_channel &c, const std::uint8_t *codes, std::size_t count) {
    row_channel r = load(c);
    for (std::size_t i = 0; i < count; ++i) {
        decode_one<rule>(r, codes[i]);
    }
    store(c, r);
}

// Runs code(first, second) on a block call's channels, loaded from the
// state and stored back: channel 0 as both for mono, left and right for
// stereo.
template <class coding>
void on_channels(adpcm_state &state, bool stereo, coding &&code) {
    row_channel first = load(state.channels[0]);
    if (stereo) {
        row_channel second = load(state.channels[1]);
        code(first, second);
        store(state.channels[1], second);
    } else {
        code(first, first);
    }
    store(state.channels[0], first);
}

// A whole block call, code_bytes of codes, on the serial table coder.
template <class rule = adpcm_rule::standard>
inline void encode_serially(adpcm_state &state, bool stereo, std::uint8_t *codes_out,
                            const std::int16_t *pcm_in, std::size_t code_bytes) {
    on_channels(state, stereo, [&](row_channel &first, row_channel &second) {
        encode_bytes<rule>(first, second, codes_out, pcm_in, code_bytes);
    });
}

template <class rule = adpcm_rule::standard>
inline void decode_serially(adpcm_state &state, bool stereo, std::int16_t *pcm_out,
                            const std::uint8_t *codes_in, std::size_t code_bytes) {
    on_channels(state, stereo, [&](row_channel &first, row_channel &second) {
        decode_bytes<rule>(first, second, pcm_out, codes_in, code_bytes);
    });
}

// Calls f with the rule of a decoder target, as a value of its type: the
// product rule for ADPCM_DECODER_PRODUCT, the standard rule for the others
// (the target of both families codes with the standard rule where it
// codes greedily, and decodes by it).
template <class F>
decltype(auto) with_rule(adpcm_decoder decoder, F &&f) {
    if (decoder == ADPCM_DECODER_PRODUCT) {
        return f(adpcm_rule::product{});
    }
    return f(adpcm_rule::standard{});
}

// Calls f with the target of a decoder value, as a value of its type: as
// with_rule, and adpcm_rule::both for ADPCM_DECODER_BOTH (the calls that
// search).
template <class F>
decltype(auto) with_target(adpcm_decoder decoder, F &&f) {
    if (decoder == ADPCM_DECODER_BOTH) {
        return f(adpcm_rule::both{});
    }
    return with_rule(decoder, f);
}

// The table coder, as the speculative encoder takes its per-lane coder.
template <class rule = adpcm_rule::standard>
struct table_coder {
    using rule_type = rule;
    static unsigned encode(row_channel &c, std::int32_t sample) {
        return encode_one<rule>(c, sample);
    }
};

}  // namespace
}  // namespace adpcm_coder
