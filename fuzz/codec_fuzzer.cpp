// The codec's public operations against the literal reference, on arbitrary
// states, samples and codes, with the stream split into arbitrary calls.
//
// Input: four bytes of start state per channel, then a sequence of
// operations until the input runs out. Each operation is one byte of kind,
// then its parameters and its payload, taken from the input (zeros once it
// runs out). Every buffer the library sees is allocated to the exact size
// the call may touch, at a varying alignment, so a stray read or write is
// caught by AddressSanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "adpcm.h"
#include "fuzz_check.h"
#include "kernels.h"
#include "reference_codec.h"

namespace {

// Hands out the fuzzer's bytes in order; zeros once they run out.
class byte_reader {
public:
    byte_reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - at_; }

    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8U); }

    // Copies up to count bytes into out and zero-fills the rest.
    void bytes(void *out, std::size_t count) {
        const std::size_t n = count < left() ? count : left();
        if (n != 0) {
            std::memcpy(out, data_ + at_, n);
        }
        std::memset(static_cast<std::uint8_t *>(out) + n, 0, count - n);
        at_ += n;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A heap block of exactly size usable bytes starting offset bytes into the
// allocation, so both ends of what the codec may touch are guarded.
class exact_buffer {
public:
    exact_buffer(std::size_t size, std::size_t offset)
        : block_(static_cast<std::uint8_t *>(std::malloc(size + offset == 0 ? 1 : size + offset))),
          offset_(offset) {
        FUZZ_CHECK(block_ != nullptr, "out of memory");
    }
    exact_buffer(const exact_buffer &) = delete;
    exact_buffer &operator=(const exact_buffer &) = delete;
    ~exact_buffer() { std::free(block_); }

    std::uint8_t *bytes() { return block_ + offset_; }

private:
    std::uint8_t *block_;
    std::size_t offset_;
};

void check_invariants(const adpcm_state &state) {
    for (const adpcm_channel &c : state.channels) {
        FUZZ_CHECK(c.predictor >= -32768 && c.predictor <= 32767, "predictor %d",
                   static_cast<int>(c.predictor));
        FUZZ_CHECK(c.step_index >= 0 && c.step_index <= 88, "step index %d",
                   static_cast<int>(c.step_index));
    }
}

void check_same_state(const adpcm_state &library, const adpcm_state &reference,
                      const char *operation) {
    for (int ch = 0; ch < 2; ++ch) {
        const adpcm_channel &l = library.channels[ch];
        const adpcm_channel &r = reference.channels[ch];
        FUZZ_CHECK(l.predictor == r.predictor && l.step_index == r.step_index,
                   "%s: channel %d is (%d, %d), reference (%d, %d)", operation, ch,
                   static_cast<int>(l.predictor), static_cast<int>(l.step_index),
                   static_cast<int>(r.predictor), static_cast<int>(r.step_index));
    }
}

adpcm_channel start_channel(byte_reader &in) {
    adpcm_channel c{};
    c.predictor = static_cast<std::int16_t>(in.u16());
    c.step_index = in.u16() % 89;
    return c;
}

enum operation : std::uint8_t {
    op_encode_sample,
    op_decode_sample,
    op_encode_mono,
    op_encode_stereo,
    op_decode_mono,
    op_decode_stereo,
    op_encode_mono_long,
    op_encode_stereo_long,
    op_decode_mono_long,
    op_decode_stereo_long,
    op_encode_mono_search,
    op_encode_stereo_search,
    op_stream_search_mono,
    op_stream_search_stereo,
    op_decode_mono_product,
    op_decode_stereo_product,
    op_count
};

using block_encoder = adpcm_kernels::encode_fn;
using block_decoder = adpcm_kernels::decode_fn;

// Decodes what an encode call wrote from the state it started at: decoding
// must end in the very state the encoder tracked.
void check_decodes_back(const adpcm_state &start, const adpcm_state &encoded,
                        const std::uint8_t *codes, std::size_t code_bytes, bool stereo) {
    adpcm_state state = start;
    std::vector<std::int16_t> pcm(2 * code_bytes);
    (stereo ? adpcm_decode_stereo : adpcm_decode_mono)(&state, pcm.data(), codes, code_bytes);
    check_same_state(state, encoded, "decoding an encoded piece");
}

// An encoding's input as the fuzzer reads it: up to 4096 bytes of PCM at
// an even offset from its allocation (samples stay 2-byte aligned), and a
// code buffer at any offset, each allocated to its exact size.
struct encode_input {
    explicit encode_input(byte_reader &in)
        : pcm_bytes(in.u16() % 4097),
          pcm(pcm_bytes, std::size_t{2} * (in.u8() % 8U)),
          codes(pcm_bytes / 4, in.u8() % 16U) {
        in.bytes(pcm.bytes(), pcm_bytes);
    }

    const std::int16_t *samples() { return reinterpret_cast<const std::int16_t *>(pcm.bytes()); }

    std::size_t pcm_bytes;
    exact_buffer pcm;
    exact_buffer codes;
    std::size_t code_bytes = pcm_bytes / 4;
};

// Runs encode(codes, pcm, bytes) over the input in calls split at
// multiples of 4 bytes (the last call takes the rest), the invariants
// checked after each; an empty input gets one empty call. Returns the
// calls made on a non-empty input.
template <class encode_fn>
std::size_t encode_in_calls(byte_reader &in, adpcm_state &state, encode_input &input,
                            encode_fn &&encode) {
    const std::int16_t *samples = input.samples();
    std::size_t done = 0;
    std::size_t calls = 0;
    while (done < input.pcm_bytes) {
        std::size_t piece = 4 * std::size_t{in.u8()};
        if (piece == 0 || piece > input.pcm_bytes - done) {
            piece = input.pcm_bytes - done;
        }
        encode(input.codes.bytes() + done / 4, samples + done / 2, piece);
        check_invariants(state);
        done += piece;
        ++calls;
    }
    if (input.pcm_bytes == 0) {
        encode(input.codes.bytes(), samples, 0);
    }
    return calls;
}

// One streaming search at a level from -1 to 10 over the input, cut into
// calls of random whole samples or frames (0 included), against one whole
// call: the same codes and end state; no call writes past what it returns
// or more than the header allows; the codes decode, by the reference, to
// that end state; level 0 and below are the reference encoder's codes. For
// each decoder target on a third of the inputs: the standard rule's, the
// product rule's (its reference decoder and encoder), and both families'
// (whose codes decode by the standard rule, and level 0 is the standard
// encoder).
void run_stream_search(byte_reader &in, adpcm_state &state, bool stereo) {
    const unsigned level_byte = in.u8();
    const int level = static_cast<int>(level_byte % 12U) - 1;
    const unsigned target_byte = level_byte / 12U % 3U;
    const adpcm_decoder target = target_byte == 0   ? ADPCM_DECODER_STANDARD
                                 : target_byte == 1 ? ADPCM_DECODER_PRODUCT
                                                    : ADPCM_DECODER_BOTH;
    const std::size_t pcm_bytes = in.u16() % 4097;
    std::vector<std::int16_t> pcm(pcm_bytes / 2);
    if (!pcm.empty()) {
        in.bytes(pcm.data(), pcm.size() * 2);
    }
    const std::size_t unit = stereo ? 4 : 2;
    const std::size_t total = pcm.size() * 2 / unit * unit;
    const int channels = stereo ? 2 : 1;
    const std::size_t memory_bytes = adpcm_search_size(channels, level);
    std::vector<std::uint8_t> memory(memory_bytes + 64);
    void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    const adpcm_state start = state;

    const auto run = [&](bool cut, std::vector<std::uint8_t> &codes, adpcm_state &end) {
        adpcm_search *s =
            adpcm_search_init_for(aligned, memory_bytes, &start, channels, level, target);
        FUZZ_CHECK(s != nullptr, "adpcm_search_init_for refused its own size");
        std::size_t done = 0;
        while (done < total) {
            std::size_t n = total - done;
            if (cut) {
                const std::size_t units = in.u8() % 64U;
                n = units * unit < n ? units * unit : n;
            }
            std::vector<std::uint8_t> room(n / 4 + ADPCM_SEARCH_LAG_BYTES + 1, 0x5A);
            const std::size_t wrote =
                adpcm_search_encode(s, room.data(),
                                    reinterpret_cast<const std::int16_t *>(
                                        reinterpret_cast<const std::uint8_t *>(pcm.data()) + done),
                                    n);
            FUZZ_CHECK(wrote <= n / 4 + ADPCM_SEARCH_LAG_BYTES && room[wrote] == 0x5A,
                       "a streaming call wrote %zu bytes for %zu", wrote, n);
            codes.insert(codes.end(), room.begin(), room.begin() + static_cast<long>(wrote));
            done += n;
            if (cut && in.left() == 0) {
                cut = false;  // the rest in one call
            }
        }
        std::vector<std::uint8_t> room(ADPCM_SEARCH_LAG_BYTES + 1, 0x5A);
        const std::size_t last = adpcm_search_finish(s, room.data(), &end);
        FUZZ_CHECK(last <= ADPCM_SEARCH_LAG_BYTES && room[last] == 0x5A, "finish wrote %zu bytes",
                   last);
        codes.insert(codes.end(), room.begin(), room.begin() + static_cast<long>(last));
    };
    std::vector<std::uint8_t> whole;
    std::vector<std::uint8_t> cut;
    adpcm_state whole_end{};
    adpcm_state cut_end{};
    run(false, whole, whole_end);
    run(true, cut, cut_end);
    FUZZ_CHECK(whole == cut, "level %d, target %d: the codes depend on the cuts", level,
               static_cast<int>(target));
    check_same_state(cut_end, whole_end, "a streaming search cut into calls");
    FUZZ_CHECK(whole.size() == total / 4, "%zu code bytes for %zu bytes of PCM", whole.size(),
               total);

    adpcm_state decoded = start;
    std::vector<std::int16_t> out(2 * whole.size());
    if (target == ADPCM_DECODER_PRODUCT) {
        reference::product::decode(&decoded, stereo, out.data(), whole.data(), whole.size());
    } else {
        (stereo ? reference::decode_stereo : reference::decode_mono)(&decoded, out.data(),
                                                                     whole.data(), whole.size());
    }
    if (!stereo) {
        decoded.channels[1] = start.channels[1];
    }
    check_same_state(whole_end, decoded, "the streaming search's end state");
    if (level <= 0) {
        adpcm_state greedy = start;
        std::vector<std::uint8_t> greedy_codes(total / 4);
        if (target == ADPCM_DECODER_PRODUCT) {
            reference::product::encode(&greedy, stereo, greedy_codes.data(), pcm.data(),
                                       total / 4 * 4);
        } else {
            (stereo ? reference::encode_stereo : reference::encode_mono)(
                &greedy, greedy_codes.data(), pcm.data(), total / 4 * 4);
        }
        FUZZ_CHECK(greedy_codes == whole, "streaming level %d differs from the reference", level);
        check_same_state(whole_end, greedy, "the streaming search at level 0");
    }
    state = whole_end;
}

// One block encoding of pcm_bytes bytes, split into calls at multiples of 4
// (the last call takes the rest), against one reference call.
void run_encode(byte_reader &in, adpcm_state &state, bool stereo) {
    encode_input input(in);
    const std::size_t code_bytes = input.code_bytes;
    exact_buffer &codes = input.codes;
    const std::int16_t *samples = input.samples();

    adpcm_state expected = state;
    std::vector<std::uint8_t> expected_codes(code_bytes);
    (stereo ? reference::encode_stereo : reference::encode_mono)(&expected, expected_codes.data(),
                                                                 samples, input.pcm_bytes);

    const adpcm_state start = state;
    const block_encoder encode = stereo ? adpcm_encode_stereo : adpcm_encode_mono;
    encode_in_calls(in, state, input,
                    [&](std::uint8_t *out, const std::int16_t *pcm, std::size_t bytes) {
                        encode(&state, out, pcm, bytes);
                    });
    check_same_state(state, expected, stereo ? "adpcm_encode_stereo" : "adpcm_encode_mono");
    for (std::size_t i = 0; i < code_bytes; ++i) {
        FUZZ_CHECK(codes.bytes()[i] == expected_codes[i],
                   "code byte %zu is 0x%02x, reference 0x%02x", i, codes.bytes()[i],
                   expected_codes[i]);
    }
    check_decodes_back(start, state, codes.bytes(), code_bytes, stereo);
}

// One block decoding of code_bytes bytes, split into calls anywhere, against
// one reference call; with product, by the product rule's decoders and its
// reference.
void run_decode(byte_reader &in, adpcm_state &state, bool stereo, bool product = false) {
    const std::size_t code_bytes = in.u16() % 2049;
    const std::size_t code_offset = in.u8() % 16U;
    const std::size_t pcm_offset = std::size_t{2} * (in.u8() % 8U);

    exact_buffer codes(code_bytes, code_offset);
    in.bytes(codes.bytes(), code_bytes);
    exact_buffer pcm(4 * code_bytes, pcm_offset);
    auto *samples = reinterpret_cast<std::int16_t *>(pcm.bytes());

    adpcm_state expected = state;
    std::vector<std::int16_t> expected_pcm(2 * code_bytes);
    if (product) {
        reference::product::decode(&expected, stereo, expected_pcm.data(), codes.bytes(),
                                   code_bytes);
    } else {
        (stereo ? reference::decode_stereo : reference::decode_mono)(&expected, expected_pcm.data(),
                                                                     codes.bytes(), code_bytes);
    }
    const auto decode = [&](adpcm_state *st, std::int16_t *out, const std::uint8_t *c,
                            std::size_t n) {
        if (product) {
            (stereo ? adpcm_decode_stereo_for : adpcm_decode_mono_for)(st, out, c, n,
                                                                       ADPCM_DECODER_PRODUCT);
        } else {
            (stereo ? adpcm_decode_stereo : adpcm_decode_mono)(st, out, c, n);
        }
    };
    std::size_t done = 0;
    while (done < code_bytes) {
        std::size_t piece = in.u8();
        if (piece == 0 || piece > code_bytes - done) {
            piece = code_bytes - done;
        }
        decode(&state, samples + 2 * done, codes.bytes() + done, piece);
        check_invariants(state);
        done += piece;
    }
    if (code_bytes == 0) {
        const adpcm_state before = state;
        decode(&state, samples, codes.bytes(), 0);
        check_same_state(state, before, "decoding nothing");
    }
    check_same_state(state, expected, stereo ? "adpcm_decode_stereo" : "adpcm_decode_mono");
    for (std::size_t i = 0; i < 2 * code_bytes; ++i) {
        FUZZ_CHECK(samples[i] == expected_pcm[i], "sample %zu is %d, reference %d", i, samples[i],
                   expected_pcm[i]);
    }
}

// One search encoding at a level from -1 to 10 (so both clamps are
// reached), split like run_encode: the codes must decode, by the
// reference, to the state the calls leave; level 0 and below must be the
// reference encoder's codes; one call must come no further from the input
// than the reference encoder does.
void run_search(byte_reader &in, adpcm_state &state, bool stereo) {
    const int level = static_cast<int>(in.u8() % 12U) - 1;
    encode_input input(in);
    const std::size_t pcm_bytes = input.pcm_bytes;
    const std::size_t code_bytes = input.code_bytes;
    exact_buffer &codes = input.codes;
    const std::int16_t *samples = input.samples();

    const adpcm_state start = state;
    adpcm_state greedy = state;
    std::vector<std::uint8_t> greedy_codes(code_bytes);
    (stereo ? reference::encode_stereo : reference::encode_mono)(&greedy, greedy_codes.data(),
                                                                 samples, pcm_bytes);

    const auto search = stereo ? adpcm_encode_stereo_search : adpcm_encode_mono_search;
    const std::size_t calls = encode_in_calls(
        in, state, input, [&](std::uint8_t *out, const std::int16_t *pcm, std::size_t bytes) {
            search(&state, out, pcm, bytes, level);
        });
    if (pcm_bytes == 0) {
        check_same_state(state, start, "searching nothing");
    }

    // Decode by the reference; the error of both streams.
    const auto decode = stereo ? reference::decode_stereo : reference::decode_mono;
    adpcm_state decoded = start;
    adpcm_state greedy_decoded = start;
    std::vector<std::int16_t> out(2 * code_bytes);
    std::vector<std::int16_t> greedy_out(2 * code_bytes);
    decode(&decoded, out.data(), codes.bytes(), code_bytes);
    decode(&greedy_decoded, greedy_out.data(), greedy_codes.data(), code_bytes);
    check_same_state(state, decoded,
                     stereo ? "adpcm_encode_stereo_search" : "adpcm_encode_mono_search");
    if (level <= 0) {
        check_same_state(state, greedy, "search at level 0");
        FUZZ_CHECK(
            code_bytes == 0 || std::memcmp(codes.bytes(), greedy_codes.data(), code_bytes) == 0,
            "search at level %d differs from the reference encoder", level);
    }
    if (calls == 1) {
        // Per channel: stereo channels are searched alone.
        for (std::size_t ch = 0; ch < (stereo ? 2U : 1U); ++ch) {
            std::uint64_t error = 0;
            std::uint64_t greedy_error = 0;
            for (std::size_t i = ch; i < out.size(); i += stereo ? 2 : 1) {
                const std::int64_t e = std::int64_t{samples[i]} - out[i];
                const std::int64_t g = std::int64_t{samples[i]} - greedy_out[i];
                error += static_cast<std::uint64_t>(e * e);
                greedy_error += static_cast<std::uint64_t>(g * g);
            }
            FUZZ_CHECK(error <= greedy_error,
                       "level %d channel %zu: squared error %llu, greedy %llu", level, ch,
                       static_cast<unsigned long long>(error),
                       static_cast<unsigned long long>(greedy_error));
        }
    }
}

// A run of single samples or codes on one channel.
void run_single(byte_reader &in, adpcm_state &state, bool encode) {
    const int ch = in.u8() & 1;
    const int count = in.u8() % 33;
    adpcm_channel &channel = state.channels[ch];
    for (int i = 0; i < count; ++i) {
        adpcm_channel expected = channel;
        if (encode) {
            const auto sample = static_cast<std::int16_t>(in.u16());
            const int code = adpcm_encode_sample(&channel, sample);
            const int expected_code = reference::encode_sample(&expected, sample);
            FUZZ_CHECK(code == expected_code, "sample %d gives code %d, reference %d", sample, code,
                       expected_code);
        } else {
            // Any int: bits above bit 3 must be ignored.
            const int code = static_cast<int>(static_cast<std::int8_t>(in.u8())) * 4096 + in.u8();
            const std::int16_t sample = adpcm_decode_sample(&channel, code);
            const std::int16_t expected_sample = reference::decode_sample(&expected, code & 15);
            FUZZ_CHECK(sample == expected_sample, "code %d gives %d, reference %d", code, sample,
                       expected_sample);
            FUZZ_CHECK(sample == channel.predictor, "returned %d, predictor %d", sample,
                       static_cast<int>(channel.predictor));
        }
        FUZZ_CHECK(
            channel.predictor == expected.predictor && channel.step_index == expected.step_index,
            "%s on channel %d: (%d, %d), reference (%d, %d)",
            encode ? "adpcm_encode_sample" : "adpcm_decode_sample", ch,
            static_cast<int>(channel.predictor), static_cast<int>(channel.step_index),
            static_cast<int>(expected.predictor), static_cast<int>(expected.step_index));
        check_invariants(state);
    }
}

// ---- Long runs ------------------------------------------------------------
// The fast paths split a long call into segments or stretches coded side by
// side (thousands of samples each), which short payloads never reach. A long
// run expands a few input bytes into up to long_max_samples samples or codes:
// a list of pieces, each a kind, a length and a value, so that rails,
// silence, steps and noise of any length can follow one another. One run
// reaches past the longest blocks of segments the fast paths use; an input
// gets a budget of a few such runs, to keep each execution short.

constexpr std::size_t long_max_samples = std::size_t{1} << 17U;
constexpr std::size_t long_budget_samples = std::size_t{1} << 18U;

// Fills out with up to most 16-bit values from a small description, each
// value taking cost samples from budget. Its per-sample loop is left out of the
// coverage hooks, which would otherwise cost more than the codec.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void expand(byte_reader &in, std::vector<std::uint16_t> &out, std::size_t most, std::size_t cost,
            std::size_t &budget) {
    most = std::min(most, budget / cost);
    const unsigned pieces = 1U + in.u8() % 16U;
    for (unsigned p = 0; p < pieces && out.size() < most; ++p) {
        const unsigned kind = in.u8() % 5U;
        std::size_t length = std::size_t{in.u16()} * (1U + in.u8() % 8U);
        length = std::min(length, most - out.size());
        const std::uint16_t value = in.u16();
        std::uint32_t noise = 0x9E3779B9U ^ value;
        for (std::size_t i = 0; i < length; ++i) {
            std::uint16_t v = value;
            switch (kind) {
                case 0:
                    break;  // constant
                case 1:
                    v = static_cast<std::uint16_t>(value + i * 37U);
                    break;  // ramp
                case 2:     // noise
                    noise = noise * 1664525U + 1013904223U;
                    v = static_cast<std::uint16_t>(noise >> 16U);
                    break;
                case 3:
                    v = (i / (1U + value % 512U)) % 2U != 0 ? 0x7FFF : 0x8000;
                    break;  // square
                default:    // small noise
                    noise = noise * 1664525U + 1013904223U;
                    v = static_cast<std::uint16_t>(value + (noise >> 29U));
                    break;
            }
            out.push_back(v);
        }
    }
    budget -= out.size() * cost;
}

