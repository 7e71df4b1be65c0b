/* The known-answer checks: the signal, the hash, each operation in calls of
 * a few hundred samples, and the table of hashes recorded once. */
#include "known_answers.h"

#include <string.h>

#include "adpcm.h"

/* The signal's length in samples: mono, or stereo as 6000 interleaved
 * pairs. */
#define SIGNAL_SAMPLES 12000U
/* Samples per call; a multiple of 4, so that every encoding call is a
 * multiple of 4 bytes. */
#define PIECE 480U
/* The block sizes: 505 frames a block, mono and stereo. */
#define MONO_BLOCK 256U
/* Twice the mono size, for two channels of the same 505 frames. It also sizes the shared block
   buffer, of which a mono check uses the first 256 bytes. */
#define STEREO_BLOCK 512U
/* run_block fails a check unless each decoded block gives exactly this many frames, so this value
   and the two byte sizes have to change together. It also sizes pcm and decoded at 1010 samples,
   which leaves room for a PIECE of 480. */
#define BLOCK_FRAMES 505U

/* ---- The signal ---------------------------------------------------------
 * Integers only, so the same on every machine: a chirping oscillator (a
 * rotation by a slowly growing angle, in 15-bit fixed point), a growing then
 * fading envelope and LCG noise, with bursts that reach the rails; and every
 * 3000 samples from 1000, a quiet stretch of 256 samples, then a rise that
 * doubles every sample (every other one in odd bursts) and a tone of period
 * 2 + j % 5 whose level falls by a sixteenth a sample and doubles again
 * whenever it drops below loud: a run of attacks of many sizes, where the
 * search levels' look-ahead places the window differently, so that every
 * level's codes differ. */
typedef struct signal {
    /* s is the output and c its partner a quarter turn away; both swing to about 16000 either way,
       the starting value of c. */
    int32_t c, s;   /* the oscillator */
    uint32_t lcg;   /* the noise */
    uint32_t t;     /* the next sample's number */
    /* Kept between calls because each level is computed from the one before. Like the oscillator
       and the noise, it means that sample t can only be reached by producing all the samples
       before it. */
    int32_t attack; /* the level within an attack */
} signal;

/* Each run over the signal begins here, so a check sees the same samples whatever ran before it.
   Changing a seed that alters the samples invalidates the recorded hashes of every operation
   except ka_decode, which makes its own input. */
static void signal_start(signal *g) {
    g->c = 16000;
    g->s = 0;
    g->lcg = 7;
    g->t = 0;
    g->attack = 40;
}

/* Builds the base signal first and then, inside an attack, replaces it. The oscillator and the
   noise advance on every call, attack or not, so the base signal resumes after an attack as if it
   had run on underneath. */
