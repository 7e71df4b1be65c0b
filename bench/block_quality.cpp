// IMA ADPCM WAVE blocks against the raw stream: on each recording, the SNR
// of the raw stream's streaming search (as the command runs it) and
// of WAVE blocks at the default block size for its rate, at the same level,
// side by side; and both speeds on one core, interleaved runs.
//
//   block_quality [--level=N] [--repetitions=N] [--block=BYTES]
//                 [--decoder=standard|libavcodec|both] [--played-by=standard|libavcodec]
//                 [--both-against-aimed] RATE_LABEL=FILE.wav ...
//
// Files with the same label are averaged into one row. --decoder is the
// target the codes are made for, --played-by the family whose rule decodes
// them for the SNR (both standard by default). --both-against-aimed prints
// instead, for the raw stream and the blocks of each row, the SNR through
// each family of the target of both families beside that family's own
// aimed search, and the speeds of the target of both families and of the
// standard-aimed search.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "adpcm.h"
#include "decoder_family.h"
#include "pcm_wave_file.h"

namespace {

adpcm_decoder target = ADPCM_DECODER_STANDARD;
adpcm_decoder played_by = ADPCM_DECODER_STANDARD;

// Measures what cutting a recording into WAVE blocks costs in quality and speed against one
// continuous code stream. main groups the recordings by label and passes each through raw and
// blocks, which encode and decode in memory and return as many samples as they were given. snr_of
// then compares each result with its input, index by index, so both must have the same length. The
// same two functions are timed afterwards on a single recording. A decoding identical to its input
// has zero noise and yields infinity.
double snr_of(const std::vector<std::int16_t> &pcm, const std::vector<std::int16_t> &out) {
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double x = pcm[i];
        const double e = x - out[i];
        signal += x * x;
        noise += e * e;
    }
    return 10.0 * std::log10(signal / noise);
}

// The raw stream at a level, by the streaming search over the whole
// recording; returns the decoding (the odd last sample kept as is).
std::vector<std::int16_t> raw(const std::vector<std::int16_t> &pcm, int level) {
    std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    const adpcm_state start{};
    const std::size_t bytes = adpcm_search_size(1, level);
    std::vector<unsigned char> memory(bytes + 64);
    void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    adpcm_search *search = adpcm_search_init_for(aligned, bytes, &start, 1, level, target);
    std::size_t n = adpcm_search_encode(search, codes.data(), pcm.data(), pcm.size() / 2 * 4);
    n += adpcm_search_finish(search, codes.data() + n, nullptr);
    codes.resize(n);
    std::vector<std::int16_t> out(pcm);
    adpcm_state decoder{};
    adpcm_decode_mono_for(&decoder, out.data(), codes.data(), codes.size(), played_by);
    return out;
}

// The bounds are inclusive: 8000 and 11025 give 256 bytes, 16000 gives 512, 44100 gives 1024.
std::size_t default_block(std::uint32_t rate) {
    return rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
}

