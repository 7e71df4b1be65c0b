// The search encoders through the public operations: level 0 is the
// standard encoder; every level's codes are a valid stream whose reference
// decoding ends in the state the call leaves, whole or split; the result is
// never further from the input than the greedy encoder's; levels clamp.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adpcm.h"
#include "kernels.h"
#include "reference_codec.h"
#include "signals.h"

namespace {

using adpcm_kernels::decode_fn;
using adpcm_kernels::encode_fn;
// The search operations' signature: a block encoder's, and the level.
using search_fn = void (*)(adpcm_state *, std::uint8_t *, const std::int16_t *, std::size_t, int);

struct layout {
    const char *name;
    search_fn search;
    encode_fn greedy;
    decode_fn decode;
};

const layout layouts[] = {
    {"mono", adpcm_encode_mono_search, adpcm_encode_mono, reference::decode_mono},
    {"stereo", adpcm_encode_stereo_search, adpcm_encode_stereo, reference::decode_stereo},
};

struct signal_case {
    const char *name;
    std::vector<std::int16_t> pcm;
    // Whether every level's search must come strictly closer than the
    // greedy encoder, from every start. Since the search falls back to the
    // greedy codes when they are closer, "never worse" alone holds even for
    // a trellis that finds nothing; this is what catches one.
    bool search_wins;
};

// Long enough for many forced decisions; both rails, the step index's
// floor and ceiling, and silence. Two cases may tie with greedy: silence
// from a zeroed state is coded exactly by both, and level 1's window of
// four indices finds nothing closer on the plucked tone from a zeroed state.
const std::vector<signal_case> &signal_cases() {
    static const std::vector<signal_case> cases = {
        {"speech", signals::speech_like(6000, 21, 8000.0), true},
        {"noise", signals::random_noise(3001, 22), true},
        {"clipping", signals::clipping(4000, 8000.0), true},
        {"silent", signals::near_silent(3000, 23), true},
        {"chords", signals::chords(5000, 8000.0), true},
        {"plucked", signals::plucked(5000, 8000.0), false},
        {"zero", std::vector<std::int16_t>(999, 0), false},
    };
    return cases;
}

bool same_state(const adpcm_state &a, const adpcm_state &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Encodes pcm_bytes of pcm in calls of piece bytes (0: one call) at level;
// returns the codes, with one guard byte past them.
std::vector<std::uint8_t> search(const layout &l, adpcm_state &st,
                                 const std::vector<std::int16_t> &pcm, std::size_t pcm_bytes,
                                 std::size_t piece, int level) {
    std::vector<std::uint8_t> codes(pcm_bytes / 4 + 1, 0xA5);
    std::size_t done = 0;
    do {
        const std::size_t n = piece == 0 ? pcm_bytes : std::min(piece, pcm_bytes - done);
        l.search(&st, codes.data() + done / 4, pcm.data() + done / 2, n, level);
        done += n;
    } while (done < pcm_bytes);
    return codes;
}

// Sum of squared differences between pcm and the reference decoding of
// codes from start.
std::uint64_t squared_error(const layout &l, const adpcm_state &start,
                            const std::vector<std::int16_t> &pcm,
                            const std::vector<std::uint8_t> &codes, std::size_t code_bytes,
                            adpcm_state *end = nullptr) {
    adpcm_state st = start;
    std::vector<std::int16_t> out(2 * code_bytes);
    l.decode(&st, out.data(), codes.data(), code_bytes);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t e = static_cast<std::int64_t>(pcm[i]) - out[i];
        total += static_cast<std::uint64_t>(e * e);
    }
    if (end != nullptr) {
        *end = st;
    }
    return total;
}

TEST(Search, LevelZeroAndBelowAreTheStandardEncoder) {
    const adpcm_state start = {{{1234, 40}, {-20000, 7}}};
    for (const layout &l : layouts) {
        for (const signal_case &s : signal_cases()) {
            std::vector<std::uint8_t> want(s.pcm.size() / 2 + 1, 0xA5);
            adpcm_state want_st = start;
            const std::size_t bytes = s.pcm.size() * 2;
            l.greedy(&want_st, want.data(), s.pcm.data(), bytes);
            for (const int level : {0, -1, INT_MIN}) {
                adpcm_state st = start;
                EXPECT_EQ(search(l, st, s.pcm, bytes, 0, level), want)
                    << l.name << " " << s.name << " " << level;
                EXPECT_TRUE(same_state(st, want_st)) << l.name << " " << s.name << " " << level;
            }
        }
    }
}

// Every level, whole and in pieces (odd multiples of 4, and a last call
// with 1 to 3 bytes over), from a zeroed and from a carried state: the
// reference decoding of the codes ends where the call left the state,
// nothing is written past the codes, and the error is never above the
// greedy encoder's, and below it where the search must win.
TEST(Search, EveryLevelDecodesToTheStateLeftAndIsNeverWorseThanGreedy) {
    const adpcm_state starts[] = {{}, {{{-32768, 88}, {32767, 0}}}, {{{500, 30}, {-500, 60}}}};
    const std::size_t pieces[] = {0, 4, 12, 36, 132, 260, 1028};
    for (const layout &l : layouts) {
        for (const signal_case &s : signal_cases()) {
            for (const adpcm_state &start : starts) {
                const std::size_t bytes = s.pcm.size() * 2;  // odd counts leave 2 bytes over
                std::vector<std::uint8_t> greedy(bytes / 4);
                adpcm_state greedy_st = start;
                l.greedy(&greedy_st, greedy.data(), s.pcm.data(), bytes);
                const std::uint64_t greedy_error =
                    squared_error(l, start, s.pcm, greedy, bytes / 4);
                for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
                    for (const std::size_t piece : pieces) {
                        const std::string where = std::string(l.name) + " " + s.name + " level " +
                                                  std::to_string(level) + " pieces " +
                                                  std::to_string(piece) + " from " +
                                                  std::to_string(start.channels[0].predictor);
                        adpcm_state st = start;
                        const auto codes = search(l, st, s.pcm, bytes, piece, level);
                        ASSERT_EQ(codes.back(), 0xA5) << where;
                        adpcm_state decoded{};
                        const std::uint64_t error =
                            squared_error(l, start, s.pcm, codes, bytes / 4, &decoded);
                        ASSERT_TRUE(same_state(st, decoded)) << where;
                        if (piece == 0) {
                            ASSERT_LE(error, greedy_error) << where;
                            if (s.search_wins) {
                                ASSERT_LT(error, greedy_error) << where;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The search finds real gains where there are some, more as the level
// rises, and none of the levels above the top level differ from it.
TEST(Search, HigherLevelsGainMoreAndLevelsAboveTheTopAreTheTop) {
    constexpr int top = ADPCM_SEARCH_MAX_LEVEL;
    const std::vector<std::int16_t> &speech = signal_cases()[0].pcm;
    const std::size_t bytes = speech.size() * 2;
    for (const layout &l : layouts) {
        std::vector<std::uint64_t> errors;
        for (int level = 0; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
            adpcm_state st{};
            const auto codes = search(l, st, speech, bytes, 0, level);
            errors.push_back(squared_error(l, adpcm_state{}, speech, codes, bytes / 4));
        }
        // At least 1.5 dB below greedy at the top level, and better there than at 1.
        EXPECT_LT(static_cast<double>(errors[top]), static_cast<double>(errors[0]) / 1.41)
            << l.name;
        EXPECT_LT(errors[top], errors[1]) << l.name;
        EXPECT_LT(errors[1], errors[0]) << l.name;
        adpcm_state top_st{};
        const auto top_codes = search(l, top_st, speech, bytes, 0, top);
        for (const int level : {top + 1, 100, INT_MAX}) {
            adpcm_state st{};
            EXPECT_EQ(search(l, st, speech, bytes, 0, level), top_codes) << l.name << " " << level;
            EXPECT_TRUE(same_state(st, top_st)) << l.name << " " << level;
        }
    }
}

// Stereo searches each channel alone: its nibbles are the mono search's
// codes of that channel's samples.
TEST(Search, StereoChannelsAreSearchedAlone) {
    const auto left = signals::speech_like(3000, 31, 8000.0);
    const auto right = signals::plucked(3000, 8000.0);
    std::vector<std::int16_t> both;
    for (std::size_t i = 0; i < left.size(); ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    for (const int level : {1, 6, 9}) {
        adpcm_state st{};
        std::vector<std::uint8_t> stereo(left.size());
        adpcm_encode_stereo_search(&st, stereo.data(), both.data(), both.size() * 2, level);
        const std::vector<std::int16_t> *channels[] = {&left, &right};
        for (int ch = 0; ch < 2; ++ch) {
            adpcm_state mono_st{};
            std::vector<std::uint8_t> mono(left.size() / 2);
            adpcm_encode_mono_search(&mono_st, mono.data(), channels[ch]->data(), left.size() * 2,
                                     level);
            for (std::size_t i = 0; i < left.size(); ++i) {
                const unsigned want = (mono[i / 2] >> (4 * (i % 2))) & 15U;
                ASSERT_EQ((stereo[i] >> (4 * ch)) & 15U, want)
                    << "level " << level << " channel " << ch << " sample " << i;
            }
            EXPECT_EQ(st.channels[ch].predictor, mono_st.channels[0].predictor);
            EXPECT_EQ(st.channels[ch].step_index, mono_st.channels[0].step_index);
        }
    }
}

// A signal made with integer arithmetic only, so that it is the same on
// every machine: a chirping oscillator (a rotation by a slowly growing
// angle, in 15-bit fixed point), a growing then fading envelope, and LCG
// noise, with bursts that reach the rails.
std::vector<std::int16_t> integer_signal(std::size_t count, std::uint32_t seed) {
    std::vector<std::int16_t> out(count);
    std::int32_t c = 16000;
    std::int32_t s = 0;
    std::uint32_t lcg = seed;
    for (std::size_t t = 0; t < count; ++t) {
        const auto k = static_cast<std::int32_t>(300 + t / 4 % 6000);  // the angle, times 2^15
        c -= (k * s) >> 15;
        s += (k * c) >> 15;
        lcg = lcg * 1664525U + 1013904223U;
        const std::int32_t noise = static_cast<std::int32_t>(lcg >> 20U) - 2048;
        const auto phase = static_cast<std::int32_t>(t % 2048);
        const std::int32_t envelope = phase < 1024 ? phase : 2048 - phase;  // 0..1024
        std::int32_t v = (s * envelope >> 9) + noise * (t % 5000 < 500 ? 8 : 1);
        v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
        out[t] = static_cast<std::int16_t>(v);
    }
    return out;
}

// 64-bit FNV-1a over the codes, then the state's fields as little-endian
// bytes, so the value does not depend on the machine's byte order.
std::uint64_t fnv1a(const std::vector<std::uint8_t> &codes, const adpcm_state &st) {
    std::uint64_t h = 14695981039346656037ULL;
    const auto add = [&h](unsigned byte) {
        h ^= byte & 255U;
        h *= 1099511628211ULL;
    };
    for (const std::uint8_t b : codes) {
        add(b);
    }
    for (const adpcm_channel &ch : st.channels) {
        for (const std::int32_t v : {ch.predictor, ch.step_index}) {
            const auto u = static_cast<std::uint32_t>(v);
            for (unsigned k = 0; k < 32; k += 8) {
                add(u >> k);
            }
        }
    }
    return h;
}

// The same input and level give the same codes and state on every path and
// machine: hashes recorded once, which every build (the portable path, the
// vector paths, other architectures and byte orders) must reproduce.
TEST(Search, CodesAreTheSameOnEveryMachine) {
    const std::vector<std::int16_t> pcm = integer_signal(12000, 7);
    const std::uint64_t golden[2][ADPCM_SEARCH_MAX_LEVEL] = {
        // mono, levels 1..9
        {0x73cb687963c53cULL, 0x4c08f8f49cf4b555ULL, 0x14743eede2163178ULL, 0xf5d40b0f3cf520feULL,
         0x69982ba731d71e78ULL, 0x19349e51e825ce81ULL, 0xacaacab9589b01aeULL, 0x235d8c89eacf1920ULL,
         0x9a9830010c0c9b1aULL},
        // stereo (the signal's samples as interleaved pairs), levels 1..9
        {0x77133c3d34aa84afULL, 0xdee1967714932a8bULL, 0x955a5d1e150cddc1ULL, 0xbe5f1d90dc85a894ULL,
         0xc5b61e4c32ef0b20ULL, 0xf7057f584013e641ULL, 0xd025f67a51c31e45ULL, 0x6e911981d34954e0ULL,
         0xa982924e65bf3931ULL},
    };
    for (std::size_t l = 0; l < 2; ++l) {
        for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
            adpcm_state st{};
            const std::size_t bytes = pcm.size() * 2;
            std::vector<std::uint8_t> codes(bytes / 4);
            layouts[l].search(&st, codes.data(), pcm.data(), bytes, level);
            EXPECT_EQ(fnv1a(codes, st), golden[l][level - 1])
                << layouts[l].name << " level " << level << ": 0x" << std::hex << fnv1a(codes, st)
                << "ULL";
        }
    }
}

}  // namespace
