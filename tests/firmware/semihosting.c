/* Arm semihosting calls: the operation in r0, its argument in r1, then
 * bkpt 0xab (Thumb, the only state a Cortex-M has). */
#include "semihosting.h"

enum {
    sys_write0 = 0x04, /* r1: a NUL-terminated string */
    sys_exit = 0x18,   /* r1: the reason (32-bit Arm: the value itself) */
};

/* The reasons of SYS_EXIT that end a run normally and with an error. */
enum {
    application_exit = 0x20026,
    run_time_error = 0x20023,
};

static uint32_t semihost(uint32_t operation, const void *argument) {
    register uint32_t r0 __asm__("r0") = operation;
    register const void *r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void semihosting_write(const char *text) { semihost(sys_write0, text); }

void semihosting_write_hex64(uint64_t v) {
    char text[17];
    int i;
    for (i = 15; i >= 0; --i) {
        text[i] = "0123456789abcdef"[v & 15U];
        v >>= 4;
    }
    text[16] = '\0';
    semihosting_write(text);
}

void semihosting_write_unsigned(uint32_t v) {
    char text[11];
    int i = 10;
    text[i] = '\0';
    do {
        text[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    semihosting_write(text + i);
}

void semihosting_exit(int passed) {
    semihost(sys_exit, (const void *)(uintptr_t)(passed ? application_exit : run_time_error));
    for (;;) {
    }
}
