// Chunks that a pass does not read (sampler loops, cue points, tags and any
// other) carried from the file it reads into the file it writes, byte for
// byte and in their order.
#pragma once

#include <cstdint>

#include "pass_files.h"
#include "wave.h"

namespace chunk_copy {

// Whether a pass carries a chunk of this tag across: every one but those
// the container itself is made of.
constexpr bool is_carried(std::uint32_t chunk_id) {
    return chunk_id != wave::fmt_tag && chunk_id != wave::fact_tag && chunk_id != wave::data_tag;
}

// The bytes of a chunk body of chunk_size bytes from body_at on that a file
// of input_length bytes holds.
std::uint64_t body_present(std::uint32_t chunk_size, std::uint64_t body_at,
                           std::uint64_t input_length);

// The bytes a copy of the chunk takes in the output, where the input's
// length is known: header, the body the file holds, and a pad byte after
// an odd one.
std::uint64_t copied_size(std::uint32_t chunk_size, std::uint64_t body_at,
                          std::uint64_t input_length);

enum class result { ok, read_error, write_error };

// Copies the chunk whose header was just read from the file read into the
// file written: its header, body and pad byte, through a fixed buffer, so
// that a chunk of any size is copied. A chunk cut short, by the end of the
// file or by a read error, is copied as far as it goes, with a header whose
// size says so (told beforehand where the input's length is known, else
// rewritten after where the output can seek). Prints "can't read" or
// "can't write" for what failed.
result copy(pass::pass_files &p, const wave::chunk_header &chunk);

// The chunks after "data" of a file that can seek, once every block is
// written: from byte offset at of the file read (a chunk header) to its
// end, every carried chunk copied as copy does, the others skipped; adds
// the bytes copied to carried. False after a failure line ("can't read"
// then, as for any read error, keeps what came).
bool copy_rest(pass::pass_files &p, std::uint64_t at, std::uint64_t &carried);

}  // namespace chunk_copy
