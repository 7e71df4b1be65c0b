/*
 * Steps that a pass runs on one shared pass_files record, each returning false when the pass
 * cannot go on. open_input comes first, since the later checks and reads use the input it opens.
 * Apart from seek_back, a step that fails has already printed its line.
 */
#include "pass_files.h"

#include "chunk_walk.h"
#include "console.h"

namespace pass {

namespace {

void end_meter(const pass_files &p) {
    if (p.meter != nullptr) {
        meter_end(*p.meter);
    }
}

}  // namespace

bool open_input(pass_files &p, files::input_file::wait waiting) {
    if (!p.input.open(p.read_path, waiting)) {
        console::cant_open(p.read_path);
        return false;
    }
    std::uint64_t length = 0;
    // A length that cannot be measured is no failure: input_length stays empty.
    if (p.input.seekable() && p.input.measure_length(length)) {
        p.input_length = length;
    }
    return true;
}

bool not_same_file(const pass_files &p, const char *other_input) {
    const files::file_id target = files::identify(p.write_path);
    // Compares file identities, not path text, so two spellings of one file still match.
    if (files::same_file(target, p.input.id())) {
        console::same_file(p.write_path, p.read_path);
        return false;
    }
    if (other_input != nullptr && files::same_file(target, files::identify(other_input))) {
        console::same_file(p.write_path, other_input);
        return false;
    }
    return true;
}

bool create_output(pass_files &p) {
    if (!p.output.create(p.write_path)) {
        console::cant_create(p.write_path);
        return false;
    }
    return true;
}

bool check_riff(pass_files &p) {
    const chunk_walk::outcome header = chunk_walk::read_riff_header(p.input);
    if (header == chunk_walk::outcome::read_error) {
        return read_error(p);
    }
    if (header == chunk_walk::outcome::not_waveform) {
        console::not_waveform(p.read_path);
        return false;
    }
    return true;
}

bool read_error(pass_files &p) {
    p.read_failed = true;
    // The meter ends first, so that the failure line does not land on it.
    end_meter(p);
    console::cant_read(p.read_path);
    return false;
}

bool write_error(const pass_files &p) {
    end_meter(p);
    console::cant_write(p.write_path);
    return false;
}

bool skip(pass_files &p, std::uint64_t count) { return p.input.skip(count) || read_error(p); }

// Since skip only moves forward, this relies on measure_length leaving the input at its start; the
// length is discarded.
bool seek_back(pass_files &p, std::uint64_t at) {
    std::uint64_t length = 0;
    return p.input.seekable() && p.input.measure_length(length) && p.input.skip(at);
}

}  // namespace pass
