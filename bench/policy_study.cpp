// A model of survivor policies for the search's top levels, to weigh one
// before it is built into the driver and the kernels: a plain trellis that
// keeps `per_index` survivors per step index whose predictors differ in a
// window of `width` indices placed `below` under the best survivor, plus a
// shared pool of the `pool` cheapest candidates with distinct predictors
// whatever their index, and for a block's first `wide` samples every index.
// Each survivor tries the six candidates the search's several-per-index
// extensions try (group 0's two nearest distinct reconstructions, the nearer
// sign of each of groups 1..4). Prints, per file, its SNR beside level 9's
// (the library's), and the survivors it extends per sample, the cost the
// kernels would pay.
//
//   policy_study raw|BLOCK_BYTES PER_INDEX WIDTH BELOW POOL WIDE FILE.wav...
//
// raw: the stream searched in pieces of 8192 samples, each traced back from
// its best survivor and continued from its end state (the library's
// streaming search at level 9 beside it). BLOCK_BYTES: mono WAVE blocks of
// that size, each searched from every step index at its first sample (the
// library's adpcm_encode_block at level 9 beside it, the state carried from
// block to block). Its speed is not the
// kernels' and is not measured.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "adpcm.h"
#include "common/coder.h"
#include "common/rule.h"
#include "common/tables.h"
#include "pcm_wave_file.h"

