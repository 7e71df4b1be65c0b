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

/* The decoder target a stream is made for. IMA ADPCM decoders in use
 * compute a code's predictor change from the step in one of two ways, with
 * m = code & 7, negated when code & 8:
 * - ADPCM_DECODER_STANDARD, the sum rule: step >> 3, plus step if m & 4,
 *   step >> 1 if m & 2, step >> 2 if m & 1. sox, libsndfile, libaudiofile,
 *   SDL2, VLC's own IMA module and this library (the calls without a
 *   decoder) decode this way. The default.
 * - ADPCM_DECODER_PRODUCT, the product rule: ((2m + 1) * step) >> 3.
 *   libavcodec (and so ffmpeg, VLC's default decoder, mplayer, mpv) and
 *   GStreamer's IMA decoder decode this way.
 * Everything else (the step sizes, the step-index update, the clamp, the
 * WAVE block headers) is the same in both. A stream made for one family
 * plays on the other, a little further from its input (up to a few dB of
 * SNR on 48 kHz speech at the search's top levels).
 * - ADPCM_DECODER_BOTH, one stream for the players of both families at
 *   once: the search keeps both rules' predictors on every path and
 *   minimises the two rules' squared errors added. Each family then plays
 *   the stream about as close to the input as a stream aimed at it alone
 *   (on speech in WAVE blocks of the default sizes, within 0.08 dB of the
 *   family's own aimed search at levels 1, 3, 5 and 9; raw 48 kHz speech
 *   up to 0.17 dB; a long raw stream of loud steady tones 6 dB and more,
 *   as no block header sets the two predictors back together). Level 0
 *   is the standard encoder; the decoders take the target as the sum rule,
 *   and a search's end state is the sum rule's decoder's. Its search
 *   takes the memory of a single rule's at the same level and runs at
 *   about 0.6 to 0.9 times the speed of a single rule's search at the same
 *   level on the same path: 0.67 to 0.86 on the AVX2 path, 0.6 to 0.7 on
 *   the portable one (docs/performance.md).
 * The operations ending in _for take the target; each one without is the
 * same call for ADPCM_DECODER_STANDARD. */
typedef enum adpcm_decoder {
    ADPCM_DECODER_STANDARD = 0,
    ADPCM_DECODER_PRODUCT = 1,
    ADPCM_DECODER_BOTH = 2
} adpcm_decoder;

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

/* The four block calls above for a decoder target: the encoders give the
 * greedy codes for that target's rule (for the product rule: each code the
 * one whose reconstruction, before the clamp, is nearest the sample, the
 * smaller magnitude on a tie, the sign that of the difference), the
 * decoders decode by its rule. ADPCM_DECODER_BOTH codes and decodes as
 * ADPCM_DECODER_STANDARD; another value as ADPCM_DECODER_STANDARD too. */
ADPCM_API void adpcm_encode_mono_for(adpcm_state *state, uint8_t *codes_out,
                                     const int16_t *pcm_in, size_t pcm_bytes,
                                     adpcm_decoder decoder);
ADPCM_API void adpcm_encode_stereo_for(adpcm_state *state, uint8_t *codes_out,
                                       const int16_t *pcm_in, size_t pcm_bytes,
                                       adpcm_decoder decoder);
ADPCM_API void adpcm_decode_mono_for(adpcm_state *state, int16_t *pcm_out,
                                     const uint8_t *codes_in, size_t code_bytes,
                                     adpcm_decoder decoder);
ADPCM_API void adpcm_decode_stereo_for(adpcm_state *state, int16_t *pcm_out,
                                       const uint8_t *codes_in, size_t code_bytes,
                                       adpcm_decoder decoder);

/* The search encoders' highest level. */
#define ADPCM_SEARCH_MAX_LEVEL 9

