/* Measures the stack a call takes: the call runs with its stack pointer at
 * the top of a painted buffer, and the lowest word it changed says how deep
 * it went. A call that stays within a figure never touches the buffer's
 * words below that figure. */
#ifndef FIRMWARE_STACK_PAINT_H
#define FIRMWARE_STACK_PAINT_H

#include <stddef.h>

typedef void (*stack_call)(void);

/* The bytes of stack call took, out of the FIRMWARE_PAINT_BYTES of the
 * buffer (all of them when it ran past the buffer's bottom). */
size_t stack_used(stack_call call);

#endif