// WAVE blocks at a level; returns the decoding of the file's frames.
std::vector<std::int16_t> blocks(const std::vector<std::int16_t> &pcm, std::size_t block_bytes,
                                 int level) {
    const std::size_t per_block = adpcm_block_samples(block_bytes, 1);
    std::vector<std::uint8_t> block(block_bytes);
    std::vector<std::int16_t> decoded(per_block);
    std::vector<std::int16_t> out;
    adpcm_state state{};
    for (std::size_t at = 0; at < pcm.size(); at += per_block) {
        const std::size_t n = std::min(per_block, pcm.size() - at);
        adpcm_encode_block_for(&state, block.data(), block_bytes, pcm.data() + at, n, 1, level,
                               target);
        std::size_t frames = 0;
        adpcm_decode_block_for(decoded.data(), &frames, block.data(), block_bytes, 1, played_by);
        out.insert(out.end(), decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

template <class F>
double seconds(F &&f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct row {
    std::uint32_t rate = 0;
    std::vector<std::vector<std::int16_t>> recordings;
};

// The SNR of made_for's codes decoded by family, raw or in blocks of
// block bytes (0: raw), mean over the row's recordings.
double mean_snr(const row &r, std::size_t block, int level, adpcm_decoder made_for,
                adpcm_decoder family) {
    target = made_for;
    played_by = family;
    double sum = 0;
    for (const auto &pcm : r.recordings) {
        sum += snr_of(pcm, block == 0 ? raw(pcm, level) : blocks(pcm, block, level));
    }
    return sum / static_cast<double>(r.recordings.size());
}

// The median speed over repetitions of made_for's codes of pcm, raw or in
// blocks of block bytes (0: raw).
double median_speed(const std::vector<std::int16_t> &pcm, std::size_t block, int level,
                    adpcm_decoder made_for, int repetitions) {
    target = made_for;
    std::vector<double> rates;
    for (int i = 0; i < repetitions; ++i) {
        rates.push_back(static_cast<double>(pcm.size()) / seconds([&] {
                            if (block == 0) {
                                raw(pcm, level);
                            } else {
                                blocks(pcm, block, level);
                            }
                        }));
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// --both-against-aimed: per row, raw and blocks, the SNR through each
// family of the target of both families and of that family's aimed
// search; then the speeds on the first row's first recording.
void both_against_aimed(const std::map<std::string, row> &rows,
                        const std::vector<std::string> &order, int level,
                        std::size_t block_override, int repetitions) {
    std::printf(
        "level %d: SNR in dB through each family (std: the standard rule's, lavc: "
        "libavcodec's), mean over each row's files, of the streams made for both "
        "families (both), for the standard rule (std-aimed) and for libavcodec's "
        "(lavc-aimed); diff: both against the family's own aimed stream\n",
        level);
    std::printf("%-11s %-37s %-37s\n", "", "through std:", "through lavc:");
    std::printf("%-5s %5s %8s %9s %10s %7s %8s %10s %9s %7s\n", "rate", "block", "both",
                "std-aimed", "lavc-aimed", "diff", "both", "lavc-aimed", "std-aimed", "diff");
    for (const std::string &label : order) {
        const row &r = rows.at(label);
        const std::size_t wave = block_override != 0 ? block_override : default_block(r.rate);
        for (const std::size_t block : {std::size_t{0}, wave}) {
            const adpcm_decoder s = ADPCM_DECODER_STANDARD;
            const adpcm_decoder p = ADPCM_DECODER_PRODUCT;
            const adpcm_decoder b = ADPCM_DECODER_BOTH;
            const double bs = mean_snr(r, block, level, b, s);
            const double ss = mean_snr(r, block, level, s, s);
            const double ps = mean_snr(r, block, level, p, s);
            const double bp = mean_snr(r, block, level, b, p);
            const double pp = mean_snr(r, block, level, p, p);
            const double sp = mean_snr(r, block, level, s, p);
            std::printf("%-5s %5s %8.2f %9.2f %10.2f %+7.3f %8.2f %10.2f %9.2f %+7.3f\n",
                        label.c_str(), block == 0 ? "raw" : std::to_string(block).c_str(), bs, ss,
                        ps, bs - ss, bp, pp, sp, bp - pp);
        }
    }
    const row &first = rows.at(order.front());
    const auto &timed = first.recordings.front();
    const std::size_t wave = block_override != 0 ? block_override : default_block(first.rate);
    for (const std::size_t block : {std::size_t{0}, wave}) {
        const double b = median_speed(timed, block, level, ADPCM_DECODER_BOTH, repetitions);
        const double a = median_speed(timed, block, level, ADPCM_DECODER_STANDARD, repetitions);
        std::printf(
            "speed on %s (%zu samples) %s, median of %d: both %.3f M samples/s, "
            "standard-aimed %.3f M samples/s, both/aimed %.2f\n",
            order.front().c_str(), timed.size(),
            block == 0 ? "raw" : ("blocks of " + std::to_string(block)).c_str(), repetitions,
            b / 1e6, a / 1e6, b / a);
    }
}

}  // namespace

int main(int argc, char **argv) {
    int level = 9;
    int repetitions = 3;
    std::size_t block_override = 0;
    bool against_aimed = false;
    std::map<std::string, row> rows;
    std::vector<std::string> order;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--level=", 0) == 0) {
            level = std::atoi(arg.c_str() + 8);
            continue;
        }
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
        if (arg == "--both-against-aimed") {
            against_aimed = true;
            continue;
        }
        if (arg.rfind("--block=", 0) == 0) {
            block_override = static_cast<std::size_t>(std::atol(arg.c_str() + 8));
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string label = eq == std::string::npos ? "speech" : arg.substr(0, eq);
        const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
        std::vector<std::int16_t> pcm;
        std::uint32_t rate = 0;
        if (!pcm_wave_file::read(path, pcm, &rate)) {
            std::fprintf(stderr, "%s: not a 16-bit mono PCM WAVE file\n", path.c_str());
            return 1;
        }
        if (rows.count(label) == 0) {
            order.push_back(label);
        }
        rows[label].rate = rate;
        rows[label].recordings.push_back(std::move(pcm));
    }
    if (order.empty()) {
        std::fprintf(stderr, "block_quality: no recording given\n");
        return 1;
    }
    if (against_aimed) {
        both_against_aimed(rows, order, level, block_override, repetitions);
        return 0;
    }
    std::printf(
        "level %d: SNR in dB, raw stream and WAVE blocks, mean over each row's files, "
        "made for %s, played by %s\n",
        level, decoder_family::name_of(target), decoder_family::name_of(played_by));
    std::printf("%-6s %6s %10s %10s %8s %10s %10s\n", "rate", "block", "raw", "wave", "wave-raw",
                "raw L0", "wave L0");
    double sum_gain = 0;
    for (const std::string &label : order) {
        const row &r = rows[label];
        const std::size_t block = block_override != 0 ? block_override : default_block(r.rate);
        double raw_snr = 0;
        double wave_snr = 0;
        double raw0 = 0;
        double wave0 = 0;
        for (const auto &pcm : r.recordings) {
            raw_snr += snr_of(pcm, raw(pcm, level));
            wave_snr += snr_of(pcm, blocks(pcm, block, level));
            raw0 += snr_of(pcm, raw(pcm, 0));
            wave0 += snr_of(pcm, blocks(pcm, block, 0));
        }
        const auto n = static_cast<double>(r.recordings.size());
        std::printf("%-6s %6zu %10.2f %10.2f %+8.2f %10.2f %10.2f\n", label.c_str(), block,
                    raw_snr / n, wave_snr / n, (wave_snr - raw_snr) / n, raw0 / n, wave0 / n);
        sum_gain += (wave_snr - raw_snr) / n;
    }
    std::printf("mean wave-raw %+.2f dB\n", sum_gain / static_cast<double>(order.size()));

    // Speeds on the first row's first recording, runs interleaved.
    const row &first = rows[order.front()];
    const auto &timed = first.recordings.front();
    const std::size_t block = block_override != 0 ? block_override : default_block(first.rate);
    std::vector<double> raw_rates;
    std::vector<double> wave_rates;
    for (int i = 0; i < repetitions; ++i) {
        raw_rates.push_back(static_cast<double>(timed.size()) /
                            seconds([&] { raw(timed, level); }));
        wave_rates.push_back(static_cast<double>(timed.size()) /
                             seconds([&] { blocks(timed, block, level); }));
    }
    std::sort(raw_rates.begin(), raw_rates.end());
    std::sort(wave_rates.begin(), wave_rates.end());
    const double raw_m = raw_rates[raw_rates.size() / 2];
    const double wave_m = wave_rates[wave_rates.size() / 2];
    std::printf(
        "speed on %s (%zu samples), median of %d: raw %.3f M samples/s, wave %.3f M "
        "samples/s, wave/raw %.2f\n",
        order.front().c_str(), timed.size(), repetitions, raw_m / 1e6, wave_m / 1e6,
        wave_m / raw_m);
    return 0;
}
