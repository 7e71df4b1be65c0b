// Mono encoding by exact speculation. The encoder is serial within a
// stream, and one sample's work is a chain of dependent steps, so a CPU
// running one stream waits on each step. Here a batch of a call's samples
// (a speculative group, never a WAVE block) is cut into equal
// segments and all are encoded at once, interleaved, so the CPU overlaps
// their chains: the first from the true state, each other from a guess made
// by encoding the samples just before it from a cleared state. The
// boundaries are then walked in order. Where the true state at a boundary
// is not the guess, the segment is re-encoded from the true state until
// that run's state equals the speculative run's at a checkpoint; from there
// on the two runs are identical, so the codes already written stand. The
// result is the serial encoder's, bit for bit, whatever the guesses were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/coder.h"

namespace adpcm_speculative {
// Internal linkage, as in common/coder.h.
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_coder::row_channel;

// The shortest segment worth speculating on: below it the guesses and the
// re-encoding would cost more than the overlap gains, so a call too short
// for a tier's segments goes to the next tier down, and at the bottom is
// encoded serially.
inline constexpr std::size_t min_segment = 2048;

// The scalar tier of both paths: four chains at once keep a typical
// out-of-order core busy without spilling the lanes' states out of
// registers. Mono runs four segments; stereo two segments of two channels.
struct four_chain_mono {
    static constexpr std::size_t segments = 4;     // encoded at once
    static constexpr std::size_t checkpoint = 64;  // samples between saved states
    static constexpr std::size_t warmup = 256;     // samples that make a guess
    static constexpr std::size_t max_segment = 32768;
};
struct four_chain_stereo {
    static constexpr std::size_t segments = 2;  // of frames, two chains each
    static constexpr std::size_t checkpoint = 64;
    static constexpr std::size_t warmup = 256;
    static constexpr std::size_t max_segment = 32768;
};

template <class tier>
constexpr bool valid_tier =
    tier::checkpoint % 2 == 0 && tier::max_segment % tier::checkpoint == 0 &&
    tier::warmup <= min_segment &&min_segment % tier::checkpoint == 0;

// Cuts count samples (or frames) into batches of tier::segments equal
// segments, each a whole number of checkpoints and at most max_segment long,
// while a batch of min_segment segments still fits; hands each batch's start
// and segment length to encode_batch. Returns how many it took: the rest is
// the caller's.
template <class tier, class batch_fn>
std::size_t for_each_batch(std::size_t count, batch_fn &&encode_batch) {
    static_assert(valid_tier<tier>);
    std::size_t done = 0;
    while (count - done >= tier::segments * min_segment) {
        std::size_t segment = (count - done) / tier::segments;
        segment =
            segment > tier::max_segment ? tier::max_segment : segment - segment % tier::checkpoint;
        encode_batch(done, segment);
        done += tier::segments * segment;
    }
    return done;
}

// The speculative states a batch saved at its checkpoints, in whatever
// layout the path stores them: lane j's state at checkpoint k.
struct saved_states {
    const row_channel *first;
    std::size_t lane_stride;
    std::size_t checkpoint_stride;
    const row_channel &at(std::size_t lane, std::size_t k) const {
        return first[lane * lane_stride + k * checkpoint_stride];
    }
};

// The walk over a mono batch's boundaries, in stream order, from the true
// state after segment 0. Where the true state at a boundary is not the
// segment's guess, the segment is re-encoded from the true state a
// checkpoint span at a time until that run meets the speculative one at a
// checkpoint; from there the codes already written stand, and the
// segment's speculative end is the true end. Returns the true state after
// the batch.
template <class rule, std::size_t checkpoint>
row_channel walk_mono_boundaries(row_channel truth, std::size_t segments, const row_channel *guess,
                                 const row_channel *end, const saved_states &saved,
                                 std::uint8_t *out, const std::int16_t *pcm, std::size_t segment) {
    const std::size_t spans = segment / checkpoint;
    for (std::size_t j = 1; j < segments; ++j) {
        if (truth == guess[j]) {
            truth = end[j];
            continue;
        }
        const std::int16_t *seg_pcm = pcm + j * segment;
        std::uint8_t *seg_out = out + j * segment / 2;
        std::size_t k = 0;
        for (; k < spans; ++k) {
            if (k != 0 && truth == saved.at(j, k)) {
                break;
            }
            adpcm_coder::encode_bytes<rule>(truth, truth, seg_out + k * checkpoint / 2,
                                            seg_pcm + k * checkpoint, checkpoint / 2);
        }
        if (k != spans) {
            truth = end[j];  // met: the speculative run's end is the true end
        }
    }
    return truth;
}

// The same walk for channel ch of a stereo batch, whose lane for segment g
// is lane_of(g). Re-encoding rewrites only that channel's nibbles.
template <class rule, std::size_t checkpoint, class lane_fn>
row_channel walk_channel_boundaries(row_channel truth, std::size_t ch, std::size_t segments,
                                    lane_fn lane_of, const row_channel *guess,
                                    const row_channel *end, const saved_states &saved,
                                    std::uint8_t *out, const std::int16_t *pcm,
                                    std::size_t segment) {
    const std::size_t spans = segment / checkpoint;
    const unsigned shift = ch == 0 ? 0U : 4U;
    const auto keep = static_cast<std::uint8_t>(ch == 0 ? 0xF0U : 0x0FU);
    for (std::size_t g = 1; g < segments; ++g) {
        const std::size_t lane = lane_of(g);
        bool met = truth == guess[lane];
        std::uint8_t *seg_out = out + g * segment;
        const std::int16_t *seg_pcm = pcm + 2 * g * segment;
        for (std::size_t k = 0; !met && k < spans; ++k) {
            if (k != 0 && truth == saved.at(lane, k)) {
                met = true;
                break;
            }
            for (std::size_t f = k * checkpoint; f < (k + 1) * checkpoint; ++f) {
                const unsigned code =
                    adpcm_coder::table_coder<rule>::encode(truth, seg_pcm[2 * f + ch]);
                seg_out[f] = static_cast<std::uint8_t>((seg_out[f] & keep) | (code << shift));
            }
        }
        if (met) {
            truth = end[lane];
        }
    }
    return truth;
}

// lanes segments at once, each sample coded by coder::encode; the serial
// parts (one chain alone) by the table coder of coder's rule (coder::rule_type),
// whose chain is shortest.
template <class coder, class tier>
struct speculative_encoder {
    static_assert(valid_tier<tier>);
    static constexpr std::size_t lanes = tier::segments;
    static constexpr std::size_t checkpoint = tier::checkpoint;
    static constexpr std::size_t warmup = tier::warmup;
    static constexpr std::size_t max_segment = tier::max_segment;
    static constexpr std::size_t checkpoints = max_segment / checkpoint;

