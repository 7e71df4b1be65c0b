// The search through the public operations. The streaming search: its
// codes and end state do not depend on how calls cut the input, level 0 is
// the standard encoder, the end state is a decoder's, init refuses what it
// must, every level beats level 0 on whole signals and no level falls
// below the one under it. The one-shot calls: never worse than greedy, and
// stereo channels searched alone. That every level gives the same codes on
// every machine is known_answers_test's (testing/known_answers.c).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "adpcm.h"
#include "reference_codec.h"
#include "signals.h"

namespace {

// Memory for a search, aligned to 64 bytes, with guard bytes after it.
struct search_memory {
    std::vector<unsigned char> bytes;
    std::size_t size;
    explicit search_memory(std::size_t n) : bytes(n + 128, 0xA5), size(n) {}
    void *aligned() {
        return bytes.data() + (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64);
    }
};

struct encoded {
    std::vector<std::uint8_t> codes;
    adpcm_state end{};
};

// The whole of pcm through a streaming search, in calls whose sizes in
// bytes come from cuts (each call's bytes; the rest in one last call).
// Checks on the way that no call writes past what it returns or more than
// the header allows.
encoded stream(const std::vector<std::int16_t> &pcm, int channels, int level,
               const adpcm_state &start, const std::vector<std::size_t> &cuts = {},
               adpcm_decoder decoder = ADPCM_DECODER_STANDARD) {
    search_memory m(adpcm_search_size(channels, level));
    adpcm_search *s =
        decoder == ADPCM_DECODER_STANDARD
            ? adpcm_search_init(m.aligned(), m.size, &start, channels, level)
            : adpcm_search_init_for(m.aligned(), m.size, &start, channels, level, decoder);
    EXPECT_NE(s, nullptr);
    encoded out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(pcm.data());
    const std::size_t total = pcm.size() * 2;
    std::size_t at = 0;
    std::vector<std::uint8_t> room;
    const auto call = [&](std::size_t n) {
        room.assign(n / 4 + ADPCM_SEARCH_LAG_BYTES + 1, 0x5A);
        const std::size_t wrote = adpcm_search_encode(
            s, room.data(), reinterpret_cast<const std::int16_t *>(bytes + at), n);
        EXPECT_LE(wrote, n / 4 + ADPCM_SEARCH_LAG_BYTES);
        EXPECT_EQ(room[wrote], 0x5A);
        out.codes.insert(out.codes.end(), room.begin(), room.begin() + static_cast<long>(wrote));
        at += n;
    };
    for (const std::size_t n : cuts) {
        call(std::min(n, total - at));
    }
    call(total - at);
    room.assign(ADPCM_SEARCH_LAG_BYTES + 1, 0x5A);
    const std::size_t last = adpcm_search_finish(s, room.data(), &out.end);
    EXPECT_EQ(room[last], 0x5A);
    out.codes.insert(out.codes.end(), room.begin(), room.begin() + static_cast<long>(last));
    return out;
}

// Sum of squared differences between pcm and the reference decoding of
// codes from start; the decoder's end state at end.
std::uint64_t squared_error(const std::vector<std::int16_t> &pcm, int channels,
                            const adpcm_state &start, const std::vector<std::uint8_t> &codes,
                            adpcm_state *end = nullptr,
                            adpcm_decoder decoder = ADPCM_DECODER_STANDARD) {
    adpcm_state st = start;
    std::vector<std::int16_t> out(2 * codes.size());
    if (decoder == ADPCM_DECODER_PRODUCT) {
        reference::product::decode(&st, channels == 2, out.data(), codes.data(), codes.size());
    } else {
        (channels == 1 ? reference::decode_mono : reference::decode_stereo)(
            &st, out.data(), codes.data(), codes.size());
    }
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

bool same_state(const adpcm_state &a, const adpcm_state &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random cuts: 0-byte calls, one sample, odd places (a multiple of the
// sample's or frame's size, as the calls take whole ones), long calls.
std::vector<std::size_t> random_cuts(std::uint32_t seed, std::size_t unit, std::size_t total) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> cuts;
    std::size_t sum = 0;
    while (sum < total) {
        const unsigned kind = rng() % 4;
        const std::size_t n = kind == 0 ? 0 : (kind == 1 ? 1 : rng() % (kind == 2 ? 40 : 700));
        cuts.push_back(n * unit);
        sum += n * unit;
    }
    return cuts;
}

const adpcm_state starts[] = {{}, {{{-32768, 88}, {32767, 0}}}, {{{500, 30}, {-500, 60}}}};

// For each decoder target: the standard and the product rule, and both
// families (whose codes decode by the standard rule).
TEST(StreamingSearch, CodesDoNotDependOnTheCuts) {
    const std::vector<std::int16_t> pcm = signals::speech_like(1601, 5, 8000.0);
    for (const int channels : {1, 2}) {
        const std::vector<std::int16_t> input(pcm.begin(), pcm.end() - (channels == 2 ? 1 : 0));
        for (int level = 0; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
            for (std::size_t k = 0; k < std::size(starts); ++k) {
                for (const adpcm_decoder decoder :
                     {ADPCM_DECODER_STANDARD, ADPCM_DECODER_PRODUCT, ADPCM_DECODER_BOTH}) {
                    const std::string where =
                        std::to_string(channels) + " channels, level " + std::to_string(level) +
                        ", start " + std::to_string(k) + ", decoder " + std::to_string(decoder);
                    const encoded whole = stream(input, channels, level, starts[k], {}, decoder);
                    ASSERT_EQ(whole.codes.size(), input.size() * 2 / 4) << where;
                    adpcm_state decoded{};
                    squared_error(input, channels, starts[k], whole.codes, &decoded, decoder);
                    // A mono search leaves channel 1 as it found it.
                    if (channels == 1) {
                        decoded.channels[1] = starts[k].channels[1];
                    }
                    ASSERT_TRUE(same_state(whole.end, decoded)) << where;
                    const auto seed = static_cast<std::uint32_t>(100 * level + 10 * k + channels);
                    const encoded cut =
                        stream(input, channels, level, starts[k],
                               random_cuts(seed, 2 * channels, input.size() * 2), decoder);
                    ASSERT_EQ(cut.codes, whole.codes) << where;
                    ASSERT_TRUE(same_state(cut.end, whole.end)) << where;
                }
            }
        }
    }
}

// Level 0 (and every level below it) is the block encoder, codes and state,
// cut or whole; a level above the top is the top.
TEST(StreamingSearch, LevelZeroIsTheStandardEncoderAndLevelsClamp) {
    const std::vector<std::int16_t> pcm = signals::speech_like(3001, 9, 8000.0);
    for (const int channels : {1, 2}) {
        const adpcm_state start = starts[2];
        adpcm_state want_end = start;
        std::vector<std::uint8_t> want(pcm.size() * 2 / 4);
        (channels == 1 ? adpcm_encode_mono : adpcm_encode_stereo)(&want_end, want.data(),
                                                                  pcm.data(), pcm.size() * 2);
        for (const int level : {0, -1, INT_MIN}) {
            const encoded got =
                stream(pcm, channels, level, start, random_cuts(7, 2 * channels, pcm.size() * 2));
            EXPECT_EQ(got.codes, want) << channels << " " << level;
            EXPECT_TRUE(same_state(got.end, want_end)) << channels << " " << level;
        }
        const encoded top = stream(pcm, channels, ADPCM_SEARCH_MAX_LEVEL, start);
        for (const int level : {ADPCM_SEARCH_MAX_LEVEL + 1, INT_MAX}) {
            EXPECT_EQ(stream(pcm, channels, level, start).codes, top.codes) << level;
            EXPECT_EQ(adpcm_search_size(channels, level),
                      adpcm_search_size(channels, ADPCM_SEARCH_MAX_LEVEL));
        }
    }
}

// A product-rule search's level 0 is the product rule's greedy encoder, as
// the literal reference codes it; the target of both families at level 0
// is the standard encoder.
TEST(StreamingSearch, LevelZeroIsEachTargetsGreedyEncoder) {
    const std::vector<std::int16_t> pcm = signals::speech_like(3001, 9, 8000.0);
    for (const int channels : {1, 2}) {
        const adpcm_state start = starts[2];
        adpcm_state product_end = start;
        std::vector<std::uint8_t> product(pcm.size() * 2 / 4);
        reference::product::encode(&product_end, channels == 2, product.data(), pcm.data(),
                                   pcm.size() * 2);
        const auto cuts = random_cuts(7, 2 * channels, pcm.size() * 2);
        const encoded got = stream(pcm, channels, 0, start, cuts, ADPCM_DECODER_PRODUCT);
        EXPECT_EQ(got.codes, product) << channels;
        EXPECT_TRUE(same_state(got.end, product_end)) << channels;
        EXPECT_EQ(stream(pcm, channels, 0, start, cuts, ADPCM_DECODER_BOTH).codes,
                  stream(pcm, channels, 0, start, cuts).codes)
            << channels;
    }
}

// Every target searches at every level; a value that is no target is
// refused at every level.
TEST(StreamingSearch, InitRefusesAValueThatIsNoTarget) {
    for (const int level : {0, 1, ADPCM_SEARCH_MAX_LEVEL}) {
        search_memory m(adpcm_search_size(2, level));
        for (const adpcm_decoder decoder : {ADPCM_DECODER_PRODUCT, ADPCM_DECODER_BOTH}) {
            EXPECT_NE(adpcm_search_init_for(m.aligned(), m.size, nullptr, 2, level, decoder),
                      nullptr);
        }
        EXPECT_EQ(adpcm_search_init_for(m.aligned(), m.size, nullptr, 2, level,
                                        static_cast<adpcm_decoder>(3)),
                  nullptr);
    }
}

TEST(StreamingSearch, InitRefusesWhatItMust) {
    for (const int level : {0, 1, ADPCM_SEARCH_MAX_LEVEL}) {
        const std::size_t need = adpcm_search_size(1, level);
        search_memory m(need + 64);
        auto *at = static_cast<unsigned char *>(m.aligned());
        EXPECT_NE(adpcm_search_init(at, need, nullptr, 1, level), nullptr);
        EXPECT_NE(adpcm_search_init(at, need + 1, nullptr, 2, level) == nullptr,
                  adpcm_search_size(2, level) <= need + 1);
        EXPECT_EQ(adpcm_search_init(at, need - 1 - 63, nullptr, 1, level), nullptr);
        // Unaligned memory of the size asked for is taken; one byte less
        // is refused where the search cannot align inside it.
        EXPECT_NE(adpcm_search_init(at + 1, need, nullptr, 1, level), nullptr);
        EXPECT_EQ(adpcm_search_init(at + 1, need - 1, nullptr, 1, level), nullptr);
        EXPECT_EQ(adpcm_search_init(nullptr, need, nullptr, 1, level), nullptr);
        for (const int channels : {0, 3, -1}) {
            EXPECT_EQ(adpcm_search_size(channels, level), 0U);
            EXPECT_EQ(adpcm_search_init(at, need, nullptr, channels, level), nullptr);
        }
    }
}

// The search aligns itself inside memory of any alignment: at every offset
// from 1 to 63 bytes past an aligned address, memory of the size asked for
// gives the codes and end state of aligned memory, and nothing is written
// past its end.
TEST(StreamingSearch, UnalignedMemoryGivesTheSameCodes) {
    const std::vector<std::int16_t> pcm = signals::speech_like(3001, 7, 16000.0);
    for (const int channels : {1, 2}) {
        for (const int level : {0, 2, 5, ADPCM_SEARCH_MAX_LEVEL}) {
            const encoded want = stream(pcm, channels, level, {});
            const std::size_t need = adpcm_search_size(channels, level);
            search_memory m(need + 64);
            for (std::size_t offset = 1; offset < 64; ++offset) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, level " << level << ", offset " << offset);
                auto *at = static_cast<unsigned char *>(m.aligned()) + offset;
                std::fill(m.bytes.begin(), m.bytes.end(), 0xA5);
                adpcm_search *s = adpcm_search_init(at, need, nullptr, channels, level);
                ASSERT_NE(s, nullptr);
                std::vector<std::uint8_t> codes(pcm.size() / 2 + ADPCM_SEARCH_LAG_BYTES);
                std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
                adpcm_state end{};
                n += adpcm_search_finish(s, codes.data() + n, &end);
                codes.resize(n);
                EXPECT_EQ(codes, want.codes);
                EXPECT_TRUE(same_state(end, want.end));
                EXPECT_TRUE(std::all_of(at + need, m.bytes.data() + m.bytes.size(),
                                        [](unsigned char b) { return b == 0xA5; }));
            }
        }
    }
}

// A mono stream's odd last sample is not encoded; finish leaves the search
// going on from the end state, so two streams in a row are each as if
// alone.
TEST(StreamingSearch, FinishDropsAnOddSampleAndStartsOver) {
    const std::vector<std::int16_t> pcm = signals::chords(701, 8000.0);
    const std::vector<std::int16_t> even(pcm.begin(), pcm.end() - 1);
    for (const int level : {0, 3, ADPCM_SEARCH_MAX_LEVEL}) {
        const encoded odd = stream(pcm, 1, level, {});
        const encoded want = stream(even, 1, level, {});
        EXPECT_EQ(odd.codes, want.codes) << level;
        EXPECT_TRUE(same_state(odd.end, want.end)) << level;

        search_memory m(adpcm_search_size(1, level));
        adpcm_search *s = adpcm_search_init(m.aligned(), m.size, nullptr, 1, level);
        std::vector<std::uint8_t> codes(pcm.size() + 2 * ADPCM_SEARCH_LAG_BYTES);
        std::size_t n = adpcm_search_encode(s, codes.data(), pcm.data(), pcm.size() * 2);
        adpcm_state mid{};
        n += adpcm_search_finish(s, codes.data() + n, &mid);
        n += adpcm_search_encode(s, codes.data() + n, pcm.data(), pcm.size() * 2);
        adpcm_state end{};
        n += adpcm_search_finish(s, codes.data() + n, &end);
        const encoded second = stream(pcm, 1, level, mid);
        EXPECT_EQ(n, 2 * want.codes.size()) << level;
        EXPECT_TRUE(std::equal(second.codes.begin(), second.codes.end(),
                               codes.begin() + static_cast<long>(want.codes.size())))
            << level;
        EXPECT_TRUE(same_state(end, second.end)) << level;
    }
}

// A mono stream's error by its target: its rule's squared error, or for the
// target of both families the two rules' added.
std::uint64_t target_error(const std::vector<std::int16_t> &pcm,
                           const std::vector<std::uint8_t> &codes,
                           adpcm_decoder target = ADPCM_DECODER_STANDARD) {
    if (target == ADPCM_DECODER_BOTH) {
        return squared_error(pcm, 1, {}, codes) +
               squared_error(pcm, 1, {}, codes, nullptr, ADPCM_DECODER_PRODUCT);
    }
    return squared_error(pcm, 1, {}, codes, nullptr, target);
}

double snr_gain(const std::vector<std::int16_t> &pcm, const std::vector<std::uint8_t> &codes,
                std::uint64_t greedy_error, adpcm_decoder target = ADPCM_DECODER_STANDARD) {
    const std::uint64_t e = target_error(pcm, codes, target);
    return 10.0 * std::log10(static_cast<double>(greedy_error) / static_cast<double>(e));
}

// The file: silence, a short loud drop, then the top rail, which
// chained one-shot calls coded worse than the greedy encoder.
std::vector<std::int16_t> silence_then_rail() {
    std::vector<std::int16_t> pcm(16377, 0);
    pcm.insert(pcm.end(), 7, -2900);
    pcm.insert(pcm.end(), 16, 32767);
    return pcm;
}

// On whole signals, for each decoder target by its own error, every level
// from 1 up comes strictly closer than level 0, and no level is more than
// the target's margins below the level under it and below any level under
// it (what adpcm.h promises; the sawtooths come nearest).
TEST(StreamingSearch, EveryLevelBeatsGreedyAndLevelsClimb) {
    struct named {
        const char *name;
        std::vector<std::int16_t> pcm;
    };
    const named cases[] = {
        {"speech 8k", signals::speech_like(4000, 21, 8000.0)},
        {"speech 48k", signals::speech_like(4000, 22, 48000.0)},
        {"chords", signals::chords(4000, 16000.0)},
        {"plucked", signals::plucked(4000, 8000.0)},
        {"noise", signals::random_noise(2000, 22)},
        {"square", signals::square_wave(3000)},
        {"sawtooth", signals::sawtooth(3000)},
        {"clipped sine", signals::clipping(3000, 8000.0)},
        {"silence then rail", silence_then_rail()},
        {"long sawtooth", signals::sawtooth(30000)},
    };
    // Each target by its own error, with the margins adpcm.h states for it:
    // below the level under it, and below any level under it.
    const struct {
        adpcm_decoder target;
        double next;
        double any;
    } targets[] = {
        {ADPCM_DECODER_STANDARD, 0.05, 0.1},
        {ADPCM_DECODER_PRODUCT, 0.05, 0.1},
        {ADPCM_DECODER_BOTH, 0.1, 0.15},
    };
    for (const auto &t : targets) {
        for (const named &c : cases) {
            const std::uint64_t greedy =
                target_error(c.pcm, stream(c.pcm, 1, 0, {}, {}, t.target).codes, t.target);
            double under = 0;
            double best_under = 0;
            for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
                SCOPED_TRACE(testing::Message()
                             << "target " << t.target << ", " << c.name << ", level " << level);
                const double gain = snr_gain(c.pcm, stream(c.pcm, 1, level, {}, {}, t.target).codes,
                                             greedy, t.target);
                EXPECT_GT(gain, 0.0);
                if (std::string(c.name) != "long sawtooth") {
                    EXPECT_GE(gain, under - t.next);
                }
                EXPECT_GE(gain, best_under - t.any);
                under = gain;
                best_under = std::max(best_under, gain);
            }
        }
    }
}

// Full-scale jumps at the smallest step, from either rail to the other:
// the two rules' squared errors of every candidate add past 32 bits. The
// target of both families keeps a path through them: its codes decode to
// the end state it reports, and they beat the greedy codes by its error.
TEST(StreamingSearch, BothTargetKeepsAPathAcrossFullScaleJumps) {
    std::vector<std::int16_t> pcm;
    for (int k = 0; k < 6; ++k) {
        pcm.insert(pcm.end(), 100, k % 2 == 0 ? 32767 : -32768);
    }
    const adpcm_state start = {{{-32768, 0}, {32767, 0}}};
    for (const int channels : {1, 2}) {
        adpcm_state greedy_end = start;
        std::vector<std::uint8_t> greedy(pcm.size() / 2);
        (channels == 1 ? adpcm_encode_mono : adpcm_encode_stereo)(&greedy_end, greedy.data(),
                                                                  pcm.data(), pcm.size() * 2);
        const auto total = [&](const std::vector<std::uint8_t> &codes, adpcm_state *end) {
            return squared_error(pcm, channels, start, codes, end) +
                   squared_error(pcm, channels, start, codes, nullptr, ADPCM_DECODER_PRODUCT);
        };
        for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
            const encoded got = stream(pcm, channels, level, start, {}, ADPCM_DECODER_BOTH);
            adpcm_state decoded{};
            EXPECT_LT(total(got.codes, &decoded), total(greedy, nullptr))
                << channels << " channels, level " << level;
            if (channels == 1) {
                decoded.channels[1] = start.channels[1];
            }
            EXPECT_TRUE(same_state(got.end, decoded)) << channels << " channels, level " << level;
        }
    }
}

