/* The test firmware: the codec's known-answer checks (testing/known_answers.c,
 * the table the host's tests run) and the stack each public call takes,
 * measured by painting, against the figures adpcm.h states. Output through
 * semihosting; the run passes when every check that fits the machine's RAM
 * gives its recorded hash and no call takes more stack than stated.
 *
 * The machine's RAM, from the build: FIRMWARE_STACK_BYTES of main stack,
 * FIRMWARE_ARENA_BYTES for a streaming search's memory (with
 * FIRMWARE_ARENA_SHARED, in the measured calls' output buffer) and
 * FIRMWARE_PAINT_BYTES of painted stack for the measured calls. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "adpcm.h"
#include "known_answers.h"
#include "semihosting.h"
#include "stack_paint.h"

/* The measured calls' output (below). */
static unsigned char scratch[4096 + ADPCM_SEARCH_LAG_BYTES] __attribute__((aligned(64)));

/* ---- The known answers. */

#if FIRMWARE_ARENA_SHARED
/* Where RAM is too small for both, the arena is the measured calls' output
 * buffer: the known answers write no output there, and the measured calls
 * that need an arena as well do not fit such a machine (stack_figures). */
typedef char arena_fits_scratch[FIRMWARE_ARENA_BYTES <= sizeof scratch ? 1 : -1];
#define arena scratch
#else
static unsigned char arena[FIRMWARE_ARENA_BYTES + 1] __attribute__((aligned(64)));
#endif

/* The stack a check's calls need, by the figures of adpcm.h. */
static size_t stack_needed(const ka_check *check) {
    if (check->operation == ka_search_call || (check->operation == ka_block && check->level > 0)) {
        return ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES;
    }
    if (check->operation == ka_search) {
        return ADPCM_CORTEX_M_STACK_SEARCH_BYTES;
    }
    return check->operation == ka_block ? ADPCM_CORTEX_M_STACK_BLOCK_BYTES
                                        : ADPCM_CORTEX_M_STACK_CODEC_BYTES;
}

/* Runs every check that fits this machine; returns the failures. A check
 * that does not fit says so, and what it needs. */
static int known_answers(void) {
    int failures = 0;
    size_t i;
    for (i = 0; i < ka_check_count; ++i) {
        const ka_check *check = &ka_checks[i];
        const size_t memory = ka_memory_bytes(check);
        /* The runner's own frames on top of the codec's, with room to spare. */
        const size_t stack = stack_needed(check) + 1024;
        semihosting_write(check->name);
        if (memory > FIRMWARE_ARENA_BYTES || stack > FIRMWARE_STACK_BYTES) {
            semihosting_write(": does not fit this machine (");
            semihosting_write_unsigned((uint32_t)memory);
            semihosting_write(" bytes of memory, ");
            semihosting_write_unsigned((uint32_t)stack);
            semihosting_write(" of stack)\n");
            continue;
        }
        {
            const uint64_t h = ka_run(check, arena);
            if (h == check->expected) {
                semihosting_write(": ok\n");
            } else {
                semihosting_write(": FAILED, got 0x");
                semihosting_write_hex64(h);
                semihosting_write(", expected 0x");
                semihosting_write_hex64(check->expected);
                semihosting_write("\n");
                ++failures;
            }
        }
    }
    return failures;
}

/* ---- The stack of each public call. Each measured call is a function of
 * no arguments over these: input from flash (any bytes are valid PCM and
 * codes), output to scratch. */

extern const unsigned char __flash_start[];
static adpcm_state state;
static int level;
static size_t frames_out;

#define PCM_IN ((const int16_t *)(const void *)__flash_start)
#define CODES_IN (__flash_start)
#define PCM_OUT ((int16_t *)(void *)scratch)

/* The encoders get 4096 code bytes' worth of PCM: long enough for the
 * portable path's four chains. */
