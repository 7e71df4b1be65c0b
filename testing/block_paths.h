// The block operations the tests and benchmarks run side by side: each
// path the CPU runs, then the public operations as a caller reaches them,
// through the dispatch and its check for in-place buffers.
#pragma once

#include <vector>

#include "adpcm.h"
#include "kernels.h"

namespace block_paths {

// The public operations for the product rule's target.
inline const adpcm_kernels::kernel_set public_product_operations = {
    "public-product",
    [](adpcm_state *s, std::uint8_t *out, const std::int16_t *in, std::size_t n) {
        adpcm_encode_mono_for(s, out, in, n, ADPCM_DECODER_PRODUCT);
    },
    [](adpcm_state *s, std::uint8_t *out, const std::int16_t *in, std::size_t n) {
        adpcm_encode_stereo_for(s, out, in, n, ADPCM_DECODER_PRODUCT);
    },
    [](adpcm_state *s, std::int16_t *out, const std::uint8_t *in, std::size_t n) {
        adpcm_decode_mono_for(s, out, in, n, ADPCM_DECODER_PRODUCT);
    },
    [](adpcm_state *s, std::int16_t *out, const std::uint8_t *in, std::size_t n) {
        adpcm_decode_stereo_for(s, out, in, n, ADPCM_DECODER_PRODUCT);
    },
    nullptr,
    ADPCM_DECODER_PRODUCT};

inline const adpcm_kernels::kernel_set public_operations = {"public",
                                                            adpcm_encode_mono,
                                                            adpcm_encode_stereo,
                                                            adpcm_decode_mono,
                                                            adpcm_decode_stereo,
                                                            nullptr,
                                                            ADPCM_DECODER_STANDARD};

// Every path of adpcm_kernels::available(), then public_operations; with
// product, each one's set for the product rule.
inline std::vector<adpcm_kernels::kernel_set> every_path(bool product = false) {
    std::vector<adpcm_kernels::kernel_set> out;
    for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
        out.push_back(product ? adpcm_kernels::for_decoder(**p, ADPCM_DECODER_PRODUCT) : **p);
    }
    out.push_back(product ? public_product_operations : public_operations);
    return out;
}

}  // namespace block_paths