// Splits total units into calls: mostly whole (the long paths), sometimes
// cut at arbitrary points, each cut a multiple of unit.
std::vector<std::size_t> long_pieces(byte_reader &in, std::size_t total, std::size_t unit) {
    std::vector<std::size_t> pieces;
    const unsigned cuts = in.u8() % 4U;
    std::size_t done = 0;
    for (unsigned c = 0; c < cuts && done < total; ++c) {
        const std::size_t piece = std::min(unit * (std::size_t{in.u16()} * 8U), total - done);
        pieces.push_back(piece);
        done += piece;
    }
    pieces.push_back(total - done);
    return pieces;
}

void run_encode_long(byte_reader &in, adpcm_state &state, bool stereo, std::size_t &budget) {
    std::vector<std::uint16_t> values;
    expand(in, values, long_max_samples, 1, budget);
    std::vector<std::int16_t> pcm(values.size());
    if (!values.empty()) {
        std::memcpy(pcm.data(), values.data(), values.size() * 2);
    }
    const std::size_t pcm_bytes = pcm.size() * 2;
    const std::size_t code_bytes = pcm_bytes / 4;

    adpcm_state expected = state;
    std::vector<std::uint8_t> expected_codes(code_bytes);
    (stereo ? reference::encode_stereo : reference::encode_mono)(&expected, expected_codes.data(),
                                                                 pcm.data(), pcm_bytes);

    const adpcm_state start = state;
    exact_buffer codes(code_bytes, 0);
    const block_encoder encode = stereo ? adpcm_encode_stereo : adpcm_encode_mono;
    std::size_t done = 0;
    for (const std::size_t piece : long_pieces(in, pcm_bytes, 4)) {
        encode(&state, codes.bytes() + done / 4, pcm.data() + done / 2, piece);
        check_invariants(state);
        done += piece;
    }
    check_same_state(state, expected,
                     stereo ? "long adpcm_encode_stereo" : "long adpcm_encode_mono");
    FUZZ_CHECK(
        code_bytes == 0 || std::memcmp(codes.bytes(), expected_codes.data(), code_bytes) == 0,
        "long encoding differs from the reference");
    check_decodes_back(start, state, codes.bytes(), code_bytes, stereo);
}

