// Mono encoding by exact speculation. The encoder is serial within a
// stream, and one sample's work is a chain of dependent steps, so a CPU
// running one stream waits on each step. Here a block is cut into equal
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

#include "coder.h"

namespace adpcm_speculative {
// Internal linkage, as in scalar.h: each path compiles its own copy.
// Internal linkage on purpose: each path's file compiles these for its own
// instruction set, and no copy may stand in for another's at link time.
namespace {  // NOLINT(cert-dcl59-cpp)

using adpcm_coder::row_channel;

inline bool same(const row_channel &a, const row_channel &b) {
    return a.predictor == b.predictor && a.row == b.row;
}

// Encodes count samples (count even) into count / 2 code bytes, serially.
template <class coder>
void encode_serial(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                          std::size_t count) {
    for (std::size_t i = 0; i < count; i += 2) {
        const unsigned low = coder::encode(c, pcm[i]);
        const unsigned high = coder::encode(c, pcm[i + 1]);
        out[i / 2] = static_cast<std::uint8_t>(low | (high << 4U));
    }
}

// lanes segments at once, each sample coded by coder::encode (the serial
// parts, one chain alone, by the scalar coder, whose chain is shortest); a checkpoint
// every `checkpoint` samples; guesses from `warmup` samples. Segments are at
// most max_segment samples long.
template <class coder, std::size_t lanes, std::size_t checkpoint, std::size_t warmup, std::size_t max_segment>
struct speculative_encoder {
    static_assert(checkpoint % 2 == 0 && max_segment % checkpoint == 0);
    static_assert(warmup <= max_segment);
    static constexpr std::size_t checkpoints = max_segment / checkpoint;
    // Below this many samples a call is encoded serially: the guesses and
    // re-encoding would cost more than the overlap gains.
    static constexpr std::size_t min_segment = 2048;
    static_assert(warmup <= min_segment && min_segment % checkpoint == 0);

    // One block: lanes segments of segment samples each.
    static void encode_block(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                             std::size_t segment) {
        // Whole blocks of the longest segments are the common case: with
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
        // The walk over the boundaries, in stream order.
        row_channel truth = lane[0];
        for (std::size_t j = 1; j < lanes; ++j) {
            if (same(truth, guess[j])) {
                truth = lane[j];
                continue;
            }
            const std::int16_t *seg_pcm = pcm + j * segment;
            std::uint8_t *seg_out = out + j * segment / 2;
            std::size_t k = 0;
            for (; k < spans; ++k) {
                if (k != 0 && same(truth, saved[j][k])) {
                    break;
                }
                encode_serial<adpcm_coder::table_coder>(truth, seg_out + k * checkpoint / 2, seg_pcm + k * checkpoint,
                              checkpoint);
            }
            if (k != spans) {
                truth = lane[j];  // met: the speculative run's end is the true end
            }
        }
        c = truth;
    }

    static void encode(row_channel &c, std::uint8_t *out, const std::int16_t *pcm,
                       std::size_t count) {
        while (count >= lanes * min_segment) {
            std::size_t segment = count / lanes;
            segment = segment > max_segment ? max_segment : segment - segment % checkpoint;
            encode_block(c, out, pcm, segment);
            pcm += lanes * segment;
            out += lanes * segment / 2;
            count -= lanes * segment;
        }
        encode_serial<adpcm_coder::table_coder>(c, out, pcm, count - count % 2);
    }
};

// Re-encodes channel ch of stereo frames from the true state t, a span of
// `checkpoint` frames at a time, until t meets the speculative state saved
// at the start of a span; writes only that channel's nibbles. Returns
// whether it met.
template <std::size_t checkpoint>
bool repair_channel(row_channel &t, std::size_t ch, std::uint8_t *out, const std::int16_t *pcm,
                    const row_channel *saved, std::size_t spans) {
    const unsigned shift = ch == 0 ? 0U : 4U;
    const auto keep = static_cast<std::uint8_t>(ch == 0 ? 0xF0U : 0x0FU);
    for (std::size_t k = 0; k < spans; ++k) {
        if (k != 0 && same(t, saved[k])) {
            return true;
        }
        for (std::size_t f = k * checkpoint; f < (k + 1) * checkpoint; ++f) {
            const unsigned code = adpcm_coder::table_coder::encode(t, pcm[2 * f + ch]);
            out[f] = static_cast<std::uint8_t>((out[f] & keep) | (code << shift));
        }
    }
    return false;
}

// Stereo encoding by the same speculation: each channel is a stream of its
// own, so `segments` segments of frames give twice as many chains. Codes of
// the left channel go to the low nibbles, of the right to the high ones; a
// boundary re-encoded for one channel rewrites only that channel's nibbles.
template <class coder, std::size_t segments, std::size_t checkpoint, std::size_t warmup,
          std::size_t max_segment>
struct speculative_stereo_encoder {
    static_assert(max_segment % checkpoint == 0 && warmup <= max_segment);
    static constexpr std::size_t checkpoints = max_segment / checkpoint;
    static constexpr std::size_t min_segment = 2048;
    static_assert(warmup <= min_segment && min_segment % checkpoint == 0);

    static void encode_block(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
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
        for (std::size_t ch = 0; ch < 2; ++ch) {
            row_channel truth = lane[0][ch];
            for (std::size_t g = 1; g < segments; ++g) {
                if (same(truth, guess[g][ch]) ||
                    repair_channel<checkpoint>(truth, ch, out + g * segment,
                                               pcm + 2 * g * segment, saved[g][ch], spans)) {
                    truth = lane[g][ch];
                }
            }
            c[ch] = truth;
        }
    }

    static void encode(row_channel (&c)[2], std::uint8_t *out, const std::int16_t *pcm,
                       std::size_t frames) {
        while (frames >= segments * min_segment) {
            std::size_t segment = frames / segments;
            segment = segment > max_segment ? max_segment : segment - segment % checkpoint;
            encode_block(c, out, pcm, segment);
            pcm += 2 * segments * segment;
            out += segments * segment;
            frames -= segments * segment;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            const unsigned left = adpcm_coder::table_coder::encode(c[0], pcm[2 * f]);
            const unsigned right = adpcm_coder::table_coder::encode(c[1], pcm[2 * f + 1]);
            out[f] = static_cast<std::uint8_t>(left | (right << 4U));
        }
    }
};

}  // namespace
}  // namespace adpcm_speculative