/* The streaming search: the codes whose standard decoding comes closest to
 * the input (least sum of squared errors), over a stream cut into calls of
 * any size. Levels 1 to ADPCM_SEARCH_MAX_LEVEL search, each wider than the
 * level below and slower; level 0 is exactly the standard encoder; a level
 * outside 0..ADPCM_SEARCH_MAX_LEVEL is taken as the nearer end.
 *
 * What the levels promise: every level from 1 up comes closer than level 0
 * over a whole stream (and the one-shot and block calls are never further
 * than level 0). A higher level is closer on the whole but not on every
 * input, since a wider search keeps other paths, not only more: on the
 * library's test signals no level comes out more than 0.1 dB below any
 * level under it in a stream, nor more than 0.2 dB in WAVE blocks (a
 * sawtooth, at level 3 against level 2); for ADPCM_DECODER_BOTH, by the two
 * rules' squared errors added, 0.15 dB in a stream and 0.5 dB in WAVE
 * blocks (the same sawtooth, 0.39 dB), since two predictors per path need
 * more survivors than a level with two per index keeps;
 * docs/performance.md gives the figures measured on speech.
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
 * Memory: adpcm_search_size(channels, level) bytes of any alignment (the
 * search aligns itself to 64 bytes inside them, and keeps pointers into
 * them, so the memory stays where it was until the search is finished; the
 * figure includes the 63 bytes the alignment may take): 191 bytes at level
 * 0; above it, at most, per channel:
 *
 *   level                      1       2       3, 4    5        6      7 to 9
 *   without the AVX2 path      4 KiB   5.5 KiB 10 KiB  20.5 KiB 22 KiB 24 KiB
 *   with it (x86, by default)  29 KiB  29 KiB  50 KiB  93 KiB   93 KiB 93 KiB
 *
 * GCC and Clang build the AVX2 path for x86 unless -DADPCM_SIMD=OFF; every
 * other build (32-bit Arm, Cortex-M, aarch64, s390x) is without it, and
 * keeps only what a search there needs. On 32-bit machines without it, a
 * search of one channel takes 3903 bytes in all at level 1, 5439 at 2,
 * 10367 at 3 and 4, 21119 at 5, 22655 at 6 and 24255 at 7 to 9 (stereo:
 * 7615, 10687, 20543, 42047, 45119, 48319). So there a firmware with
 * 4 KiB of RAM for the search runs level 1 on one channel; 8 KiB, levels 1
 * and 2 on one channel or level 1 in stereo; 16 KiB, levels 1 to 4 on
 * one channel or 1 and 2 in stereo; 32 KiB, every level on one channel or
 * 1 to 4 in stereo; 48 KiB, every level in stereo. Firmware uses these
 * streaming calls: the one-shot calls below keep their search's memory on
 * the stack.
 * Stack: a thread with a stack of ADPCM_SEARCH_STACK_BYTES (or the system's
 * least thread stack, where that is larger) runs any search call,
 * streaming or one-shot, at any level, in Release and Debug builds
 * (measured on x86-64: a streaming call needs at most 35 KiB; a one-shot
 * call keeps its search's memory on the stack, and needs at most 99 KiB at
 * levels 1 to 4 and 119 KiB at levels 5 to 9).
 */
#define ADPCM_SEARCH_STACK_BYTES (192 * 1024)

/* The stack each call needs on Arm Cortex-M (M0, M4F, M7; GCC at -Os and
 * -O2, the library built small: ADPCM_SMALL), measured by painting the
 * stack under emulation (tests/firmware), where a call given exactly this
 * much never goes past it:
 * - adpcm_encode_sample, adpcm_decode_sample, the four stream calls,
 *   adpcm_block_samples, adpcm_block_memory_size, adpcm_search_size (at
 *   most 68 bytes measured); */
#define ADPCM_CORTEX_M_STACK_CODEC_BYTES 128
/* - adpcm_decode_block, adpcm_decode_blocks, and adpcm_encode_block and
 *   adpcm_encode_block_in at level 0 (at most 256 measured); */