static void encode_sample(void) { adpcm_encode_sample(&state.channels[0], PCM_IN[0]); }
static void decode_sample(void) { adpcm_decode_sample(&state.channels[0], CODES_IN[0]); }
static void encode_mono(void) { adpcm_encode_mono(&state, scratch, PCM_IN, 16384); }
static void encode_stereo(void) { adpcm_encode_stereo(&state, scratch, PCM_IN, 16384); }
static void decode_mono(void) { adpcm_decode_mono(&state, PCM_OUT, CODES_IN, 1024); }
static void decode_stereo(void) { adpcm_decode_stereo(&state, PCM_OUT, CODES_IN, 1024); }
static void block_samples(void) { adpcm_block_samples(256, 1); }
/* The block decoders get blocks of flash's bytes with valid step indices in
 * their headers, so that they decode every sample rather than stop at the
 * header. */
static unsigned char block_in[1024];
static const unsigned char *blocks(size_t count, size_t bytes, int channels) {
    size_t b;
    int ch;
    memcpy(block_in, CODES_IN, count * bytes);
    for (b = 0; b < count; ++b) {
        for (ch = 0; ch < channels; ++ch) {
            block_in[b * bytes + 4 * (size_t)ch + 2] = 44;
        }
    }
    return block_in;
}
static void decode_block_mono(void) {
    adpcm_decode_block(PCM_OUT, &frames_out, blocks(1, 256, 1), 256, 1);
}
static void decode_block_stereo(void) {
    adpcm_decode_block(PCM_OUT, &frames_out, blocks(1, 512, 2), 512, 2);
}
static void decode_blocks_mono(void) {
    adpcm_decode_blocks(PCM_OUT, &frames_out, blocks(4, 256, 1), 4, 256, 1);
}
static void decode_blocks_stereo(void) {
    adpcm_decode_blocks(PCM_OUT, &frames_out, blocks(2, 512, 2), 2, 512, 2);
}
static void encode_block_mono(void) {
    adpcm_encode_block(&state, scratch, 256, PCM_IN, 505, 1, level);
}
static void encode_block_stereo(void) {
    adpcm_encode_block(&state, scratch, 512, PCM_IN, 505, 2, level);
}
static void search_size(void) { adpcm_search_size(2, level); }
static void block_memory_size(void) { adpcm_block_memory_size(512, 2, level); }
/* In the arena, which holds the largest block's work memory. */
static void encode_block_in_mono(void) {
    adpcm_encode_block_in(arena, sizeof arena, &state, scratch, 256, PCM_IN, 505, 1, level);
}
static void encode_block_in_stereo(void) {
    adpcm_encode_block_in(arena, sizeof arena, &state, scratch, 512, PCM_IN, 505, 2, level);
}
/* A streaming search from start to end: its deepest call, with this
 * function's few bytes on top. */
static void search_stream(int channels) {
    adpcm_search *search =
        adpcm_search_init(arena, adpcm_search_size(channels, level), NULL, channels, level);
    adpcm_search_encode(search, scratch, PCM_IN, 8192);
    adpcm_search_finish(search, scratch, &state);
}
static void search_mono(void) { search_stream(1); }
static void search_stereo(void) { search_stream(2); }
static void encode_mono_search(void) {
    adpcm_encode_mono_search(&state, scratch, PCM_IN, 4096, level);
}
static void encode_stereo_search(void) {
    adpcm_encode_stereo_search(&state, scratch, PCM_IN, 4096, level);
}

typedef struct measured {
    const char *name;
    stack_call call;
    size_t stated;
    int levels; /* run at every level 1 to 9, or once at level 0 */
    int arena;  /* needs the arena: a search's or a block's work memory */
} measured;