static int16_t signal_next(signal *g) {
    const uint32_t t = g->t++;
    /* Over 12000 samples t / 4 reaches 2999, so k climbs from 300 to 3299, an angle of about 0.009
       to 0.1 radian a sample. The products with c and s stay near 53 million at most, well inside
       32 bits. */
    const int32_t k = (int32_t)(300 + t / 4 % 6000); /* the angle, times 2^15 */
    const int32_t phase = (int32_t)(t % 2048);
    /* A triangle 2048 samples long: phase 512 gives 512, phase 1024 the peak of 1024, and phase
       1536 gives 512 again. */
    const int32_t envelope = phase < 1024 ? phase : 2048 - phase; /* 0..1024 */
    int32_t noise;
    int32_t v;
    /* The order matters: s is moved by the c just updated, which keeps the amplitude steady. Using
       the old c for both would make the oscillator spiral outwards. */
    g->c -= (k * g->s) >> 15;
    g->s += (k * g->c) >> 15;
    g->lcg = g->lcg * 1664525U + 1013904223U;
    /* The top 12 bits, 0..4095, centred to -2048..2047. The high bits are taken because the low
       bits of a generator modulo 2^32 repeat after short periods. */
    noise = (int32_t)(g->lcg >> 20U) - 2048;
    /* At the envelope's peak 16000 * 1024 >> 9 is 32000. The first 500 of every 5000 samples carry
       noise eight times as strong, up to about 16000 either way, so there the sum can pass the
       16-bit range and the clamp below cuts it. */
    v = (g->s * envelope >> 9) + noise * (t % 5000 < 500 ? 8 : 1);
    v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
    /* The test also keeps the unsigned t - 1000 from wrapping round to a huge number. */
    if (t >= 1000) {
        /* j numbers the attack and u is the position within its 3000 samples. Over this signal j
           runs from 0 to 3, for the attacks that start at samples 1000, 4000, 7000 and 10000. */
        const uint32_t j = (t - 1000) / 3000;
        const uint32_t u = (t - 1000) % 3000;
        /* An attack takes 320 samples, 256 quiet and 64 loud, and is made only if it fits whole
           before the signal's end. The last one ends at 10320, so all four fit; a shorter
           SIGNAL_SAMPLES could drop one. */
        if (1000 + 3000 * j + 320 <= SIGNAL_SAMPLES && u < 320) {
            if (u < 256) {
                /* Scales the full range down to -512..511, so that the rise that follows starts
                   from near silence. */
                v = (int16_t)v / 64;
            } else {
                const uint32_t a = u - 256;
                /* 20000, 23000, 26000 and 29000 for the four attacks, so each turns from rising to
                   fading at a different level. */
                const int32_t loud = 20000 + 3000 * (int32_t)j;
                /* The sign below holds for this many samples at a time: 2, 3, 4 and 5 in the four
                   attacks. */
                const uint32_t period = 2 + j % 5;
                int32_t sample;
                if (a == 0) {
                    g->attack = 40;
                }
                /* In attack 0 the level goes 80, 160, 320 and so on, reaching 20480 at a = 8. That
                   is no longer below 20000, so a = 9 gives 20480 - 1280 = 19200, and a = 10
                   doubles it to 38400. In odd attacks the level doubles only at even a, so each
                   value lasts two samples. */
                g->attack = g->attack < loud ? g->attack * (j % 2 == 0 || a % 2 == 0 ? 2 : 1)
                                             : g->attack - g->attack / 16;
                /* During the first 12 samples a level still below loud stays positive, so the rise
                   is not broken up by the tone. After that, or once loud is reached, the sign
                   alternates. */
                sample = g->attack < loud && a < 12
                             ? g->attack
                             : (a / period % 2 == 0 ? g->attack : -g->attack);
                /* Above the top rail it is held there; below the bottom one it
                 * wraps, as a 16-bit store does. */
                v = sample > 32767 ? 32767 : sample;
                /* In attack 0 at a = 10 the level is 38400 and its sign negative: -38400 wraps to
                   27136. At a = 12 the level is 33750 and positive, so it was held at 32767
                   instead. */
                v = (int16_t)(uint16_t)(uint32_t)v;
            }
        }
    }
    return (int16_t)v;
}

/* The next n samples of the signal into pcm. */
static void signal_fill(signal *g, int16_t *pcm, size_t n) {
    /* n counts samples, not frames. For stereo the single stream is read as pairs, so the first
       channel gets the even-numbered samples and the second the odd-numbered ones. */
    size_t i;
    for (i = 0; i < n; ++i) {
        pcm[i] = signal_next(g);
    }
}

/* ---- The hash: 64-bit FNV-1a, multi-byte values as little-endian bytes, so
 * that it does not depend on the machine's byte order. */
#define FNV_START 14695981039346656037ULL

/* Takes the running hash and returns the new one, so calls chain. Only the sequence of bytes
   counts, not how it is split: 240 bytes and then 240 more hash the same as 480 at once. An n of 0
   returns h unchanged. */
