/* Encodes a second of a test tone with libadpcm, decodes it again, and
 * prints how close the decoding comes, with the standard encoder and with
 * the search encoder at level 3. The same decoder plays both streams.
 *
 *   cc -std=c99 round_trip.c $(pkg-config --cflags --libs adpcm) */
#include <stdio.h>

#include <adpcm.h>

#define SAMPLES 8000 /* one second at 8 kHz */

static int16_t pcm[SAMPLES];
static int16_t decoded[SAMPLES];
static uint8_t codes[SAMPLES / 2]; /* two 4-bit codes per byte */

/* The mean squared difference between the input and the decoding of codes. */
static double mean_squared_error(void) {
    adpcm_state decoder = {0}; /* every stream starts from a zeroed state */
    double sum = 0;
    int i;
    adpcm_decode_mono(&decoder, decoded, codes, sizeof codes);
    for (i = 0; i < SAMPLES; ++i) {
        const double e = (double)pcm[i] - decoded[i];
        sum += e * e;
    }
    return sum / SAMPLES;
}

int main(void) {
    adpcm_state standard = {0};
    adpcm_state searched = {0};
    double standard_error, searched_error;
    int i;

    /* A 250 Hz triangle wave that swells from silence to half of full scale. */
    for (i = 0; i < SAMPLES; ++i) {
        const int phase = i % 32;
        const int triangle = phase < 16 ? phase - 8 : 24 - phase; /* -8..8 */
        pcm[i] = (int16_t)(triangle * (i / 4));
    }

    /* Counts are in bytes: SAMPLES samples are sizeof pcm bytes of PCM,
     * which make sizeof pcm / 4 bytes of codes. */
    adpcm_encode_mono(&standard, codes, pcm, sizeof pcm);
    standard_error = mean_squared_error();

    adpcm_encode_mono_search(&searched, codes, pcm, sizeof pcm, 3);
    searched_error = mean_squared_error();

    printf("libadpcm %s: %d samples in %d bytes of codes\n", ADPCM_VERSION_STRING, SAMPLES,
           (int)sizeof codes);
    printf("mean squared error: standard encoder %.0f, search at level 3 %.0f\n", standard_error,
           searched_error);
    /* The search never does worse than the standard encoder on one call. */
    return searched_error <= standard_error ? 0 : 1;
}
