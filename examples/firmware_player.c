/* Plays a voice prompt stored as IMA ADPCM WAVE blocks on a Cortex-M: the
 * main loop decodes one block at a time into a ring of block buffers, and
 * the SysTick interrupt hands one sample to the DAC at the sample rate. Link
 * it with your board's startup code (whose vector table names
 * SysTick_Handler) and libadpcm built for the core, e.g.
 *
 *   cmake --preset cortex-m4 && cmake --build --preset cortex-m4
 *   arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 -Os \
 *       -ffunction-sections -fdata-sections -Icodec/include firmware_player.c startup.c \
 *       build/cortex-m4/codec/libadpcm.a -Wl,--gc-sections -T board.ld -o player.elf */
#include <stdint.h>

#include <adpcm.h>

#define CORE_HZ 25000000U /* the core clock */
#define RATE 8000U        /* the prompt's sample rate */
#define BLOCK_BYTES 36U   /* the prompt's block size, mono */
#define FRAMES 65U        /* samples a block holds: adpcm_block_samples(36, 1) */
#define SLOTS 4U          /* blocks in the ring */

/* The prompt, a fading 440 Hz tone, as the "data" chunk of a WAVE file of
 * format 0x0011 holds it: adpcm-roundtrip --wave --block=36 made it. */
static const uint8_t prompt[] = {
    0x00, 0x00, 0x00, 0x00, 0x77, 0x77, 0x77, 0x47, 0xcf, 0xaa, 0x88, 0x21, 0x44, 0x33, 0x12,
    0x90, 0xdb, 0xbc, 0xab, 0x89, 0x21, 0x45, 0x33, 0x13, 0x90, 0xda, 0xbc, 0xab, 0x8a, 0x30,
    0x54, 0x33, 0x22, 0x80, 0xda, 0xcb, 0x5c, 0xf5, 0x3c, 0x00, 0xaa, 0x08, 0x42, 0x43, 0x33,
    0x12, 0xa9, 0xeb, 0xbb, 0xab, 0x09, 0x42, 0x34, 0x24, 0x02, 0x98, 0xcb, 0xac, 0x9b, 0x09,
    0x32, 0x53, 0x23, 0x11, 0xa8, 0xca, 0xba, 0x9a, 0x08, 0x22, 0x32, 0x81};
#define BLOCKS (sizeof prompt / BLOCK_BYTES)

static int16_t ring[SLOTS][FRAMES];
static volatile uint32_t decoded; /* blocks in the ring so far, by main */
static volatile uint32_t played;  /* blocks played so far, by the interrupt */
static uint32_t frame;            /* the next sample of the block playing */
volatile int16_t dac;             /* stands for the board's DAC data register */

/* SysTick's registers: control and status, reload value, current value. */
#define SYST_CSR (*(volatile uint32_t *)0xE000E010U)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014U)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018U)

void SysTick_Handler(void) {
    if (played == decoded) {
        return; /* nothing decoded yet: hold the last sample */
    }
    dac = ring[played % SLOTS][frame];
    if (++frame == FRAMES) {
        frame = 0;
        played = played + 1;
    }
}

int main(void) {
    uint32_t block;
    SYST_RVR = CORE_HZ / RATE - 1;
    SYST_CVR = 0;
    SYST_CSR = 7; /* the core clock, the interrupt, on */
    for (block = 0; block < BLOCKS; ++block) {
        size_t frames;
        while (decoded - played == SLOTS) {
            __asm__ volatile("wfi"); /* the ring is full: wait for a sample */
        }
        if (adpcm_decode_block(ring[block % SLOTS], &frames, prompt + block * BLOCK_BYTES,
                               BLOCK_BYTES, 1) != ADPCM_BLOCK_OK) {
            break; /* a corrupt block ends the prompt */
        }
        decoded = block + 1;
    }
    while (played != decoded) {
        __asm__ volatile("wfi");
    }
    SYST_CSR = 0;
    return played == BLOCKS ? 0 : 1;
}