static uint64_t hash_bytes(uint64_t h, const uint8_t *bytes, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) {
        /* The exclusive or comes before the multiplication, as FNV-1a requires; the product wraps
           modulo 2^64. */
        h ^= bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

/* 0x01020304 is hashed as the bytes 04 03 02 01. Signed values come in converted to unsigned, so
   -1 is hashed as four bytes of FF. */
static uint64_t hash_u32(uint64_t h, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return hash_bytes(h, b, 4);
}

static uint64_t hash_pcm(uint64_t h, const int16_t *pcm, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) {
        /* Going through the unsigned type gives negative samples fixed bytes: -2 becomes 0xFFFE,
           hashed as FE and then FF. */
        const uint16_t v = (uint16_t)pcm[i];
        const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
        h = hash_bytes(h, b, 2);
    }
    return h;
}

/* Both channels' predictor and step index, after what the check wrote. */
static uint64_t hash_state(uint64_t h, const adpcm_state *state) {
    int ch;
    /* Both channels are hashed for mono as well. The runs clear the whole state first, so a
       channel that a mono run leaves alone still adds the same bytes each time. */
    for (ch = 0; ch < 2; ++ch) {
        h = hash_u32(h, (uint32_t)state->channels[ch].predictor);
        h = hash_u32(h, (uint32_t)state->channels[ch].step_index);
    }
    return h;
}

/* ---- The operations. The buffers are static, not on the stack, so that a
 * small target's stack holds the codec's calls alone. */
static int16_t pcm[2 * BLOCK_FRAMES];
/* Separate from pcm because run_block compares the two. As these buffers are shared by the runs,
   only one check may run at a time. */
static int16_t decoded[2 * BLOCK_FRAMES];
/* PIECE samples make PIECE / 2 bytes, two 4-bit codes to a byte. The extra room is for the
   streaming search, whose calls return their own byte counts. */
static uint8_t codes[PIECE / 2 + ADPCM_SEARCH_LAG_BYTES];
static uint8_t block[STEREO_BLOCK];

/* The standard encoder, or the one-shot search at the check's level, over
 * the signal in calls of PIECE samples. */
static uint64_t run_encode(const ka_check *check) {
    uint64_t h = FNV_START;
    adpcm_state state;
    signal g;
    size_t at;
    memset(&state, 0, sizeof state);
    signal_start(&g);
    /* 25 calls with the same state, which carries the predictor and step index from one piece to
       the next. The length passed is in bytes, 2 * PIECE = 960. */
    for (at = 0; at < SIGNAL_SAMPLES; at += PIECE) {
        signal_fill(&g, pcm, PIECE);
        if (check->operation == ka_search_call) {
            /* The standard target goes through the functions without a decoder argument and the
               other targets through the _for ones, so the table exercises both sets of entry
               points. */
            if (check->decoder == ADPCM_DECODER_STANDARD) {
                (check->channels == 1 ? adpcm_encode_mono_search : adpcm_encode_stereo_search)(
                    &state, codes, pcm, 2 * PIECE, check->level);
            } else if (adpcm_encode_search_for(&state, codes, pcm, 2 * PIECE, check->channels,
                                               check->level,
                                               (adpcm_decoder)check->decoder) != 0) {
                /* A failed call ends the run with 0, which matches no expected hash in the table,
                   so the check fails. */
                return 0;
            }
        } else if (check->decoder == ADPCM_DECODER_STANDARD) {
            (check->channels == 1 ? adpcm_encode_mono : adpcm_encode_stereo)(&state, codes, pcm,
                                                                             2 * PIECE);
        } else {
            (check->channels == 1 ? adpcm_encode_mono_for : adpcm_encode_stereo_for)(
                &state, codes, pcm, 2 * PIECE, (adpcm_decoder)check->decoder);
        }
        h = hash_bytes(h, codes, PIECE / 2);
    }
    return hash_state(h, &state);
}

/* Decodes pseudo-random bytes rather than encoded signal, so the result does not depend on any
   encoder, and code sequences turn up that an encoder might not produce. */
