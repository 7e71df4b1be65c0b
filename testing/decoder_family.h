// The decoder targets by the names the command's --decoder gives them, for
// the benchmarks' options: "standard" (the sum rule), "libavcodec" (the
// product rule) and "both" (one stream for both families). A stream is
// played by one family, so "both" names a target and never a player.
#pragma once

#include <string>

#include "adpcm.h"

namespace decoder_family {

// Reads a name into to; false (to unchanged) for any other name, and for
// "both" where a player is read.
inline bool read(const std::string &name, adpcm_decoder &to, bool is_target) {
    if (name == "standard") {
        to = ADPCM_DECODER_STANDARD;
    } else if (name == "libavcodec") {
        to = ADPCM_DECODER_PRODUCT;
    } else if (name == "both" && is_target) {
        to = ADPCM_DECODER_BOTH;
    } else {
        return false;
    }
    return true;
}

inline const char *name_of(adpcm_decoder d) {
    return d == ADPCM_DECODER_PRODUCT ? "libavcodec"
           : d == ADPCM_DECODER_BOTH  ? "both"
                                      : "standard";
}

}  // namespace decoder_family
