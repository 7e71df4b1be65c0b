// The decoder's rule: the predictor change that a code makes at a step,
// and the greedy encoder's thresholds that follow from it. Every table the
// codec runs on is built from a rule at compile time (common/tables.h), and
// the coder, the search steps and the kernels take the rule as a parameter
// of their templates. The step sizes and the step-index update do not
// depend on the rule (common/tables.h).
//
// Internal, as every header here: the members only ever initialise the
// tables, at compile time, so they are never emitted.
#pragma once

#include <array>
#include <cstdint>

namespace adpcm_rule {

// The standard rule: a magnitude's change is the sum of the shifted steps
// that its bits name: step >> 3, plus step for bit 2, step >> 1 for bit 1
// and step >> 2 for bit 0. The sign bit negates it (common/tables.h).
struct standard {
    static constexpr std::int32_t change(std::int32_t step, unsigned magnitude) {
        std::int32_t delta = step >> 3;
        if ((magnitude & 1U) != 0) {
            delta += step >> 2;
        }
        if ((magnitude & 2U) != 0) {
            delta += step >> 1;
        }
        if ((magnitude & 4U) != 0) {
            delta += step;
        }
        return delta;
    }

    // The greedy encoder compares the remaining difference with the step,
    // then half of it, then a quarter of it, each strictly greater-than,
    // taking off what it passes. The three tests are monotone in the
    // difference, so the magnitude equals the number of these seven sums of
    // the same shifted steps that the difference exceeds.
    static constexpr std::array<std::int32_t, 7> thresholds(std::int32_t step) {
        const std::int32_t s = step;
        const std::int32_t h = step >> 1;
        const std::int32_t q = step >> 2;
        return {q, h, h + q, s, s + q, s + h, s + h + q};
    }
};

}  // namespace adpcm_rule
