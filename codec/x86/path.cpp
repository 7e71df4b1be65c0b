// The AVX2 path, for x86-64 CPUs that have AVX2 and POPCNT; the files of
// x86/ alone are compiled for them, and the library runs them only where the
// CPU says it has both.
//
// Encoding is tiered by call size. Calls long enough for sixteen segments
// run one segment per vector lane (x86/stream_encode.h); what is left, if long
// enough for four segments, runs four scalar chains whose coder finds a
// code's magnitude with one eight-wide compare of the difference against the
// row's thresholds and a bit count (popcount_coder below); the rest is
// encoded serially. Decoding runs sixteen stretches of a chunk of 2048 codes at once, one
// per vector lane (x86/stream_decode.h), and the table coder on the tail.
//
// Outside CMake, a build that copies codec/ gets this path by compiling the
// files of x86/ with -mavx2 -mpopcnt and every codec file with
// ADPCM_HAVE_AVX2 defined (dispatch.cpp then checks the CPU). Compiled without those flags,
// the file is empty on purpose, on any CPU, and the library is the portable
// path alone.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include <immintrin.h>

#  include "common/coder.h"
#  include "kernels.h"
#  include "stream/speculative.h"
#  include "x86/stream_decode.h"
#  include "x86/stream_encode.h"

namespace {

using adpcm_coder::row_channel;

// The table coder's step with the magnitude from one compare and a bit count.
template <class rule>
struct popcount_coder {
    using rule_type = rule;
    static unsigned encode(row_channel &c, std::int32_t sample) {
        const std::int32_t *row = adpcm_tables::combined_of<rule>.data() + c.row;
        const std::int32_t diff = sample - c.predictor;
        const unsigned sign = diff < 0 ? 8U : 0U;
        const std::int32_t d = diff < 0 ? -diff : diff;
        const __m256i thresholds =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + adpcm_tables::row_codes));
        const __m256i exceeded = _mm256_cmpgt_epi32(_mm256_set1_epi32(d), thresholds);
        const auto magnitude = static_cast<unsigned>(_mm_popcnt_u32(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(exceeded)))));
        const unsigned code = magnitude | sign;
        const std::int32_t entry = row[code];
        c.predictor = adpcm_coder::clamp16(c.predictor + adpcm_tables::entry_delta(entry));
        c.row = adpcm_tables::entry_row(entry);
        return code;
    }
};

using adpcm_avx2::chunk_codes;

// The path's block operations for a rule: the encoder's vector tier takes
// the longest calls (x86/stream_encode.h, with the rule's lane search), the
// four-chain tier and the serial coder the rest.
template <class path_rule>
struct avx2_coders {
    using mono_encoder = adpcm_speculative::speculative_encoder<popcount_coder<path_rule>,
                                                                adpcm_speculative::four_chain_mono>;
    using stereo_encoder =
        adpcm_speculative::speculative_stereo_encoder<popcount_coder<path_rule>,
                                                      adpcm_speculative::four_chain_stereo>;

    static void encode_stereo(adpcm_state *state, std::uint8_t *codes_out,
                              const std::int16_t *pcm_in, std::size_t pcm_bytes) {
        row_channel c[2] = {adpcm_coder::load(state->channels[0]),
                            adpcm_coder::load(state->channels[1])};
        const std::size_t frames = pcm_bytes / 4;
        const std::size_t done =
            adpcm_avx2::vector_stereo_encoder<path_rule>::encode(c, codes_out, pcm_in, frames);
        stereo_encoder::encode(c, codes_out + done, pcm_in + 2 * done, frames - done);
        adpcm_coder::store(state->channels[0], c[0]);
        adpcm_coder::store(state->channels[1], c[1]);
    }