// The target of both families minimises the two rules' squared errors
// added. Its search keeps no more survivors than a single rule's, over
// pairs of predictors, so it does not always find a smaller total than a
// single rule's stream; on whole signals, at every level, its total is no
// more than 0.2 dB above either single rule's stream's (the square wave
// comes nearest, 0.19 dB at level 3; speech-like signals 0.05 dB),
// and on the chords, whose two decodings differ most, below both: a search
// that weighed one rule alone would be 0.5 dB and more above there.
TEST(StreamingSearch, BothTargetsTotalErrorIsNearEitherRulesStreamsOrBelow) {
    struct named {
        const char *name;
        std::vector<std::int16_t> pcm;
        double most_above_db;
    };
    const named cases[] = {
        {"speech 8k", signals::speech_like(4000, 21, 8000.0), 0.2},
        {"speech 48k", signals::speech_like(4000, 22, 48000.0), 0.2},
        {"chords", signals::chords(4000, 16000.0), 0.0},
        {"plucked", signals::plucked(4000, 8000.0), 0.2},
        {"square", signals::square_wave(3000), 0.2},
        {"silence then rail", silence_then_rail(), 0.2},
    };
    const auto total = [](const std::vector<std::int16_t> &pcm,
                          const std::vector<std::uint8_t> &codes) {
        return static_cast<double>(
            squared_error(pcm, 1, {}, codes) +
            squared_error(pcm, 1, {}, codes, nullptr, ADPCM_DECODER_PRODUCT));
    };
    for (const named &c : cases) {
        for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
            const double both =
                total(c.pcm, stream(c.pcm, 1, level, {}, {}, ADPCM_DECODER_BOTH).codes);
            for (const adpcm_decoder one : {ADPCM_DECODER_STANDARD, ADPCM_DECODER_PRODUCT}) {
                const double other = total(c.pcm, stream(c.pcm, 1, level, {}, {}, one).codes);
                EXPECT_LE(both, other * std::pow(10.0, c.most_above_db / 10.0))
                    << c.name << " level " << level << " decoder " << one;
            }
        }
    }
}

