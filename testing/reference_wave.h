// A reference reader of IMA ADPCM WAVE files (format tag 0x0011), written
// from the container's description, step by step, for the tests: the
// chunks, the 20-byte "fmt ", "fact", and the blocks of "data", each
// header's sample and step index, then the codes in the mono or stereo
// layout, decoded one by one by the reference codec. Also the block
// encoder of level 0 as the format describes it, for exact comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace reference_wave {

struct ima_file {
    int channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::size_t block_bytes = 0;        // block align
    std::size_t samples_per_block = 0;  // as the "fmt " chunk says
    std::optional<std::uint32_t> fact;  // the "fact" chunk's frame count
    std::size_t data_bytes = 0;         // the "data" chunk's declared size
    // Every frame of every block, interleaved: what the blocks hold.
    std::vector<std::int16_t> block_samples;
};

// Parses a whole well-formed file; nullopt when it is not one (no RIFF/WAVE,
// no 20-byte IMA "fmt " before "data", a step index above 88).
std::optional<ima_file> read(const std::vector<std::uint8_t> &bytes);

// The frames a player plays: the first "fact" frames when "fact" is given
// and no larger than the blocks hold, else all of them (interleaved).
std::vector<std::int16_t> played(const ima_file &file);

// Decodes one block (or the start of one cut short) of the given channels.
std::vector<std::int16_t> decode_block(const std::uint8_t *block, std::size_t bytes, int channels);

// Level 0's block: the header from the first frame and step_index[ch],
// then each channel's other samples coded greedily; frames fewer than the
// block holds are padded by holding the last. step_index is left at each
// channel's end index.
std::vector<std::uint8_t> encode_block_level0(const std::vector<std::int16_t> &frames,
                                              std::size_t block_bytes, int channels,
                                              int step_index[2]);

}  // namespace reference_wave
