// Every block path the library has, against the literal reference: each
// signal kind, lengths on both sides of every vector width, segment and
// buffer size, mono and stereo, in one call and split into many, from fresh
// and from carried states. Run with --force-portable, the public operations
// are checked on the portable path too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adpcm.h"
#include "block_paths.h"
#include "common/rule.h"
#include "kernels.h"
#include "known_answers.h"
#include "reference_codec.h"
#include "search/driver.h"
#include "search/pool_extend.h"
#include "search/portable_extend.h"
#include "signals.h"

namespace {

bool forced_portable = false;

using encode_fn = adpcm_kernels::encode_fn;
using decode_fn = adpcm_kernels::decode_fn;

// The longest signal: past two blocks of the longest encoder segments.
constexpr std::size_t longest = 300007;

// Sample counts on both sides of the sizes at which the paths change what
// they do: vector widths (up to 64 samples), decoder blocks, encoder
// segments and blocks (powers of two up to 256 Ki samples), and the tool's
// pieces (128 Ki samples).
std::vector<std::size_t> lengths() {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n <= 40; ++n) {
        out.push_back(n);
    }
    for (std::size_t p = 64; p <= 262144; p *= 2) {
        for (std::size_t n = p - 3; n <= p + 3; ++n) {
            out.push_back(n);
        }
    }
    out.push_back(longest);
    return out;
}

struct signal_case {
    const char *name;
    std::vector<std::int16_t> (*make)(std::size_t);
};

const signal_case signal_cases[] = {
    {"random", [](std::size_t n) { return signals::random_noise(n, 11); }},
    {"speech", [](std::size_t n) { return signals::speech_like(n, 12); }},
    {"clipping", [](std::size_t n) { return signals::clipping(n); }},
    {"silent", [](std::size_t n) { return signals::near_silent(n, 13); }},
    {"zero", [](std::size_t n) { return std::vector<std::int16_t>(n, 0); }},
};

// One long signal of each kind, cut to each length.
const std::vector<std::int16_t> &long_signal(const signal_case &s) {
    static std::vector<std::vector<std::int16_t>> made;
    static std::vector<const signal_case *> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == &s) {
            return made[i];
        }
    }
    keys.push_back(&s);
    made.push_back(s.make(longest));
    return made.back();
}

void expect_state_eq(const adpcm_state &a, const adpcm_state &b, const std::string &where) {
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(a.channels[ch].predictor, b.channels[ch].predictor) << where << " ch " << ch;
        ASSERT_EQ(a.channels[ch].step_index, b.channels[ch].step_index) << where << " ch " << ch;
    }
}

// The paths to check against the reference: every one, or under
// --force-portable only the public operations, which that switch moves onto
// the portable path (the paths themselves are what the plain run checks).
// With product, each one's set for the product rule.
std::vector<adpcm_kernels::kernel_set> paths_to_check(bool product = false) {
    if (forced_portable) {
        return {product ? block_paths::public_product_operations : block_paths::public_operations};
    }
    return block_paths::every_path(product);
}

// The reference of a rule: the standard one, or the product rule's.
void reference_encode(bool product, bool stereo, adpcm_state *state, std::uint8_t *codes,
                      const std::int16_t *pcm, std::size_t pcm_bytes) {
    if (product) {
        reference::product::encode(state, stereo, codes, pcm, pcm_bytes);
    } else {
        (stereo ? reference::encode_stereo : reference::encode_mono)(state, codes, pcm, pcm_bytes);
    }
}

void reference_decode(bool product, bool stereo, adpcm_state *state, std::int16_t *pcm,
                      const std::uint8_t *codes, std::size_t code_bytes) {
    if (product) {
        reference::product::decode(state, stereo, pcm, codes, code_bytes);
    } else {
        (stereo ? reference::decode_stereo : reference::decode_mono)(state, pcm, codes, code_bytes);
    }
}

// What the reference makes of samples from a start: the codes and the
// samples they decode to, each with a guard element past the end, and the
// states each direction ends in. Made once and held against every path and
// every way of splitting the calls.
struct reference_result {
    std::vector<std::uint8_t> codes;
    adpcm_state encoder_state;
    std::vector<std::int16_t> pcm;
    adpcm_state decoder_state;
};

reference_result reference_for(bool stereo, const std::vector<std::int16_t> &pcm,
                               const adpcm_state &start, bool product = false) {
    const std::size_t code_bytes = pcm.size() * 2 / 4;
    reference_result want{std::vector<std::uint8_t>(code_bytes + 1, 0xA5), start,
                          std::vector<std::int16_t>(2 * code_bytes + 1, 0x5A5A), start};
    reference_encode(product, stereo, &want.encoder_state, want.codes.data(), pcm.data(),
                     pcm.size() * 2);
    reference_decode(product, stereo, &want.decoder_state, want.pcm.data(), want.codes.data(),
                     code_bytes);
    return want;
}

// Encodes and decodes samples on a path and compares codes, samples and
// the final states with the reference's. pieces cuts the PCM into calls of
// that many bytes (0: one call); it is a multiple of 4, as every encoding
// call but the last must be.
void check(const adpcm_kernels::kernel_set &ops, bool stereo, const std::vector<std::int16_t> &pcm,
           std::size_t pieces, const adpcm_state &start, const reference_result &want,
           const std::string &where) {
    const std::size_t pcm_bytes = pcm.size() * 2;
    const std::size_t code_bytes = pcm_bytes / 4;
    std::vector<std::uint8_t> got_codes(code_bytes + 1, 0xA5);
    adpcm_state got = start;
    const encode_fn encode = stereo ? ops.encode_stereo : ops.encode_mono;
    std::size_t done = 0;
    do {
        const std::size_t n = pieces == 0 ? pcm_bytes : std::min(pieces, pcm_bytes - done);
        encode(&got, got_codes.data() + done / 4, pcm.data() + done / 2, n);
        done += n;
    } while (done < pcm_bytes);
    ASSERT_EQ(want.codes, got_codes) << where << ": codes";  // the guard byte too
    expect_state_eq(want.encoder_state, got, where + ": encoder state");

    // Decoding the codes the reference made; pieces of a quarter as many bytes.
    std::vector<std::int16_t> got_pcm(2 * code_bytes + 1, 0x5A5A);
    got = start;
    const decode_fn decode = stereo ? ops.decode_stereo : ops.decode_mono;
    done = 0;
    const std::size_t code_pieces = pieces / 4;
    do {
        const std::size_t n =
            code_pieces == 0 ? code_bytes : std::min(code_pieces, code_bytes - done);
        decode(&got, got_pcm.data() + 2 * done, want.codes.data() + done, n);
        done += n;
    } while (done < code_bytes);
    ASSERT_EQ(want.pcm, got_pcm) << where << ": samples";
    expect_state_eq(want.decoder_state, got, where + ": decoder state");
}