// The one-shot calls, whole and in pieces (odd multiples of 4, and a last
// call with 1 to 3 bytes over): the reference decoding ends where the call
// left the state, nothing is written past the codes, and each call is
// never further from its input than the greedy encoder's. For the standard
// target, and for the target of both families, whose floor is the standard
// greedy encoder by the two rules' squared errors added.
TEST(OneShotSearch, DecodesToTheStateLeftAndIsNeverWorseThanGreedy) {
    const std::vector<std::int16_t> signals_[] = {
        signals::speech_like(3001, 21, 8000.0), signals::plucked(2000, 8000.0),
        std::vector<std::int16_t>(999, 0), silence_then_rail()};
    for (const adpcm_decoder target : {ADPCM_DECODER_STANDARD, ADPCM_DECODER_BOTH}) {
        for (const int channels : {1, 2}) {
            const auto search = [&](adpcm_state *st, std::uint8_t *out, const std::int16_t *in,
                                    std::size_t n, int level) {
                if (target == ADPCM_DECODER_STANDARD) {
                    (channels == 1 ? adpcm_encode_mono_search : adpcm_encode_stereo_search)(
                        st, out, in, n, level);
                } else {
                    ASSERT_EQ(adpcm_encode_search_for(st, out, in, n, channels, level, target), 0);
                }
            };
            // The target's error: through the standard rule, and for both the
            // product rule's added.
            const auto error = [&](const std::vector<std::int16_t> &part, const adpcm_state &from,
                                   const std::vector<std::uint8_t> &c) {
                return squared_error(part, channels, from, c) +
                       (target == ADPCM_DECODER_BOTH
                            ? squared_error(part, channels, from, c, nullptr, ADPCM_DECODER_PRODUCT)
                            : 0);
            };
            const auto greedy_fn = channels == 1 ? adpcm_encode_mono : adpcm_encode_stereo;
            for (const auto &pcm : signals_) {
                for (const std::size_t piece :
                     {std::size_t{0}, std::size_t{36}, std::size_t{1028}}) {
                    for (const int level : {1, 6, ADPCM_SEARCH_MAX_LEVEL}) {
                        const adpcm_state start = starts[1];
                        const std::size_t bytes = pcm.size() * 2;
                        std::vector<std::uint8_t> codes(bytes / 4 + 1, 0xA5);
                        adpcm_state st = start;
                        std::size_t done = 0;
                        do {
                            const std::size_t n =
                                piece == 0 ? bytes : std::min(piece, bytes - done);
                            adpcm_state before = st;
                            search(&st, codes.data() + done / 4, pcm.data() + done / 2, n, level);
                            // This call against greedy from the same state.
                            std::vector<std::uint8_t> g(n / 4);
                            adpcm_state gs = before;
                            greedy_fn(&gs, g.data(), pcm.data() + done / 2, n);
                            const std::vector<std::int16_t> part(
                                pcm.begin() + static_cast<long>(done / 2),
                                pcm.begin() + static_cast<long>(done / 2 + n / 4 * 2));
                            const std::vector<std::uint8_t> mine(
                                codes.begin() + static_cast<long>(done / 4),
                                codes.begin() + static_cast<long>(done / 4 + n / 4));
                            ASSERT_LE(error(part, before, mine), error(part, before, g))
                                << channels << " level " << level << " piece " << piece
                                << " target " << target;
                            done += n;
                        } while (done < bytes);
                        ASSERT_EQ(codes.back(), 0xA5);
                        codes.pop_back();
                        adpcm_state decoded{};
                        squared_error(pcm, channels, start, codes, &decoded);
                        if (channels == 1) {
                            decoded.channels[1] = start.channels[1];
                        }
                        ASSERT_TRUE(same_state(st, decoded)) << channels << " level " << level;
                    }
                }
            }
        }
    }
}

