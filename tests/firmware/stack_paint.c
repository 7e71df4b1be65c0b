#include "stack_paint.h"

#include <stdint.h>

/* Painted with a word the calls are unlikely to store at the bottom of what
 * they use. */
#define PAINT 0xA5C3F00DU

static uint32_t buffer[FIRMWARE_PAINT_BYTES / 4] __attribute__((aligned(8)));

/* Calls call with the stack pointer at top (8-byte aligned, as the
 * procedure call standard asks), then restores it. Thumb-1 instructions
 * only, for ARMv6-M too. */
__attribute__((naked, noinline)) static void call_with_stack(stack_call call, void *top) {
    (void)call;
    (void)top;
    __asm__ volatile(
        "push {r4, lr}\n\t"
        "mov r4, sp\n\t"
        "mov sp, r1\n\t"
        "blx r0\n\t"
        "mov sp, r4\n\t"
        "pop {r4, pc}\n\t");
}

size_t stack_used(stack_call call) {
    const size_t words = sizeof buffer / 4;
    size_t lowest = 0;
    size_t i;
    for (i = 0; i < words; ++i) {
        buffer[i] = PAINT;
    }
    call_with_stack(call, buffer + words);
    while (lowest < words && buffer[lowest] == PAINT) {
        ++lowest;
    }
    return (words - lowest) * 4;
}