#define ADPCM_CORTEX_M_STACK_BLOCK_BYTES 384
/* - adpcm_search_init, _encode and _finish at any level (2304 measured); */
#define ADPCM_CORTEX_M_STACK_SEARCH_BYTES 3072
/* - adpcm_encode_block_in at levels 1 to 9 (4824 measured); */
#define ADPCM_CORTEX_M_STACK_BLOCK_SEARCH_BYTES 6144
/* - the one-shot search calls (at most 27 KiB measured) and
 *   adpcm_encode_block at levels 1 to 9 (80 KiB), which keep a search's
 *   memory and a block's samples on the stack. */
#define ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES (96 * 1024)
typedef struct adpcm_search adpcm_search; /* opaque */

/* The most code bytes a search holds back between calls. */
#define ADPCM_SEARCH_LAG_BYTES 104

/* Bytes of memory a search of channels (1 or 2) at level needs; 0 for
 * another channel count. */
ADPCM_API size_t adpcm_search_size(int channels, int level);

/* Starts a search in memory (memory_bytes of it, any alignment) from state
 * (NULL: a zeroed state). Returns the search, within the first 63 bytes of
 * memory, or NULL when channels is not 1 or 2, memory is NULL, or
 * memory_bytes is below adpcm_search_size (memory aligned to 64 bytes
 * needs 63 bytes fewer). Nothing else needs releasing. */
ADPCM_API adpcm_search *adpcm_search_init(void *memory, size_t memory_bytes,
                                          const adpcm_state *state, int channels, int level);

/* adpcm_search_init for a decoder target: the search minimises the
 * squared error of the stream as that target's rule decodes it, for
 * ADPCM_DECODER_BOTH the two rules' squared errors added (level 0: the
 * target's greedy codes, the standard ones for both). Also NULL for a
 * value that is none of the three. The other search calls take the search
 * as it is; its end state is the standard rule's for both. */
ADPCM_API adpcm_search *adpcm_search_init_for(void *memory, size_t memory_bytes,
                                              const adpcm_state *state, int channels, int level,
                                              adpcm_decoder decoder);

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

/* The one-shot search encoders for channels (1 or 2) and a decoder
 * target: adpcm_encode_mono_search / _stereo_search for that target's rule
 * (its greedy codes as the floor; for ADPCM_DECODER_BOTH the standard
 * greedy codes, kept where their two rules' squared errors added come out
 * smaller). Returns 0, or -1 with nothing written when channels is not 1
 * or 2, or the target is none of the three. */
ADPCM_API int adpcm_encode_search_for(adpcm_state *state, uint8_t *codes_out,
                                      const int16_t *pcm_in, size_t pcm_bytes, int channels,
                                      int level, adpcm_decoder decoder);

/* IMA ADPCM WAVE blocks (the "data" of a WAVE file of format tag 0x0011).
 * A block of 1 or 2 channels begins with one 4-byte header per channel,
 * channel 0 first: the block's first sample of that channel (int16,
 * little-endian), which is also the decoder's predictor; the step index,
 * 0..88, as one byte; one zero byte. The codes of the block's other samples
 * follow, decoded from the header's state: mono, two consecutive samples
 * per byte, the first in the low nibble; stereo, 4 bytes of channel 0
 * (8 samples), then 4 bytes of channel 1, and so on. Blocks are
 * independent of one another. PCM in memory is host-order int16_t,
 * interleaved left, right for stereo; a frame is one sample per channel. */

/* The largest block the block encoder takes, in bytes (the decoder takes
 * any size). */
#define ADPCM_BLOCK_MAX_ENCODE_BYTES 8192

/* Results of the block operations. */
#define ADPCM_BLOCK_OK 0
#define ADPCM_BLOCK_BAD_SIZE (-1)   /* block size, channels or frames do not fit */
#define ADPCM_BLOCK_BAD_HEADER (-2) /* a header's step index is above 88 */
#define ADPCM_BLOCK_BAD_MEMORY (-3) /* adpcm_encode_block_in: memory too small */

