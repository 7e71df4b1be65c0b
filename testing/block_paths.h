// The block operations the tests and benchmarks run side by side: each
// path the CPU runs, then the public operations as a caller reaches them,
// through the dispatch and its check for in-place buffers.
#pragma once

#include <vector>

#include "adpcm.h"
#include "kernels.h"

namespace block_paths {

inline const adpcm_kernels::kernel_set public_operations = {
    "public",          adpcm_encode_mono,   adpcm_encode_stereo,
    adpcm_decode_mono, adpcm_decode_stereo, nullptr};

// Every path of adpcm_kernels::available(), then public_operations.
inline std::vector<adpcm_kernels::kernel_set> every_path() {
    std::vector<adpcm_kernels::kernel_set> out;
    for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
        out.push_back(**p);
    }
    out.push_back(public_operations);
    return out;
}

}  // namespace block_paths
