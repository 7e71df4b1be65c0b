// The portable path: the table coder in plain C++. Long encoding calls run
// four speculative chains at once (stream/speculative.h); decoding is the table
// coder's serial loop; the search extensions are search/portable_extend.h's, each
// in the one per-sample driver's span (search/span.h). One set for each
// decoder rule, and one for the target of both families (the standard
// rule's block operations, the search over both predictors).
#include "common/coder.h"
#include "kernels.h"
#include "search/pool_extend.h"
#include "search/portable_extend.h"
#include "search/span.h"
#include "stream/speculative.h"

namespace {

using adpcm_coder::row_channel;

// The path's search for a target (search/portable_extend.h: one rule, or
// both families at once), whose committed codes follow decode_rule and
// whose attack test reads a survivor's predictor by attack_predictor.
template <class target, class decode_rule, adpcm_trellis::predictor_fn attack_predictor>
struct portable_search {
    static constexpr adpcm_trellis::extend_fn extends[] = {
        adpcm_trellis::one_per_index_of<target>::extend,
        adpcm_trellis::per_index_of<2, target>::extend,
        adpcm_trellis::per_index_of<4, target>::extend};
    static constexpr adpcm_trellis::centre_fn key = adpcm_trellis::look_ahead_centre_of<target>;

    // Named by the functions themselves: clang takes no static member of
    // the class being defined as a template argument here.
    static constexpr adpcm_trellis::span_fn spans[] = {
        adpcm_trellis::span<adpcm_trellis::one_per_index_of<target>::extend,
                            adpcm_trellis::look_ahead_centre_of<target>, attack_predictor>,
        adpcm_trellis::span<adpcm_trellis::per_index_of<2, target>::extend,
                            adpcm_trellis::look_ahead_centre_of<target>, attack_predictor>,
        adpcm_trellis::span<adpcm_trellis::per_index_of<4, target>::extend,
                            adpcm_trellis::look_ahead_centre_of<target>, attack_predictor>};

    static constexpr adpcm_trellis::span_table span_tables[] = {
        {&spans[0], 0}, {&spans[1], 0}, {&spans[2], 0}};

    static constexpr adpcm_trellis::pool_extend_fn pooled_extend =
        adpcm_trellis::pooled_of<adpcm_trellis::max_slots, target>::extend;
    static constexpr adpcm_trellis::span_fn pooled_span =
        adpcm_trellis::pooled_span<adpcm_trellis::pooled_of<adpcm_trellis::max_slots, target>::extend,
                                   adpcm_trellis::look_ahead_centre_of<target>, attack_predictor>;

    static constexpr adpcm_trellis::search_kernels search = {
        {&span_tables[0], &span_tables[1], &span_tables[2]},
        {&extends[0], &extends[1], &extends[2]},
        &pooled_span,
        &pooled_extend,
        key,
        nullptr,  // no run: every sample by the extension
        adpcm_coder::decode_codes<decode_rule>};
};

// The path's block operations and search for a rule.
template <class rule>
struct portable_coders {
    using mono_encoder = adpcm_speculative::speculative_encoder<adpcm_coder::table_coder<rule>,
                                                                adpcm_speculative::four_chain_mono>;
    using stereo_encoder =
        adpcm_speculative::speculative_stereo_encoder<adpcm_coder::table_coder<rule>,
                                                      adpcm_speculative::four_chain_stereo>;

    static void encode_mono(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                            std::size_t pcm_bytes) {
        row_channel c = adpcm_coder::load(state->channels[0]);
        mono_encoder::encode(c, codes_out, pcm_in, pcm_bytes / 4 * 2);
        adpcm_coder::store(state->channels[0], c);
    }

    static void encode_stereo(adpcm_state *state, std::uint8_t *codes_out,
                              const std::int16_t *pcm_in, std::size_t pcm_bytes) {
        row_channel c[2] = {adpcm_coder::load(state->channels[0]),
                            adpcm_coder::load(state->channels[1])};
        stereo_encoder::encode(c, codes_out, pcm_in, pcm_bytes / 4);
        adpcm_coder::store(state->channels[0], c[0]);
        adpcm_coder::store(state->channels[1], c[1]);
    }

    static void decode_mono(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                            std::size_t code_bytes) {
        adpcm_coder::decode_serially<rule>(*state, false, pcm_out, codes_in, code_bytes);
    }

    static void decode_stereo(adpcm_state *state, std::int16_t *pcm_out,
                              const std::uint8_t *codes_in, std::size_t code_bytes) {
        adpcm_coder::decode_serially<rule>(*state, true, pcm_out, codes_in, code_bytes);
    }

    static constexpr const adpcm_trellis::search_kernels &search =
        portable_search<adpcm_trellis::one_rule<rule>, rule, adpcm_trellis::own_predictor>::search;
};

using standard = portable_coders<adpcm_rule::standard>;
using product = portable_coders<adpcm_rule::product>;
// The target of both families: the search over both predictors, its codes
// committed by the standard rule, whose block operations it codes with.
using both =
    portable_search<adpcm_trellis::both_rules, adpcm_rule::standard, adpcm_trellis::standard_of>;

}  // namespace

namespace adpcm_kernels {

const kernel_set portable = {"portable",
                             standard::encode_mono,
                             standard::encode_stereo,
                             standard::decode_mono,
                             standard::decode_stereo,
                             &standard::search,
                             ADPCM_DECODER_STANDARD};

const kernel_set portable_product = {
    "portable-product",     product::encode_mono, product::encode_stereo, product::decode_mono,
    product::decode_stereo, &product::search,     ADPCM_DECODER_PRODUCT};

const adpcm_trellis::search_kernels portable_both_search = both::search;

const kernel_set portable_both = {
    "portable-both",         standard::encode_mono, standard::encode_stereo, standard::decode_mono,
    standard::decode_stereo, &portable_both_search, ADPCM_DECODER_BOTH};

// The pool's stages and span kernels, which the AVX2 path's sets take too.
const adpcm_trellis::span_fn portable_pooled_span = standard::search.pooled_span[0];
const adpcm_trellis::span_fn portable_product_pooled_span = product::search.pooled_span[0];
const adpcm_trellis::span_fn portable_both_pooled_span = both::search.pooled_span[0];
const adpcm_trellis::pool_extend_fn portable_pooled_extend = standard::search.pooled_extend[0];
const adpcm_trellis::pool_extend_fn portable_product_pooled_extend =
    product::search.pooled_extend[0];
const adpcm_trellis::pool_extend_fn portable_both_pooled_extend = both::search.pooled_extend[0];

}  // namespace adpcm_kernels