/* Samples per channel (frames) in a block of block_bytes bytes:
 * (block_bytes - 4 * channels) * 2 / channels + 1. 0 when the size does not
 * fit: channels not 1 or 2, block_bytes not a multiple of 4 * channels or
 * not larger than 4 * channels. */
ADPCM_API size_t adpcm_block_samples(size_t block_bytes, int channels);

/* Frames in the first block_bytes bytes of a block, whole or cut short, as
 * adpcm_decode_block gives them: mono 1 + 2 * (block_bytes - 4); stereo
 * 1 + 8 per whole 8-byte group after the headers; 0 for fewer bytes than
 * the headers, or channels not 1 or 2. A whole block of a size that
 * adpcm_block_samples fits gives that many. */
ADPCM_API size_t adpcm_block_frames(size_t block_bytes, int channels);

/* Where a block is corrupt: the byte offset in it of the first header
 * field the decoder refuses (a step index above 88, channel 0's before
 * channel 1's), or -1 when the headers in its first block_bytes bytes are
 * sound (fewer bytes than the headers hold none) or channels is not 1 or
 * 2. */
ADPCM_API int adpcm_block_fault(const uint8_t *block_in, size_t block_bytes, int channels);

/* Encodes frames frames of PCM (1 to adpcm_block_samples(block_bytes,
 * channels)) into one whole block of block_bytes bytes (at most
 * ADPCM_BLOCK_MAX_ENCODE_BYTES). Fewer frames than a block holds (the end
 * of a file) are padded by holding the last frame.
 * state: on entry, each channel's step_index is the header's step index at
 * level 0 (predictors are not read; the header takes the first sample);
 * on return, the decoder's state after the block's last sample, so that
 * level 0 carries the index from block to block.
 * level 0: the header is the first sample and the given index, the rest
 * the standard encoder's codes. Levels 1 to ADPCM_SEARCH_MAX_LEVEL (outside
 * 0..max taken as the nearer end): each channel's header index is chosen
 * freely and its codes searched for the least squared error, never more
 * than level 0's from the same given index. The same input, state and
 * level give the same block on every machine. Keeps its work memory on
 * the stack: up to about 150 KiB at levels 1 to 4 and 170 KiB at levels 5
 * to 9 (x86-64), within ADPCM_SEARCH_STACK_BYTES; adpcm_encode_block_in
 * below takes it from the caller instead. Returns ADPCM_BLOCK_OK, or
 * ADPCM_BLOCK_BAD_SIZE with nothing written. block_out and pcm_in must
 * not overlap. */
ADPCM_API int adpcm_encode_block(adpcm_state *state, uint8_t *block_out, size_t block_bytes,
                                 const int16_t *pcm_in, size_t frames, int channels, int level);

/* The block encoder with its work memory from the caller, for threads with
 * a small stack: the same blocks as adpcm_encode_block, byte for byte.
 * adpcm_block_memory_size gives the bytes of memory, of any alignment, that
 * a block of block_bytes of channels at level needs (0 when the block size
 * does not fit), at most ADPCM_BLOCK_MEMORY_BYTES (141 KiB for a mono
 * 8192-byte block at levels 5 to 9, 48 KiB at level 0, less for smaller
 * blocks and for stereo). One memory serves one call at a time, for any
 * block and level it is large enough for, and holds nothing from one call
 * to the next. A thread with ADPCM_BLOCK_STACK_BYTES of stack (or the
 * system's least thread stack, where that is larger) runs any such call,
 * in Release and Debug builds (measured on x86-64: at most 22 KiB, 25 KiB
 * in Debug). Returns what adpcm_encode_block returns, or
 * ADPCM_BLOCK_BAD_MEMORY with nothing written when memory is NULL or
 * memory_bytes below the size needed. */
