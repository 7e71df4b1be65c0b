// The target of both decoder families: one stream for the players that
// decode by the standard rule and those that decode by the product rule
// (common/rule.h). A survivor of its search carries both predictors, the
// standard rule's and the product rule's: the two share the step index,
// which the codes alone move, so one survivor per (index, slot) holds the
// pair, in the one 32-bit predictor word a layer has per survivor (the
// standard rule's in the low 16 bits, the product rule's in the high 16).
// Two survivors "differ in predictor" when their pairs differ.
//
// What reads a survivor's predictor outside the extensions reads it
// through standard_of: the attack test (search/span.h) tests the standard
// rule's predictor, as the committed state follows the standard rule.
//
// Internal linkage, as in common/coder.h.
#pragma once

#include <cstdint>

#include "adpcm.h"

namespace adpcm_trellis {
namespace {  // NOLINT(cert-dcl59-cpp)

// The word of a pair of predictors, each in -32768..32767.
constexpr std::int32_t both_pair(std::int32_t standard, std::int32_t product) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(product) << 16U) |
                                     (static_cast<std::uint32_t>(standard) & 0xFFFFU));
}
constexpr std::int32_t standard_of(std::int32_t pair) {
    return static_cast<std::int16_t>(pair & 0xFFFF);
}
constexpr std::int32_t product_of(std::int32_t pair) { return pair >> 16; }

static_assert(standard_of(both_pair(-32768, 32767)) == -32768 &&
              product_of(both_pair(-32768, 32767)) == 32767 &&
              standard_of(both_pair(32767, -1)) == 32767 && product_of(both_pair(32767, -1)) == -1);

// A survivor's predictor word when a search of the target starts at
// predictor p: the pair (p, p) for the target of both families, p itself
// for a single rule's.
constexpr std::int32_t start_word(adpcm_decoder decoder, std::int32_t p) {
    return decoder == ADPCM_DECODER_BOTH ? both_pair(p, p) : p;
}

}  // namespace
}  // namespace adpcm_trellis