namespace {

using rule = adpcm_rule::standard;
using adpcm_coder::clamp16;

constexpr int index_count = 89;
// Survivors per index the model holds at most.
constexpr int most_per_index = 16;

struct policy {
    int per_index;
    int width;
    int below;
    int pool;
    int wide;
};

struct survivor {
    std::int32_t predictor;
    int index;
    std::uint64_t cost;
};

struct candidate {
    std::int32_t predictor;
    int index;
    std::uint64_t cost;
    int parent;
    unsigned code;
};

std::int32_t change(int index, unsigned code) {
    return adpcm_tables::signed_delta<rule>(
        adpcm_tables::step_table[static_cast<std::size_t>(index)], code);
}

std::uint64_t error(std::int32_t x, std::int32_t r) {
    const std::int64_t d = x - r;
    return static_cast<std::uint64_t>(d * d);
}

// The six candidates of survivor s (number `parent`) for sample x.
void extend(const survivor &s, int parent, std::int32_t x, std::vector<candidate> &out) {
    std::int32_t r[8];
    std::uint64_t e[8];
    const auto code_of = [](unsigned k) { return k < 4 ? k : k + 4; };
    for (unsigned k = 0; k < 8; ++k) {
        r[k] = clamp16(s.predictor + change(s.index, code_of(k)));
        e[k] = error(x, r[k]);
    }
    unsigned a = 0;
    for (unsigned k = 1; k < 8; ++k) {
        a = e[k] < e[a] ? k : a;
    }
    const int down = adpcm_tables::next_index(s.index, 0);
    out.push_back({r[a], down, s.cost + e[a], parent, code_of(a)});
    int b = -1;
    for (unsigned k = 0; k < 8; ++k) {
        if (r[k] != r[a] && (b < 0 || e[k] < e[b])) {
            b = static_cast<int>(k);
        }
    }
    if (b >= 0) {
        const auto ub = static_cast<unsigned>(b);
        out.push_back({r[ub], down, s.cost + e[ub], parent, code_of(ub)});
    }
    for (unsigned m = 4; m < 8; ++m) {
        const std::int32_t up = clamp16(s.predictor + change(s.index, m));
        const std::int32_t dn = clamp16(s.predictor + change(s.index, m | 8U));
        const int next = adpcm_tables::next_index(s.index, m);
        if (error(x, dn) < error(x, up)) {
            out.push_back({dn, next, s.cost + error(x, dn), parent, m | 8U});
        } else {
            out.push_back({up, next, s.cost + error(x, up), parent, m});
        }
    }
}

struct per_sample {
    double extended = 0;
    double samples = 0;
};

// Puts c among its index's survivors: at most p.per_index, distinct
// predictors, cheapest first.
void insert(std::vector<candidate> &slots, std::vector<int> &count, const candidate &c, int most) {
    candidate *at = &slots[static_cast<std::size_t>(c.index) * most_per_index];
    int &n = count[static_cast<std::size_t>(c.index)];
    int k = 0;
    for (; k < n && at[k].predictor != c.predictor; ++k) {
    }
    if (k < n) {
        if (c.cost >= at[k].cost) {
            return;
        }
    } else if (n == most) {
        if (c.cost >= at[most - 1].cost) {
            return;
        }
        k = most - 1;
    } else {
        k = n++;
    }
    at[k] = c;
    for (; k > 0 && at[k].cost < at[k - 1].cost; --k) {
        std::swap(at[k], at[k - 1]);
    }
}

// The codes of x[0..n) from the survivors `from`; `end` the chosen path's
// last survivor, `first` the number of the start survivor it descends from.
std::vector<unsigned> search(std::vector<survivor> from, const std::int16_t *x, int n,
                             const policy &p, survivor &end, int &first, per_sample &stats) {
    std::vector<std::vector<std::pair<int, unsigned>>> links(static_cast<std::size_t>(n));
    std::vector<candidate> made;
    std::vector<candidate> kept;
    std::vector<candidate> slots(index_count * most_per_index);
    std::vector<int> count(index_count);
    std::vector<int> seen(65536, -1);
    for (int t = 0; t < n; ++t) {
        made.clear();
        for (std::size_t i = 0; i < from.size(); ++i) {
            extend(from[i], static_cast<int>(i), x[t], made);
        }
        stats.extended += static_cast<double>(from.size());
        stats.samples += 1;
        std::fill(count.begin(), count.end(), 0);
        std::uint64_t least = ~std::uint64_t{0};
        int best = 0;
        for (const candidate &c : made) {
            insert(slots, count, c, p.per_index);
            if (c.cost < least) {
                least = c.cost;
                best = c.index;
            }
        }
        const int width = t + 1 < p.wide ? index_count : p.width;
        const int low = std::max(0, std::min(best - p.below, index_count - width));
        kept.clear();
        for (int i = low; i < low + width; ++i) {
            for (int k = 0; k < count[static_cast<std::size_t>(i)]; ++k) {
                kept.push_back(slots[static_cast<std::size_t>(i) * most_per_index +
                                     static_cast<std::size_t>(k)]);
            }
        }
        if (p.pool > 0) {
            std::stable_sort(made.begin(), made.end(), [](const candidate &a, const candidate &b) {
                return a.cost < b.cost;
            });
            int taken = 0;
            const std::size_t in_window = kept.size();
            for (const candidate &c : made) {
                if (taken == p.pool) {
                    break;
                }
                int &mark = seen[static_cast<std::size_t>(c.predictor + 32768)];
                if (mark == t) {
                    continue;
                }
                mark = t;
                ++taken;
                const bool there =
                    std::any_of(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(in_window),
                                [&](const candidate &k) {
                                    return k.predictor == c.predictor && k.index == c.index;
                                });
                if (!there) {
                    kept.push_back(c);
                }
            }
        }
        auto &row = links[static_cast<std::size_t>(t)];
        row.resize(kept.size());
        from.resize(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            row[i] = {kept[i].parent, kept[i].code};
            from[i] = {kept[i].predictor, kept[i].index, kept[i].cost - least};
        }
    }
    std::size_t at = 0;
    for (std::size_t i = 1; i < from.size(); ++i) {
        at = from[i].cost < from[at].cost ? i : at;
    }
    end = from[at];
    std::vector<unsigned> codes(static_cast<std::size_t>(n));
    for (int t = n - 1; t >= 0; --t) {
        const auto &l = links[static_cast<std::size_t>(t)][at];
        codes[static_cast<std::size_t>(t)] = l.second;
        at = static_cast<std::size_t>(l.first);
    }
    first = static_cast<int>(at);
    return codes;
}

void decode(std::int32_t predictor, int index, const std::vector<unsigned> &codes,
            std::vector<std::int16_t> &out) {
    for (unsigned c : codes) {
        predictor = clamp16(predictor + change(index, c));
        index = adpcm_tables::next_index(index, c);
        out.push_back(static_cast<std::int16_t>(predictor));
    }
}

double snr(const std::vector<std::int16_t> &x, const std::vector<std::int16_t> &y, std::size_t n) {
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = static_cast<double>(x[i]) - y[i];
        signal += static_cast<double>(x[i]) * x[i];
        noise += e * e;
    }
    return 10.0 * std::log10(signal / noise);
}

