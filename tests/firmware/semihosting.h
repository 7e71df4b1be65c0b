/* Output and exit through Arm semihosting: a bkpt 0xab that the debugger,
 * or qemu with -semihosting-config enable=on, serves. */
#ifndef FIRMWARE_SEMIHOSTING_H
#define FIRMWARE_SEMIHOSTING_H

#include <stdint.h>

/* Writes a NUL-terminated string to the host's console. */
void semihosting_write(const char *text);

/* Writes v as 16 hexadecimal digits, or as a decimal number. */
void semihosting_write_hex64(uint64_t v);
void semihosting_write_unsigned(uint32_t v);

/* Ends the emulation: qemu exits with status 0 when passed is not 0, with 1
 * otherwise. */
void semihosting_exit(int passed) __attribute__((noreturn));

#endif