static const measured calls[] = {
    {"adpcm_encode_sample", encode_sample, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_decode_sample", decode_sample, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_encode_mono", encode_mono, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_encode_stereo", encode_stereo, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_decode_mono", decode_mono, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_decode_stereo", decode_stereo, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_block_samples", block_samples, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_decode_block (mono)", decode_block_mono, ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 0},
    {"adpcm_decode_block (stereo)", decode_block_stereo, ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 0},
    {"adpcm_decode_blocks (mono)", decode_blocks_mono, ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 0},
    {"adpcm_decode_blocks (stereo)", decode_blocks_stereo, ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 0},
    {"adpcm_encode_block (mono, level 0)", encode_block_mono, ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0,
     0},
    {"adpcm_encode_block (stereo, level 0)", encode_block_stereo, ADPCM_CORTEX_M_STACK_BLOCK_BYTES,
     0, 0},
    {"adpcm_search_size", search_size, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_block_memory_size", block_memory_size, ADPCM_CORTEX_M_STACK_CODEC_BYTES, 0, 0},
    {"adpcm_encode_block_in (mono, level 0)", encode_block_in_mono,
     ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 1},
    {"adpcm_encode_block_in (stereo, level 0)", encode_block_in_stereo,
     ADPCM_CORTEX_M_STACK_BLOCK_BYTES, 0, 1},
    {"adpcm_encode_block_in (mono, levels 1 to 9)", encode_block_in_mono,
     ADPCM_CORTEX_M_STACK_BLOCK_SEARCH_BYTES, 1, 1},
    {"adpcm_encode_block_in (stereo, levels 1 to 9)", encode_block_in_stereo,
     ADPCM_CORTEX_M_STACK_BLOCK_SEARCH_BYTES, 1, 1},
    {"adpcm_search_init, _encode, _finish (mono)", search_mono, ADPCM_CORTEX_M_STACK_SEARCH_BYTES,
     1, 1},
    {"adpcm_search_init, _encode, _finish (stereo)", search_stereo,
     ADPCM_CORTEX_M_STACK_SEARCH_BYTES, 1, 1},
    {"adpcm_encode_mono_search", encode_mono_search, ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES, 1, 0},
    {"adpcm_encode_stereo_search", encode_stereo_search, ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES, 1,
     0},
    {"adpcm_encode_block (mono, levels 1 to 9)", encode_block_mono,
     ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES, 1, 0},
    {"adpcm_encode_block (stereo, levels 1 to 9)", encode_block_stereo,
     ADPCM_CORTEX_M_STACK_SEARCH_CALL_BYTES, 1, 0},
};

/* Runs each call that fits the painted buffer (and, for the streaming
 * search, the arena) and prints the most stack it took; returns the calls
 * that took more than stated. */
static int stack_figures(void) {
    int failures = 0;
    size_t i;
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        const measured *m = &calls[i];
        const int first = m->levels ? 1 : 0;
        const int last = m->levels ? ADPCM_SEARCH_MAX_LEVEL : 0;
        size_t most = 0;
        if (m->stated > FIRMWARE_PAINT_BYTES ||
            (m->arena && (adpcm_search_size(2, ADPCM_SEARCH_MAX_LEVEL) > FIRMWARE_ARENA_BYTES ||
                          ADPCM_BLOCK_MEMORY_BYTES > FIRMWARE_ARENA_BYTES))) {
            semihosting_write("stack ");
            semihosting_write(m->name);
            semihosting_write(": does not fit this machine\n");
            continue;
        }
        for (level = first; level <= last; ++level) {
            const size_t used = stack_used(m->call);
            most = used > most ? used : most;
        }
        semihosting_write("stack ");
        semihosting_write(m->name);
        semihosting_write(": ");
        semihosting_write_unsigned((uint32_t)most);
        semihosting_write(" bytes (stated ");
        semihosting_write_unsigned((uint32_t)m->stated);
        semihosting_write(")");
        if (most > m->stated) {
            semihosting_write(" FAILED: more than stated");
            ++failures;
        }
        semihosting_write("\n");
    }
    return failures;
}

int main(void) {
    const int failures = known_answers() + stack_figures();
    semihosting_write(failures == 0 ? "all passed\n" : "FAILED\n");
    return failures == 0 ? 0 : 1;
}
