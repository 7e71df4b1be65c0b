// The greedy floor: a searched channel keeps the greedy encoder's codes
// where those decode closer to its samples, so that a search never does
// worse than level 0 on what it was given. The one-shot calls and the WAVE
// block search both end with it.
//
// Internal linkage, as in common/coder.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/coder.h"

namespace adpcm_floor {
namespace {  // NOLINT(cert-dcl59-cpp)

// The squared error over samples sample(0..count) of the greedy codes from
// c, each handed to put(t, code); c is left at their end.
template <class rule = adpcm_rule::standard, class Sample, class Put>
std::uint64_t greedy_error(adpcm_coder::row_channel &c, std::size_t count, const Sample &sample,
                           const Put &put) {
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::int32_t x = sample(t);
        put(t, adpcm_coder::encode_one<rule>(c, x));
        total += adpcm_coder::square(x - c.predictor);
    }
    return total;
}

// The squared error over sample(0..count) of codes code(t) decoded from c.
template <class rule = adpcm_rule::standard, class Sample, class Code>
std::uint64_t decoded_error(adpcm_coder::row_channel c, std::size_t count, const Sample &sample,
                            const Code &code) {
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        adpcm_coder::decode_one<rule>(c, code(t));
        total += adpcm_coder::square(sample(t) - c.predictor);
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
