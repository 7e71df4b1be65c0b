// The portable path: the table coder in plain C++. Long encoding calls run
// four speculative chains at once (stream/speculative.h); decoding is the table
// coder's serial loop; the search extensions are search/portable_extend.h's, each
// in the one per-sample driver's span (search/span.h).
#include "common/coder.h"
#include "kernels.h"
#include "search/portable_extend.h"
#include "search/span.h"
#include "stream/speculative.h"

namespace {

using adpcm_coder::row_channel;

using mono_encoder = adpcm_speculative::speculative_encoder<adpcm_coder::table_coder<>,
                                                            adpcm_speculative::four_chain_mono>;
using stereo_encoder =
    adpcm_speculative::speculative_stereo_encoder<adpcm_coder::table_coder<>,
                                                  adpcm_speculative::four_chain_stereo>;

void encode_mono(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                 std::size_t pcm_bytes) {
    row_channel c = adpcm_coder::load(state->channels[0]);
    mono_encoder::encode(c, codes_out, pcm_in, pcm_bytes / 4 * 2);
    adpcm_coder::store(state->channels[0], c);
}

void encode_stereo(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                   std::size_t pcm_bytes) {
    row_channel c[2] = {adpcm_coder::load(state->channels[0]),
                        adpcm_coder::load(state->channels[1])};
    stereo_encoder::encode(c, codes_out, pcm_in, pcm_bytes / 4);
    adpcm_coder::store(state->channels[0], c[0]);
    adpcm_coder::store(state->channels[1], c[1]);
}

void decode_mono(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                 std::size_t code_bytes) {
    adpcm_coder::decode_serially(*state, false, pcm_out, codes_in, code_bytes);
}

void decode_stereo(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                   std::size_t code_bytes) {
    adpcm_coder::decode_serially(*state, true, pcm_out, codes_in, code_bytes);
}

}  // namespace

namespace adpcm_kernels {

namespace {

using rule = adpcm_rule::standard;

constexpr adpcm_trellis::extend_fn extends[] = {adpcm_trellis::one_per_index_extend<rule>::extend,
                                                adpcm_trellis::two_per_index_extend<rule>::extend,
                                                adpcm_trellis::four_per_index_extend<rule>::extend};
constexpr adpcm_trellis::centre_fn key = adpcm_trellis::look_ahead_centre<rule>;

constexpr adpcm_trellis::span_fn spans[] = {adpcm_trellis::span<extends[0], key>,
                                            adpcm_trellis::span<extends[1], key>,
                                            adpcm_trellis::span<extends[2], key>};

constexpr adpcm_trellis::span_table span_tables[] = {
    {&spans[0], 0}, {&spans[1], 0}, {&spans[2], 0}};

constexpr adpcm_trellis::search_kernels search = {
    {&span_tables[0], &span_tables[1], &span_tables[2]},
    {&extends[0], &extends[1], &extends[2]},
    key,
    nullptr};  // no run: every sample by the extension

}  // namespace

const kernel_set portable = {"portable",  encode_mono,   encode_stereo,
                             decode_mono, decode_stereo, &search};

}  // namespace adpcm_kernels
