// The coder of small builds (ADPCM_SMALL, for firmware): the same codes,
// samples and states as the table coder (coder.h), one sample after
// another, from the step sizes and the step-index changes alone (186 bytes)
// instead of the combined table (8.5 KiB). The decoder adds the shifted
// steps that a code's magnitude bits name; the encoder takes those bits
// greedily, the step, then half of it, then a quarter, each strictly
// greater-than, which is exactly the count of the table coder's thresholds
// that the difference exceeds (tables.h, thresholds). Internal linkage, as
// every internal header's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adpcm.h"
#include "common/tables.h"

#if defined(__ARM_FEATURE_SAT)
#  include <arm_acle.h>
#endif

namespace adpcm_small {
namespace {  // NOLINT(cert-dcl59-cpp)

// The step sizes in 16 bits (the largest is 32767) and the index changes in
// 8, from the codec's tables.
template <class narrow, std::size_t count>
consteval std::array<narrow, count> narrowed(const std::array<std::int32_t, count> &wide) {
    std::array<narrow, count> out{};
    for (std::size_t i = 0; i != count; ++i) {
        out[i] = static_cast<narrow>(wide[i]);
    }
    return out;
}
constexpr auto steps = narrowed<std::uint16_t>(adpcm_tables::step_table);
constexpr auto index_changes = narrowed<std::int8_t>(adpcm_tables::index_table);

// A channel as the small coder carries it: as the state holds it (the table
// coder's load and store, for code written for either).
inline adpcm_channel load(const adpcm_channel &c) { return c; }
inline void store(adpcm_channel &to, const adpcm_channel &c) { to = c; }

// The predictor held to 16 bits: one instruction on the cores that have a
// saturating one (Cortex-M3 and up), which the compiler does not always
// find by itself in the inlined loop.
inline std::int32_t clamp16(std::int32_t v) {
#if defined(__ARM_FEATURE_SAT)
    return __ssat(v, 16);
#else
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
#endif
}

// Inlined into each loop even at -Os, so that the channels stay in
// registers: a call per sample would cost more than the sample itself.

// The channel after a code whose predictor change has the magnitude delta.
[[gnu::always_inline]] inline std::int16_t advance(adpcm_channel &c, unsigned code,
                                                   std::int32_t delta) {
    const std::int32_t p = clamp16((code & 8U) != 0 ? c.predictor - delta : c.predictor + delta);
    c.predictor = p;
    const std::int32_t index = c.step_index + index_changes[code & 7U];
    c.step_index =
        index < 0 ? 0
                  : (index > adpcm_tables::max_step_index ? adpcm_tables::max_step_index : index);
    return static_cast<std::int16_t>(p);
}

// Another rule than the standard one computes its change and thresholds
// from the step by its own formulas (common/rule.h); the standard rule's
// code below stays as it is, the smallest and fastest on these cores.
template <class rule = adpcm_rule::standard>
[[gnu::always_inline]] inline std::int16_t decode_one(adpcm_channel &c, unsigned code) {
    const std::int32_t step = steps[static_cast<std::size_t>(c.step_index)];
    if constexpr (!std::is_same_v<rule, adpcm_rule::standard>) {
        return advance(c, code, rule::change(step, code & 7U));
    }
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
    return advance(c, code, delta);
}

// Each magnitude bit taken adds its shifted step to the change, as the
// decoder will.
// Another rule: the magnitude is the count of its thresholds that the
// difference exceeds, as the table coder's (the thresholds do not fall).
template <class rule = adpcm_rule::standard>
[[gnu::always_inline]] inline unsigned encode_one(adpcm_channel &c, std::int32_t sample) {
    const std::int32_t step = steps[static_cast<std::size_t>(c.step_index)];
    const std::int32_t diff = sample - c.predictor;
    unsigned code = diff < 0 ? 8U : 0U;
    std::int32_t d = diff < 0 ? -diff : diff;
    if constexpr (!std::is_same_v<rule, adpcm_rule::standard>) {
        const auto thresholds = rule::thresholds(step);
        unsigned magnitude = 0;
        while (magnitude < thresholds.size() && d > thresholds[magnitude]) {
            ++magnitude;
        }
        code |= magnitude;
        advance(c, code, rule::change(step, magnitude));
        return code;
    }
    std::int32_t delta = step >> 3;
    if (d > step) {
        code |= 4U;
        d -= step;
        delta += step;
    }
    if (d > step >> 1) {
        code |= 2U;
        d -= step >> 1;
        delta += step >> 1;
    }
    if (d > step >> 2) {
        code |= 1U;
        delta += step >> 2;
    }
    advance(c, code, delta);
    return code;
}

// count code bytes, each low nibble with first and each high nibble with
// second (the one channel twice for mono, left and right for stereo). Both
// samples of a byte are read before it is written, and a code byte before
// the samples it gives, so the in-place layouts of adpcm.h hold.
template <class rule = adpcm_rule::standard>
[[gnu::always_inline]] inline void encode_bytes(adpcm_channel &first, adpcm_channel &second,
                                                std::uint8_t *codes_out, const std::int16_t *pcm_in,
                                                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned low = encode_one<rule>(first, pcm_in[2 * i]);
        const unsigned high = encode_one<rule>(second, pcm_in[2 * i + 1]);
        codes_out[i] = static_cast<std::uint8_t>(low | (high << 4U));
    }
}

template <class rule = adpcm_rule::standard>
[[gnu::always_inline]] inline void decode_bytes(adpcm_channel &first, adpcm_channel &second,
                                                std::int16_t *pcm_out, const std::uint8_t *codes_in,
                                                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned byte = codes_in[i];
        pcm_out[2 * i] = decode_one<rule>(first, byte & 15U);
        pcm_out[2 * i + 1] = decode_one<rule>(second, byte >> 4U);
    }
}

}  // namespace
}  // namespace adpcm_small
