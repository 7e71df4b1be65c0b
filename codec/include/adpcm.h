/*
 * adpcm.h - IMA ADPCM encoder and decoder.
 *
 * Pure computation over caller-owned buffers: no I/O, no allocation, no
 * global state. Valid C99 and C++.
 *
 * Raw code stream: a headerless sequence of bytes, two 4-bit codes per byte,
 * the earlier code in the low nibble (bits 0-3), the later one in the high
 * nibble (bits 4-7). A mono byte n carries samples 2n and 2n+1; a stereo byte
 * carries one frame, left in the low nibble, right in the high nibble. A
 * stream is decoded from start to end with one state that begins zeroed.
 *
 * Usage: zero an adpcm_state before the first sample of a stream, then pass
 * it to every call for that stream. A stream may be split into any number of
 * calls; the result equals one call over the whole, provided every encoding
 * call but the last gets a multiple of 4 bytes.
 */
#ifndef ADPCM_H
#define ADPCM_H

#include <stddef.h>
#include <stdint.h>

/* Library version. The build reads its version from these three lines, so
 * the header, the library, the command and the package files always agree,
 * and a copy of this directory in another build still says what it is. */
#define ADPCM_VERSION_MAJOR 0
#define ADPCM_VERSION_MINOR 1
#define ADPCM_VERSION_PATCH 0

#define ADPCM_VERSION_STRINGIFY_(x) #x
#define ADPCM_VERSION_STRINGIFY(x) ADPCM_VERSION_STRINGIFY_(x)
/* "MAJOR.MINOR.PATCH" */
/* clang-format off */
#define ADPCM_VERSION_STRING                         \
    ADPCM_VERSION_STRINGIFY(ADPCM_VERSION_MAJOR) "." \
    ADPCM_VERSION_STRINGIFY(ADPCM_VERSION_MINOR) "." \
    ADPCM_VERSION_STRINGIFY(ADPCM_VERSION_PATCH)
/* One number that orders releases: MAJOR * 10000 + MINOR * 100 + PATCH. */
#define ADPCM_VERSION_NUMBER \
    (ADPCM_VERSION_MAJOR * 10000 + ADPCM_VERSION_MINOR * 100 + ADPCM_VERSION_PATCH)
/* clang-format on */

/* ADPCM_API marks the operations a shared library exports; everything else
 * in it stays hidden. A Windows DLL build defines ADPCM_SHARED for itself
 * and its users and ADPCM_BUILDING for itself; other builds need neither. */
#if defined(_WIN32) && defined(ADPCM_SHARED)
#  if defined(ADPCM_BUILDING)
#    define ADPCM_API __declspec(dllexport)
#  else
#    define ADPCM_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define ADPCM_API __attribute__((visibility("default")))
#else
#  define ADPCM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Coder state of one channel. Invariants, kept by every operation:
 * predictor in -32768..32767, step_index in 0..88. The operations do not
 * check them: hand over a zeroed record or one an operation left. */
typedef struct adpcm_channel {
    int32_t predictor;  /* last reconstructed sample */
    int32_t step_index; /* position in the step-size table */
} adpcm_channel;

/* Channel 0 is the mono (or left) channel, channel 1 the right channel.
 * Mono operations touch channel 0 only. */
typedef struct adpcm_state {
    adpcm_channel channels[2];
} adpcm_state;

/* Encodes one sample; returns its code, 0..15. */
ADPCM_API int adpcm_encode_sample(adpcm_channel *channel, int16_t sample);

/* Decodes one code (bits above bit 3 are ignored); returns the new
 * predictor, the reconstructed sample. */
ADPCM_API int16_t adpcm_decode_sample(adpcm_channel *channel, int code);

/* Buffers: the codes and the PCM of a block call must not overlap, except
 * in the two in-place layouts below, which give exactly the result of
 * separate buffers (they run a slower, serial path). Any other overlap is
 * undefined.
 * - Encoding in place: codes_out == (uint8_t *)pcm_in; the codes overwrite
 *   the first quarter of the PCM.
 * - Decoding in place: codes_in == (const uint8_t *)pcm_out + 3 * code_bytes,
 *   the codes in the last quarter of the PCM buffer they decode into. */

/* Encodes pcm_bytes bytes of PCM (host-order int16_t samples) into
 * pcm_bytes / 4 code bytes. The 0 to 3 bytes after the last whole group of
 * 4 are ignored. Stereo PCM is interleaved left, right. */
ADPCM_API void adpcm_encode_mono(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                 size_t pcm_bytes);
ADPCM_API void adpcm_encode_stereo(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                   size_t pcm_bytes);

/* Decodes code_bytes bytes of codes into 4 * code_bytes bytes of PCM
 * (2 * code_bytes host-order int16_t samples). */
ADPCM_API void adpcm_decode_mono(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                                 size_t code_bytes);
ADPCM_API void adpcm_decode_stereo(adpcm_state *state, int16_t *pcm_out, const uint8_t *codes_in,
                                   size_t code_bytes);

