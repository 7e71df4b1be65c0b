// Picks the block operations' path at run time: the best that this CPU can
// run among those built in. The choice is made once, on first use, and is
// the same for every caller.
#include <atomic>

#include "kernels.h"

namespace adpcm_kernels {

namespace {

// The paths this CPU runs, worst to best.
struct path_list {
    const kernel_set *sets[3];
};

path_list find_paths() {
    path_list list{{&portable, nullptr, nullptr}};
#if defined(ADPCM_HAVE_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
        list.sets[1] = &avx2;
    }
#endif
    return list;
}

const kernel_set *const *paths() {
    static const path_list list = find_paths();
    return list.sets;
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
