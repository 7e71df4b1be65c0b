/* The public header compiles as C99 and the library links from C. */
#include <stdio.h>
#include <string.h>

#include "adpcm.h"

/* Both directions run from a zeroed state, and the exit code tells the result. */
int main(void) {
    adpcm_state state;
    const int16_t pcm[2] = {8, 8};
    uint8_t code = 0;
    int16_t back[2];
    memset(&state, 0, sizeof state);
    adpcm_encode_mono(&state, &code, pcm, sizeof pcm);
    /* The first 8 gives code 4 and predictor 7, the second gives code 0 and predictor 8. The first
       code takes the low nibble. */
    if (code != 0x04 || state.channels[0].predictor != 8 || state.channels[0].step_index != 1) {
        fprintf(stderr, "encode: got 0x%02x\n", code);
        return 1;
    }
    memset(&state, 0, sizeof state);
    adpcm_decode_mono(&state, back, &code, 1);
    if (back[0] != 7 || back[1] != 8) {
        fprintf(stderr, "decode: got %d %d\n", back[0], back[1]);
        return 1;
    }
    return 0;
}