    // One batch: lanes segments of segment samples each.
    static void encode_batch(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                             std::size_t segment) {
        // Whole batches of the longest segments are the common case: with
        // the length known at compile time, the lanes' addresses are one
        // base and constant offsets, which leaves registers for the states.
        if (segment == max_segment) {
            encode_segments<max_segment>(c, out, pcm, segment);
        } else {
            encode_segments<0>(c, out, pcm, segment);
        }
    }

    // fixed_segment is the segment length, or 0 to take it from segment.
    template <std::size_t fixed_segment>
    static void encode_segments(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                                std::size_t runtime_segment) {
        const std::size_t segment = fixed_segment != 0 ? fixed_segment : runtime_segment;
        row_channel lane[lanes];
        row_channel guess[lanes];
        // The speculative state at the start of each checkpoint span.
        row_channel saved[lanes][checkpoints];
        lane[0] = c;
        for (std::size_t j = 1; j < lanes; ++j) {
            lane[j] = {0, 0};
        }
        for (std::size_t i = 0; i < warmup; ++i) {
            for (std::size_t j = 1; j < lanes; ++j) {
                coder::encode(lane[j], pcm[j * segment - warmup + i]);
            }
        }
        for (std::size_t j = 0; j < lanes; ++j) {
            guess[j] = lane[j];
        }
        const std::size_t spans = segment / checkpoint;
        for (std::size_t k = 0; k < spans; ++k) {
            for (std::size_t j = 0; j < lanes; ++j) {
                saved[j][k] = lane[j];
            }
            const std::size_t base = k * checkpoint;
            for (std::size_t i = base; i < base + checkpoint; i += 2) {
#pragma GCC unroll 16
                for (std::size_t j = 0; j < lanes; ++j) {
                    const std::int16_t *p = pcm + j * segment + i;
                    const unsigned low = coder::encode(lane[j], p[0]);
                    const unsigned high = coder::encode(lane[j], p[1]);
                    out[(j * segment + i) / 2] = static_cast<std::uint8_t>(low | (high << 4U));
                }
            }
        }
        c = walk_mono_boundaries<typename coder::rule_type, checkpoint>(
            lane[0], lanes, guess, lane, {&saved[0][0], checkpoints, 1}, out, pcm, segment);
    }

