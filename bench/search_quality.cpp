// The search encoder's gain and speed. For each level, the SNR gain over
// the greedy encoder (level 0) on each signal, and the samples per second
// on one core beside the greedy encoder's.
//
//   search_quality [--repetitions=N] [--piece=SAMPLES] [--one-shot]
//                  [--decoder=standard|libavcodec|both] [--played-by=standard|libavcodec]
//                  [--absolute] [RATE_LABEL=FILE.wav ...]
//
// Each WAVE file (16-bit mono PCM) is a speech recording; files with the
// same label are averaged into one column ("8k", "16k", ...). Beside them,
// generated chords, plucked tones and noise. Speeds are the medians of N
// timed runs, levels interleaved within each repetition, over the first
// file of each speech column together (one file per rate: samples of all
// of them over the time for all), or the chords when no file is given. The streaming search
// runs, or with --one-shot the one-shot calls. --piece encodes in calls of
// that many samples, as a caller with small buffers would. --decoder is the
// target the codes are made for (a family, or both at once), --played-by the family whose rule
// decodes them for the SNR (both standard by default); --absolute prints each level's SNR instead
// of its gain over level 0.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "adpcm.h"
#include "decoder_family.h"
#include "pcm_wave_file.h"
#include "signals.h"

namespace {

constexpr int levels = 10;

bool one_shot = false;
bool absolute = false;
adpcm_decoder target = ADPCM_DECODER_STANDARD;
adpcm_decoder played_by = ADPCM_DECODER_STANDARD;

// Codes for pcm at a level, in calls of piece samples (0: one call): the
// streaming search, or with --one-shot the one-shot calls.
void encode(int level, const std::vector<std::int16_t> &pcm, std::vector<std::uint8_t> &codes,
            std::size_t piece) {
    codes.assign(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES, 0);
    adpcm_state state{};
    const std::size_t step = piece == 0 ? pcm.size() : piece;
    if (one_shot) {
        for (std::size_t at = 0; at < pcm.size(); at += step) {
            const std::size_t n = std::min(step, pcm.size() - at);
            adpcm_encode_search_for(&state, codes.data() + at / 2, pcm.data() + at, n * 2, 1, level,
                                    target);
        }
        codes.resize(pcm.size() / 2);
        return;
    }
    alignas(64) static unsigned char memory[1 << 18];
    adpcm_search *s = adpcm_search_init_for(memory, sizeof memory, &state, 1, level, target);
    std::size_t written = 0;
    for (std::size_t at = 0; at < pcm.size(); at += step) {
        const std::size_t n = std::min(step, pcm.size() - at);
        written += adpcm_search_encode(s, codes.data() + written, pcm.data() + at, n * 2);
    }
    written += adpcm_search_finish(s, codes.data() + written, &state);
    codes.resize(written);
}

double snr(const std::vector<std::int16_t> &pcm, const std::vector<std::uint8_t> &codes) {
    std::vector<std::int16_t> out(codes.size() * 2);
    adpcm_state state{};
    adpcm_decode_mono_for(&state, out.data(), codes.data(), codes.size(), played_by);
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = pcm[i];
        const double e = x - out[i];
        signal += x * x;
        noise += e * e;
    }
    return 10.0 * std::log10(signal / noise);
}

struct column {
    std::string name;
    std::vector<std::vector<std::int16_t>> signals;
};

}  // namespace