static uint64_t run_decode(int channels, adpcm_decoder decoder) {
    uint64_t h = FNV_START;
    adpcm_state state;
    uint32_t lcg = 11;
    size_t at;
    size_t i;
    memset(&state, 0, sizeof state);
    for (at = 0; at < SIGNAL_SAMPLES; at += PIECE) {
        for (i = 0; i < PIECE / 2; ++i) {
            lcg = lcg * 1664525U + 1013904223U;
            /* The top byte of the generator, for the same reason as the signal's noise: its low
               bits repeat too soon. Each byte holds two codes, so 240 bytes fill the 480 samples
               of pcm. */
            codes[i] = (uint8_t)(lcg >> 24U);
        }
        if (decoder != ADPCM_DECODER_STANDARD) {
            (channels == 1 ? adpcm_decode_mono_for : adpcm_decode_stereo_for)(
                &state, pcm, codes, PIECE / 2, decoder);
        } else if (channels == 1) {
            adpcm_decode_mono(&state, pcm, codes, PIECE / 2);
        } else {
            adpcm_decode_stereo(&state, pcm, codes, PIECE / 2);
        }
        h = hash_pcm(h, pcm, PIECE);
    }
    return hash_state(h, &state);
}

static uint64_t run_samples(void) {
    uint64_t h = FNV_START;
    adpcm_state state;
    signal g;
    size_t at;
    memset(&state, 0, sizeof state);
    signal_start(&g);
    for (at = 0; at < SIGNAL_SAMPLES; ++at) {
        /* Channel 0 is the encoder's state and channel 1 the decoder's. They must stay separate,
           since each call advances the channel it is given. */
        const int code = adpcm_encode_sample(&state.channels[0], signal_next(&g));
        const int16_t back = adpcm_decode_sample(&state.channels[1], code);
        /* The code is narrowed to one byte before hashing, so neither the size of int nor its byte
           order reaches the hash. Each sample adds three bytes: the code, then the decoded sample. */
        const uint8_t c = (uint8_t)code;
        h = hash_bytes(h, &c, 1);
        h = hash_pcm(h, &back, 1);
    }
    return hash_state(h, &state);
}

/* Encodes the signal into blocks, the last one padded, each decoded at once
 * by adpcm_decode_block and by adpcm_decode_blocks, which must agree. Level
 * 0 carries the step index from block to block. Returns 0 (never a hash of
 * this) on a disagreement or a failed call. */
static uint64_t run_block(int channels, int level, adpcm_decoder decoder) {
    const size_t bytes = channels == 1 ? MONO_BLOCK : STEREO_BLOCK;
    /* Frames, not samples: 12000 for mono and 6000 for stereo, so that both consume the same
       signal. */
    const size_t frames_total = SIGNAL_SAMPLES / (size_t)channels;
    const size_t samples = BLOCK_FRAMES * (size_t)channels;
    uint64_t h = FNV_START;
    adpcm_state state;
    signal g;
    size_t at;
    memset(&state, 0, sizeof state);
    signal_start(&g);
    for (at = 0; at < frames_total; at += BLOCK_FRAMES) {
        /* Mono takes 24 blocks, the last with 12000 - 23 * 505 = 385 frames; stereo takes 12, the
           last with 445. */
        const size_t frames = frames_total - at < BLOCK_FRAMES ? frames_total - at : BLOCK_FRAMES;
        size_t got = 0;
        size_t done = 0;
        /* pcm has to be refilled for each block, because the second decode below overwrites it. In
           the short last block its tail still holds old samples, but the encoder is told the
           number of frames. */
        signal_fill(&g, pcm, frames * (size_t)channels);
        if ((decoder == ADPCM_DECODER_STANDARD
                 ? adpcm_encode_block(&state, block, bytes, pcm, frames, channels, level)
                 : adpcm_encode_block_for(&state, block, bytes, pcm, frames, channels, level,
                                          decoder)) != ADPCM_BLOCK_OK) {
            return 0;
        }
        /* The whole block is hashed, padding included, so the padding of the last block is part of
           the known answer. */
        h = hash_bytes(h, block, bytes);
        /* Even the padded last block must decode to the full 505 frames. */
        if (adpcm_decode_block_for(decoded, &got, block, bytes, channels, decoder) !=
                ADPCM_BLOCK_OK ||
            got != BLOCK_FRAMES) {
            return 0;
        }
        h = hash_pcm(h, decoded, samples);
        /* Decodes the same block again into pcm, whose signal is no longer needed once the block
           is written. The comparison covers all 505 frames of each channel. */
        if (adpcm_decode_blocks_for(pcm, &done, block, 1, bytes, channels, decoder) !=
                ADPCM_BLOCK_OK ||
            done != 1 || memcmp(pcm, decoded, samples * sizeof pcm[0]) != 0) {
            return 0;
        }
    }
    return hash_state(h, &state);
}

