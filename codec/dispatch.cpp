// Picks the block operations' path at run time: the best that this CPU can
// run among those built in. The choice is made once, on first use, and is
// the same for every caller.
#include <atomic>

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

// Set once to the chosen path; every later call reads the same value. An
// atomic so that two threads making the first call at once are both fine.
std::atomic<const kernel_set *> chosen{nullptr};

}  // namespace

const kernel_set *const *available() { return paths(); }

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

}  // namespace adpcm_kernels
