// Picks the block operations' path at run time: the best that this CPU can
// run among those built in. The choice is made once, on first use, and is
// the same for every caller.
#if defined(ADPCM_HAVE_AVX2)
#  include <atomic>
#endif

#include "kernels.h"

namespace adpcm_kernels {

namespace {

// The paths this CPU may run, worst to best, each list ending with nullptr.
// Constant tables and no function-local static: a static's guard would tie
// the library to the C++ runtime and so break plain C programs that link
// the static library.
constexpr const kernel_set *portable_only[] = {&portable, nullptr};
#if defined(ADPCM_HAVE_AVX2)
constexpr const kernel_set *with_avx2[] = {&portable, &avx2, nullptr};

bool cpu_runs_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

const kernel_set *const *paths() {
#if defined(ADPCM_HAVE_AVX2)
    if (cpu_runs_avx2()) {
        return with_avx2;
    }
#endif
    return portable_only;
}

#if defined(ADPCM_HAVE_AVX2)
// Set once to the chosen path; every later call reads the same value. An
// atomic so that two threads making the first call at once are both fine.
std::atomic<const kernel_set *> chosen{nullptr};
#endif

}  // namespace

const kernel_set *const *available() { return paths(); }

const kernel_set &for_decoder(const kernel_set &path, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT && decoder != ADPCM_DECODER_BOTH) {
        return path;
    }
    const bool product = decoder == ADPCM_DECODER_PRODUCT;
#if defined(ADPCM_HAVE_AVX2)
    if (&path == &avx2) {
        return product ? avx2_product : avx2_both;
    }
#endif
    return product ? portable_product : portable_both;
}

#if defined(ADPCM_HAVE_AVX2)
const kernel_set &active() {
    const kernel_set *set = chosen.load(std::memory_order_acquire);
    if (set == nullptr) {
        const kernel_set *best = &portable;
        for (const kernel_set *const *p = paths(); *p != nullptr; ++p) {
            best = *p;
        }
        const kernel_set *expected = nullptr;
        chosen.compare_exchange_strong(expected, best, std::memory_order_acq_rel);
        set = chosen.load(std::memory_order_acquire);
    }
    return *set;
}

void force_portable() { chosen.store(&portable, std::memory_order_release); }
#else
// The portable path alone is built: there is nothing to choose, so no
// atomic either (ARMv6-M, the Cortex-M0, has no compare-and-swap for one).
const kernel_set &active() { return portable; }

void force_portable() {}
#endif

}  // namespace adpcm_kernels
