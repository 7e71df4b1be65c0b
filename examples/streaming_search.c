/* Encodes a recording that arrives in pieces, as from a microphone or a
 * file read in chunks, with libadpcm's streaming search at level 3, and
 * prints how much closer its stream decodes than the standard encoder's.
 * The search's memory is the caller's, of any alignment: here from malloc.
 *
 *   cc -std=c99 streaming_search.c $(pkg-config --cflags --libs adpcm) */
#include <stdio.h>
#include <stdlib.h>

#include <adpcm.h>

#define RATE 16000
#define SAMPLES (2 * RATE) /* two seconds, mono */
#define PIECE 1000         /* samples per piece, as they arrive */
#define LEVEL 3

static int16_t pcm[SAMPLES];
static int16_t decoded[SAMPLES];
/* Two codes per byte; the search may hold back ADPCM_SEARCH_LAG_BYTES. */
static uint8_t codes[SAMPLES / 2 + ADPCM_SEARCH_LAG_BYTES];

/* The sum of squared differences between the input and the decoding of
 * code_bytes bytes of codes. */
static double squared_error(size_t code_bytes) {
    adpcm_state decoder = {0};
    double sum = 0;
    size_t i;
    adpcm_decode_mono(&decoder, decoded, codes, code_bytes);
    for (i = 0; i < 2 * code_bytes; ++i) {
        const double e = (double)pcm[i] - decoded[i];
        sum += e * e;
    }
    return sum;
}

int main(void) {
    adpcm_state standard = {0};
    adpcm_state end;
    size_t bytes = adpcm_search_size(1, LEVEL);
    void *memory = malloc(bytes);
    adpcm_search *search;
    size_t written = 0;
    size_t at;
    double standard_error, searched_error;
    unsigned noise = 1;
    int i;

    /* A 300 Hz square-ish tone with a little noise. */
    for (i = 0; i < SAMPLES; ++i) {
        noise = noise * 1103515245u + 12345u;
        pcm[i] = (int16_t)((i / (RATE / 600) % 2 ? 6000 : -6000) + (int)(noise >> 22) - 512);
    }

    adpcm_encode_mono(&standard, codes, pcm, sizeof pcm);
    standard_error = squared_error(sizeof pcm / 4);

    search = adpcm_search_init(memory, bytes, NULL, 1, LEVEL);
    if (search == NULL) {
        return 1;
    }
    /* Each call takes a piece and writes the codes it no longer needs to
     * hold; the last ones come with adpcm_search_finish. */
    for (at = 0; at < SAMPLES; at += PIECE) {
        written += adpcm_search_encode(search, codes + written, pcm + at, PIECE * sizeof pcm[0]);
    }
    written += adpcm_search_finish(search, codes + written, &end);
    free(memory);
    searched_error = squared_error(written);

    printf("libadpcm %s: %d samples in %d pieces, %lu bytes of codes\n", ADPCM_VERSION_STRING,
           SAMPLES, SAMPLES / PIECE, (unsigned long)written);
    printf("squared error: standard encoder %.0f, streaming search at level %d %.0f\n",
           standard_error, LEVEL, searched_error);
    /* Every level from 1 up comes closer than the standard encoder. */
    return written == sizeof pcm / 4 && searched_error < standard_error ? 0 : 1;
}
