// The IMA ADPCM WAVE block operations: headers, the two layouts of a
// block's codes, and level 0's greedy coding; the search at levels 1 and
// up is block_search's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adpcm.h"
#include "common/coder.h"
#include "common/small_coder.h"
#include "common/tables.h"
#include "search/driver.h"
#include "search/levels.h"
#include "wave/block_search.h"

namespace {

// The coder of the blocks' samples: the table coder, or in a small build the
// small coder, so that a firmware's block decoder does not bring the
// combined table in. The same results either way.
#if defined(ADPCM_SMALL)
namespace coder = adpcm_small;
#else
namespace coder = adpcm_coder;
#endif
using block_channel = decltype(coder::load(adpcm_channel{}));

constexpr std::size_t header_bytes = 4;  // per channel
constexpr std::size_t max_samples = ADPCM_BLOCK_MAX_ENCODE_BYTES * 2 + 1;

bool channels_fit(int channels) { return channels == 1 || channels == 2; }

// Where the code of a channel's sample j (0 for the first after the header)
// lies in a block: groups of 8 samples take 4 bytes per channel, channel 0
// first. For mono this is simply two samples per byte.
std::size_t code_offset(std::size_t j, std::size_t channel, std::size_t channels) {
    return header_bytes * channels + j / 8 * 4 * channels + channel * 4 + (j % 8) / 2;
}

// Writes one channel's header into the block.
void place_header(std::uint8_t *block, std::size_t channel, std::int16_t first, int index) {
    std::uint8_t *header = block + header_bytes * channel;
    const auto bits = static_cast<std::uint16_t>(first);
    header[0] = static_cast<std::uint8_t>(bits);
    header[1] = static_cast<std::uint8_t>(bits >> 8U);
    header[2] = static_cast<std::uint8_t>(index);
    header[3] = 0;
}

// Writes one channel's header and codes into the block and returns the
// decoder's state after them.
template <class rule>
adpcm_channel place_channel(std::uint8_t *block, std::size_t channel, std::size_t channels,
                            std::int16_t first, int index, const std::uint8_t *codes,
                            std::size_t coded) {
    place_header(block, channel, first, index);
    block_channel c = coder::load(adpcm_channel{first, index});
    for (std::size_t j = 0; j < coded; j += 2) {
        coder::decode_one<rule>(c, codes[j]);
        coder::decode_one<rule>(c, codes[j + 1]);
        block[code_offset(j, channel, channels)] =
            static_cast<std::uint8_t>(codes[j] | codes[j + 1] << 4U);
    }
    adpcm_channel end{};
    coder::store(end, c);
    return end;
}

// Level 0: one channel's header (its first sample and the given index) and
// the standard encoder's codes, straight into the block, the samples past
// frames holding the last one; returns the state after them, the encoder's
// being the decoder's. No copy of the channel, so the call needs no work
// memory and a few bytes of stack.
template <class rule>
adpcm_channel encode_greedy_channel(std::uint8_t *block, std::size_t channel, std::size_t channels,
                                    const std::int16_t *pcm_in, std::size_t frames,
                                    std::size_t samples, int index) {
    const auto sample = [&](std::size_t i) {
        return pcm_in[(i < frames ? i : frames - 1) * channels + channel];
    };
    place_header(block, channel, sample(0), index);
    block_channel c = coder::load(adpcm_channel{sample(0), index});
    for (std::size_t j = 0; j + 1 < samples; j += 2) {
        const unsigned low = coder::encode_one<rule>(c, sample(j + 1));
        const unsigned high = coder::encode_one<rule>(c, sample(j + 2));
        block[code_offset(j, channel, channels)] = static_cast<std::uint8_t>(low | high << 4U);
    }
    adpcm_channel end{};
    coder::store(end, c);
    return end;
}

// Decodes groups groups of 4 code bytes of one channel of a stereo block
// (every second group of 4 from codes) from c, writing every second sample
// of pcm.
template <class rule>
void decode_stereo_channel(block_channel &c, std::int16_t *pcm, const std::uint8_t *codes,
                           std::size_t groups) {
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned byte = codes[g * 8 + k];
            pcm[(g * 8 + 2 * k) * 2] =
                static_cast<std::int16_t>(coder::decode_one<rule>(c, byte & 15U));
            pcm[(g * 8 + 2 * k + 1) * 2] =
                static_cast<std::int16_t>(coder::decode_one<rule>(c, byte >> 4U));
        }
    }
}

