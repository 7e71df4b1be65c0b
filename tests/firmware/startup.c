/* The firmware's start: the vector table, the reset handler that lays out
 * RAM (.data copied from flash, .bss zeroed), turns on the FPU where the
 * core has one, and runs main; every fault ends the run as failed. */
#include <stdint.h>
#include <string.h>

#include "semihosting.h"

int main(void);

/* From the linker script. */
extern uint32_t __stack_top[];
extern uint32_t __data_load[], __data_start[], __data_end[];
extern uint32_t __bss_start[], __bss_end[];

void reset_handler(void) __attribute__((noreturn));
static void fault_handler(void) {
    semihosting_write("fault\n");
    semihosting_exit(0);
}

void reset_handler(void) {
#if defined(__ARM_FP)
    /* Full access to coprocessors 10 and 11, the FPU, before any code that
     * may use it. */
    volatile uint32_t *const cpacr = (volatile uint32_t *)0xE000ED88U;
    *cpacr |= 0xFU << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    memcpy(__data_start, __data_load, (size_t)((char *)__data_end - (char *)__data_start));
    memset(__bss_start, 0, (size_t)((char *)__bss_end - (char *)__bss_start));
    semihosting_exit(main() == 0);
}

typedef void (*vector)(void);

/* SysTick's handler, for a program that uses it (the firmware example). */
static void no_handler(void) {}
void SysTick_Handler(void) __attribute__((weak, alias("no_handler")));

/* The initial stack pointer, then reset, NMI, HardFault, (on ARMv7-M)
 * MemManage, BusFault and UsageFault, four reserved, SVCall, DebugMonitor,
 * one reserved, PendSV and SysTick. */
__attribute__((section(".vectors"), used)) static const vector vectors[] = {
    (vector)(uintptr_t)__stack_top,
    reset_handler,
    fault_handler,
    fault_handler,
    fault_handler,
    fault_handler,
    fault_handler,
    0,
    0,
    0,
    0,
    fault_handler,
    fault_handler,
    0,
    fault_handler,
    SysTick_Handler,
};
