// The block operations and search kernels of one CPU-specific path, and the
// choice among the paths. Internal to the library; the tests and benchmarks use it to run
// every path the machine has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adpcm.h"
#include "common/rule.h"
#include "search/trellis.h"

namespace adpcm_kernels {

// The block operations' signatures, as the public ones have them.
using encode_fn = void (*)(adpcm_state *, std::uint8_t *, const std::int16_t *, std::size_t);
using decode_fn = void (*)(adpcm_state *, std::int16_t *, const std::uint8_t *, std::size_t);

struct kernel_set {
    const char *name;
    encode_fn encode_mono;
    encode_fn encode_stereo;
    decode_fn decode_mono;
    decode_fn decode_stereo;
    // The search's span kernels, extensions and look-ahead key.
    const adpcm_trellis::search_kernels *search;
    // The decoder target the set codes for: ADPCM_DECODER_STANDARD,
    // ADPCM_DECODER_PRODUCT (common/rule.h), or ADPCM_DECODER_BOTH, whose
    // block operations are the standard rule's and whose search weighs
    // both rules (search/both_pair.h).
    adpcm_decoder decoder;
};

// The set of path (a standard rule's set) for a decoder target: the same
// path's product-rule set for ADPCM_DECODER_PRODUCT, its set of both
// families for ADPCM_DECODER_BOTH, path itself otherwise. The other sets
// are reached through this alone, so that a program whose calls never take
// a target links none of them.
const kernel_set &for_decoder(const kernel_set &path, adpcm_decoder decoder);

// The portable path: plain C++, runs everywhere.
extern const kernel_set portable;
extern const kernel_set portable_product;
extern const kernel_set portable_both;
// The portable search of the target of both families, which
// portable_both takes (stream/portable_path.cpp); the AVX2 path's set of
// both families has its own (avx2_both_search).
extern const adpcm_trellis::search_kernels portable_both_search;
// The portable pool stages and their span kernels, by target; the AVX2
// stages hand them what they do not take themselves.
extern const adpcm_trellis::span_fn portable_pooled_span;
extern const adpcm_trellis::span_fn portable_product_pooled_span;
extern const adpcm_trellis::span_fn portable_both_pooled_span;
extern const adpcm_trellis::pool_extend_fn portable_pooled_extend;
extern const adpcm_trellis::pool_extend_fn portable_product_pooled_extend;
extern const adpcm_trellis::pool_extend_fn portable_both_pooled_extend;

#if defined(ADPCM_HAVE_AVX2)
// x86-64 with AVX2 and POPCNT.
extern const kernel_set avx2;
extern const kernel_set avx2_product;
// The AVX2 block operations, with the AVX2 search of both families.
extern const kernel_set avx2_both;
// Its search kernels (x86/one_per_index.cpp). The files of x86/ give the
// rest of the library no function, only these constants: each holds the
// address of a kernel of its own file (internal linkage), and avx2_search
// holds their addresses, which the search reads once when it starts.
extern const adpcm_trellis::search_kernels avx2_search;
extern const adpcm_trellis::search_kernels avx2_product_search;
extern const adpcm_trellis::search_kernels avx2_both_search;
// x86/two_per_index.cpp
extern const adpcm_trellis::span_table avx2_two_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_two_per_index_extend;
extern const adpcm_trellis::span_table avx2_product_two_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_product_two_per_index_extend;
extern const adpcm_trellis::span_table avx2_both_two_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_both_two_per_index_extend;
// x86/four_per_index.cpp
extern const adpcm_trellis::span_table avx2_four_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_four_per_index_extend;
extern const adpcm_trellis::span_table avx2_product_four_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_product_four_per_index_extend;
extern const adpcm_trellis::span_table avx2_both_four_per_index_spans;
extern const adpcm_trellis::extend_fn avx2_both_four_per_index_extend;
// x86/pool.cpp
extern const adpcm_trellis::span_fn avx2_pooled_span;
extern const adpcm_trellis::pool_extend_fn avx2_pooled_extend;
extern const adpcm_trellis::span_fn avx2_product_pooled_span;
extern const adpcm_trellis::pool_extend_fn avx2_product_pooled_extend;
extern const adpcm_trellis::span_fn avx2_both_pooled_span;
extern const adpcm_trellis::pool_extend_fn avx2_both_pooled_extend;
#endif

// Every path built into the library that this CPU can run, the portable
// one first; the last is the one the library picks. Ends with nullptr.
const kernel_set *const *available();

// The path the public operations use: the best the CPU runs, picked once.
const kernel_set &active();

// Makes the public operations use the portable path from now on; for a
// test run that checks it through the public interface.
void force_portable();

namespace {  // NOLINT(cert-dcl59-cpp): internal linkage, as every internal header's

// The active path's set for a target known where the call is built (a
// rule, or adpcm_rule::both): the standard rule's reaches no other set.
template <class rule>
const kernel_set &active_of_rule() {
    if constexpr (std::is_same_v<rule, adpcm_rule::standard>) {
        return active();
    } else if constexpr (std::is_same_v<rule, adpcm_rule::both>) {
        return for_decoder(active(), ADPCM_DECODER_BOTH);
    } else {
        return for_decoder(active(), ADPCM_DECODER_PRODUCT);
    }
}

}  // namespace

}  // namespace adpcm_kernels