static uint64_t run_search(int channels, int level, adpcm_decoder decoder, void *memory) {
    uint64_t h = FNV_START;
    adpcm_state state;
    adpcm_search *search;
    signal g;
    size_t at;
    memset(&state, 0, sizeof state);
    /* The search lives in the caller's memory, which must hold the adpcm_search_size bytes that
       ka_memory_bytes reports and stay valid until finish has returned. */
    search = decoder == ADPCM_DECODER_STANDARD
                 ? adpcm_search_init(memory, adpcm_search_size(channels, level), NULL, channels,
                                     level)
                 : adpcm_search_init_for(memory, adpcm_search_size(channels, level), NULL,
                                         channels, level, decoder);
    if (search == NULL) {
        return 0;
    }
    signal_start(&g);
    for (at = 0; at < SIGNAL_SAMPLES; at += PIECE) {
        signal_fill(&g, pcm, PIECE);
        /* Hashes just the bytes this call returned. As the hash ignores how the bytes are split,
           it depends on the whole code stream and not on how many bytes each call hands back. */
        h = hash_bytes(h, codes, adpcm_search_encode(search, codes, pcm, 2 * PIECE));
    }
    /* Finish has to come before hash_state: it delivers the remaining codes and is the one call
       here that is given the state to fill. */
    h = hash_bytes(h, codes, adpcm_search_finish(search, codes, &state));
    return hash_state(h, &state);
}

size_t ka_memory_bytes(const ka_check *check) {
    /* Must stay the same size expression as in run_search, which passes it to the init call as the
       size of memory. The decoder target plays no part in it. */
    return check->operation == ka_search ? adpcm_search_size(check->channels, check->level) : 0;
}

uint64_t ka_run(const ka_check *check, void *memory) {
    /* Returns the hash without comparing it to expected; that is left to the caller. Both encoding
       operations share run_encode, which looks at the operation again to choose the search. */
    switch (check->operation) {
        case ka_encode:
        case ka_search_call:
            return run_encode(check);
        case ka_decode:
            return run_decode(check->channels, (adpcm_decoder)check->decoder);
        case ka_samples:
            return run_samples();
        case ka_block:
            return run_block(check->channels, check->level, (adpcm_decoder)check->decoder);
        case ka_search:
            return run_search(check->channels, check->level, (adpcm_decoder)check->decoder, memory);
    }
    /* Reached only for an operation value outside the enumeration. */
    return 0;
}

