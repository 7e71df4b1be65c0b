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

// The product rule: a magnitude m changes the predictor by
// ((2m + 1) * step) >> 3, the rule of a second family of decoders in wide
// use. It is never below the standard rule's change, by at most 2, and
// equals it for magnitudes 0 and 4.
struct product {
    static constexpr std::int32_t change(std::int32_t step, unsigned magnitude) {
        return ((2 * static_cast<std::int32_t>(magnitude) + 1) * step) >> 3;
    }

    // The greedy encoder takes the nearest reconstruction before the clamp:
    // the magnitude whose change is nearest the remaining difference, the
    // smaller magnitude on a tie. The changes do not fall, so that is the
    // count of midpoints (c[m] + c[m + 1]) / 2 the difference exceeds; the
    // midpoint rounded down, with a strict test, gives the nearer magnitude
    // at odd sums and the smaller one at a tie. The sign is that of the
    // difference (positive for none), as the standard encoder's.
    static constexpr std::array<std::int32_t, 7> thresholds(std::int32_t step) {
        std::array<std::int32_t, 7> t{};
        for (unsigned m = 0; m < 7; ++m) {
            t[m] = (change(step, m) + change(step, m + 1)) >> 1;
        }
        return t;
    }
};

// The target of both families at once: a stream for the players of either
// rule. Not a rule of its own: its streams are coded greedily (level 0) and
// decoded by the standard rule, and its search weighs the errors of both
// rules (search/both_pair.h). The templates that code for a target take it
// where they take a rule, and code by coding_of<target>.
struct both {};

template <class target>
struct coding {
    using type = target;
};
template <>
struct coding<both> {
    using type = standard;
};
// The rule a target codes greedily and decodes by.
template <class target>
using coding_of = typename coding<target>::type;

}  // namespace adpcm_rule
