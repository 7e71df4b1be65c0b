/*
 * The codec's known answers: one table of checks, each an operation run over
 * a fixed integer signal (the same samples on every machine, made as they
 * are needed, so that a microcontroller with a few KiB of RAM runs it) and
 * the 64-bit FNV-1a hash of what it wrote and the state it left. The host's
 * tests, the cross targets' and the Cortex-M firmware run this same table,
 * so every machine must give the same hashes. Plain C99, for the firmware.
 */
#ifndef ADPCM_KNOWN_ANSWERS_H
#define ADPCM_KNOWN_ANSWERS_H

#include <stddef.h>
#include <stdint.h>

#include "adpcm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ka_operation {
    ka_encode,     /* adpcm_encode_mono / _stereo over the signal, in calls */
    ka_decode,     /* adpcm_decode_mono / _stereo over pseudo-random codes, in calls */
    ka_samples,    /* adpcm_encode_sample over the signal, adpcm_decode_sample back */
    ka_block,      /* adpcm_encode_block over the signal, then adpcm_decode_block and _blocks */
    ka_search,     /* the streaming search (adpcm_search_init, _encode, _finish) */
    ka_search_call /* adpcm_encode_mono_search / _stereo_search, in calls */
} ka_operation;

typedef struct ka_check {
    const char *name;
    ka_operation operation;
    int channels; /* 1 or 2 */
    int level;    /* the search's or the block encoder's */
    int decoder;  /* the adpcm_decoder target of the _for calls */
    uint64_t expected;
} ka_check;

extern const ka_check ka_checks[];
extern const size_t ka_check_count;

/* The memory a check needs beside its stack: the streaming search's, 64-byte
 * aligned; 0 for the others. */
size_t ka_memory_bytes(const ka_check *check);

/* Runs a check and returns its hash. memory: ka_memory_bytes(check) bytes,
 * aligned to 64 bytes (NULL when that is 0). */
uint64_t ka_run(const ka_check *check, void *memory);

#ifdef __cplusplus
}
#endif

#endif /* ADPCM_KNOWN_ANSWERS_H */