/* The hashes, recorded once; every machine must reproduce them. */
const ka_check ka_checks[] = {
    {"encode mono", ka_encode, 1, 0, ADPCM_DECODER_STANDARD, 0xfad34b50758bfd68ULL},
    {"encode stereo", ka_encode, 2, 0, ADPCM_DECODER_STANDARD, 0xb8f4a05269db6efcULL},
    {"decode mono", ka_decode, 1, 0, ADPCM_DECODER_STANDARD, 0x6b9ed96b2783b2fdULL},
    {"decode stereo", ka_decode, 2, 0, ADPCM_DECODER_STANDARD, 0xe05674c1408aac82ULL},
    {"samples", ka_samples, 1, 0, ADPCM_DECODER_STANDARD, 0x7deb8384d391cf3fULL},
    {"block mono level 0", ka_block, 1, 0, ADPCM_DECODER_STANDARD, 0x012e1ddbe03a036cULL},
    {"block stereo level 0", ka_block, 2, 0, ADPCM_DECODER_STANDARD, 0x6ba3f5b486c68a56ULL},
    {"block mono level 1", ka_block, 1, 1, ADPCM_DECODER_STANDARD, 0xcd512062c833eff7ULL},
    {"block stereo level 3", ka_block, 2, 3, ADPCM_DECODER_STANDARD, 0x2d27c782433694e6ULL},
    {"block mono level 9", ka_block, 1, 9, ADPCM_DECODER_STANDARD, 0x13711401f299b3bdULL},
    {"search call mono level 1", ka_search_call, 1, 1, ADPCM_DECODER_STANDARD, 0xf155bec7055b05f5ULL},
    {"search call stereo level 2", ka_search_call, 2, 2, ADPCM_DECODER_STANDARD, 0xbc1302e79d00a5caULL},
    {"search mono level 1", ka_search, 1, 1, ADPCM_DECODER_STANDARD, 0x68f54ff1687d16ULL},
    {"search mono level 2", ka_search, 1, 2, ADPCM_DECODER_STANDARD, 0x743c9b0de7273182ULL},
    {"search mono level 3", ka_search, 1, 3, ADPCM_DECODER_STANDARD, 0xaa1304add431e679ULL},
    {"search mono level 4", ka_search, 1, 4, ADPCM_DECODER_STANDARD, 0xe97b373ca3dfc722ULL},
    {"search mono level 5", ka_search, 1, 5, ADPCM_DECODER_STANDARD, 0x7de7c735525acaf1ULL},
    {"search mono level 6", ka_search, 1, 6, ADPCM_DECODER_STANDARD, 0xe4d30412341a08e2ULL},
    {"search mono level 7", ka_search, 1, 7, ADPCM_DECODER_STANDARD, 0x5dd5bafbf309d868ULL},
    {"search mono level 8", ka_search, 1, 8, ADPCM_DECODER_STANDARD, 0x6186772f9592e29aULL},
    {"search mono level 9", ka_search, 1, 9, ADPCM_DECODER_STANDARD, 0xbed5407f22f7e55cULL},
    {"search stereo level 1", ka_search, 2, 1, ADPCM_DECODER_STANDARD, 0x2178ca9ad6c58674ULL},
    {"search stereo level 2", ka_search, 2, 2, ADPCM_DECODER_STANDARD, 0x7e211c212db1c3c0ULL},
    {"search stereo level 3", ka_search, 2, 3, ADPCM_DECODER_STANDARD, 0x6ec77ceeddf6ccfdULL},
    {"search stereo level 4", ka_search, 2, 4, ADPCM_DECODER_STANDARD, 0x6ec77ceeddf6ccfdULL},
    {"search stereo level 5", ka_search, 2, 5, ADPCM_DECODER_STANDARD, 0x5411ab1604f9daa7ULL},
    {"search stereo level 6", ka_search, 2, 6, ADPCM_DECODER_STANDARD, 0x2d4053ce459db455ULL},
    {"search stereo level 7", ka_search, 2, 7, ADPCM_DECODER_STANDARD, 0x2613bcd1aad094e8ULL},
    {"search stereo level 8", ka_search, 2, 8, ADPCM_DECODER_STANDARD, 0x775b654067080528ULL},
    {"search stereo level 9", ka_search, 2, 9, ADPCM_DECODER_STANDARD, 0x775b654067080528ULL},
    {"product encode mono", ka_encode, 1, 0, ADPCM_DECODER_PRODUCT, 0x58fab125ccfea66cULL},
    {"product encode stereo", ka_encode, 2, 0, ADPCM_DECODER_PRODUCT, 0x4555c7a52c009a83ULL},
    {"product decode mono", ka_decode, 1, 0, ADPCM_DECODER_PRODUCT, 0x8cbfd3a0a76f0d33ULL},
    {"product decode stereo", ka_decode, 2, 0, ADPCM_DECODER_PRODUCT, 0x3e8b40de0c7c8704ULL},
    {"product block mono level 0", ka_block, 1, 0, ADPCM_DECODER_PRODUCT, 0x1b67c7fc130b8385ULL},
    {"product block stereo level 0", ka_block, 2, 0, ADPCM_DECODER_PRODUCT, 0x1408e9eefa614a68ULL},
    {"product block mono level 1", ka_block, 1, 1, ADPCM_DECODER_PRODUCT, 0x543672faac57bdf1ULL},
    {"product block stereo level 3", ka_block, 2, 3, ADPCM_DECODER_PRODUCT, 0x7c55959e069504daULL},
    {"product block mono level 9", ka_block, 1, 9, ADPCM_DECODER_PRODUCT, 0x9aee518939a983b6ULL},
    {"product search call mono level 1", ka_search_call, 1, 1, ADPCM_DECODER_PRODUCT, 0xf16b705e52651597ULL},
    {"product search call stereo level 2", ka_search_call, 2, 2, ADPCM_DECODER_PRODUCT, 0x8d4e010844f5781cULL},
    {"product search mono level 1", ka_search, 1, 1, ADPCM_DECODER_PRODUCT, 0x1667482c30259343ULL},
    {"product search mono level 2", ka_search, 1, 2, ADPCM_DECODER_PRODUCT, 0xfbbe053f33aa8176ULL},
    {"product search mono level 3", ka_search, 1, 3, ADPCM_DECODER_PRODUCT, 0x57dcb7d50379c988ULL},
    {"product search mono level 4", ka_search, 1, 4, ADPCM_DECODER_PRODUCT, 0xd6ce0a19f38028f5ULL},
    {"product search mono level 5", ka_search, 1, 5, ADPCM_DECODER_PRODUCT, 0xa34318828a6d6df3ULL},
    {"product search mono level 6", ka_search, 1, 6, ADPCM_DECODER_PRODUCT, 0xd62d291d08be197bULL},
    {"product search mono level 7", ka_search, 1, 7, ADPCM_DECODER_PRODUCT, 0x5db2828246e75fe0ULL},
    {"product search mono level 8", ka_search, 1, 8, ADPCM_DECODER_PRODUCT, 0xdd83faa879a449c4ULL},
    {"product search mono level 9", ka_search, 1, 9, ADPCM_DECODER_PRODUCT, 0x240bc8e244cd3063ULL},
    {"product search stereo level 1", ka_search, 2, 1, ADPCM_DECODER_PRODUCT, 0xf63b47d9e93abe79ULL},
    {"product search stereo level 2", ka_search, 2, 2, ADPCM_DECODER_PRODUCT, 0xb2811c8ff797a718ULL},
    {"product search stereo level 3", ka_search, 2, 3, ADPCM_DECODER_PRODUCT, 0x7c8c057c6af1c3b9ULL},
    {"product search stereo level 4", ka_search, 2, 4, ADPCM_DECODER_PRODUCT, 0x7c8c057c6af1c3b9ULL},
    {"product search stereo level 5", ka_search, 2, 5, ADPCM_DECODER_PRODUCT, 0x55d3d1123cc43b47ULL},
    {"product search stereo level 6", ka_search, 2, 6, ADPCM_DECODER_PRODUCT, 0x5fcd21b1931e27eULL},
    {"product search stereo level 7", ka_search, 2, 7, ADPCM_DECODER_PRODUCT, 0xf57ebc42b0b3a4f5ULL},
    {"product search stereo level 8", ka_search, 2, 8, ADPCM_DECODER_PRODUCT, 0xf57ebc42b0b3a4f5ULL},
    {"product search stereo level 9", ka_search, 2, 9, ADPCM_DECODER_PRODUCT, 0xf57ebc42b0b3a4f5ULL},
    {"both block mono level 1", ka_block, 1, 1, ADPCM_DECODER_BOTH, 0xa865f43a494d904dULL},
    {"both block stereo level 3", ka_block, 2, 3, ADPCM_DECODER_BOTH, 0x2e18da7c8328e6c7ULL},
    {"both block mono level 9", ka_block, 1, 9, ADPCM_DECODER_BOTH, 0xf1ded6cbc66f7210ULL},
    {"both search call mono level 1", ka_search_call, 1, 1, ADPCM_DECODER_BOTH, 0x5ab384e0ff5ae364ULL},
    {"both search call stereo level 5", ka_search_call, 2, 5, ADPCM_DECODER_BOTH, 0x9d640dfa48ac2826ULL},
    {"both search mono level 1", ka_search, 1, 1, ADPCM_DECODER_BOTH, 0xb90bf24793ba3b03ULL},
    {"both search mono level 2", ka_search, 1, 2, ADPCM_DECODER_BOTH, 0x501a7bddcfbbc49dULL},
    {"both search mono level 3", ka_search, 1, 3, ADPCM_DECODER_BOTH, 0x40a1f615dfa53d0aULL},
    {"both search mono level 4", ka_search, 1, 4, ADPCM_DECODER_BOTH, 0xaa56c09014ade5a0ULL},
    {"both search mono level 5", ka_search, 1, 5, ADPCM_DECODER_BOTH, 0x7b45d7fa910c122dULL},
    {"both search mono level 6", ka_search, 1, 6, ADPCM_DECODER_BOTH, 0x431a8b0ce8023d0dULL},
    {"both search mono level 7", ka_search, 1, 7, ADPCM_DECODER_BOTH, 0x81b2b589406fe9ecULL},
    {"both search mono level 8", ka_search, 1, 8, ADPCM_DECODER_BOTH, 0x98565fe475aece21ULL},
    {"both search mono level 9", ka_search, 1, 9, ADPCM_DECODER_BOTH, 0x72476f4895fbe11ULL},
    {"both search stereo level 1", ka_search, 2, 1, ADPCM_DECODER_BOTH, 0xb801c52a1a760a6ULL},
    {"both search stereo level 2", ka_search, 2, 2, ADPCM_DECODER_BOTH, 0x94416847e6f3248eULL},
    {"both search stereo level 3", ka_search, 2, 3, ADPCM_DECODER_BOTH, 0xba45e9a678fc4007ULL},
    {"both search stereo level 4", ka_search, 2, 4, ADPCM_DECODER_BOTH, 0x6e9b53b40f9b9b28ULL},
    {"both search stereo level 5", ka_search, 2, 5, ADPCM_DECODER_BOTH, 0xe4a51857a500c3dcULL},
    {"both search stereo level 6", ka_search, 2, 6, ADPCM_DECODER_BOTH, 0xb255dbd236daa082ULL},
    {"both search stereo level 7", ka_search, 2, 7, ADPCM_DECODER_BOTH, 0xe4410fe664d09341ULL},
    {"both search stereo level 8", ka_search, 2, 8, ADPCM_DECODER_BOTH, 0x5a93af5c9c2d8129ULL},
    {"both search stereo level 9", ka_search, 2, 9, ADPCM_DECODER_BOTH, 0x5a93af5c9c2d8129ULL},
};
/* Computed here because the header declares the array without a length, so sizeof cannot be
   applied to it elsewhere. New rows are counted without further edits. */
const size_t ka_check_count = sizeof ka_checks / sizeof ka_checks[0];