// One channel of a block as the batch decoder walks it: its codes in
// groups of 4 bytes (8 samples), each group group_stride bytes after the
// last, and its samples every pcm_stride samples.
struct chain {
    block_channel c;
    const std::uint8_t *codes;
    std::int16_t *pcm;
};

// Decodes the chains side by side, group by group: independent chains give
// the processor independent work, where one chain waits on each sample.
template <class rule, std::size_t count>
void decode_chains(std::array<chain, count> &chains, std::size_t groups, std::size_t group_stride,
                   std::size_t pcm_stride) {
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < 4; ++k) {
            for (chain &ch : chains) {
                const unsigned byte = ch.codes[g * group_stride + k];
                const std::size_t at = (g * 8 + 2 * k) * pcm_stride;
                ch.pcm[at] = static_cast<std::int16_t>(coder::decode_one<rule>(ch.c, byte & 15U));
                ch.pcm[at + pcm_stride] =
                    static_cast<std::int16_t>(coder::decode_one<rule>(ch.c, byte >> 4U));
            }
        }
    }
}

// The chain of channel ch of the block at block, writing frames at pcm,
// after its header's sample.
chain chain_of(const std::uint8_t *block, std::int16_t *pcm, std::size_t ch, std::size_t channels) {
    const std::uint8_t *header = block + header_bytes * ch;
    const auto first =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(header[0] | header[1] << 8U));
    pcm[ch] = first;
    return {coder::load(adpcm_channel{first, header[2]}), block + header_bytes * channels + 4 * ch,
            pcm + channels + ch};
}

// The work memory of one block call: the search's, one channel's samples
// (padded), one code per byte.
struct block_work {
    unsigned char *search;  // aligned to adpcm_trellis::alignment; null at level 0
    std::size_t search_bytes;
    std::int16_t *channel_pcm;  // room for the block's samples
    std::uint8_t *codes;        // room for the block's samples but one
};

// Where the parts of block_work lie in memory given by the caller, from
// an aligned start, for a block of samples samples at level.
struct block_memory {
    std::size_t search;  // bytes of the search's memory, at the start
    std::size_t pcm_at;
    std::size_t codes_at;
    std::size_t total;

    static block_memory of(std::size_t samples, int level) {
        block_memory m{};
        m.search = level == 0 ? 0 : adpcm_trellis::memory_size(adpcm_trellis::mono, level, true);
        m.pcm_at = (m.search + 1) / 2 * 2;  // samples on an even byte
        m.codes_at = m.pcm_at + samples * sizeof(std::int16_t);
        m.total = m.codes_at + samples - 1;
        return m;
    }
};

// The samples per channel of a block the encoder takes, with frames of
// them given; 0 when it takes no such call.
std::size_t encodable_samples(std::size_t block_bytes, int channels, std::size_t frames) {
    const std::size_t samples = adpcm_block_samples(block_bytes, channels);
    const bool fits = samples != 0 && block_bytes <= ADPCM_BLOCK_MAX_ENCODE_BYTES && frames != 0 &&
                      frames <= samples;
    return fits ? samples : 0;
}