int main(int argc, char **argv) {
    int repetitions = 5;
    std::size_t piece = 0;
    std::vector<column> columns;
    std::map<std::string, std::size_t> by_label;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--repetitions=", 0) == 0) {
            repetitions = std::max(1, std::atoi(arg.c_str() + 14));
            continue;
        }
        if (arg.rfind("--decoder=", 0) == 0 || arg.rfind("--played-by=", 0) == 0) {
            const bool made_for = arg[2] == 'd';
            if (!decoder_family::read(arg.substr(arg.find('=') + 1), made_for ? target : played_by,
                                      made_for)) {
                std::fprintf(stderr, "%s: standard, libavcodec%s\n", arg.c_str(),
                             made_for ? " or both" : "");
                return 1;
            }
            continue;
        }
        if (arg == "--absolute") {
            absolute = true;
            continue;
        }
        if (arg == "--one-shot") {
            one_shot = true;
            continue;
        }
        if (arg.rfind("--piece=", 0) == 0) {
            piece = static_cast<std::size_t>(std::atol(arg.c_str() + 8)) / 2 * 2;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string label = eq == std::string::npos ? "speech" : arg.substr(0, eq);
        const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
        std::vector<std::int16_t> pcm;
        if (!pcm_wave_file::read(path, pcm)) {
            std::fprintf(stderr, "%s: not a 16-bit mono PCM WAVE file\n", path.c_str());
            return 1;
        }
        if (by_label.count(label) == 0) {
            by_label[label] = columns.size();
            columns.push_back({"speech " + label, {}});
        }
        columns[by_label[label]].signals.push_back(std::move(pcm));
    }
    const std::size_t generated = 10 * 48000;
    columns.push_back(
        {"chords", {signals::chords(generated, 48000.0), signals::chords(generated / 2, 8000.0)}});
    columns.push_back(
        {"plucked",
         {signals::plucked(generated, 48000.0), signals::plucked(generated / 2, 8000.0)}});
    columns.push_back({"noise", {signals::random_noise(generated / 4, 5)}});

    // Gains: mean over a column's signals; the least over every signal.
    std::vector<std::uint8_t> codes;
    std::vector<std::vector<double>> base(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const auto &s : columns[c].signals) {
            encode(0, s, codes, piece);
            base[c].push_back(snr(s, codes));
        }
    }
    std::printf("%s, dB, made for %s, played by %s%s\n",
                absolute ? "SNR" : "SNR gain over the greedy encoder",
                decoder_family::name_of(target), decoder_family::name_of(played_by),
                piece == 0 ? "" : (" (calls of " + std::to_string(piece) + " samples)").c_str());
    std::printf("%-6s", "level");
    for (const auto &c : columns) {
        std::printf(" %12s", c.name.c_str());
    }
    std::printf(" %12s %9s %12s %8s\n", "speech mean", "least", "M samples/s", "x greedy");

    // Speeds: medians of interleaved runs over the first signal of each
    // speech column (of the first column when there is none).
    std::vector<const std::vector<std::int16_t> *> timed;
    std::string timed_names;
    for (const auto &c : columns) {
        if (c.name.rfind("speech", 0) == 0) {
            timed.push_back(&c.signals[0]);
            timed_names += (timed_names.empty() ? "" : ", ") + c.name;
        }
    }
    if (timed.empty()) {
        timed.push_back(&columns[0].signals[0]);
        timed_names = columns[0].name;
    }
    std::size_t timed_samples = 0;
    for (const auto *t : timed) {
        timed_samples += t->size();
    }
    std::vector<std::vector<double>> rates(levels);
    for (int r = 0; r < repetitions; ++r) {
        for (int level = 0; level < levels; ++level) {
            const auto t0 = std::chrono::steady_clock::now();
            for (const auto *t : timed) {
                encode(level, *t, codes, piece);
            }
            const auto t1 = std::chrono::steady_clock::now();
            rates[static_cast<std::size_t>(level)].push_back(
                static_cast<double>(timed_samples) /
                std::chrono::duration<double>(t1 - t0).count());
        }
    }
    std::vector<double> medians;
    for (auto &v : rates) {
        std::sort(v.begin(), v.end());
        medians.push_back(v[v.size() / 2]);
    }
    for (int level = 0; level < levels; ++level) {
        std::printf("%-6d", level);
        double least = 1e9;
        double speech = 0;
        std::size_t speech_columns = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double sum = 0;
            for (std::size_t k = 0; k < columns[c].signals.size(); ++k) {
                encode(level, columns[c].signals[k], codes, piece);
                const double gain =
                    snr(columns[c].signals[k], codes) - (absolute ? 0.0 : base[c][k]);
                sum += gain;
                least = std::min(least, gain);
            }
            const double mean = sum / static_cast<double>(columns[c].signals.size());
            std::printf(" %12.2f", mean);
            if (columns[c].name.rfind("speech", 0) == 0) {
                speech += mean;
                ++speech_columns;
            }
        }
        std::printf(" %12.2f",
                    speech_columns == 0 ? 0.0 : speech / static_cast<double>(speech_columns));
        const double m = medians[static_cast<std::size_t>(level)];
        std::printf(" %9.2f %12.2f %8.4f\n", least, m / 1e6, m / medians[0]);
    }
    std::printf("speed measured on %zu samples of %s (one file each), median of %d runs\n",
                timed_samples, timed_names.c_str(), repetitions);
    return 0;
}
