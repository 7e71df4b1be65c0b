/* A firmware that calls one more group of the codec's operations at each
 * SIZE_PROBE, for the flash and RAM each group costs (bench/firmware_size.sh
 * links one image per value and compares it with SIZE_PROBE 0):
 *   0  none (the startup code and these buffers alone)
 *   1  the decoder: adpcm_decode_mono
 *   2  the encoder and decoder: mono and stereo, and single samples
 *   3  and the WAVE block decoder: adpcm_decode_block, adpcm_decode_blocks
 *   4  and the WAVE block encoder, adpcm_encode_block and
 *      adpcm_encode_block_in (whose levels 1 to 9 search)
 *   5  and the search's own calls: streaming and one-shot */
#include <stdint.h>

#include "adpcm.h"

static int16_t pcm[512];
static uint8_t codes[256 + ADPCM_SEARCH_LAG_BYTES];
static adpcm_state state;
/* The block encoder's and the search's work memory, in name only: the
 * probes are linked to be measured, never run. */
static unsigned char memory[1];
/* The level and sizes come from memory the compiler cannot see through, so
 * that no call is folded away. */
static volatile int level = 0;
static volatile size_t bytes = 256;
/* Kept in every image, so that the buffers' RAM is the same in each. */
static void *volatile const buffers[] = {pcm, codes, &state, memory};

int main(void) {
    const size_t n = bytes;
    /* The buffers and the level, in every image alike. */
    (void)buffers[0];
    (void)level;
#if SIZE_PROBE >= 1
    adpcm_decode_mono(&state, pcm, codes, n);
#endif
#if SIZE_PROBE >= 2
    adpcm_decode_stereo(&state, pcm, codes, n);
    adpcm_encode_mono(&state, codes, pcm, 4 * n);
    adpcm_encode_stereo(&state, codes, pcm, 4 * n);
    codes[0] = (uint8_t)adpcm_encode_sample(&state.channels[0], pcm[0]);
    pcm[0] = adpcm_decode_sample(&state.channels[0], codes[0]);
#endif
#if SIZE_PROBE >= 3
    {
        size_t frames = 0;
        adpcm_decode_block(pcm, &frames, codes, n, 1);
        adpcm_decode_blocks(pcm, &frames, codes, 1, n, 2);
    }
#endif
#if SIZE_PROBE >= 4
    adpcm_encode_block(&state, codes, n, pcm, adpcm_block_samples(n, 1), 1, level);
    adpcm_encode_block_in(memory, adpcm_block_memory_size(n, 1, level), &state, codes, n, pcm,
                          adpcm_block_samples(n, 1), 1, level);
#endif
#if SIZE_PROBE >= 5
    {
        adpcm_search *s = adpcm_search_init(memory, adpcm_search_size(1, level), &state, 1, level);
        adpcm_search_encode(s, codes, pcm, 4 * n);
        adpcm_search_finish(s, codes, &state);
        adpcm_encode_mono_search(&state, codes, pcm, 4 * n, level);
        adpcm_encode_stereo_search(&state, codes, pcm, 4 * n, level);
    }
#endif
    return codes[n % sizeof codes] + pcm[n % 512] + state.channels[0].step_index;
}
