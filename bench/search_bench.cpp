// The streaming search's speed by decoder target, side by side in one run:
// each level on each signal, searched for each target on the path the
// library picks (one thread), in samples per second; after the usual table
// a summary gives each target's speed as a multiple of the standard
// rule's on the same signal and level, measured in the same run.
//
//   search_bench [--levels=1,3,5,9] [RATE_LABEL=FILE.wav ...] [benchmark options]
//
// Each WAVE file (16-bit mono PCM) is one signal, named by its label;
// without files, generated speech-like signals at 48 and 8 kHz. On a shared
// machine, run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true: the summary then compares
// medians of runs spread over the same period.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adpcm.h"
#include "median_rates.h"
#include "pcm_wave_file.h"
#include "signals.h"

namespace {

struct target_name {
    adpcm_decoder decoder;
    const char *name;
};

constexpr target_name targets[] = {{ADPCM_DECODER_STANDARD, "standard"},
                                   {ADPCM_DECODER_PRODUCT, "libavcodec"},
                                   {ADPCM_DECODER_BOTH, "both"}};

// One whole signal through the streaming search, one call.
void run_search(benchmark::State &bench, adpcm_decoder decoder, int level,
                const std::vector<std::int16_t> &pcm) {
    std::vector<unsigned char> memory(adpcm_search_size(1, level));
    std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    for (auto _ : bench) {
        adpcm_state state{};
        adpcm_search *s =
            adpcm_search_init_for(memory.data(), memory.size(), &state, 1, level, decoder);
        std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
        n += adpcm_search_finish(s, codes.data() + n, &state);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) *
                            static_cast<std::int64_t>(pcm.size()));
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<int> levels = {1, 3, 5, 9};
    std::vector<std::pair<std::string, std::vector<std::int16_t>>> inputs;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--levels=", 0) == 0) {
            levels.clear();
            for (const char *p = arg.c_str() + 9; *p != '\0';) {
                char *end = nullptr;
                const long level = std::strtol(p, &end, 10);
                if (end == p || level < 1 || level > ADPCM_SEARCH_MAX_LEVEL) {
                    std::fprintf(stderr, "%s: levels 1 to %d, comma-separated\n", arg.c_str(),
                                 ADPCM_SEARCH_MAX_LEVEL);
                    return 1;
                }
                levels.push_back(static_cast<int>(level));
                p = *end == ',' ? end + 1 : end;
            }
            continue;
        }
        const std::size_t eq = arg.find('=');
        std::vector<std::int16_t> pcm;
        if (eq == std::string::npos || !pcm_wave_file::read(arg.substr(eq + 1), pcm)) {
            std::fprintf(stderr, "%s: not RATE_LABEL=FILE.wav of 16-bit mono PCM\n", arg.c_str());
            return 1;
        }
        inputs.emplace_back(arg.substr(0, eq), std::move(pcm));
    }
    if (inputs.empty()) {
        inputs.emplace_back("speech48k", signals::speech_like(10 * 48000, 2, 48000.0));
        inputs.emplace_back("speech8k", signals::speech_like(10 * 8000, 2, 8000.0));
    }
    for (const auto &[label, pcm] : inputs) {
        for (const int level : levels) {
            for (const target_name &t : targets) {
                const std::string name =
                    "search/" + label + "/level" + std::to_string(level) + "/" + t.name;
                benchmark::RegisterBenchmark(name.c_str(), run_search, t.decoder, level, pcm)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    median_rates::reporter reporter("signal/level", "target", "standard", "x standard", true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