// The raw stream: the model's SNR and level 9's.
std::pair<double, double> raw(const std::vector<std::int16_t> &x, const policy &p,
                              per_sample &stats) {
    const std::size_t n = x.size() / 2 * 2;
    constexpr std::size_t piece = 8192;
    std::vector<std::int16_t> model;
    survivor state{0, 0, 0};
    for (std::size_t at = 0; at < n; at += piece) {
        const int count = static_cast<int>(std::min(piece, n - at));
        survivor end{};
        int first = 0;
        const auto codes = search({state}, x.data() + at, count, p, end, first, stats);
        decode(state.predictor, state.index, codes, model);
        state = {end.predictor, end.index, 0};
    }
    std::vector<std::uint8_t> codes(n / 2 + ADPCM_SEARCH_LAG_BYTES);
    static unsigned char memory[1 << 18];
    adpcm_state s{};
    adpcm_search *search9 = adpcm_search_init(memory, sizeof memory, &s, 1, 9);
    std::size_t written = adpcm_search_encode(search9, codes.data(), x.data(), n * 2);
    written += adpcm_search_finish(search9, codes.data() + written, &s);
    std::vector<std::int16_t> level9(written * 2);
    adpcm_state d{};
    adpcm_decode_mono(&d, level9.data(), codes.data(), written);
    return {snr(x, model, n), snr(x, level9, n)};
}

// WAVE blocks of `bytes`: the model's SNR and level 9's.
std::pair<double, double> blocks(const std::vector<std::int16_t> &x, std::size_t bytes,
                                 const policy &p, per_sample &stats) {
    const std::size_t per_block = adpcm_block_samples(bytes, 1);
    std::vector<std::int16_t> model;
    std::vector<std::int16_t> level9;
    std::vector<std::int16_t> pcm(per_block);
    std::vector<std::uint8_t> block(bytes);
    std::vector<std::int16_t> decoded(per_block);
    // The state carried from block to block, as the command encodes: each
    // block's greedy floor starts from the index the block before ended on.
    adpcm_state s{};
    for (std::size_t at = 0; at < x.size(); at += per_block) {
        for (std::size_t k = 0; k < per_block; ++k) {
            pcm[k] = x[std::min(at + k, x.size() - 1)];
        }
        std::vector<survivor> start;
        for (int i = 0; i < index_count; ++i) {
            start.push_back({pcm[0], i, 0});
        }
        survivor end{};
        int first = 0;
        const auto codes =
            search(start, pcm.data() + 1, static_cast<int>(per_block - 1), p, end, first, stats);
        model.push_back(pcm[0]);
        decode(pcm[0], start[static_cast<std::size_t>(first)].index, codes, model);
        adpcm_encode_block(&s, block.data(), bytes, pcm.data(), per_block, 1, 9);
        std::size_t frames = 0;
        adpcm_decode_block(decoded.data(), &frames, block.data(), bytes, 1);
        level9.insert(level9.end(), decoded.begin(), decoded.end());
    }
    return {snr(x, model, x.size()), snr(x, level9, x.size())};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 8) {
        std::fprintf(
            stderr,
            "usage: policy_study raw|BLOCK_BYTES PER_INDEX WIDTH BELOW POOL WIDE FILE.wav...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const policy p{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   std::atoi(argv[6])};
    if (p.per_index < 1 || p.per_index > most_per_index || p.width < 2 || p.width > index_count ||
        p.below < 0 || p.below >= p.width || p.pool < 0 || p.wide < 0) {
        std::fprintf(stderr, "policy_study: per index 1..16, width 2..89, below under width\n");
        return 2;
    }
    const std::size_t bytes = mode == "raw" ? 0 : static_cast<std::size_t>(std::atol(mode.c_str()));
    if (mode != "raw" && (bytes < 8 || bytes > ADPCM_BLOCK_MAX_ENCODE_BYTES)) {
        std::fprintf(stderr, "policy_study: raw, or a block size of 8 to %d bytes\n",
                     ADPCM_BLOCK_MAX_ENCODE_BYTES);
        return 2;
    }
    for (int a = 7; a < argc; ++a) {
        std::vector<std::int16_t> x;
        if (!pcm_wave_file::read(argv[a], x) || x.size() < 2) {
            std::fprintf(stderr, "%s: not a 16-bit mono PCM WAVE file\n", argv[a]);
            return 1;
        }
        per_sample stats;
        const auto [model, level9] = bytes == 0 ? raw(x, p, stats) : blocks(x, bytes, p, stats);
        std::printf("%s %s model %.3f level9 %.3f gain %+.3f extended %.1f\n", argv[a],
                    mode.c_str(), model, level9, model - level9, stats.extended / stats.samples);
    }
    return 0;
}
