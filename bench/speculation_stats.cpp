// How well the speculative encoder's guesses hold: for each segment
// boundary, the state guessed by encoding the samples just before it from a
// cleared state is compared with the true state, and where they differ the
// boundary is re-encoded from the true state until the two runs meet.
// Prints, per signal, segment and warm-up length and for each decoder rule's
// greedy encoder, how many guesses were exact and how many samples the
// misses took to meet.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/coder.h"
#include "common/rule.h"
#include "signals.h"

namespace {

using adpcm_coder::row_channel;

template <class rule>
void measure(const char *rule_name, const char *name, const std::vector<std::int16_t> &pcm,
             std::size_t segment, std::size_t warmup) {
    // The true states at every sample.
    std::vector<row_channel> truth(pcm.size() + 1);
    row_channel c{0, 0};
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        truth[i] = c;
        adpcm_coder::encode_one<rule>(c, pcm[i]);
    }
    truth[pcm.size()] = c;
    std::size_t boundaries = 0;
    std::size_t exact = 0;
    std::size_t never = 0;
    std::size_t meet_total = 0;
    std::size_t meet_max = 0;
    for (std::size_t start = segment; start + segment <= pcm.size(); start += segment) {
        ++boundaries;
        row_channel guess{0, 0};
        for (std::size_t i = start - warmup; i < start; ++i) {
            adpcm_coder::encode_one<rule>(guess, pcm[i]);
        }
        if (guess == truth[start]) {
            ++exact;
            continue;
        }
        // The speculative run from the guess, against the truth.
        std::size_t n = 0;
        while (n < segment && guess != truth[start + n]) {
            adpcm_coder::encode_one<rule>(guess, pcm[start + n]);
            ++n;
        }
        if (n == segment) {
            ++never;
        } else {
            meet_total += n;
            meet_max = n > meet_max ? n : meet_max;
        }
    }
    const std::size_t met = boundaries - exact - never;
    std::printf(
        "%-8s %-8s segment %5zu warm-up %4zu: %5zu boundaries, %5.1f%% exact, %zu never met, "
        "misses met after %.1f samples on average (max %zu)\n",
        rule_name, name, segment, warmup, boundaries,
        100.0 * static_cast<double>(exact) / static_cast<double>(boundaries), never,
        met == 0 ? 0.0 : static_cast<double>(meet_total) / static_cast<double>(met), meet_max);
}

// The samples of a 16-bit mono WAVE file with the canonical 44-byte header
// (as sox writes one), for measuring on a real recording.
std::vector<std::int16_t> read_wave(const char *path) {
    std::vector<std::int16_t> out;
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::perror(path);
        return out;
    }
    unsigned char bytes[2];
    std::fseek(in, 44, SEEK_SET);
    while (std::fread(bytes, 1, 2, in) == 2) {
        out.push_back(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8)));
    }
    std::fclose(in);
    return out;
}

}  // namespace

// speculation_stats [RECORDING.wav]: the signals of the benchmarks, and the
// recording if one is named.
int main(int argc, char **argv) {
    constexpr std::size_t count = 48000 * 20;
    const std::vector<std::int16_t> speech = signals::speech_like(count);
    const std::vector<std::int16_t> noise = signals::random_noise(count);
    const std::vector<std::int16_t> silent = signals::near_silent(count);
    const std::vector<std::int16_t> clipped = signals::clipping(count);
    const std::vector<std::int16_t> mid_noise = signals::bounded_noise(count, 8192);
    const std::vector<std::int16_t> recording =
        argc > 1 ? read_wave(argv[1]) : std::vector<std::int16_t>{};
    const auto each_signal = [&](auto rule, const char *rule_name, std::size_t segment,
                                 std::size_t warmup) {
        using rule_type = decltype(rule);
        if (recording.size() >= 2 * segment) {
            measure<rule_type>(rule_name, "recorded", recording, segment, warmup);
        }
        measure<rule_type>(rule_name, "speech", speech, segment, warmup);
        measure<rule_type>(rule_name, "noise", noise, segment, warmup);
        measure<rule_type>(rule_name, "mid", mid_noise, segment, warmup);
        measure<rule_type>(rule_name, "silent", silent, segment, warmup);
        measure<rule_type>(rule_name, "clipping", clipped, segment, warmup);
    };
    for (const std::size_t segment : {2048, 8192, 32768}) {
        for (const std::size_t warmup : {64, 256, 512, 1024}) {
            each_signal(adpcm_rule::standard{}, "standard", segment, warmup);
            each_signal(adpcm_rule::product{}, "product", segment, warmup);
        }
    }
    return 0;
}