#define ADPCM_BLOCK_MEMORY_BYTES ((size_t)144 * 1024)
#define ADPCM_BLOCK_STACK_BYTES ((size_t)64 * 1024)
ADPCM_API size_t adpcm_block_memory_size(size_t block_bytes, int channels, int level);
ADPCM_API int adpcm_encode_block_in(void *memory, size_t memory_bytes, adpcm_state *state,
                                    uint8_t *block_out, size_t block_bytes, const int16_t *pcm_in,
                                    size_t frames, int channels, int level);

/* Decodes one block, or the first block_bytes bytes of a block cut short,
 * into frames of PCM, and stores their count in *frames_out: a whole block
 * gives adpcm_block_samples(block_bytes, channels) frames; a cut one gives
 * adpcm_block_frames(block_bytes, channels), the frames its whole bytes
 * hold; less than the headers gives none. pcm_out needs room for
 * ((block_bytes - 4 * channels) * 2 / channels + 1) * channels samples.
 * Returns ADPCM_BLOCK_OK; ADPCM_BLOCK_BAD_HEADER (0 frames) when a header's
 * step index is above 88; ADPCM_BLOCK_BAD_SIZE (0 frames) when channels is
 * not 1 or 2. Any bytes may be given: nothing is read or written beyond the
 * sizes above. */
ADPCM_API int adpcm_decode_block(int16_t *pcm_out, size_t *frames_out, const uint8_t *block_in,
                                 size_t block_bytes, int channels);

/* Decodes block_count whole blocks of block_bytes bytes each (a size that
 * adpcm_block_samples fits), one after the other in blocks_in, into
 * block_count * adpcm_block_samples(block_bytes, channels) frames; faster
 * than one call per block, as it decodes several blocks at once. Stores in
 * *blocks_done the blocks decoded: all of them, or those before the first
 * with a corrupt header. Returns ADPCM_BLOCK_OK, ADPCM_BLOCK_BAD_HEADER
 * (that block and those after it not decoded), or ADPCM_BLOCK_BAD_SIZE
 * (nothing decoded) when the size does not fit. */
ADPCM_API int adpcm_decode_blocks(int16_t *pcm_out, size_t *blocks_done, const uint8_t *blocks_in,
                                  size_t block_count, size_t block_bytes, int channels);

/* The block calls for a decoder target: the encoders' level 0 is that
 * target's greedy coding, their search aims at its rule (for
 * ADPCM_DECODER_BOTH at both rules, their squared errors added, with the
 * standard greedy codes as the floor); the decoders decode by its rule.
 * ADPCM_DECODER_BOTH is the standard rule's at level 0 and in the
 * decoders. The encoders return ADPCM_BLOCK_BAD_SIZE, with nothing
 * written, for a value that is none of the three, which the decoders
 * decode by the standard rule. The memory sizes are those of
 * adpcm_block_memory_size, for every target. */
ADPCM_API int adpcm_encode_block_for(adpcm_state *state, uint8_t *block_out, size_t block_bytes,
                                     const int16_t *pcm_in, size_t frames, int channels,
                                     int level, adpcm_decoder decoder);
ADPCM_API int adpcm_encode_block_in_for(void *memory, size_t memory_bytes, adpcm_state *state,
                                        uint8_t *block_out, size_t block_bytes,
                                        const int16_t *pcm_in, size_t frames, int channels,
                                        int level, adpcm_decoder decoder);
ADPCM_API int adpcm_decode_block_for(int16_t *pcm_out, size_t *frames_out,
                                     const uint8_t *block_in, size_t block_bytes, int channels,
                                     adpcm_decoder decoder);
ADPCM_API int adpcm_decode_blocks_for(int16_t *pcm_out, size_t *blocks_done,
                                      const uint8_t *blocks_in, size_t block_count,
                                      size_t block_bytes, int channels, adpcm_decoder decoder);

#ifdef __cplusplus
}
#endif

#endif /* ADPCM_H */