// Encodes a block whose sizes are checked, level clamped, for a decoder
// target (a rule, or both families, whose greedy codes and header state
// are the standard rule's).
template <class rule>
void encode_block(adpcm_state *state, uint8_t *block_out, const block_work &work,
                  std::size_t samples, const int16_t *pcm_in, size_t frames, int channels,
                  int level) {
    const auto n = static_cast<std::size_t>(channels);
    if (level == 0) {
        for (std::size_t ch = 0; ch < n; ++ch) {
            state->channels[ch] = encode_greedy_channel<adpcm_rule::coding_of<rule>>(
                block_out, ch, n, pcm_in, frames, samples, state->channels[ch].step_index);
        }
        return;
    }
    std::int16_t *channel_pcm = work.channel_pcm;
    std::uint8_t *codes = work.codes;
    for (std::size_t ch = 0; ch < n; ++ch) {
        // The channel's samples, the last one held to the block's end.
        for (std::size_t i = 0; i < frames; ++i) {
            channel_pcm[i] = pcm_in[i * n + ch];
        }
        for (std::size_t i = frames; i < samples; ++i) {
            channel_pcm[i] = channel_pcm[frames - 1];
        }
        const int index = adpcm_block::search_channel<rule>(channel_pcm, samples, level,
                                                            state->channels[ch].step_index, codes,
                                                            work.search, work.search_bytes);
        state->channels[ch] = place_channel<adpcm_rule::coding_of<rule>>(
            block_out, ch, n, channel_pcm[0], index, codes, samples - 1);
    }
}

// adpcm_encode_block at levels 1 and up: the work memory on the stack, for
// the callers from before the memory could be given (adpcm.h states the
// stack this takes). A function of its own, so that level 0 does not carry
// these buffers on its stack.
template <class rule>
[[gnu::noinline]] void encode_searched_on_stack(adpcm_state *state, uint8_t *block_out,
                                                std::size_t samples, const int16_t *pcm_in,
                                                size_t frames, int channels, int level) {
    std::array<std::int16_t, max_samples> channel_pcm;  // NOLINT: filled by encode_block
    std::array<std::uint8_t, max_samples - 1> codes;    // NOLINT: filled by encode_block
    adpcm_trellis::with_channel_memory(level, true, [&](unsigned char *search, std::size_t search_bytes) {
        encode_block<rule>(state, block_out,
                           {search, search_bytes, channel_pcm.data(), codes.data()}, samples,
                           pcm_in, frames, channels, level);
    });
}

}  // namespace

extern "C" {

size_t adpcm_block_samples(size_t block_bytes, int channels) {
    if (!channels_fit(channels)) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(channels);
    if (block_bytes % (header_bytes * n) != 0 || block_bytes <= header_bytes * n) {
        return 0;
    }
    return (block_bytes - header_bytes * n) * 2 / n + 1;
}

size_t adpcm_block_frames(size_t block_bytes, int channels) {
    if (!channels_fit(channels)) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(channels);
    if (block_bytes < header_bytes * n) {
        return 0;
    }
    const std::size_t code_bytes = block_bytes - header_bytes * n;
    // Stereo codes come in groups of 4 bytes per channel.
    return 1 + (n == 1 ? code_bytes * 2 : code_bytes / 8 * 8);
}

int adpcm_block_fault(const uint8_t *block_in, size_t block_bytes, int channels) {
    if (!channels_fit(channels)) {
        return -1;
    }
    const auto n = static_cast<std::size_t>(channels);
    if (block_bytes < header_bytes * n) {
        return -1;
    }
    for (std::size_t ch = 0; ch < n; ++ch) {
        const std::size_t index_at = header_bytes * ch + 2;
        if (block_in[index_at] > adpcm_tables::max_step_index) {
            return static_cast<int>(index_at);
        }
    }
    return -1;
}

size_t adpcm_block_memory_size(size_t block_bytes, int channels, int level) {
    const std::size_t samples = encodable_samples(block_bytes, channels, 1);
    if (samples == 0) {
        return 0;
    }
    return adpcm_trellis::alignment - 1 +
           block_memory::of(samples, adpcm_trellis::clamp_level(level)).total;
}

}  // extern "C"

