// The one-shot search calls: each channel searched alone by a streaming
// search over the whole call, in memory on the call's stack, with the
// greedy floor: a channel whose greedy codes come out closer over the call
// gets those instead, so a call is never worse than level 0 on what it was
// given.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adpcm.h"
#include "common/coder.h"
#include "kernels.h"
#include "search/driver.h"
#include "search/greedy_floor.h"
#include "search/levels.h"

namespace {

using adpcm_trellis::code_layout;

// One channel's samples in a call, and where its codes sit.
struct channel_call {
    code_layout lanes;  // mono, stereo_left or stereo_right
    // Both channels of a stereo call point at the same interleaved buffer; lanes, not the pointer,
    // picks the side.
    const std::int16_t *pcm;
    std::size_t count;  // samples (mono) or frames

    // Stereo frames are interleaved left then right, so frame 3 of the right channel is pcm[7].
    std::int32_t sample(std::size_t t) const {
        return lanes == adpcm_trellis::mono
                   ? pcm[t]
                   : pcm[2 * t + (lanes == adpcm_trellis::stereo_right ? 1 : 0)];
    }
    // Mono packs two codes to a byte, the earlier in the low nibble: code 5 is the high nibble of
    // codes[2]. In stereo a byte holds one frame, left low and right high.
    unsigned code(const std::uint8_t *codes, std::size_t t) const {
        switch (lanes) {
            case adpcm_trellis::mono:
                return (codes[t / 2] >> (4 * (t % 2))) & 15U;
            case adpcm_trellis::stereo_right:
                return codes[t] >> 4U;
            default:
                return codes[t] & 15U;
        }
    }
    void put(std::uint8_t *codes, std::size_t t, unsigned code) const {
        switch (lanes) {
            case adpcm_trellis::mono: {
                const unsigned shift = 4 * (t % 2);
                // Replaces one nibble and keeps its neighbour: code 9 at t = 5 turns a byte 0x3C
                // into 0x9C.
                codes[t / 2] =
                    static_cast<std::uint8_t>((codes[t / 2] & ~(15U << shift)) | (code << shift));
                break;
            }
            case adpcm_trellis::stereo_right:
                codes[t] = static_cast<std::uint8_t>((codes[t] & 15U) | (code << 4U));
                break;
            default:
                // The left code overwrites the whole byte and clears the right nibble, so the left
                // channel has to be done before the right one.
                codes[t] = static_cast<std::uint8_t>(code);
                break;
        }
    }
};

// Searches one channel, then measures the result against the greedy codes from the same start. ch
// keeps its starting state until that comparison is done, and then takes the end state of
// whichever codes stay.
template <class rule>
void search_channel_in(unsigned char *memory, std::size_t bytes, adpcm_channel &ch,
                       const channel_call &in, std::uint8_t *codes, int level) {
    adpcm_state start{};
    // The channel sits in slot 0 whichever side it is, which is why its end state is read from
    // slot 0 too.
    start.channels[0] = ch;
    adpcm_search *s = adpcm_trellis::start(memory, bytes, &start, in.lanes, level,
                                           adpcm_kernels::active_of_rule<rule>(), false);
    // Bytes per unit of count: one 16-bit sample in mono, a frame of two in stereo.
    const std::size_t per = in.lanes == adpcm_trellis::mono ? 2 : 4;
    const std::size_t written = adpcm_search_encode(s, codes, in.pcm, in.count * per);
    adpcm_state end{};
    // The finish call continues at the first byte the encode call did not reach, so the codes can
    // be compared only after it.
    adpcm_search_finish(s, codes + written, &end);
    const auto sample = [&](std::size_t t) { return in.sample(t); };
    const adpcm_coder::row_channel from = adpcm_coder::load(ch);
    // The comparison is strict, so on equal error the searched codes stay.
    if (adpcm_floor::greedy_is_closer<rule>(from, from, in.count, sample,
                                            [&](std::size_t t) { return in.code(codes, t); })) {
        // The comparison worked on copies and dropped its greedy codes, so a second pass writes
        // them over the searched ones and carries c to the state after the last code.
        adpcm_coder::row_channel c = from;
        adpcm_floor::greedy_error<rule>(
            c, in.count, sample, [&](std::size_t t, unsigned code) { in.put(codes, t, code); });
        adpcm_coder::store(ch, c);
        return;
    }
    ch = end.channels[0];
}

// The memory is handed to the callback, so the search starts and finishes inside it; what outlasts
// it is in ch and codes.
template <class rule>
void search_channel(adpcm_channel &ch, const channel_call &in, std::uint8_t *codes, int level) {
    adpcm_trellis::with_channel_memory(level, false, [&](unsigned char *memory, std::size_t bytes) {
        search_channel_in<rule>(memory, bytes, ch, in, codes, level);
    });
}

// A one-shot call for a target (a rule, or both families): level 0 its
// greedy encoder (the standard one for both), above each channel searched
// alone.
template <class rule>
void encode_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in, size_t pcm_bytes,
                   int level, bool stereo) {
    // row_of clamps the level, so a negative one also lands here and one above the maximum
    // searches with the top row.
    if (adpcm_trellis::row_of(level).width == 0) {
        if constexpr (std::is_same_v<adpcm_rule::coding_of<rule>, adpcm_rule::standard>) {
            (stereo ? adpcm_encode_stereo : adpcm_encode_mono)(state, codes_out, pcm_in, pcm_bytes);
        } else {
            (stereo ? adpcm_encode_stereo_for : adpcm_encode_mono_for)(
                state, codes_out, pcm_in, pcm_bytes, ADPCM_DECODER_PRODUCT);
        }
        return;
    }
    // The count is rounded down to whole code bytes: 10 bytes of PCM give 4 samples, and the last
    // 2 bytes are ignored.
    if (!stereo) {
        search_channel<rule>(state->channels[0], {adpcm_trellis::mono, pcm_in, pcm_bytes / 4 * 2},
                             codes_out, level);
        return;
    }
    search_channel<rule>(state->channels[0], {adpcm_trellis::stereo_left, pcm_in, pcm_bytes / 4},
                         codes_out, level);
    search_channel<rule>(state->channels[1], {adpcm_trellis::stereo_right, pcm_in, pcm_bytes / 4},
                         codes_out, level);
}

}  // namespace

extern "C" {

// Returns -1 for a channel count other than 1 or 2 or an unknown decoder, before state or
// codes_out is touched. An out-of-range level is clamped, not refused.
int adpcm_encode_search_for(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                            size_t pcm_bytes, int channels, int level, adpcm_decoder decoder) {
    if ((channels != 1 && channels != 2) || !adpcm_trellis::is_target(decoder)) {
        return -1;
    }
    // Turns the runtime decoder into a rule type, so that the search is compiled separately for
    // each target.
    adpcm_coder::with_target(decoder, [&](auto rule) {
        encode_search<decltype(rule)>(state, codes_out, pcm_in, pcm_bytes, level, channels == 2);
    });
    return 0;
}

void adpcm_encode_mono_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                              size_t pcm_bytes, int level) {
    encode_search<adpcm_rule::standard>(state, codes_out, pcm_in, pcm_bytes, level, false);
}

void adpcm_encode_stereo_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                size_t pcm_bytes, int level) {
    encode_search<adpcm_rule::standard>(state, codes_out, pcm_in, pcm_bytes, level, true);
}

}  // extern "C"
