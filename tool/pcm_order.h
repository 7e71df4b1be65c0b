// PCM in files is little-endian; the codec works on host-order samples.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pcm_order {

// Converts samples between file order and host order, in place; the same
// swap serves both directions. Nothing to do on little-endian hosts.
inline void file_to_host(std::int16_t *samples, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            samples[i] =
                static_cast<std::int16_t>(static_cast<std::uint16_t>((v >> 8U) | (v << 8U)));
        }
    } else {
        (void)samples;
        (void)count;
    }
}

inline void host_to_file(std::int16_t *samples, std::size_t count) { file_to_host(samples, count); }

}  // namespace pcm_order