    static void encode_mono(adpcm_state *state, std::uint8_t *codes_out, const std::int16_t *pcm_in,
                            std::size_t pcm_bytes) {
        row_channel c = adpcm_coder::load(state->channels[0]);
        const std::size_t count = pcm_bytes / 4 * 2;
        // The vector tier takes whole batches; the four-chain tier and the serial
        // coder the rest.
        const std::size_t done =
            adpcm_avx2::vector_encoder<path_rule>::encode(c, codes_out, pcm_in, count);
        mono_encoder::encode(c, codes_out + done / 2, pcm_in + done, count - done);
        adpcm_coder::store(state->channels[0], c);
    }

    static void decode_mono(adpcm_state *state, std::int16_t *pcm_out, const std::uint8_t *codes_in,
                            std::size_t code_bytes) {
        row_channel c = adpcm_coder::load(state->channels[0]);
        alignas(32) adpcm_avx2::code_rows codes;
        for (; code_bytes >= chunk_codes / 2; code_bytes -= chunk_codes / 2) {
            adpcm_avx2::mono_codes(codes_in, codes);
            adpcm_avx2::decode_chunk<path_rule>(c, codes, pcm_out);
            codes_in += chunk_codes / 2;
            pcm_out += chunk_codes;
        }
        adpcm_coder::decode_bytes<path_rule>(c, c, pcm_out, codes_in, code_bytes);
        adpcm_coder::store(state->channels[0], c);
    }

    static void decode_stereo(adpcm_state *state, std::int16_t *pcm_out,
                              const std::uint8_t *codes_in, std::size_t code_bytes) {
        row_channel left = adpcm_coder::load(state->channels[0]);
        row_channel right = adpcm_coder::load(state->channels[1]);
        alignas(32) adpcm_avx2::code_rows left_codes;
        alignas(32) adpcm_avx2::code_rows right_codes;
        alignas(32) std::int16_t left_pcm[chunk_codes];
        alignas(32) std::int16_t right_pcm[chunk_codes];
        for (; code_bytes >= chunk_codes; code_bytes -= chunk_codes) {
            adpcm_avx2::stereo_codes(codes_in, left_codes, right_codes);
            adpcm_avx2::decode_chunk<path_rule>(left, left_codes, left_pcm);
            adpcm_avx2::decode_chunk<path_rule>(right, right_codes, right_pcm);
            for (std::size_t i = 0; i < chunk_codes; i += 8) {
                const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i *>(left_pcm + i));
                const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i *>(right_pcm + i));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pcm_out + 2 * i),
                                 _mm_unpacklo_epi16(l, r));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pcm_out + 2 * i + 8),
                                 _mm_unpackhi_epi16(l, r));
            }
            codes_in += chunk_codes;
            pcm_out += 2 * chunk_codes;
        }
        adpcm_coder::decode_bytes<path_rule>(left, right, pcm_out, codes_in, code_bytes);
        adpcm_coder::store(state->channels[0], left);
        adpcm_coder::store(state->channels[1], right);
    }
};

}  // namespace

namespace adpcm_kernels {

namespace {
using standard = avx2_coders<adpcm_rule::standard>;
using product = avx2_coders<adpcm_rule::product>;
}  // namespace

const kernel_set avx2 = {"avx2",
                         standard::encode_mono,
                         standard::encode_stereo,
                         standard::decode_mono,
                         standard::decode_stereo,
                         &avx2_search,
                         ADPCM_DECODER_STANDARD};

const kernel_set avx2_product = {
    "avx2-product",         product::encode_mono, product::encode_stereo, product::decode_mono,
    product::decode_stereo, &avx2_product_search, ADPCM_DECODER_PRODUCT};

// The target of both families: the standard rule's block operations and
// the AVX2 search over both predictors.
const kernel_set avx2_both = {
    "avx2-both",           standard::encode_mono,   standard::encode_stereo,
    standard::decode_mono, standard::decode_stereo, &avx2_both_search,
    ADPCM_DECODER_BOTH};

}  // namespace adpcm_kernels

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/x86/path.cpp compiled with -mavx2 -mpopcnt"
#endif
