// The steps every pass takes with its two files, written once for the raw
// stream and the WAVE container: open the file it reads, refuse to write
// over a file the run reads, create the file it writes, check the RIFF
// header, and print the line of a read or a write that failed.
#pragma once

#include <cstdint>
#include <optional>

#include "files.h"
#include "progress_meter.h"

namespace pass {

// A pass's files and their paths.
struct pass_files {
    const char *read_path = nullptr;
    const char *write_path = nullptr;
    files::input_file input;
    files::output_file output;
    // The file read's length, where it can seek: what a chunk cut short by
    // its end holds can be told before the chunk is copied.
    std::optional<std::uint64_t> input_length;
    // The encode pass's indicator, blanked before a failure line.
    progress_meter *meter = nullptr;
    // A read failed ("can't read" is printed): what came before it is kept.
    bool read_failed = false;
};

// Opens read_path: "can't open" when it cannot.
bool open_input(pass_files &p,
                files::input_file::wait waiting = files::input_file::wait::for_writer);

// write_path must name neither the file read nor other_input (when not
// null): "same file as" for the first it names.
bool not_same_file(const pass_files &p, const char *other_input);

// Creates write_path: "can't create" when it cannot.
bool create_output(pass_files &p);

// Reads the RIFF header of the file read: true for RIFF/WAVE; otherwise
// "can't read" or "not waveform file" for read_path.
bool check_riff(pass_files &p);

// The failure lines, each false: "can't read" for read_path, "can't
// write" for write_path.
bool read_error(pass_files &p);
bool write_error(const pass_files &p);

// Skips forward in the file read: "can't read" when that fails.
bool skip(pass_files &p, std::uint64_t count);

// Where the file read can seek, goes back to byte offset at of it (after
// a look ahead); false when it cannot.
bool seek_back(pass_files &p, std::uint64_t at);

}  // namespace pass
