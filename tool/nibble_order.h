// Raw streams from devices that put the first sample of each byte in the
// high nibble: the codec's layout has it in the low one, so such a stream
// is the codec's with the two nibbles of every byte swapped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nibble_order {

inline void swap(std::uint8_t *codes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        codes[i] = static_cast<std::uint8_t>(codes[i] << 4U | codes[i] >> 4U);
    }
}

}  // namespace nibble_order