/* The search encoders' highest level. */
#define ADPCM_SEARCH_MAX_LEVEL 9

/* The streaming search: the codes whose standard decoding comes closest to
 * the input (least sum of squared errors), over a stream cut into calls of
 * any size. Levels 1 to ADPCM_SEARCH_MAX_LEVEL search, each keeping every
 * candidate path the level below keeps and more, so each is closer on the
 * whole and slower; level 0 is exactly the standard encoder; a level
 * outside 0..ADPCM_SEARCH_MAX_LEVEL is taken as the nearer end.
 *
 * The codes and the end state depend only on the samples, the start state
 * and the level: never on how the calls cut the input (calls of 0 bytes or
 * of one sample included), and never on the machine. The caller owns the
 * search's memory; the search allocates nothing and keeps no global state.
 *
 *   size_t bytes = adpcm_search_size(channels, level);
 *   adpcm_search *s = adpcm_search_init(memory, bytes, &state, channels, level);
 *   for each piece of PCM:
 *       n = adpcm_search_encode(s, codes, pcm, pcm_bytes);   (n bytes of codes)
 *   n = adpcm_search_finish(s, codes, &state);               (the rest)
 *
 * Memory: adpcm_search_size(channels, level) bytes, aligned to 64 bytes:
 * 128 bytes at level 0; above it at most 25 KiB per channel at levels 1
 * to 6 and 46 KiB per channel at levels 7 to 9. Stack: a thread with a
 * stack of ADPCM_SEARCH_STACK_BYTES runs any search call, streaming or
 * one-shot, at any level, in Release and Debug builds (measured on
 * x86-64: a streaming call needs at most 33 KiB, a one-shot call, which
 * keeps its search's memory on the stack, 82 KiB).
 */
#define ADPCM_SEARCH_STACK_BYTES (96 * 1024)
typedef struct adpcm_search adpcm_search; /* opaque */

/* The most code bytes a search holds back between calls. */
#define ADPCM_SEARCH_LAG_BYTES 104

/* Bytes of memory a search of channels (1 or 2) at level needs; 0 for
 * another channel count. */
ADPCM_API size_t adpcm_search_size(int channels, int level);

/* Starts a search in memory (memory_bytes of it) from state (NULL: a
 * zeroed state). Returns the search, at the start of memory, or NULL when
 * channels is not 1 or 2, memory_bytes is below adpcm_search_size, or
 * memory is not aligned to 64 bytes. Nothing else needs releasing. */
ADPCM_API adpcm_search *adpcm_search_init(void *memory, size_t memory_bytes,
                                          const adpcm_state *state, int channels, int level);

/* Takes pcm_bytes of PCM: whole samples (mono, 2 bytes) or frames (stereo,
 * 4 bytes, interleaved left, right); the bytes past the last whole one are
 * ignored. Returns the code bytes written at codes_out, in the layout of
 * adpcm_encode_mono / _stereo; it holds back at most
 * ADPCM_SEARCH_LAG_BYTES, so codes_out needs room for
 * pcm_bytes / 4 + ADPCM_SEARCH_LAG_BYTES bytes. */
ADPCM_API size_t adpcm_search_encode(adpcm_search *search, uint8_t *codes_out,
                                     const int16_t *pcm_in, size_t pcm_bytes);

/* Writes the codes held back (at most ADPCM_SEARCH_LAG_BYTES; returns
 * how many) and stores the state a decoder of the whole stream ends in at
 * state_out (if not NULL). A mono stream's odd last sample is not
 * encoded, as in the block operations. The search then goes on as one just
 * initialised with that state. */
ADPCM_API size_t adpcm_search_finish(adpcm_search *search, uint8_t *codes_out,
                                     adpcm_state *state_out);

/* One-shot search encoders: the same byte counts, layouts and packing as
 * adpcm_encode_mono / adpcm_encode_stereo, each channel searched alone at
 * level as the streaming search does over this call's samples. Each
 * channel's codes are never further from pcm_in than the standard
 * encoder's over the call: where those come out closer, the channel gets
 * them. The state left is the one a decoder reaches on the codes written,
 * so calls chain like the standard ones, but each call ends its search:
 * for a stream in several calls, the streaming search above comes closer,
 * and its codes do not depend on the calls. The search's memory is on the
 * stack (see above). The same input, state and level give the same codes
 * on every machine. codes_out and pcm_in must not overlap at any level
 * above 0, not even in the block operations' in-place layout: the search
 * reads its input again after writing codes. */
ADPCM_API void adpcm_encode_mono_search(adpcm_state *state, uint8_t *codes_out,
                                        const int16_t *pcm_in, size_t pcm_bytes, int level);
ADPCM_API void adpcm_encode_stereo_search(adpcm_state *state, uint8_t *codes_out,
                                          const int16_t *pcm_in, size_t pcm_bytes, int level);

#ifdef __cplusplus
}
#endif

#endif /* ADPCM_H */