TEST(FastPaths, EveryLengthAndSignalInOneCall) {
    // Each rule: the standard one, then the product rule.
    for (const bool product : {false, true}) {
        const std::vector<adpcm_kernels::kernel_set> paths = paths_to_check(product);
        for (const signal_case &s : signal_cases) {
            const std::vector<std::int16_t> &all = long_signal(s);
            for (const std::size_t n : lengths()) {
                const std::vector<std::int16_t> pcm(all.begin(),
                                                    all.begin() + static_cast<std::ptrdiff_t>(n));
                for (const bool stereo : {false, true}) {
                    const reference_result want =
                        reference_for(stereo, pcm, adpcm_state{}, product);
                    for (const adpcm_kernels::kernel_set &ops : paths) {
                        check(ops, stereo, pcm, 0, adpcm_state{}, want,
                              std::string(ops.name) + " " + s.name +
                                  (stereo ? " stereo " : " mono ") + std::to_string(n));
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(FastPaths, SplitCallsEqualOneCall) {
    // Each rule: the standard one, then the product rule.
    for (const bool product : {false, true}) {
        // Piece sizes in bytes: tiny, odd multiples of 4, and around the sizes
        // the paths work in.
        const std::size_t pieces[] = {4,    12,    36,    252,    260,   1020,
                                      4100, 16380, 65536, 262144, 524292};
        const std::vector<adpcm_kernels::kernel_set> paths = paths_to_check(product);
        for (const signal_case &s : signal_cases) {
            const std::vector<std::int16_t> &pcm = long_signal(s);
            for (const bool stereo : {false, true}) {
                const reference_result want = reference_for(stereo, pcm, adpcm_state{}, product);
                for (const adpcm_kernels::kernel_set &ops : paths) {
                    for (const std::size_t piece : pieces) {
                        check(ops, stereo, pcm, piece, adpcm_state{}, want,
                              std::string(ops.name) + " " + s.name +
                                  (stereo ? " stereo" : " mono") + " pieces of " +
                                  std::to_string(piece));
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(FastPaths, CarriedStates) {
    // Each rule: the standard one, then the product rule.
    for (const bool product : {false, true}) {
        // Streams that start from states a stream can reach: every step index
        // at the rails and in between, with the two channels apart.
        const std::vector<std::int16_t> &pcm = long_signal(signal_cases[1]);
        const std::vector<std::int16_t> part(pcm.begin(), pcm.begin() + 5003);
        const std::vector<adpcm_kernels::kernel_set> paths = paths_to_check(product);
        for (std::int32_t index = 0; index <= 88; index += 11) {
            for (const std::int32_t predictor : {-32768, -1234, 0, 4321, 32767}) {
                const adpcm_state start = {{{predictor, index}, {-predictor / 2, 88 - index}}};
                for (const bool stereo : {false, true}) {
                    const reference_result want = reference_for(stereo, part, start, product);
                    for (const adpcm_kernels::kernel_set &ops : paths) {
                        check(ops, stereo, part, 0, start, want,
                              std::string(ops.name) + (stereo ? " stereo" : " mono") + " from " +
                                  std::to_string(predictor) + "/" + std::to_string(index));
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// Samples on the greedy encoder's decisions: each one at a threshold of
// the state the reference encoder is in for its channel, or one either side
// of it (for the product rule, a threshold is where the two nearest changes
// tie), at every magnitude and on whichever side of the predictor has room.
// Stretches of small magnitudes walk the step index down to 0; the others,
// mostly large, hold it near 88, where the steps are largest, the
// differences pass the 16-bit range and the predictor clamps at both rails.
template <class rule>
std::vector<std::int16_t> on_the_thresholds(std::size_t count, bool stereo, bool product) {
    std::mt19937 rng(17);
    std::vector<std::int16_t> pcm(count);
    adpcm_channel channels[2] = {};
    for (std::size_t i = 0; i < count; ++i) {
        adpcm_channel &c = channels[stereo ? i % 2 : 0];
        const bool small = (i / 4096) % 3 == 0;
        const std::uint32_t r = rng();
        const auto k = static_cast<std::size_t>(r % (small ? 3 : 7));
        const std::int32_t off = static_cast<std::int32_t>(r / 8 % 3) - (small ? 2 : 1);
        const std::int32_t d = rule::thresholds(reference::step_size(c.step_index))[k] + off;
        const bool up = ((r >> 8) & 1U) != 0;
        std::int32_t x = up == (c.predictor + d <= 32767) || c.predictor - d < -32768
                             ? c.predictor + d
                             : c.predictor - d;
        x = std::clamp(x, -32768, 32767);
        pcm[i] = static_cast<std::int16_t>(x);
        if (product) {
            reference::product::encode_sample(&c, pcm[i]);
        } else {
            reference::encode_sample(&c, pcm[i]);
        }
    }
    return pcm;
}

TEST(FastPaths, SamplesOnTheThresholds) {
    // Each rule: the standard one, then the product rule; one call long
    // enough for every encoder tier, and in pieces.
    for (const bool product : {false, true}) {
        for (const bool stereo : {false, true}) {
            const std::vector<std::int16_t> pcm =
                product ? on_the_thresholds<adpcm_rule::product>(longest, stereo, true)
                        : on_the_thresholds<adpcm_rule::standard>(longest, stereo, false);
            const reference_result want = reference_for(stereo, pcm, adpcm_state{}, product);
            for (const adpcm_kernels::kernel_set &ops : paths_to_check(product)) {
                for (const std::size_t piece : {std::size_t{0}, std::size_t{65540}}) {
                    check(ops, stereo, pcm, piece, adpcm_state{}, want,
                          std::string(ops.name) + (stereo ? " stereo" : " mono") +
                              " on the thresholds, pieces of " + std::to_string(piece));
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(FastPaths, EveryCodeFromEveryIndexDecodes) {
    // Each rule: the standard one, then the product rule.
    for (const bool product : {false, true}) {
        // All 256 byte values after every step index, at both rails of the
        // predictor, so every table entry is read under every path.
        // Long enough that the vector decoders run whole blocks on them.
        std::vector<std::uint8_t> codes;
        for (int round = 0; round < 5; ++round) {
            for (int b = 0; b < 256; ++b) {
                codes.push_back(static_cast<std::uint8_t>(b));
                codes.push_back(static_cast<std::uint8_t>(255 - b));
            }
        }
        for (const adpcm_kernels::kernel_set &ops : paths_to_check(product)) {
            for (std::int32_t index = 0; index <= 88; ++index) {
                for (const std::int32_t predictor : {-32768, 0, 32767}) {
                    const adpcm_state start = {{{predictor, index}, {-predictor - 1, index}}};
                    for (const bool stereo : {false, true}) {
                        adpcm_state want = start;
                        adpcm_state got = start;
                        std::vector<std::int16_t> want_pcm(codes.size() * 2);
                        std::vector<std::int16_t> got_pcm(codes.size() * 2);
                        reference_decode(product, stereo, &want, want_pcm.data(), codes.data(),
                                         codes.size());
                        (stereo ? ops.decode_stereo : ops.decode_mono)(&got, got_pcm.data(),
                                                                       codes.data(), codes.size());
                        ASSERT_EQ(want_pcm, got_pcm) << ops.name << " index " << index;
                        expect_state_eq(want, got, ops.name);
                    }
                }
            }
        }
    }
}

// The decoder targets whose searches the tests below check on every path:
// each path's set of each target (adpcm_kernels::for_decoder) against the
// portable path's.
constexpr adpcm_decoder search_targets[] = {ADPCM_DECODER_STANDARD, ADPCM_DECODER_PRODUCT,
                                            ADPCM_DECODER_BOTH};

// Every path's set of a target, the portable one first.
std::vector<const adpcm_kernels::kernel_set *> search_paths(adpcm_decoder target) {
    std::vector<const adpcm_kernels::kernel_set *> out;
    for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
        out.push_back(&adpcm_kernels::for_decoder(**p, target));
    }
    return out;
}

// A whole stream through the streaming search on one path's steps: its
// codes and end state.
std::vector<std::uint8_t> search_on(const adpcm_kernels::kernel_set &path,
                                    adpcm_trellis::code_layout lanes, const adpcm_state &start,
                                    const std::vector<std::int16_t> &pcm, int level,
                                    adpcm_state &end) {
    std::vector<std::uint8_t> memory(adpcm_trellis::memory_size(lanes, level) + 64);
    void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    adpcm_search *s =
        adpcm_trellis::start(aligned, memory.size() - 64, &start, lanes, level, path, false);
    std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
    std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
    n += adpcm_search_finish(s, codes.data() + n, &end);
    codes.resize(n);
    return codes;
}

// The search of every target gives the same codes and state on every path,
// at every level, mono and stereo, on signals that reach both ends of the
// step-index range and both rails; and the public streaming search, on the
// path chosen (or forced), gives the active path's.
TEST(FastPaths, SearchGivesTheSameCodesOnEveryPath) {
    ASSERT_STREQ(adpcm_kernels::available()[0]->name, "portable");
    const std::size_t n = 6002;
    for (const adpcm_decoder target : search_targets) {
        const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(target);
        for (const signal_case &s : signal_cases) {
            const std::vector<std::int16_t> &all = long_signal(s);
            const std::vector<std::int16_t> pcm(all.begin(),
                                                all.begin() + static_cast<std::ptrdiff_t>(n));
            for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
                for (const adpcm_trellis::code_layout lanes :
                     {adpcm_trellis::mono, adpcm_trellis::stereo}) {
                    const adpcm_state start = {{{-32768, 88}, {32767, 44}}};
                    adpcm_state want_end{};
                    const auto want = search_on(*paths[0], lanes, start, pcm, level, want_end);
                    for (std::size_t p = 1; p < paths.size(); ++p) {
                        adpcm_state got_end{};
                        const auto got = search_on(*paths[p], lanes, start, pcm, level, got_end);
                        ASSERT_EQ(want, got)
                            << paths[p]->name << " " << s.name << " level " << level;
                        expect_state_eq(want_end, got_end, paths[p]->name);
                    }
                    if (lanes == adpcm_trellis::mono) {
                        adpcm_state active_end{};
                        const auto active =
                            search_on(adpcm_kernels::for_decoder(adpcm_kernels::active(), target),
                                      lanes, start, pcm, level, active_end);
                        std::vector<std::uint8_t> memory(adpcm_search_size(1, level) + 64);
                        void *aligned = memory.data() +
                                        (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
                        adpcm_search *pub = adpcm_search_init_for(aligned, memory.size() - 64,
                                                                  &start, 1, level, target);
                        std::vector<std::uint8_t> codes(n / 2 + ADPCM_SEARCH_LAG_BYTES);
                        std::size_t k = adpcm_search_encode(pub, codes.data(), pcm.data(), n * 2);
                        adpcm_state pub_end{};
                        k += adpcm_search_finish(pub, codes.data() + k, &pub_end);
                        codes.resize(k);
                        ASSERT_EQ(codes, active) << s.name << " level " << level;
                        expect_state_eq(active_end, pub_end, "public");
                    }
                }
            }
        }
    }
}

#if defined(ADPCM_HAVE_AVX2)
// The search's layers are records of their own here (search/trellis.h).
using owned_layer = adpcm_trellis::layer;
using owned_trellis = adpcm_trellis::trellis_state;
#else
// The search's layers are views of its memory here (search/trellis.h): a
// layer, and a channel's trellis, with their own room for every policy's
// slots and a copy that copies the survivors, so that a test can run two
// channels from one start.
struct layer_room {
    std::array<std::array<std::int32_t, adpcm_trellis::padded_count>, adpcm_trellis::max_slots>
        predictors{};
    std::array<std::array<std::uint32_t, adpcm_trellis::padded_count>, adpcm_trellis::max_slots>
        costs{};
    adpcm_trellis::layer view() { return {{predictors.data()}, {costs.data()}}; }
};

struct owned_layer : layer_room, adpcm_trellis::layer {
    owned_layer() : adpcm_trellis::layer(view()) {}
    owned_layer(const owned_layer &o) : layer_room(o), adpcm_trellis::layer(view()) {}
    owned_layer &operator=(const owned_layer &o) {
        layer_room::operator=(o);
        return *this;
    }
};

struct trellis_room {
    std::array<layer_room, 2> rooms{};
    std::vector<adpcm_trellis::link> stage =
        std::vector<adpcm_trellis::link>(adpcm_trellis::max_slots * adpcm_trellis::padded_count);
};

struct owned_trellis : trellis_room, adpcm_trellis::trellis_state {
    owned_trellis() : adpcm_trellis::trellis_state{} { point(); }
    owned_trellis(const owned_trellis &o) : trellis_room(o), adpcm_trellis::trellis_state(o) {
        point();
    }
    owned_trellis &operator=(const owned_trellis &o) {
        trellis_room::operator=(o);
        adpcm_trellis::trellis_state::operator=(o);
        point();
        return *this;
    }
    void point() {
        layers[0] = rooms[0].view();
        layers[1] = rooms[1].view();
        stage_links = stage.data();
    }
};
#endif

// Random survivors for the steps and runs below to extend: costs small,
// large and near saturation, predictors anywhere, at the rails and near the
// samples, and layers of few predictors and costs, where candidates from
// different survivors often share a reconstruction and tie in cost; a
// fourth of them dead.
enum class layer_kind : std::uint32_t {
    any = 0,
    small = 1,
    near_dead = 2,
    rails = 3,
    few = 4,
    near = 5
};

layer_kind random_layer(std::mt19937 &rng, adpcm_trellis::layer &l) {
    const auto kind = static_cast<layer_kind>(rng() % 6);
    for (std::size_t s = 0; s < adpcm_trellis::max_slots; ++s) {
        for (std::size_t n = 0; n < adpcm_trellis::padded_count; ++n) {
            const std::uint32_t r = rng();
            l.cost[s][n] = r % 4 == 0                  ? adpcm_trellis::dead
                           : kind == layer_kind::any   ? rng()
                           : kind == layer_kind::small ? r % 5000
                           : kind == layer_kind::few   ? r % 8
                                                       : adpcm_trellis::dead - 1 - r % 1000;
            l.predictor[s][n] =
                kind == layer_kind::rails
                    ? (r % 2 == 0 ? 32767 : -32768) +
                          static_cast<std::int32_t>(r % 16) * (r % 2 == 0 ? -1 : 1)
                : kind == layer_kind::few  ? static_cast<std::int32_t>(r / 4 % 3) * 4 - 4
                : kind == layer_kind::near ? static_cast<std::int32_t>(r % 6001) - 3000
                                           : static_cast<std::int32_t>(r % 65536) - 32768;
        }
    }
    return kind;
}

// The layer's predictors as a target's survivors hold them: for the target
// of both families, pairs (search/both_pair.h) of each predictor and one
// near it (as the two rules' paths stay), or at times anywhere, clamped.
void as_target_words(std::mt19937 &rng, adpcm_decoder target, adpcm_trellis::layer &l) {
    if (target != ADPCM_DECODER_BOTH) {
        return;
    }
    for (std::size_t s = 0; s < adpcm_trellis::max_slots; ++s) {
        for (std::int32_t &p : l.predictor[s]) {
            const std::uint32_t r = rng();
            const auto near = [&](std::int32_t apart) {
                return std::clamp(p + apart, -32768, 32767);
            };
            const std::int32_t product =
                r % 4 == 0   ? p
                : r % 4 == 1 ? near(static_cast<std::int32_t>(r / 4 % 5) - 2)
                : r % 4 == 2 ? near(static_cast<std::int32_t>(r / 4 % 161) - 80)
                             : static_cast<std::int32_t>(r / 4 % 65536) - 32768;
            p = adpcm_trellis::both_pair(p, product);
        }
    }
}

// A sample to extend a layer of that kind by.
std::int32_t random_sample(std::mt19937 &rng, layer_kind kind) {
    const std::uint32_t r = rng();
    return kind == layer_kind::rails  ? (r % 2 == 0 ? 32767 : -32768)
           : kind == layer_kind::few  ? static_cast<std::int32_t>(r % 9) - 4
           : kind == layer_kind::near ? static_cast<std::int32_t>(r % 6001) - 3000
                                      : static_cast<std::int32_t>(r % 65536) - 32768;
}

// Each path's search steps against the portable ones, step by step on
// random layers: every window width up to the whole index range at every
// place in it (both ends, where clamping sends more candidates to one
// target), costs small, large and near saturation, predictors anywhere and
// at the rails, and layers of few predictors and costs, where candidates
// from different survivors often share a reconstruction and tie in cost,
// so that a step keeping two of one reconstruction, or the wrong one, or
// the wrong order of a tie, differs. The streams above reach only the
// widths the levels use. A
// target must match in cost and, where live, in predictor and link, and the
// step must name the same best survivor.
TEST(FastPaths, SearchStepsEqualThePortableOnes) {
    using adpcm_trellis::dead;
    using adpcm_trellis::index_count;
    using adpcm_trellis::layer;
    using adpcm_trellis::max_slots;
    using adpcm_trellis::padded_count;
    for (const adpcm_decoder target : search_targets) {
        const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(target);
        std::mt19937 rng(5);
        const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        owned_layer from{};
        owned_layer want{};
        owned_layer got{};
        std::vector<adpcm_trellis::link> want_links(max_slots * padded_count);
        std::vector<adpcm_trellis::link> got_links(max_slots * padded_count);
        for (int trial = 0; trial < 4000; ++trial) {
            const int width = 1 + static_cast<int>(below(trial % 8 == 0 ? index_count : 40));
            const int low =
                static_cast<int>(below(static_cast<std::uint32_t>(index_count - width + 1)));
            const layer_kind kind = random_layer(rng, from);
            as_target_words(rng, target, from);
            const int best = low + static_cast<int>(below(static_cast<std::uint32_t>(width)));
            from.cost[0][static_cast<std::size_t>(best)] = 0;
            const adpcm_trellis::window w =
                adpcm_trellis::make_window(low, width, adpcm_trellis::survivor_id(0, best));
            const std::int32_t x = random_sample(rng, kind);
            for (int policy = 0; policy < adpcm_trellis::policy_count; ++policy) {
                const int slots =
                    adpcm_trellis::slots_of(static_cast<adpcm_trellis::policy>(policy));
                const int want_best =
                    (*paths[0]->search->extends[policy])(from, want, want_links.data(), w, x);
                for (auto p = paths.begin() + 1; p != paths.end(); ++p) {
                    const int got_best =
                        (*(*p)->search->extends[policy])(from, got, got_links.data(), w, x);
                    ASSERT_EQ(got_best, want_best) << (*p)->name << " policy " << policy;
                    for (int s = 0; s < slots; ++s) {
                        for (int n = w.target_low; n < w.target_high; ++n) {
                            const auto us = static_cast<std::size_t>(s);
                            const auto un = static_cast<std::size_t>(n);
                            ASSERT_EQ(got.cost[us][un], want.cost[us][un])
                                << (*p)->name << " policy " << policy << " slot " << s << " index "
                                << n << " window " << low << "+" << width;
                            if (want.cost[us][un] != dead) {
                                const std::size_t at = us * padded_count + un;
                                ASSERT_EQ(got.predictor[us][un], want.predictor[us][un]);
                                ASSERT_EQ(got_links[at], want_links[at]);
                            }
                        }
                    }
                }
            }
        }
    }
}

// What the reference decoder of a target makes of a survivor's word at a
// step index and a code, for sample x: the child's word, its step index and
// its error as the target's search counts it (for the target of both
// families, the two rules' squared errors added and halved).
struct reference_child {
    std::int32_t word;
    int index;
    std::int64_t error;
};

template <std::int16_t (*decode)(adpcm_channel *, int)>
reference_child one_rule_child(std::int32_t word, int index, int code, std::int32_t x) {
    adpcm_channel c{word, index};
    const std::int64_t e = std::int64_t{x} - decode(&c, code);
    return {c.predictor, c.step_index, e * e};
}

reference_child both_rules_child(std::int32_t word, int index, int code, std::int32_t x) {
    const reference_child s =
        one_rule_child<reference::decode_sample>(adpcm_trellis::standard_of(word), index, code, x);
    const reference_child p = one_rule_child<reference::product::decode_sample>(
        adpcm_trellis::product_of(word), index, code, x);
    return {adpcm_trellis::both_pair(s.word, p.word), s.index, (s.error + p.error) / 2};
}

// The pool's step (search/pool_extend.h) of each target on random layers
// and pools, for each pool size from none to the most: without pool entries to extend, its
// per-index survivors, links and best are the several-per-index step's; and
// every pool entry is what the reference decoder makes of its parent and
// code, at the entry's own index, at the cost of its parent plus its
// squared error less the same least as the rest, cheapest first, of
// distinct predictors, none held at its index already; and a smaller pool
// is the first entries of the largest.
template <class target>
void check_pool_step(adpcm_decoder decoder,
                     reference_child (*child_of)(std::int32_t word, int index, int code,
                                                 std::int32_t x)) {
    using adpcm_trellis::dead;
    using adpcm_trellis::padded_count;
    using adpcm_trellis::pool_first_id;
    constexpr int slots = adpcm_trellis::max_slots;
    using pooled = adpcm_trellis::pooled_of<slots, target>;
    auto scratch = std::make_unique<adpcm_trellis::pool_scratch>();
    auto from_pool = std::make_unique<adpcm_trellis::pool_layer>();
    auto got_pool = std::make_unique<adpcm_trellis::pool_layer>();
    auto largest = std::make_unique<adpcm_trellis::pool_layer>();
    std::mt19937 rng(23);
    owned_layer from{};
    owned_layer want{};
    owned_layer got{};
    std::vector<adpcm_trellis::link> want_links(std::size_t{1} << adpcm_trellis::code_shift);
    std::vector<adpcm_trellis::link> got_links(want_links.size());
    std::vector<adpcm_trellis::link> largest_links(want_links.size());
    // Each path's own layer, pool, links and scratch, the scratch kept from
    // trial to trial as a search keeps it.
    struct path_room {
        owned_layer layer{};
        adpcm_trellis::pool_layer pool{};
        adpcm_trellis::pool_scratch scratch{};
        std::vector<adpcm_trellis::link> links =
            std::vector<adpcm_trellis::link>(std::size_t{1} << adpcm_trellis::code_shift);
    };
    std::vector<std::pair<const adpcm_kernels::kernel_set *, std::unique_ptr<path_room>>> rooms;
    for (const adpcm_kernels::kernel_set *path : search_paths(decoder)) {
        rooms.emplace_back(path, std::make_unique<path_room>());
    }
    constexpr int pools[] = {0, 1, 8, 96, adpcm_trellis::max_pool};
    for (int trial = 0; trial < 1500; ++trial) {
        const int pool = pools[trial % std::size(pools)];
        const int width = 1 + static_cast<int>(rng() % (trial % 8 == 0 ? 89U : 20U));
        const int low = static_cast<int>(rng() % static_cast<std::uint32_t>(90 - width));
        const layer_kind kind = random_layer(rng, from);
        as_target_words(rng, decoder, from);
        const int best = low + static_cast<int>(rng() % static_cast<std::uint32_t>(width));
        from.cost[0][static_cast<std::size_t>(best)] = 0;
        const adpcm_trellis::window w =
            adpcm_trellis::make_window(low, width, adpcm_trellis::survivor_id(0, best));
        const std::int32_t x = random_sample(rng, kind);
        const bool extends_a_pool = trial % 3 != 0 && pool > 0;
        from_pool->count = extends_a_pool ? 1 + static_cast<int>(rng() % pool) : 0;
        for (int k = 0; k < from_pool->count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const bool few = kind == layer_kind::few;
            from_pool->cost[uk] = rng() % 8 == 0 ? dead : rng() % (few ? 8 : 6000);
            const std::int32_t p = few ? static_cast<std::int32_t>(rng() % 3) * 4 - 4
                                       : static_cast<std::int32_t>(rng() % 65536) - 32768;
            from_pool->predictor[uk] =
                decoder == ADPCM_DECODER_BOTH ? adpcm_trellis::both_pair(p, p) : p;
            from_pool->index[uk] = static_cast<std::uint8_t>(rng() % 89);
        }
        const int got_best = pooled::extend(from, *from_pool, got, *got_pool, got_links.data(),
                                            *scratch, w, pool, x);
        const std::string where = "trial " + std::to_string(trial) + " pool " +
                                  std::to_string(pool) + " window " + std::to_string(low) + "+" +
                                  std::to_string(width);
        if (!extends_a_pool) {
            const int want_best = adpcm_trellis::per_index_of<slots, target>::extend(
                from, want, want_links.data(), w, x);
            ASSERT_EQ(got_best, want_best) << where;
            for (std::size_t s = 0; s < slots; ++s) {
                for (int n = w.target_low; n < w.target_high; ++n) {
                    const auto un = static_cast<std::size_t>(n);
                    ASSERT_EQ(got.cost[s][un], want.cost[s][un]) << where;
                    if (want.cost[s][un] != dead) {
                        ASSERT_EQ(got.predictor[s][un], want.predictor[s][un]) << where;
                        ASSERT_EQ(got_links[s * padded_count + un],
                                  want_links[s * padded_count + un])
                            << where;
                    }
                }
            }
        }
        ASSERT_LE(got_pool->count, pool) << where;
        owned_layer largest_layer{};
        pooled::extend(from, *from_pool, largest_layer, *largest, largest_links.data(), *scratch,
                       w, adpcm_trellis::max_pool, x);
        ASSERT_GE(largest->count, got_pool->count) << where;
        for (int k = 0, j = 0; k < got_pool->count; ++k, ++j) {
            const auto uk = static_cast<std::size_t>(k);
            while (j < largest->count &&
                   largest->predictor[static_cast<std::size_t>(j)] != got_pool->predictor[uk]) {
                ++j;
            }
            ASSERT_LT(j, largest->count) << where << " entry " << k;
            const auto uj = static_cast<std::size_t>(j);
            ASSERT_EQ(largest->index[uj], got_pool->index[uk]) << where;
            ASSERT_EQ(largest_links[pool_first_id + uj], got_links[pool_first_id + uk]) << where;
        }
        const std::uint32_t best_cost =
            adpcm_trellis::is_pool_id(got_best)
                ? got_pool->cost[static_cast<std::size_t>(got_best - pool_first_id)]
                : got.cost[static_cast<std::size_t>(adpcm_trellis::slot_of(got_best))]
                          [static_cast<std::size_t>(adpcm_trellis::index_of(got_best))];
        ASSERT_EQ(best_cost, 0U) << where;
        std::int64_t least = -1;
        for (int k = 0; k < got_pool->count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const adpcm_trellis::link l = got_links[static_cast<std::size_t>(pool_first_id) + uk];
            const int parent = static_cast<int>(l & adpcm_trellis::id_mask);
            const int code = l >> adpcm_trellis::code_shift;
            const bool from_the_pool = adpcm_trellis::is_pool_id(parent);
            const auto up = static_cast<std::size_t>(parent - pool_first_id);
            const auto ps = static_cast<std::size_t>(adpcm_trellis::slot_of(parent));
            const auto pi = static_cast<std::size_t>(adpcm_trellis::index_of(parent));
            const std::uint32_t parent_cost = from_the_pool ? from_pool->cost[up] : from.cost[ps][pi];
            ASSERT_TRUE(from_the_pool ? parent - pool_first_id < from_pool->count
                                      : static_cast<int>(pi) >= low &&
                                            static_cast<int>(pi) < low + width)
                << where;
            ASSERT_NE(parent_cost, dead) << where;
            const reference_child c =
                from_the_pool ? child_of(from_pool->predictor[up], from_pool->index[up], code, x)
                              : child_of(from.predictor[ps][pi], static_cast<int>(pi), code, x);
            const std::int32_t sample = c.word;
            ASSERT_EQ(got_pool->predictor[uk], sample) << where << " entry " << k;
            ASSERT_EQ(got_pool->index[uk], c.index) << where << " entry " << k;
            const std::int64_t entry_least =
                std::int64_t{parent_cost} + c.error - got_pool->cost[uk];
            ASSERT_TRUE(least < 0 || entry_least == least) << where << " entry " << k;
            least = entry_least;
            for (int j = 0; j < k; ++j) {
                ASSERT_NE(got_pool->predictor[static_cast<std::size_t>(j)], sample) << where;
            }
            const int at = c.index;
            if (at >= w.target_low && at < w.target_high) {
                for (std::size_t s = 0; s < slots; ++s) {
                    ASSERT_FALSE(got.cost[s][static_cast<std::size_t>(at)] != dead &&
                                 got.predictor[s][static_cast<std::size_t>(at)] == sample)
                        << where << " entry " << k;
                }
            }
        }
        for (const auto &[path, room] : rooms) {
            const int path_best = (*path->search->pooled_extend)(
                from, *from_pool, room->layer, room->pool, room->links.data(), room->scratch, w,
                pool, x);
            const std::string on = where + " " + path->name;
            ASSERT_EQ(path_best, got_best) << on;
            for (std::size_t s = 0; s < slots; ++s) {
                for (int n = w.target_low; n < w.target_high; ++n) {
                    const auto un = static_cast<std::size_t>(n);
                    ASSERT_EQ(room->layer.cost[s][un], got.cost[s][un]) << on;
                    if (got.cost[s][un] != dead) {
                        ASSERT_EQ(room->layer.predictor[s][un], got.predictor[s][un]) << on;
                        ASSERT_EQ(room->links[s * padded_count + un], got_links[s * padded_count + un])
                            << on;
                    }
                }
            }
            ASSERT_EQ(room->pool.count, got_pool->count) << on;
            for (int k = 0; k < got_pool->count; ++k) {
                const auto uk = static_cast<std::size_t>(k);
                ASSERT_EQ(room->pool.predictor[uk], got_pool->predictor[uk]) << on << " entry " << k;
                ASSERT_EQ(room->pool.cost[uk], got_pool->cost[uk]) << on << " entry " << k;
                ASSERT_EQ(room->pool.index[uk], got_pool->index[uk]) << on << " entry " << k;
                ASSERT_EQ(room->links[pool_first_id + uk], got_links[pool_first_id + uk])
                    << on << " entry " << k;
            }
        }
    }
}

// Every path's pool step, stage after stage on signals (speech, digital
// silence, where most candidates share a few predictors and tie in cost,
// clipping, noise) from one survivor, each stage extending the last one's
// survivors and pool as a search does (its window following the best,
// level 9's window and pools of 8, 96 and the most), against the portable
// step: the survivors, links, pool and best at every stage.
void check_pool_chain(adpcm_decoder decoder) {
    using adpcm_trellis::dead;
    using adpcm_trellis::padded_count;
    using adpcm_trellis::pool_first_id;
    constexpr int slots = adpcm_trellis::max_slots;
    constexpr adpcm_trellis::level_row row = adpcm_trellis::levels[9];
    struct chain {
        owned_layer layers[2];
        adpcm_trellis::pool_layer pools[2]{};
        adpcm_trellis::pool_scratch scratch{};
        std::vector<adpcm_trellis::link> links =
            std::vector<adpcm_trellis::link>(std::size_t{1} << adpcm_trellis::code_shift);
        int low = 35;
        int best = adpcm_trellis::survivor_id(0, 40);
        int from = 0;
    };
    std::vector<std::int16_t> pcm = signals::speech_like(600, 31);
    pcm.insert(pcm.end(), 300, 0);
    for (const std::vector<std::int16_t> &more :
         {signals::clipping(300), signals::random_noise(300, 32)}) {
        pcm.insert(pcm.end(), more.begin(), more.end());
    }
    const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(decoder);
    for (const int pool : {8, 96, adpcm_trellis::max_pool}) {
        std::vector<std::unique_ptr<chain>> chains;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            chains.push_back(std::make_unique<chain>());
            for (owned_layer &l : chains.back()->layers) {
                for (std::size_t k = 0; k < slots; ++k) {
                    l.cost[k].fill(dead);
                }
            }
            chains.back()->layers[0].cost[0][40] = 0;
            chains.back()->layers[0].predictor[0][40] =
                adpcm_trellis::start_word(decoder, 0);
        }
        for (std::size_t n = 0; n < pcm.size(); ++n) {
            for (std::size_t p = 0; p < paths.size(); ++p) {
                chain &c = *chains[p];
                const adpcm_trellis::window w = adpcm_trellis::make_window(c.low, row.width, c.best);
                c.best = (*paths[p]->search->pooled_extend)(
                    c.layers[c.from], c.pools[c.from], c.layers[c.from ^ 1], c.pools[c.from ^ 1],
                    c.links.data(), c.scratch, w, pool, pcm[n]);
                c.from ^= 1;
                const int index =
                    adpcm_trellis::is_pool_id(c.best)
                        ? c.pools[c.from].index[static_cast<std::size_t>(c.best - pool_first_id)]
                        : adpcm_trellis::index_of(c.best);
                c.low = adpcm_trellis::next_low(index, index, w, row);
                if (p == 0) {
                    continue;
                }
                const chain &want = *chains[0];
                const std::string on = std::string(paths[p]->name) + " pool " +
                                       std::to_string(pool) + " sample " + std::to_string(n);
                ASSERT_EQ(c.best, want.best) << on;
                ASSERT_EQ(c.low, want.low) << on;
                const adpcm_trellis::layer &g = c.layers[c.from];
                const adpcm_trellis::layer &e = want.layers[want.from];
                for (std::size_t s = 0; s < slots; ++s) {
                    for (int i = w.target_low; i < w.target_high; ++i) {
                        const auto ui = static_cast<std::size_t>(i);
                        ASSERT_EQ(g.cost[s][ui], e.cost[s][ui]) << on;
                        if (e.cost[s][ui] != dead) {
                            ASSERT_EQ(g.predictor[s][ui], e.predictor[s][ui]) << on;
                            ASSERT_EQ(c.links[s * padded_count + ui], want.links[s * padded_count + ui])
                                << on;
                        }
                    }
                }
                const adpcm_trellis::pool_layer &gp = c.pools[c.from];
                const adpcm_trellis::pool_layer &ep = want.pools[want.from];
                ASSERT_EQ(gp.count, ep.count) << on;
                for (int k = 0; k < ep.count; ++k) {
                    const auto uk = static_cast<std::size_t>(k);
                    ASSERT_EQ(gp.predictor[uk], ep.predictor[uk]) << on << " entry " << k;
                    ASSERT_EQ(gp.cost[uk], ep.cost[uk]) << on << " entry " << k;
                    ASSERT_EQ(gp.index[uk], ep.index[uk]) << on << " entry " << k;
                    ASSERT_EQ(c.links[pool_first_id + uk], want.links[pool_first_id + uk])
                        << on << " entry " << k;
                }
            }
        }
    }
}

TEST(FastPaths, PoolStepKeepsThePerIndexSurvivorsAndTheCheapestOthers) {
    using adpcm_rule::product;
    using adpcm_rule::standard;
    check_pool_step<adpcm_trellis::one_rule<standard>>(ADPCM_DECODER_STANDARD,
                                                       one_rule_child<reference::decode_sample>);
    check_pool_step<adpcm_trellis::one_rule<product>>(
        ADPCM_DECODER_PRODUCT, one_rule_child<reference::product::decode_sample>);
    check_pool_step<adpcm_trellis::both_rules>(ADPCM_DECODER_BOTH, both_rules_child);
    for (const adpcm_decoder target : search_targets) {
        check_pool_chain(target);
    }
}

// Each path's look-ahead key against the portable one on random layers
// (as the steps above, costs not made relative: the range may hold no
// survivor of cost 0, or no live one, where the fallback is the answer),
// over random ranges of indices, each count of slots and 1 to max_ahead
// samples of look-ahead.
TEST(FastPaths, SearchKeysEqualThePortableOne) {
    for (const adpcm_decoder target : search_targets) {
        std::mt19937 rng(13);
        const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(target);
        owned_layer l{};
        for (int trial = 0; trial < 4000; ++trial) {
            const layer_kind kind = random_layer(rng, l);
            as_target_words(rng, target, l);
            const int low = static_cast<int>(rng() % adpcm_trellis::index_count);
            const int high = low + 1 +
                             static_cast<int>(rng() % static_cast<std::uint32_t>(std::min(
                                                          40, adpcm_trellis::index_count - low)));
            if (trial % 2 == 0) {
                l.cost[0][static_cast<std::size_t>(
                    low + static_cast<int>(rng() % static_cast<std::uint32_t>(high - low)))] = 0;
            }
            std::int16_t ring[adpcm_trellis::max_ahead];
            for (std::int16_t &y : ring) {
                y = static_cast<std::int16_t>(random_sample(rng, kind));
            }
            const adpcm_trellis::ahead_samples ahead = {
                ring, static_cast<int>(rng() % adpcm_trellis::max_ahead),
                trial % 3 == 0 ? 1 + static_cast<int>(rng() % adpcm_trellis::max_ahead) : 1};
            const int slots = 1 << (trial % 3);
            const int fallback = adpcm_trellis::survivor_id(0, low);
            const int want = paths[0]->search->centre(l, slots, low, high, fallback, ahead);
            for (auto p = paths.begin() + 1; p != paths.end(); ++p) {
                ASSERT_EQ((*p)->search->centre(l, slots, low, high, fallback, ahead), want)
                    << (*p)->name << " trial " << trial << " range " << low << ".." << high;
            }
        }
    }
}

// One sample's advance by the portable parts, as the streaming search's
// driver makes it when a path has no run: the step, the look-ahead key
// before an attack (the next sample at least attack_steps steps from the
// best survivor's predictor), and the window moved onto the key's choice
// as little as holding the best survivor and staying inside the targets
// needs.
// The predictor a target's attack test reads from a survivor's word: the
// standard rule's of a pair for the target of both families.
std::int32_t attack_predictor(adpcm_decoder target, std::int32_t word) {
    return target == ADPCM_DECODER_BOTH ? adpcm_trellis::standard_of(word) : word;
}

void portable_advance(adpcm_decoder target, adpcm_trellis::trellis_state &c,
                      adpcm_trellis::link *links, const std::int16_t *x, int ahead,
                      const adpcm_trellis::level_row &row) {
    const adpcm_trellis::search_kernels &portable =
        *adpcm_kernels::for_decoder(adpcm_kernels::portable, target).search;
    const int slots = adpcm_trellis::slots_of(row.survivors);
    const adpcm_trellis::window w = adpcm_trellis::make_window(c.low, c.width, c.best);
    const adpcm_trellis::layer &from = c.layers[c.newest];
    c.newest ^= 1;
    const adpcm_trellis::layer &to = c.layers[c.newest];
    c.best = (*portable.extends[row.survivors])(from, c.layers[c.newest], links, w, x[0]);
    const auto best_slot = static_cast<std::size_t>(adpcm_trellis::slot_of(c.best));
    const int best = adpcm_trellis::index_of(c.best);
    int centre = best;
    const std::int32_t d =
        ahead == 1 ? x[1] - attack_predictor(
                                target, to.predictor[best_slot][static_cast<std::size_t>(best)])
                   : 0;
    if (ahead == 1 && std::abs(d) >= adpcm_trellis::attack_steps *
                                         adpcm_tables::step_table[static_cast<std::size_t>(best)]) {
        const int low = std::max(best - row.width + 1 + row.below, w.target_low);
        const int high = std::min(best + row.below + 1, w.target_high);
        centre =
            adpcm_trellis::index_of(portable.centre(to, slots, low, high, c.best, {x + 1, 0, 1}));
    }
    c.low = std::clamp(std::clamp(centre - row.below, best - row.width + 1, best), w.target_low,
                       w.target_high - row.width);
    c.width = row.width;
}

// Look-ahead samples at the edge of an attack: each x[k + 1] is at, or
// one inside or outside, attack_steps steps from the best survivor's
// predictor after sample k, as channel c (one sample of look-ahead) would
// step them, so that the attack test's comparison is taken at its edge.
void set_attack_edges(adpcm_decoder target, const owned_trellis &start,
                      const adpcm_trellis::level_row &row, std::int16_t *x, int count,
                      std::mt19937 &rng) {
    owned_trellis c = start;
    std::vector<adpcm_trellis::link> links(adpcm_trellis::padded_count);
    for (int k = 0; k < count; ++k) {
        owned_trellis probe = c;
        portable_advance(target, probe, links.data(), x + k, 0, row);
        const auto best = static_cast<std::size_t>(adpcm_trellis::index_of(probe.best));
        const std::int32_t p =
            attack_predictor(target, probe.layers[probe.newest].predictor[0][best]);
        const std::int32_t edge = adpcm_trellis::attack_steps * adpcm_tables::step_table[best] +
                                  static_cast<std::int32_t>(rng() % 3) - 1;
        const std::int32_t y = rng() % 2 == 0 ? p + edge : p - edge;
        x[k + 1] = static_cast<std::int16_t>(std::clamp(y, -32768, 32767));
        portable_advance(target, c, links.data(), x + k, 1, row);
    }
}

// A random row of the policy (2 to most_width indices, up to most_ahead
// samples of look-ahead) and channel c at its start, from random survivors
// (random_layer) in a window placed anywhere, one time in four at the bottom
// of the index range.
struct random_start_of {
    adpcm_trellis::level_row row;
    layer_kind kind;
};

random_start_of random_start(std::mt19937 &rng, int trial, int most_width,
                             adpcm_trellis::policy survivors, int most_ahead,
                             adpcm_trellis::trellis_state &c) {
    const int width = 2 + static_cast<int>(rng() % static_cast<std::uint32_t>(most_width - 1));
    const adpcm_trellis::level_row row = {width, static_cast<int>(rng() % width), survivors,
                                          static_cast<int>(rng() % (most_ahead + 1)), 1, 0};
    const layer_kind kind = random_layer(rng, c.layers[0]);
    const int low = trial % 4 == 0 ? 0 : static_cast<int>(rng() % (90 - width));
    const int best = low + static_cast<int>(rng() % width);
    c.layers[0].cost[0][static_cast<std::size_t>(best)] = 0;
    c.newest = 0;
    c.best = adpcm_trellis::survivor_id(0, best);
    c.low = low;
    c.width = width;
    return {row, kind};
}

// Each path's runs for one survivor per index against the portable
// advance, sample after sample, from random layers (as the steps above):
// every window the runs take (widths up to 15, placed anywhere, the bottom of
// the index range included), with and without the look-ahead key, and
// windows near the top of the range, where a run must stop and leave the
// sample to the general parts (and nowhere else). The levels' streams reach
// only the rows the levels use. After the samples a run took, the
// survivors, the window and every live target's links must be the portable
// ones.
TEST(FastPaths, SearchRunsEqualThePortableAdvance) {
    using adpcm_trellis::dead;
    using adpcm_trellis::padded_count;
    std::mt19937 rng(7);
    constexpr int count = 24;
    owned_trellis got{};
    owned_trellis want{};
    std::vector<adpcm_trellis::link> got_links(count * padded_count);
    std::vector<adpcm_trellis::link> want_links(count * padded_count);
    for (const adpcm_decoder target : search_targets) {
        for (const adpcm_kernels::kernel_set *p : search_paths(target)) {
            if (p->search->one_per_index_run == nullptr) {
                continue;
            }
            const adpcm_trellis::run_fn run = *p->search->one_per_index_run;
            for (int trial = 0; trial < 3000; ++trial) {
                const auto [row, kind] =
                    random_start(rng, trial, 15, adpcm_trellis::one_per_index, 1, want);
                as_target_words(rng, target, want.layers[0]);
                got = want;
                std::int16_t x[count + 1];
                for (std::int16_t &k : x) {
                    k = static_cast<std::int16_t>(random_sample(rng, kind));
                }
                if (trial % 3 == 0) {
                    set_attack_edges(target, want, row, x, count, rng);
                }
                const int took = run(got, got_links.data(), padded_count, x, count, row.ahead, row);
                for (int k = 0; k < took; ++k) {
                    const adpcm_trellis::window w =
                        adpcm_trellis::make_window(want.low, want.width, want.best);
                    adpcm_trellis::link *links = want_links.data() + k * padded_count;
                    portable_advance(target, want, links, x + k, row.ahead, row);
                    for (int n = w.target_low; n < w.target_high; ++n) {
                        const auto un = static_cast<std::size_t>(n);
                        if (want.layers[want.newest].cost[0][un] != dead) {
                            ASSERT_EQ(got_links[k * padded_count + un], links[un])
                                << p->name << " trial " << trial << " sample " << k << " index "
                                << n;
                        }
                    }
                }
                const adpcm_trellis::window next =
                    adpcm_trellis::make_window(want.low, want.width, want.best);
                ASSERT_TRUE(took == count || next.target_high == adpcm_trellis::index_count)
                    << p->name << " trial " << trial << " stopped at " << took;
                ASSERT_EQ(got.best, want.best) << p->name << " trial " << trial;
                ASSERT_EQ(got.low, want.low) << p->name << " trial " << trial;
                ASSERT_EQ(got.width, want.width);
                const adpcm_trellis::layer &g = got.layers[got.newest];
                const adpcm_trellis::layer &e = want.layers[want.newest];
                for (int n = next.low; n < next.low + next.width && took > 0; ++n) {
                    const auto un = static_cast<std::size_t>(n);
                    ASSERT_EQ(g.cost[0][un], e.cost[0][un]) << p->name << " trial " << trial;
                    if (e.cost[0][un] != dead) {
                        ASSERT_EQ(g.predictor[0][un], e.predictor[0][un]);
                    }
                }
            }
        }
    }
}

// Each path's span kernels, one for each survivor policy, against the
// portable ones, over spans of samples from random layers (as the steps
// above): random rows of the policy (windows anywhere, the bottom of the
// index range included, widths past those the AVX2 kernels take, up to
// max_ahead samples of look-ahead), samples of the layer's kind and, for
// one sample of look-ahead, at the attack test's edge. After the span the
// window, the best survivor and the survivors in the next window must be
// the portable span's, and so must every link on the paths back from them
// (what the traceback reads).
TEST(FastPaths, SearchSpansEqualThePortableSpans) {
    using adpcm_trellis::dead;
    using adpcm_trellis::padded_count;
    std::mt19937 rng(11);
    constexpr int count = 24;
    owned_trellis got{};
    owned_trellis want{};
    const std::size_t stride = adpcm_trellis::max_slots * padded_count;
    std::vector<adpcm_trellis::link> got_links(count * stride);
    std::vector<adpcm_trellis::link> want_links(count * stride);
    for (const adpcm_decoder target : search_targets) {
        const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(target);
        const adpcm_trellis::search_kernels &portable = *paths[0]->search;
        for (auto p = paths.begin() + 1; p != paths.end(); ++p) {
            for (int policy = 0; policy < adpcm_trellis::policy_count; ++policy) {
                const auto survivors = static_cast<adpcm_trellis::policy>(policy);
                const int slots = adpcm_trellis::slots_of(survivors);
                for (int trial = 0; trial < 1500; ++trial) {
                    const auto [row, kind] =
                        random_start(rng, trial, policy == 0 ? 20 : 40, survivors,
                                     adpcm_trellis::max_ahead, want);
                    as_target_words(rng, target, want.layers[0]);
                    got = want;
                    std::int16_t x[count + adpcm_trellis::max_ahead];
                    for (std::int16_t &k : x) {
                        k = static_cast<std::int16_t>(random_sample(rng, kind));
                    }
                    if (policy == 0 && row.ahead == 1 && trial % 3 == 0) {
                        set_attack_edges(target, want, row, x, count, rng);
                    }
                    std::fill(got_links.begin(), got_links.end(), adpcm_trellis::link{0});
                    std::fill(want_links.begin(), want_links.end(), adpcm_trellis::link{0});
                    span_of_width(*portable.spans[policy], row.width)(
                        want, want_links.data(), stride, x, count, row.ahead, row);
                    span_of_width(*(*p)->search->spans[policy], row.width)(
                        got, got_links.data(), stride, x, count, row.ahead, row);
                    ASSERT_EQ(got.best, want.best) << (*p)->name << " policy " << policy;
                    ASSERT_EQ(got.low, want.low) << (*p)->name << " policy " << policy;
                    ASSERT_EQ(got.width, want.width);
                    const adpcm_trellis::layer &g = got.layers[got.newest];
                    const adpcm_trellis::layer &e = want.layers[want.newest];
                    for (int s = 0; s < slots; ++s) {
                        for (int n = want.low; n < want.low + want.width; ++n) {
                            const auto us = static_cast<std::size_t>(s);
                            const auto un = static_cast<std::size_t>(n);
                            ASSERT_EQ(g.cost[us][un], e.cost[us][un])
                                << (*p)->name << " policy " << policy << " trial " << trial;
                            if (e.cost[us][un] == dead) {
                                continue;
                            }
                            ASSERT_EQ(g.predictor[us][un], e.predictor[us][un]);
                            unsigned id = static_cast<unsigned>(adpcm_trellis::survivor_id(s, n));
                            for (int k = count - 1; k >= 0; --k) {
                                const std::size_t at = static_cast<std::size_t>(k) * stride + id;
                                ASSERT_EQ(got_links[at], want_links[at])
                                    << (*p)->name << " policy " << policy << " trial " << trial
                                    << " sample " << k;
                                id = want_links[at] & adpcm_trellis::id_mask;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A search that starts with every step index alive at a given predictor
// (the WAVE block search's start, and at the top levels its wide start)
// reports the index its codes start from: decoding from that index and the
// predictor by the target's rule (the standard one for both families)
// gives the end state, every path agrees, and a loud start is not coded
// from the lowest index.
TEST(FastPaths, SearchFromEveryIndexReportsItsStart) {
    std::vector<std::int16_t> pcm = signals::speech_like(1017, 8, 8000.0);
    for (std::size_t i = 0; i < 40; ++i) {
        pcm[i] = static_cast<std::int16_t>(i % 2 == 0 ? 20000 : -20000);
    }
    const adpcm_state start = {{{1000, 0}, {0, 0}}};
    for (const adpcm_decoder target : search_targets) {
        for (const int level : {1, 6, 7, ADPCM_SEARCH_MAX_LEVEL}) {
            std::vector<std::uint8_t> first;
            for (const adpcm_kernels::kernel_set *p : search_paths(target)) {
                std::vector<std::uint8_t> memory(
                    adpcm_trellis::memory_size(adpcm_trellis::mono, level, true) + 64);
                void *aligned =
                    memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
                adpcm_search *s = adpcm_trellis::start(aligned, memory.size() - 64, &start,
                                                       adpcm_trellis::mono, level, *p, true);
                ASSERT_NE(s, nullptr);
                std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
                std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
                adpcm_state end{};
                int index[2] = {-1, -1};
                n += adpcm_trellis::finish_into(s, codes.data() + n, &end, index);
                codes.resize(n);
                const std::string where = std::string(p->name) + " target " +
                                          std::to_string(static_cast<int>(target)) + " level " +
                                          std::to_string(level);
                ASSERT_GT(index[0], 0) << where;
                adpcm_state decoded = {{{1000, index[0]}, {0, 0}}};
                std::vector<std::int16_t> out(2 * n);
                if (target == ADPCM_DECODER_PRODUCT) {
                    reference::product::decode(&decoded, false, out.data(), codes.data(), n);
                } else {
                    reference::decode_mono(&decoded, out.data(), codes.data(), n);
                }
                EXPECT_EQ(decoded.channels[0].predictor, end.channels[0].predictor) << where;
                EXPECT_EQ(decoded.channels[0].step_index, end.channels[0].step_index) << where;
                codes.push_back(static_cast<std::uint8_t>(index[0]));
                if (first.empty()) {
                    first = codes;
                }
                EXPECT_EQ(codes, first) << where;
            }
        }
    }
}

// A search of a row that no level keeps yet (adpcm_trellis::start_with_row):
// its codes, end state and start index, the input given in calls cut at
// the given sample counts (frames in stereo), the rest in one call; with
// searches above 1, the input searched that many times in the same memory
// (a finish starts the search over from its end state), the last search's,
// and the state the last one started from.
struct row_search {
    std::vector<std::uint8_t> codes;
    adpcm_state end{};
    int start_index = -1;
    adpcm_state last_start{};
};

row_search search_row_on(const adpcm_kernels::kernel_set &path, adpcm_trellis::code_layout lanes,
                         const adpcm_state &start, const std::vector<std::int16_t> &pcm,
                         const adpcm_trellis::level_row &row, bool every_index,
                         const std::vector<std::size_t> &cuts = {}, int searches = 1) {
    std::vector<std::uint8_t> memory(adpcm_trellis::memory_size_of_row(lanes, row, every_index) +
                                     64);
    void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    adpcm_search *s = adpcm_trellis::start_with_row(aligned, memory.size() - 64, &start, lanes,
                                                    row, path, every_index);
    row_search r;
    if (s == nullptr) {
        return r;
    }
    const std::size_t per = lanes == adpcm_trellis::stereo ? 2 : 1;
    r.end = start;
    for (int k = 0; k < searches; ++k) {
        r.last_start = r.end;
        r.codes.assign(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES, 0);
        std::size_t n = 0;
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            n += adpcm_search_encode(s, r.codes.data() + n, pcm.data() + at * per,
                                     (cut - at) * per * 2);
            at = cut;
        }
        n += adpcm_search_encode(s, r.codes.data() + n, pcm.data() + at * per,
                                 (pcm.size() / per - at) * per * 2);
        int index[2] = {-1, -1};
        n += adpcm_trellis::finish_into(s, r.codes.data() + n, &r.end, index);
        r.codes.resize(n);
        r.start_index = index[0];
    }
    return r;
}

// Mono codes decoded by a target's rule (the standard one for both
// families) from state; the squared error against pcm by that rule, and
// for both families the two rules' errors added.
std::uint64_t mono_error(adpcm_decoder target, adpcm_state &state,
                         const std::vector<std::uint8_t> &codes,
                         const std::vector<std::int16_t> &pcm) {
    std::uint64_t e = 0;
    for (const bool product : {false, true}) {
        if ((target == ADPCM_DECODER_STANDARD && product) ||
            (target == ADPCM_DECODER_PRODUCT && !product)) {
            continue;
        }
        adpcm_state st = state;
        std::vector<std::int16_t> out(2 * codes.size());
        if (product) {
            reference::product::decode(&st, false, out.data(), codes.data(), codes.size());
        } else {
            reference::decode_mono(&st, out.data(), codes.data(), codes.size());
        }
        for (std::size_t i = 0; i < out.size() && i < pcm.size(); ++i) {
            const std::int64_t d = std::int64_t{pcm[i]} - out[i];
            e += static_cast<std::uint64_t>(d * d);
        }
        if (product == (target == ADPCM_DECODER_PRODUCT)) {
            state = st;
        }
    }
    return e;
}

// A row with a shared pool, the row it is measured against on speech, and
// the most it may lose to it there (negative: the least it must gain).
struct pooled_case {
    const char *name;
    adpcm_trellis::level_row row;
    adpcm_trellis::level_row against;
    double most_loss_db;
};

adpcm_trellis::level_row pooled_row(adpcm_trellis::level_row row, int pool) {
    row.pool = pool;
    return row;
}

// The top level's row with a shared pool beside its per-index survivors,
// and a row of a narrow window whose best survivor is often a pool entry
// (the top level's, on these signals, never is), so that the window's
// placement, the look-ahead key's fallback, the decisions and the
// traceback from a pool entry run; as a stream and as a block's search
// (every start index alive, the wide start): every path gives the same
// codes, end state and start index, for each target, mono and stereo,
// whatever the cuts of the calls, and again after a finish; the codes
// decode by the target's rule to the end state the search reports, from
// the start index it reports; and on speech the top level's come within
// 0.1 dB of level 9's without the pool, or closer (a small pool, like any
// change of policy, may lose a little; a link, an ancestor or a window
// read wrongly loses far more), and the narrow row's within 0.1 dB of the
// same row without a pool.
TEST(FastPaths, PooledRowSearchesAlikeOnEveryPathAndCutsAndCodesWhatItCosts) {
    const adpcm_trellis::level_row &top = adpcm_trellis::levels[ADPCM_SEARCH_MAX_LEVEL];
    const adpcm_trellis::level_row narrow = {3, 0, adpcm_trellis::four_per_index, 2, 4, 0};
    const pooled_case cases[] = {
        {"top level, pool 8", pooled_row(top, 8), top, 0.1},
        {"top level, pool 96", pooled_row(top, 96), top, 0.1},
        {"narrow window, pool 48", pooled_row(narrow, 48), narrow, 0.1},
    };
    const std::size_t n = 1002;
    const std::vector<std::size_t> cuts = {1, 2, 3, 40, 41, 97, 500, 501, 733};
    for (const adpcm_decoder target : search_targets) {
        const std::vector<const adpcm_kernels::kernel_set *> paths = search_paths(target);
        for (const pooled_case &pc : cases) {
            const adpcm_trellis::level_row &pooled = pc.row;
            for (const signal_case &c : signal_cases) {
                const std::vector<std::int16_t> &all = long_signal(c);
                const std::vector<std::int16_t> pcm(all.begin(),
                                                    all.begin() + static_cast<std::ptrdiff_t>(n));
                const std::string where = std::string(c.name) + " target " +
                                          std::to_string(static_cast<int>(target)) + " " + pc.name;
                const adpcm_state start = {{{-32768, 88}, {32767, 44}}};
                for (const bool every_index : {false, true}) {
                    const row_search want =
                        search_row_on(*paths[0], adpcm_trellis::mono, start, pcm, pooled,
                                      every_index);
                    ASSERT_EQ(want.codes.size(), n / 2) << where;
                    adpcm_state decoded = start;
                    decoded.channels[0].step_index = want.start_index;
                    mono_error(target, decoded, want.codes, pcm);
                    expect_state_eq(decoded, want.end, where + " decoded");
                    for (const adpcm_kernels::kernel_set *p : paths) {
                        const row_search got = search_row_on(*p, adpcm_trellis::mono, start, pcm,
                                                             pooled, every_index, cuts);
                        ASSERT_EQ(got.codes, want.codes) << where << " " << p->name;
                        expect_state_eq(got.end, want.end, where + " " + p->name);
                        EXPECT_EQ(got.start_index, want.start_index) << where << " " << p->name;
                    }
                    // A finish starts the search over from the state it
                    // reports, its pool emptied: a second search in the
                    // same memory gives a fresh search's codes from there.
                    const row_search twice = search_row_on(*paths.back(), adpcm_trellis::mono,
                                                           start, pcm, pooled, every_index, {}, 2);
                    const row_search fresh = search_row_on(
                        *paths.back(), adpcm_trellis::mono, twice.last_start, pcm, pooled,
                        every_index);
                    ASSERT_EQ(twice.codes, fresh.codes) << where << " searched twice";
                    EXPECT_EQ(twice.start_index, fresh.start_index) << where << " searched twice";
                }
                const row_search stereo =
                    search_row_on(*paths[0], adpcm_trellis::stereo, start, pcm, pooled, false);
                for (std::size_t p = 0; p < paths.size(); ++p) {
                    const row_search got = search_row_on(*paths[p], adpcm_trellis::stereo, start,
                                                         pcm, pooled, false, {7, 300});
                    ASSERT_EQ(got.codes, stereo.codes) << where << " stereo " << paths[p]->name;
                    expect_state_eq(got.end, stereo.end, where + " stereo");
                }
            }
            // On speech at 48 kHz, against the row it is measured against.
            const std::vector<std::int16_t> speech = signals::speech_like(4000, 31, 48000.0);
            const adpcm_state start{};
            const row_search with_pool =
                search_row_on(*paths.back(), adpcm_trellis::mono, start, speech, pooled, false);
            const row_search against =
                search_row_on(*paths.back(), adpcm_trellis::mono, start, speech, pc.against, false);
            adpcm_state a = start;
            adpcm_state b = start;
            const double e_pool = static_cast<double>(mono_error(target, a, with_pool.codes, speech));
            const double e_against =
                static_cast<double>(mono_error(target, b, against.codes, speech));
            EXPECT_LE(10.0 * std::log10(e_pool / e_against), pc.most_loss_db)
                << "target " << static_cast<int>(target) << " " << pc.name;
        }
    }
}

// The two in-place layouts the header promises, through the public
// operations on the path they run here (the best one, or the portable one
// under --force-portable): encoding with the codes over the start of the PCM,
// decoding with the codes in the last quarter of the PCM buffer. Each must
// give the separate-buffer call's codes, samples and state, at sizes on both
// sides of every vector width, segment, block and piece size, up to 4 MiB.
TEST(FastPaths, InPlaceCallsEqualSeparateBuffers) {
    std::vector<std::size_t> sizes = {0};  // bytes of PCM
    for (std::size_t p = 8; p <= std::size_t{4} << 20U; p *= 2) {
        for (std::size_t n = p - 6; n <= p + 6; n += 2) {
            sizes.push_back(n);
        }
    }
    sizes.push_back(3000006);
    const std::vector<std::int16_t> signal =
        signals::speech_like((std::size_t{4} << 20U) / 2 + 8, 21);
    const adpcm_state start = {{{1234, 40}, {-999, 20}}};
    const std::string path = adpcm_kernels::active().name;
    for (const bool stereo : {false, true}) {
        const encode_fn encode = stereo ? adpcm_encode_stereo : adpcm_encode_mono;
        const decode_fn decode = stereo ? adpcm_decode_stereo : adpcm_decode_mono;
        for (const std::size_t pcm_bytes : sizes) {
            const std::string where = path + (stereo ? " stereo, " : " mono, ") +
                                      std::to_string(pcm_bytes) + " bytes of PCM";
            const std::size_t code_bytes = pcm_bytes / 4;
            const std::vector<std::int16_t> pcm(
                signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(pcm_bytes / 2));

            std::vector<std::uint8_t> codes(code_bytes);
            adpcm_state apart = start;
            encode(&apart, codes.data(), pcm.data(), pcm_bytes);
            std::vector<std::int16_t> buffer = pcm;
            adpcm_state in_place = start;
            encode(&in_place, reinterpret_cast<std::uint8_t *>(buffer.data()), buffer.data(),
                   pcm_bytes);
            const auto *encoded = reinterpret_cast<const std::uint8_t *>(buffer.data());
            ASSERT_EQ(std::vector<std::uint8_t>(encoded, encoded + code_bytes), codes)
                << where << ": codes";
            expect_state_eq(apart, in_place, where + ": encoder state");

            std::vector<std::int16_t> decoded(2 * code_bytes);
            apart = start;
            decode(&apart, decoded.data(), codes.data(), code_bytes);
            buffer.assign(2 * code_bytes, 0);
            auto *tail = reinterpret_cast<std::uint8_t *>(buffer.data()) + 3 * code_bytes;
            std::copy(codes.begin(), codes.end(), tail);
            in_place = start;
            decode(&in_place, buffer.data(), tail, code_bytes);
            ASSERT_EQ(buffer, decoded) << where << ": samples";
            expect_state_eq(apart, in_place, where + ": decoder state");
        }
    }
}

// The best path as the CPU itself reports what it runs, not as the library
// works it out: AVX2 where the library was built with it and the CPU has
// AVX2 and POPCNT.
const char *best_path_for_this_cpu() {
#if defined(ADPCM_HAVE_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
        return "avx2";
    }
#endif
    return "portable";
}

TEST(FastPaths, PublicOperationsUseTheBestPathOrTheForcedOne) {
    const adpcm_kernels::kernel_set *last = nullptr;
    for (const auto *const *p = adpcm_kernels::available(); *p != nullptr; ++p) {
        last = *p;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(adpcm_kernels::available()[0]->name, "portable");
    EXPECT_STREQ(last->name, best_path_for_this_cpu());
    EXPECT_STREQ(adpcm_kernels::active().name,
                 forced_portable ? "portable" : best_path_for_this_cpu());
}

// The recorded hashes (testing/known_answers.c), every decoder target's,
// through the public operations: on the path the library picks, and under
// --force-portable on the portable one.
TEST(FastPaths, KnownAnswersHoldOnThePathTheCallsTake) {
    for (std::size_t i = 0; i < ka_check_count; ++i) {
        const ka_check &check = ka_checks[i];
        std::vector<unsigned char> memory(ka_memory_bytes(&check) + 64);
        void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
        EXPECT_EQ(ka_run(&check, aligned), check.expected)
            << check.name << (forced_portable ? " (portable)" : "");
    }
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force-portable") == 0) {
            adpcm_kernels::force_portable();
            forced_portable = true;
        }
    }
    return RUN_ALL_TESTS();
}