void run_decode_long(byte_reader &in, adpcm_state &state, bool stereo, std::size_t &budget) {
    // Each 16-bit value gives two code bytes, four samples.
    std::vector<std::uint16_t> values;
    expand(in, values, long_max_samples / 4, 4, budget);
    std::vector<std::uint8_t> codes(values.size() * 2);
    if (!values.empty()) {
        std::memcpy(codes.data(), values.data(), codes.size());
    }

    adpcm_state expected = state;
    std::vector<std::int16_t> expected_pcm(2 * codes.size());
    (stereo ? reference::decode_stereo : reference::decode_mono)(&expected, expected_pcm.data(),
                                                                 codes.data(), codes.size());

    exact_buffer pcm(4 * codes.size(), 0);
    auto *samples = reinterpret_cast<std::int16_t *>(pcm.bytes());
    const block_decoder decode = stereo ? adpcm_decode_stereo : adpcm_decode_mono;
    std::size_t done = 0;
    for (const std::size_t piece : long_pieces(in, codes.size(), 1)) {
        decode(&state, samples + 2 * done, codes.data() + done, piece);
        check_invariants(state);
        done += piece;
    }
    check_same_state(state, expected,
                     stereo ? "long adpcm_decode_stereo" : "long adpcm_decode_mono");
    FUZZ_CHECK(codes.empty() || std::memcmp(samples, expected_pcm.data(), 4 * codes.size()) == 0,
               "long decoding differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    byte_reader in(data, size);
    adpcm_state state{};
    state.channels[0] = start_channel(in);
    state.channels[1] = start_channel(in);
    std::size_t budget = long_budget_samples;
    // Long runs cost far more per input than the rest; they get a target of
    // their own, so that this one keeps its pace.
    while (in.left() != 0) {
#if defined(ADPCM_FUZZ_LONG_RUNS)
        const unsigned op = in.u8() % op_count;
#else
        // All but the long runs, the first six numbered as in the long target.
        static constexpr operation short_operations[] = {
            op_encode_sample,        op_decode_sample,        op_encode_mono,
            op_encode_stereo,        op_decode_mono,          op_decode_stereo,
            op_encode_mono_search,   op_encode_stereo_search, op_stream_search_mono,
            op_stream_search_stereo, op_decode_mono_product,  op_decode_stereo_product};
        const unsigned op = short_operations[in.u8() % std::size(short_operations)];
#endif
        switch (op) {
            case op_encode_sample:
                run_single(in, state, true);
                break;
            case op_decode_sample:
                run_single(in, state, false);
                break;
            case op_encode_mono:
                run_encode(in, state, false);
                break;
            case op_encode_stereo:
                run_encode(in, state, true);
                break;
            case op_decode_mono:
                run_decode(in, state, false);
                break;
            case op_decode_stereo:
                run_decode(in, state, true);
                break;
            case op_encode_mono_long:
                run_encode_long(in, state, false, budget);
                break;
            case op_encode_stereo_long:
                run_encode_long(in, state, true, budget);
                break;
            case op_decode_mono_long:
                run_decode_long(in, state, false, budget);
                break;
            case op_decode_stereo_long:
                run_decode_long(in, state, true, budget);
                break;
            case op_encode_mono_search:
                run_search(in, state, false);
                break;
            case op_encode_stereo_search:
                run_search(in, state, true);
                break;
            case op_stream_search_mono:
                run_stream_search(in, state, false);
                break;
            case op_stream_search_stereo:
                run_stream_search(in, state, true);
                break;
            case op_decode_mono_product:
                run_decode(in, state, false, true);
                break;
            case op_decode_stereo_product:
                run_decode(in, state, true, true);
                break;
            default:
                break;
        }
    }
    return 0;
}
