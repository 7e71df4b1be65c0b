/* A C program built against an installed or embedded libadpcm: a few codec
 * calls with known results, and the header's version against the one the
 * build found. */
#include <stdio.h>
#include <string.h>

#include <adpcm.h>

static int failures = 0;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    adpcm_state state;
    const int16_t pair[2] = {8, 8};
    const int16_t frame[2] = {8, -8};
    const uint8_t byte = 0x4b;
    uint8_t code = 0;
    int16_t pcm[2];

    memset(&state, 0, sizeof state);
    adpcm_encode_mono(&state, &code, pair, sizeof pair);
    expect(code == 0x04 && state.channels[0].predictor == 8 && state.channels[0].step_index == 1,
           "mono encoding of 8, 8");

    memset(&state, 0, sizeof state);
    adpcm_decode_mono(&state, pcm, &byte, 1);
    expect(pcm[0] == -4 && pcm[1] == 3, "mono decoding of 0x4b");

    memset(&state, 0, sizeof state);
    adpcm_encode_stereo(&state, &code, frame, sizeof frame);
    expect(code == 0xc4, "stereo encoding of (8, -8)");
    memset(&state, 0, sizeof state);
    adpcm_decode_stereo(&state, pcm, &code, 1);
    expect(pcm[0] == 7 && pcm[1] == -7, "stereo decoding of 0xc4");

    expect(strcmp(ADPCM_VERSION_STRING, EXPECTED_VERSION) == 0, "ADPCM_VERSION_STRING");
    if (failures == 0) {
        printf("c consumer: libadpcm %s ok\n", ADPCM_VERSION_STRING);
    }
    return failures == 0 ? 0 : 1;
}