namespace {

// The block encoders for a rule; the standard calls take the standard
// rule's alone, so that they reach no other rule's search.
template <class rule>
int encode_block_in(void *memory, size_t memory_bytes, adpcm_state *state, uint8_t *block_out,
                    size_t block_bytes, const int16_t *pcm_in, size_t frames, int channels,
                    int level) {
    const std::size_t samples = encodable_samples(block_bytes, channels, frames);
    if (samples == 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    if (memory == nullptr) {
        return ADPCM_BLOCK_BAD_MEMORY;
    }
    level = adpcm_trellis::clamp_level(level);
    const std::size_t skip = adpcm_trellis::to_alignment(memory);
    const block_memory parts = block_memory::of(samples, level);
    if (memory_bytes < skip || memory_bytes - skip < parts.total) {
        return ADPCM_BLOCK_BAD_MEMORY;
    }
    unsigned char *at = static_cast<unsigned char *>(memory) + skip;
    encode_block<rule>(state, block_out,
                       {at, parts.search, reinterpret_cast<std::int16_t *>(at + parts.pcm_at),
                        at + parts.codes_at},
                       samples, pcm_in, frames, channels, level);
    return ADPCM_BLOCK_OK;
}

template <class rule>
int encode_block_on_stack(adpcm_state *state, uint8_t *block_out, size_t block_bytes,
                          const int16_t *pcm_in, size_t frames, int channels, int level) {
    const std::size_t samples = encodable_samples(block_bytes, channels, frames);
    if (samples == 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    level = adpcm_trellis::clamp_level(level);
    if (level == 0) {
        // Level 0 codes straight into the block: no work memory.
        encode_block<rule>(state, block_out, {}, samples, pcm_in, frames, channels, level);
    } else {
        encode_searched_on_stack<rule>(state, block_out, samples, pcm_in, frames, channels, level);
    }
    return ADPCM_BLOCK_OK;
}

}  // namespace

extern "C" {

int adpcm_encode_block_in_for(void *memory, size_t memory_bytes, adpcm_state *state,
                              uint8_t *block_out, size_t block_bytes, const int16_t *pcm_in,
                              size_t frames, int channels, int level, adpcm_decoder decoder) {
    if (!adpcm_trellis::is_target(decoder)) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_coder::with_target(decoder, [&](auto rule) {
        return encode_block_in<decltype(rule)>(memory, memory_bytes, state, block_out, block_bytes,
                                               pcm_in, frames, channels, level);
    });
}

int adpcm_encode_block_for(adpcm_state *state, uint8_t *block_out, size_t block_bytes,
                           const int16_t *pcm_in, size_t frames, int channels, int level,
                           adpcm_decoder decoder) {
    if (!adpcm_trellis::is_target(decoder)) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    return adpcm_coder::with_target(decoder, [&](auto rule) {
        return encode_block_on_stack<decltype(rule)>(state, block_out, block_bytes, pcm_in, frames,
                                                     channels, level);
    });
}

}  // extern "C"

namespace {

template <class rule>
int decode_block(int16_t *pcm_out, size_t *frames_out, const uint8_t *block_in, size_t block_bytes,
                 int channels) {
    *frames_out = 0;
    if (!channels_fit(channels)) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    const auto n = static_cast<std::size_t>(channels);
    if (block_bytes < header_bytes * n) {
        return ADPCM_BLOCK_OK;  // not even the headers: nothing to decode
    }
    if (adpcm_block_fault(block_in, block_bytes, channels) >= 0) {
        return ADPCM_BLOCK_BAD_HEADER;
    }
    adpcm_state start{};
    for (std::size_t ch = 0; ch < n; ++ch) {
        const std::uint8_t *header = block_in + header_bytes * ch;
        const int index = header[2];
        const auto first =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(header[0] | header[1] << 8U));
        start.channels[ch] = {first, index};
        pcm_out[ch] = first;
    }
    const std::uint8_t *codes = block_in + header_bytes * n;
    const std::size_t code_bytes = block_bytes - header_bytes * n;
    if (n == 1) {
        // A mono block's codes are a raw mono stream from the header's state:
        // the public call, on the path it takes (in a small build, the small
        // coder alone).
        if constexpr (std::is_same_v<rule, adpcm_rule::standard>) {
            adpcm_decode_mono(&start, pcm_out + 1, codes, code_bytes);
        } else {
            adpcm_decode_mono_for(&start, pcm_out + 1, codes, code_bytes, ADPCM_DECODER_PRODUCT);
        }
        *frames_out = adpcm_block_frames(block_bytes, channels);
        return ADPCM_BLOCK_OK;
    }
    const std::size_t groups = code_bytes / 8;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        block_channel c = coder::load(start.channels[ch]);
        decode_stereo_channel<rule>(c, pcm_out + 2 + ch, codes + ch * 4, groups);
    }
    *frames_out = adpcm_block_frames(block_bytes, channels);
    return ADPCM_BLOCK_OK;
}

template <class rule>
int decode_blocks(int16_t *pcm_out, size_t *blocks_done, const uint8_t *blocks_in,
                  size_t block_count, size_t block_bytes, int channels) {
    *blocks_done = 0;
    const std::size_t samples = adpcm_block_samples(block_bytes, channels);
    if (samples == 0) {
        return ADPCM_BLOCK_BAD_SIZE;
    }
    const auto n = static_cast<std::size_t>(channels);
    std::size_t good = 0;
    while (good < block_count) {
        if (adpcm_block_fault(blocks_in + good * block_bytes, block_bytes, channels) >= 0) {
            break;
        }
        ++good;
    }
    // Four chains at a time: four mono blocks, or two stereo ones.
    const std::size_t per_call = 4 / n;
    const std::size_t groups = (block_bytes - header_bytes * n) / (4 * n);
    const std::size_t stride = 4 * n;
    std::size_t b = 0;
    for (; b + per_call <= good; b += per_call) {
        std::array<chain, 4> chains{};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t block = b + i / n;
            chains[i] =
                chain_of(blocks_in + block * block_bytes, pcm_out + block * samples * n, i % n, n);
        }
        decode_chains<rule>(chains, groups, stride, n);
    }
    for (; b < good; ++b) {
        std::array<chain, 1> one{};
        for (std::size_t ch = 0; ch < n; ++ch) {
            one[0] = chain_of(blocks_in + b * block_bytes, pcm_out + b * samples * n, ch, n);
            decode_chains<rule>(one, groups, stride, n);
        }
    }
    *blocks_done = good;
    return good == block_count ? ADPCM_BLOCK_OK : ADPCM_BLOCK_BAD_HEADER;
}

}  // namespace