    // Encodes count samples (count even) into count / 2 code bytes.
    static void encode(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                       std::size_t count) {
        const std::size_t done =
            for_each_batch<tier>(count, [&](std::size_t at, std::size_t segment) {
                encode_batch(c, out + at / 2, pcm + at, segment);
            });
        adpcm_coder::encode_bytes<typename coder::rule_type>(c, c, out + done / 2, pcm + done,
                                                             (count - done) / 2);
    }
};

// Stereo encoding by the same speculation: each channel is a stream of its
// own, so `segments` segments of frames give twice as many chains. Codes of
// the left channel go to the low nibbles, of the right to the high ones.
template <class coder, class tier>
struct speculative_stereo_encoder {
    static_assert(valid_tier<tier>);
    static constexpr std::size_t segments = tier::segments;
    static constexpr std::size_t checkpoint = tier::checkpoint;
    static constexpr std::size_t warmup = tier::warmup;
    static constexpr std::size_t checkpoints = tier::max_segment / checkpoint;

    static void encode_batch(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
                             std::size_t segment) {
        row_channel lane[segments][2];
        row_channel guess[segments][2];
        row_channel saved[segments][2][checkpoints];
        lane[0][0] = c[0];
        lane[0][1] = c[1];
        for (std::size_t g = 1; g < segments; ++g) {
            lane[g][0] = {0, 0};
            lane[g][1] = {0, 0};
        }
        for (std::size_t i = 0; i < warmup; ++i) {
            for (std::size_t g = 1; g < segments; ++g) {
                const std::int16_t *p = pcm + 2 * (g * segment - warmup + i);
                coder::encode(lane[g][0], p[0]);
                coder::encode(lane[g][1], p[1]);
            }
        }
        for (std::size_t g = 0; g < segments; ++g) {
            guess[g][0] = lane[g][0];
            guess[g][1] = lane[g][1];
        }
        const std::size_t spans = segment / checkpoint;
        for (std::size_t k = 0; k < spans; ++k) {
            for (std::size_t g = 0; g < segments; ++g) {
                saved[g][0][k] = lane[g][0];
                saved[g][1][k] = lane[g][1];
            }
            for (std::size_t i = k * checkpoint; i < (k + 1) * checkpoint; ++i) {
#pragma GCC unroll 16
                for (std::size_t g = 0; g < segments; ++g) {
                    const std::size_t f = g * segment + i;
                    const unsigned left = coder::encode(lane[g][0], pcm[2 * f]);
                    const unsigned right = coder::encode(lane[g][1], pcm[2 * f + 1]);
                    out[f] = static_cast<std::uint8_t>(left | (right << 4U));
                }
            }
        }
        // Lane 2g + ch holds channel ch of segment g, in every array here.
        for (std::size_t ch = 0; ch < 2; ++ch) {
            c[ch] = walk_channel_boundaries<typename coder::rule_type, checkpoint>(
                lane[0][ch], ch, segments, [ch](std::size_t g) { return 2 * g + ch; }, &guess[0][0],
                &lane[0][0], {&saved[0][0][0], checkpoints, 1}, out, pcm, segment);
        }
    }

    static void encode(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
                       std::size_t frames) {
        const std::size_t done =
            for_each_batch<tier>(frames, [&](std::size_t at, std::size_t segment) {
                encode_batch(c, out + at, pcm + 2 * at, segment);
            });
        adpcm_coder::encode_bytes<typename coder::rule_type>(c[0], c[1], out + done, pcm + 2 * done,
                                                             frames - done);
    }
};

}  // namespace
}  // namespace adpcm_speculative
