/* The firmware's layout: code and constants in FLASH, the vector table first;
 * data, bss and the stack in RAM, the stack at its top, growing down. The
 * machine's memory.ld, in the link's search path, gives FLASH and RAM, and
 * __stack_size the bytes kept for the stack. */
INCLUDE memory.ld

ENTRY(reset_handler)

SECTIONS
{
    .text : {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    /* The unwinding index of the C library's objects; nothing here unwinds. */
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

    .data : {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > RAM

    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
    __stack_limit = __stack_top - __stack_size;
    ASSERT(__stack_limit >= __bss_end, "RAM: data and bss leave no room for the stack")
}