// Stereo one-shot calls search each channel alone: its nibbles are the
// mono search's codes of that channel's samples.
TEST(OneShotSearch, StereoChannelsAreSearchedAlone) {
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

// The memory the header states per channel and level, for this build's
// kind: with the AVX2 path or without it.
TEST(StreamingSearch, MemoryIsWhatTheHeaderStates) {
#if defined(ADPCM_HAVE_AVX2)
    constexpr double stated_kib[] = {0, 29, 29, 50, 50, 93, 93, 93, 93, 93};
#else
    constexpr double stated_kib[] = {0, 4, 5.5, 10, 10, 20.5, 22, 24, 24, 24};
#endif
    static_assert(std::size(stated_kib) == ADPCM_SEARCH_MAX_LEVEL + 1);
    const std::size_t base = adpcm_search_size(1, 0);
    EXPECT_LE(base, 191U);
    EXPECT_EQ(adpcm_search_size(2, 0), base);
    for (int level = 1; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
        const auto most = static_cast<std::size_t>(stated_kib[level] * 1024);
        EXPECT_LE(adpcm_search_size(1, level), base + most) << level;
        EXPECT_LE(adpcm_search_size(2, level), base + 2 * most) << level;
    }
}

#if !defined(_WIN32)
// Every level's streaming and one-shot calls, mono and stereo, on a
// thread whose stack is the header's figure.
void *search_every_level(void *) {
    const std::vector<std::int16_t> pcm = signals::speech_like(4000, 3, 8000.0);
    for (int level = 0; level <= ADPCM_SEARCH_MAX_LEVEL; ++level) {
        for (const int channels : {1, 2}) {
            stream(pcm, channels, level, {});
            std::vector<std::uint8_t> codes(pcm.size());
            adpcm_state st{};
            (channels == 1 ? adpcm_encode_mono_search : adpcm_encode_stereo_search)(
                &st, codes.data(), pcm.data(), pcm.size() * 2, level);
        }
    }
    return nullptr;
}

TEST(Search, RunsOnAThreadWithTheStatedStack) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // The stated figure, or the system's least thread stack where that is
    // larger (128 KiB on aarch64 Linux): a thread cannot be smaller anyway.
    const std::size_t least = PTHREAD_STACK_MIN;
    const std::size_t stack = least > ADPCM_SEARCH_STACK_BYTES ? least : ADPCM_SEARCH_STACK_BYTES;
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, search_every_level, nullptr), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}
#endif

}  // namespace
