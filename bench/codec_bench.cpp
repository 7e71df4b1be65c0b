// Codec kernels, samples per second: every block operation on every path
// this CPU runs, beside the literal reference, on five kinds of signal.
// After the usual table, a summary gives each path's speed as a multiple of
// the reference's, measured in the same run. On a shared machine, run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true:
// the summary then compares medians of runs spread over the same period.
//
// The last part of each name is the call size in samples: every iteration
// moves the whole signal, in calls of that size, so each encoder tier shows
// (below 8 Ki samples every path encodes serially; the four-chain tier
// starts there, the AVX2 path's sixteen lanes at 32 Ki). The largest size
// is one piece of the tool's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adpcm.h"
#include "block_paths.h"
#include "kernels.h"
#include "median_rates.h"
#include "reference_codec.h"
#include "signals.h"

namespace {

// The signal's length: the samples of one piece of the tool (256 KiB).
constexpr std::size_t piece_samples = 131072;
// Call sizes, in samples (frames for stereo are half as many calls' worth).
constexpr std::int64_t call_sizes[] = {1024, 4096, 16384, 131072};

using encode_fn = adpcm_kernels::encode_fn;
using decode_fn = adpcm_kernels::decode_fn;

// The encoder's segments start from guessed states. On speech, full-scale
// noise and near-silence most guesses are right; on mid-amplitude noise and
// a loud sine many are wrong, and their segments are re-encoded serially:
// the signals span the encoder's range of speeds.
std::vector<std::int16_t> make_signal(const std::string &kind) {
    if (kind == "speech") {
        return signals::speech_like(piece_samples);
    }
    if (kind == "noise") {
        return signals::random_noise(piece_samples);
    }
    if (kind == "mid_noise") {
        return signals::bounded_noise(piece_samples, 8192);  // a quarter of full scale
    }
    if (kind == "loud_sine") {
        return signals::sine(piece_samples, 1000.0,
                             30000.0);  // 1 kHz at 48 kHz, just below full scale
    }
    return signals::near_silent(piece_samples);
}

void run_encode(benchmark::State &bench, encode_fn encode, const std::vector<std::int16_t> &pcm) {
    std::vector<std::uint8_t> codes(pcm.size() / 2);
    const auto call = static_cast<std::size_t>(bench.range(0));
    adpcm_state state{};
    for (auto _ : bench) {
        for (std::size_t at = 0; at < pcm.size(); at += call) {
            encode(&state, codes.data() + at / 2, pcm.data() + at, call * 2);
        }
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) *
                            static_cast<std::int64_t>(pcm.size()));
}

void run_decode(benchmark::State &bench, decode_fn decode, const std::vector<std::uint8_t> &codes) {
    std::vector<std::int16_t> pcm(codes.size() * 2);
    const auto call = static_cast<std::size_t>(bench.range(0)) / 2;  // code bytes
    adpcm_state state{};
    for (auto _ : bench) {
        for (std::size_t at = 0; at < codes.size(); at += call) {
            decode(&state, pcm.data() + 2 * at, codes.data() + at, call);
        }
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) *
                            static_cast<std::int64_t>(pcm.size()));
}

// The literal reference, then every path and the public operations, for
// the standard rule and then for the product rule.
std::vector<adpcm_kernels::kernel_set> implementations() {
    std::vector<adpcm_kernels::kernel_set> out = {{"reference", reference::encode_mono,
                                                   reference::encode_stereo, reference::decode_mono,
                                                   reference::decode_stereo, nullptr, ADPCM_DECODER_STANDARD}};
    for (const bool product : {false, true}) {
        for (const adpcm_kernels::kernel_set &k : block_paths::every_path(product)) {
            out.push_back(k);
        }
    }
    return out;
}

void register_all() {
    for (const std::string kind : {"speech", "noise", "mid_noise", "loud_sine", "silent"}) {
        const std::vector<std::int16_t> pcm = make_signal(kind);
        // The decoders get what the encoder makes of the same signal.
        std::vector<std::uint8_t> mono_codes(pcm.size() / 2);
        std::vector<std::uint8_t> stereo_codes(pcm.size() / 2);
        adpcm_state s{};
        reference::encode_mono(&s, mono_codes.data(), pcm.data(), pcm.size() * 2);
        s = adpcm_state{};
        reference::encode_stereo(&s, stereo_codes.data(), pcm.data(), pcm.size() * 2);
        for (const adpcm_kernels::kernel_set &impl : implementations()) {
            const std::string tail = "/" + kind + "/" + impl.name;
            benchmark::internal::Benchmark *runs[] = {
                benchmark::RegisterBenchmark(("encode_mono" + tail).c_str(), run_encode,
                                             impl.encode_mono, pcm),
                benchmark::RegisterBenchmark(("encode_stereo" + tail).c_str(), run_encode,
                                             impl.encode_stereo, pcm),
                benchmark::RegisterBenchmark(("decode_mono" + tail).c_str(), run_decode,
                                             impl.decode_mono, mono_codes),
                benchmark::RegisterBenchmark(("decode_stereo" + tail).c_str(), run_decode,
                                             impl.decode_stereo, stereo_codes)};
            for (benchmark::internal::Benchmark *run : runs) {
                for (const std::int64_t size : call_sizes) {
                    run->Arg(size);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_all();
    median_rates::reporter reporter("operation/signal/call size", "path", "reference", "x ref",
                                    false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
