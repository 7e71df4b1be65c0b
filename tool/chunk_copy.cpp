/*
 * Writes a chunk front to back, fixing its size field before the body where the input's length is
 * known and patching it afterwards where it is not. copy must start with the input just past a
 * chunk header; after a whole chunk it leaves the input at the next header, which is what lets
 * copy_rest use it as the visitor of a chunk walk.
 */
#include "chunk_copy.h"

#include <algorithm>
#include <array>

#include "chunk_walk.h"

namespace chunk_copy {

namespace {

// The body moves in pieces of this size. Static storage, as the passes'
// pieces: one pass runs at a time.
std::array<std::uint8_t, std::size_t{64} * 1024> piece;

}  // namespace

// Tested before subtracting, since the unsigned difference would wrap for a body that starts past
// the end.
std::uint64_t body_present(std::uint32_t chunk_size, std::uint64_t body_at,
                           std::uint64_t input_length) {
    return body_at >= input_length ? 0
                                   : std::min<std::uint64_t>(chunk_size, input_length - body_at);
}

// A 7-byte chunk whose body starts at 100 in a 105-byte file has 5 bytes present and takes 8 + 5 +
// 1 = 14.
std::uint64_t copied_size(std::uint32_t chunk_size, std::uint64_t body_at,
                          std::uint64_t input_length) {
    const std::uint64_t body = body_present(chunk_size, body_at, input_length);
    return wave::chunk_header::size + body + (body & 1U);
}

result copy(pass::pass_files &p, const wave::chunk_header &chunk) {
    std::uint64_t size = chunk.chunk_size;
    if (p.input_length.has_value()) {
        size = body_present(chunk.chunk_size, p.input.position(), *p.input_length);
    }
    // Kept from before the header is written: the size field to patch lies 4 bytes further on,
    // after the chunk id.
    const std::uint64_t header_at = p.output.position();
    std::array<std::uint8_t, wave::chunk_header::size> header{};
    wave::store_u32(header.data(), chunk.chunk_id);
    wave::store_u32(header.data() + 4, static_cast<std::uint32_t>(size));
    if (!p.output.write(header.data(), header.size())) {
        pass::write_error(p);
        return result::write_error;
    }
    // The body and the pad byte after an odd one, where the file has it.
    const std::uint64_t wanted = size + (size == chunk.chunk_size ? (size & 1U) : 0);
    std::uint64_t came = 0;
    bool read_failed = false;
    while (came < wanted) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted - came, piece.size()));
        const std::ptrdiff_t got = p.input.read(piece.data(), want);
        if (got < 0) {
            read_failed = true;
            break;
        }
        if (got == 0) {
            break;  // the file ended inside the chunk
        }
        if (!p.output.write(piece.data(), static_cast<std::size_t>(got))) {
            pass::write_error(p);
            return result::write_error;
        }
        came += static_cast<std::uint64_t>(got);
    }
    if (came < wanted) {
        // Cut short where its length was not known: a header that says what came.
        const std::uint64_t body = std::min(came, size);
        std::array<std::uint8_t, 4> body_size{};
        wave::store_u32(body_size.data(), static_cast<std::uint32_t>(body));
        if (p.output.seekable() &&
            !p.output.rewrite_at(header_at + 4, body_size.data(), body_size.size())) {
            pass::write_error(p);
            return result::write_error;
        }
        size = body;
        came = body;
    }
    // A whole 7-byte chunk read with its own pad has came at 8, so no second pad is added; one cut
    // to 5 bytes has both at 5 and gets a zero.
    if ((size & 1U) != 0 && came == size) {
        const std::uint8_t pad = 0;
        if (!p.output.write(&pad, 1)) {
            pass::write_error(p);
            return result::write_error;
        }
    }
    // Reported only now, so that the size and pad of what came are already settled.
    if (read_failed) {
        pass::read_error(p);
        return result::read_error;
    }
    return result::ok;
}

bool copy_rest(pass::pass_files &p, std::uint64_t at, std::uint64_t &carried) {
    if (!pass::seek_back(p, at)) {
        return pass::read_error(p);
    }
    const chunk_walk::outcome walked =
        chunk_walk::walk(p.input, [&](const wave::chunk_header &chunk) {
            if (!is_carried(chunk.chunk_id)) {
                return pass::skip(p, chunk_walk::padded(chunk.chunk_size));
            }
            // Measured by output position, so a copy that fails midway still counts the bytes it
            // wrote.
            const std::uint64_t before = p.output.position();
            const result copied = copy(p, chunk);
            carried += p.output.position() - before;
            return copied == result::ok;
        });
    // Only a failed header read is reported here; copy has already printed its own failures, which
    // end the walk as stopped.
    if (walked == chunk_walk::outcome::read_error) {
        return pass::read_error(p);
    }
    return walked == chunk_walk::outcome::end;
}

}  // namespace chunk_copy
