// The shared pool's step against the four-per-index step it extends, on
// each path the machine runs (the portable one, search/pool_extend.h, and
// the AVX2 one, x86/pool.cpp), over level 9's window (20 indices, 5 below
// the cheapest survivor) on speech-like signals at 48 and 8 kHz, in samples
// per second on one thread: what the pool costs a stage.
//
//   pool_step_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernels.h"
#include "search/pool.h"
#include "search/portable_extend.h"
#include "search/window.h"
#include "signals.h"

namespace {

using adpcm_trellis::dead;
using adpcm_trellis::padded_count;
constexpr int slots = adpcm_trellis::max_slots;
constexpr adpcm_trellis::level_row row = adpcm_trellis::levels[9];

// A layer with its own rows, in whichever layout the build uses.
struct owned_layer {
#if defined(ADPCM_HAVE_AVX2)
    adpcm_trellis::layer l{};
#else
    std::array<std::array<std::int32_t, padded_count>, slots> predictors{};
    std::array<std::array<std::uint32_t, padded_count>, slots> costs{};
    adpcm_trellis::layer l{{predictors.data()}, {costs.data()}};
#endif
    adpcm_trellis::layer &view() { return l; }
};

struct stage_room {
    owned_layer layers[2];
    adpcm_trellis::pool_layer pools[2]{};
    adpcm_trellis::pool_scratch scratch{};
    std::vector<adpcm_trellis::link> links =
        std::vector<adpcm_trellis::link>(std::size_t{1} << adpcm_trellis::code_shift);
};

// pool < 0: the four-per-index step of `path` alone; otherwise its pool's
// step with a pool of that size.
void run_steps(benchmark::State &bench, const adpcm_kernels::kernel_set *path, int pool,
               const std::vector<std::int16_t> &pcm) {
    const adpcm_trellis::extend_fn four_per_index =
        *path->search->extends[adpcm_trellis::four_per_index];
    const adpcm_trellis::pool_extend_fn pooled = *path->search->pooled_extend;
    auto room = std::make_unique<stage_room>();
    for (auto _ : bench) {
        for (owned_layer &o : room->layers) {
            for (std::size_t k = 0; k < slots; ++k) {
                o.view().cost[k].fill(dead);
            }
        }
        room->layers[0].view().cost[0][40] = 0;
        room->layers[0].view().predictor[0][40] = 0;
        room->pools[0].count = 0;
        int from = 0;
        int low = 35;
        int best = adpcm_trellis::survivor_id(0, 40);
        for (const std::int16_t x : pcm) {
            const adpcm_trellis::window w = adpcm_trellis::make_window(low, row.width, best);
            adpcm_trellis::layer &a = room->layers[from].view();
            adpcm_trellis::layer &b = room->layers[from ^ 1].view();
            if (pool < 0) {
                best = four_per_index(a, b, room->links.data(), w, x);
            } else {
                best = pooled(a, room->pools[from], b, room->pools[from ^ 1], room->links.data(),
                              room->scratch, w, pool, x);
            }
            const int index =
                adpcm_trellis::is_pool_id(best)
                    ? room->pools[from ^ 1]
                          .index[static_cast<std::size_t>(best - adpcm_trellis::pool_first_id)]
                    : adpcm_trellis::index_of(best);
            low = adpcm_trellis::next_low(index, index, w, row);
            from ^= 1;
        }
        benchmark::DoNotOptimize(best);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) *
                            static_cast<std::int64_t>(pcm.size()));
}

}  // namespace

int main(int argc, char **argv) {
    static const std::pair<const char *, std::vector<std::int16_t>> signals[] = {
        {"speech48k", signals::speech_like(48000, 2, 48000.0)},
        {"speech8k", signals::speech_like(8000, 2, 8000.0)}};
    for (const auto &[name, pcm] : signals) {
        for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
            const std::string path = std::string((*p)->name) + "/";
            benchmark::RegisterBenchmark((path + "four_per_index/" + name).c_str(), run_steps, *p,
                                         -1, pcm);
            for (const int pool : {0, 48, 96, 160}) {
                benchmark::RegisterBenchmark(
                    (path + "pool_" + std::to_string(pool) + "/" + name).c_str(), run_steps, *p,
                    pool, pcm);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