extern "C" {

int adpcm_encode_block_in(void *memory, size_t memory_bytes, adpcm_state *state, uint8_t *block_out,
                          size_t block_bytes, const int16_t *pcm_in, size_t frames, int channels,
                          int level) {
    return encode_block_in<adpcm_rule::standard>(memory, memory_bytes, state, block_out,
                                                 block_bytes, pcm_in, frames, channels, level);
}

int adpcm_encode_block(adpcm_state *state, uint8_t *block_out, size_t block_bytes,
                       const int16_t *pcm_in, size_t frames, int channels, int level) {
    return encode_block_on_stack<adpcm_rule::standard>(state, block_out, block_bytes, pcm_in,
                                                       frames, channels, level);
}

int adpcm_decode_block(int16_t *pcm_out, size_t *frames_out, const uint8_t *block_in,
                       size_t block_bytes, int channels) {
    return decode_block<adpcm_rule::standard>(pcm_out, frames_out, block_in, block_bytes, channels);
}

int adpcm_decode_blocks(int16_t *pcm_out, size_t *blocks_done, const uint8_t *blocks_in,
                        size_t block_count, size_t block_bytes, int channels) {
    return decode_blocks<adpcm_rule::standard>(pcm_out, blocks_done, blocks_in, block_count,
                                               block_bytes, channels);
}

int adpcm_decode_block_for(int16_t *pcm_out, size_t *frames_out, const uint8_t *block_in,
                           size_t block_bytes, int channels, adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        return adpcm_decode_block(pcm_out, frames_out, block_in, block_bytes, channels);
    }
    return decode_block<adpcm_rule::product>(pcm_out, frames_out, block_in, block_bytes, channels);
}

int adpcm_decode_blocks_for(int16_t *pcm_out, size_t *blocks_done, const uint8_t *blocks_in,
                            size_t block_count, size_t block_bytes, int channels,
                            adpcm_decoder decoder) {
    if (decoder != ADPCM_DECODER_PRODUCT) {
        return adpcm_decode_blocks(pcm_out, blocks_done, blocks_in, block_count, block_bytes,
                                   channels);
    }
    return decode_blocks<adpcm_rule::product>(pcm_out, blocks_done, blocks_in, block_count,
                                              block_bytes, channels);
}

}  // extern "C"
