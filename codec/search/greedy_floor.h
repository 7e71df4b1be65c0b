// The greedy floor: a searched channel keeps the greedy encoder's codes
// where those decode closer to its samples, so that a search never does
// worse than level 0 on what it was given. The one-shot calls and the WAVE
// block search both end with it. For the target of both families, "closer"
// is by the sum of the two rules' squared errors, and the greedy codes are
// the standard rule's (the target's level 0).
//
// Internal linkage, as in common/coder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/coder.h"
#include "common/rule.h"

namespace adpcm_floor {
namespace {  // NOLINT(cert-dcl59-cpp)

// The error of a target's decoding at one sample x: the squared error of
// the one rule's decoding c, or for both families the sum of the standard
// rule's (c) and the product rule's (other, the same codes from the same
// start), which other then follows with code.
template <class target>
std::uint64_t error_at(std::int32_t x, const adpcm_coder::row_channel &c,
                       adpcm_coder::row_channel &other, unsigned code) {
    std::uint64_t e = adpcm_coder::square(x - c.predictor);
    if constexpr (std::is_same_v<target, adpcm_rule::both>) {
        adpcm_coder::decode_one<adpcm_rule::product>(other, code);
        e += adpcm_coder::square(x - other.predictor);
    }
    return e;
}

// The error over samples sample(0..count) of the target's greedy codes
// from c (the standard rule's for both), each handed to put(t, code); c is
// left at their end.
template <class rule = adpcm_rule::standard, class Sample, class Put>
std::uint64_t greedy_error(adpcm_coder::row_channel &c, std::size_t count, const Sample &sample,
                           const Put &put) {
    adpcm_coder::row_channel other = c;
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::int32_t x = sample(t);
        const unsigned code = adpcm_coder::encode_one<adpcm_rule::coding_of<rule>>(c, x);
        put(t, code);
        total += error_at<rule>(x, c, other, code);
    }
    return total;
}

// The error over sample(0..count) of codes code(t) decoded from c.
template <class rule = adpcm_rule::standard, class Sample, class Code>
std::uint64_t decoded_error(adpcm_coder::row_channel c, std::size_t count, const Sample &sample,
                            const Code &code) {
    adpcm_coder::row_channel other = c;
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const unsigned k = code(t);
        adpcm_coder::decode_one<adpcm_rule::coding_of<rule>>(c, k);
        total += error_at<rule>(sample(t), c, other, k);
    }
    return total;
}

// Whether the greedy codes from greedy_start come out closer over the
// samples than the searched codes decoded from searched_start.
template <class rule = adpcm_rule::standard, class Sample, class Code>
bool greedy_is_closer(adpcm_coder::row_channel greedy_start,
                      adpcm_coder::row_channel searched_start, std::size_t count,
                      const Sample &sample, const Code &searched) {
    const auto ignore = [](std::size_t, unsigned) {};
    return greedy_error<rule>(greedy_start, count, sample, ignore) <
           decoded_error<rule>(searched_start, count, sample, searched);
}

}  // namespace
}  // namespace adpcm_floor
