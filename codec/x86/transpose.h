// 8 x 8 transposes for the AVX2 path: the lanes of eight stretches or
// segments turned into rows, one per step, and back; and eight vectors of
// 32-bit lanes turned the same way (the pool's step changes by index).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace adpcm_avx2 {
// Internal linkage on purpose: compiled for AVX2 in that path's file only.
namespace {  // NOLINT(cert-dcl59-cpp)

// Eight bytes from each of eight lanes, lane j's at in + j * stride, turned
// so that row b holds byte b of every lane: rows 2k and 2k+1 in out[k].
inline void transpose_8x8_epi8(const std::uint8_t *in, std::size_t stride, __m128i out[4]) {
    __m128i r[8];
    for (std::size_t j = 0; j < 8; ++j) {
        r[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + j * stride));
    }
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
    const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
    const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
    const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
    const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
    out[0] = _mm_unpacklo_epi32(b0, b2);
    out[1] = _mm_unpackhi_epi32(b0, b2);
    out[2] = _mm_unpacklo_epi32(b1, b3);
    out[3] = _mm_unpackhi_epi32(b1, b3);
}

// 16-bit values: out[k] holds element k of each of in[0..7], in order.
inline void transpose_8x8_epi16(const __m128i in[8], __m128i out[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]);
    const __m128i a1 = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]);
    const __m128i a3 = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]);
    const __m128i a5 = _mm_unpackhi_epi16(in[4], in[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]);
    const __m128i a7 = _mm_unpackhi_epi16(in[6], in[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

// 32-bit values in eight lanes: out[k] holds element k of each of
// in[0..7], in order.
inline void transpose_8x8_epi32(const __m256i in[8], __m256i out[8]) {
    const __m256i a0 = _mm256_unpacklo_epi32(in[0], in[1]);
    const __m256i a1 = _mm256_unpackhi_epi32(in[0], in[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(in[2], in[3]);
    const __m256i a3 = _mm256_unpackhi_epi32(in[2], in[3]);
    const __m256i a4 = _mm256_unpacklo_epi32(in[4], in[5]);
    const __m256i a5 = _mm256_unpackhi_epi32(in[4], in[5]);
    const __m256i a6 = _mm256_unpacklo_epi32(in[6], in[7]);
    const __m256i a7 = _mm256_unpackhi_epi32(in[6], in[7]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2);
    const __m256i b1 = _mm256_unpackhi_epi64(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi64(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6);
    const __m256i b5 = _mm256_unpackhi_epi64(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi64(a5, a7);
    out[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
    out[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
    out[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
    out[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
    out[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
    out[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
    out[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
    out[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

}  // namespace
}  // namespace adpcm_avx2
