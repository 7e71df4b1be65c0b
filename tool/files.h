// File handles for the passes: whole reads, forward skips that also work on
// pipes, checked writes, outputs that appear whole or not at all, and
// same-file detection; and the process's standard streams and signals as the
// run needs them. Every handle closes itself.
// The only place that knows the operating system: files.cpp works on the C
// library's descriptors everywhere, files_posix.cpp and files_windows.cpp
// open them and tell what they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

// Call before anything else: each of descriptors 0, 1 and 2 that is closed
// is taken up by the null device, opened for reading only. No file the run
// opens can then land on a standard stream (where the console lines would be
// written into it), and writing to a taken-up stream still fails, as it did
// while closed. False when one could not be taken up.
bool guard_standard_streams();

// From here on a write to a pipe whose reader has gone, or past a file-size
// limit (ulimit -f), fails with EPIPE or EFBIG instead of killing the
// process with SIGPIPE or SIGXFSZ, so the failure is reported and the run
// goes on. Nothing to do where there are no such signals.
void ignore_write_signals();

// Identity of a regular file or a pipe: device and inode on POSIX systems.
// On Windows only disk files have one (volume serial number and file index):
// named pipes there have none, so the same-file guard does not cover them.
// Devices and directories have no identity here: they are never "the same
// file".
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool has_identity = false;
};

// The identity of what path names now, following symlinks; none when the
// path names nothing, a device or a directory. A file that a held-back
// output will replace (hold_replacements) is that output's identity: the
// file the run now reads and writes by that name.
file_id identify(const char *path);

bool same_file(const file_id &a, const file_id &b);

// Whether path names anything at all: a file, a folder, a device, a
// symbolic link (even one to nothing).
bool exists(const char *path);

// Whether standard error is a terminal, where a progress indicator may be
// drawn.
bool standard_error_is_terminal();

// The width in columns of the terminal on standard error, or 0 when it
// cannot be told.
int standard_error_columns();

class input_file {
public:
    input_file() = default;
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;
    ~input_file();

    // False when the path cannot be opened for reading or names a directory.
    // A file that a held-back output will replace opens as that output.
    // An input that will only be used if it can seek is opened without
    // waiting for a writer, so a named pipe with none fails the later
    // measure_length instead of blocking the open for ever. The pipe on
    // standard output is never opened: it fails measure_length and every
    // read unopened.
    enum class wait { for_writer, never };
    bool open(const char *path, wait waiting = wait::for_writer);

    // Reads until size bytes came or the input ended; short only at the end.
    // Returns the count, or -1 on a read error.
    std::ptrdiff_t read(void *buffer, std::size_t size);

    // Moves forward count bytes: seeks where the input can, else reads and
    // discards. Past the end is fine: the next read gets nothing. False on
    // a read error.
    bool skip(std::uint64_t count);

    // Takes the length by seeking to the end, then goes back to the start
    // (position 0). False when the input cannot seek (a pipe).
    bool measure_length(std::uint64_t &length);

    const file_id &id() const { return id_; }

    // Whether the input can seek (a regular file, not a pipe).
    bool seekable() const { return seekable_; }

    // Bytes read and skipped since the open (a skip past the end counts
    // whole): the offset in the file of the next byte read.
    std::uint64_t position() const { return position_; }

private:
    int fd_ = -1;
    bool seekable_ = false;
    std::uint64_t position_ = 0;
    file_id id_;
};

// An output that appears whole or not at all. A regular file, or a name
// where nothing is yet, is written to a new temporary file beside it,
// ".NAME.XXXXXX.tmp", that close() moves over the name: until then the old
// file stays as it was, and an output never closed (a write failed, the pass
// stopped) is removed, as is every unfinished one when the run is
// interrupted. The new file keeps the permission bits of the one it
// replaces; a symlink is followed, and the file it points to is replaced.
// Another hard link to the old file keeps the old content. Devices, pipes,
// FIFOs, and a file in a folder where no temporary file can be made are
// written in place, created or emptied, as they are opened.
class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Opens the output; false when it cannot be created (a folder, a folder
    // that does not exist, a file that may not be written).
    bool create(const char *path);

    // Writes all size bytes; false on any failure.
    bool write(const void *buffer, std::size_t size);

    // Whether what was written can be written over (a regular file or its
    // temporary file, not a pipe), as a header that is only known at the end.
    bool seekable() const { return seekable_; }

    // Writes size bytes over the file from byte offset on (a header only
    // known at the end), then goes on at its end; false when that fails or
    // the file cannot seek.
    bool rewrite_at(std::uint64_t offset, const void *buffer, std::size_t size);
    bool rewrite_start(const void *buffer, std::size_t size) { return rewrite_at(0, buffer, size); }

    // Bytes written since the create: the offset of the next byte written.
    std::uint64_t position() const { return position_; }

    // Finishes the output: closes it and moves it over its name. False when
    // closing or the move fails; the old file then stays as it was.
    bool close();

private:
    int fd_ = -1;
    int slot_ = -1;  // its temporary file's entry, when it has one
    bool seekable_ = false;
    std::uint64_t position_ = 0;

    void note_seekable();
};

// From here on, an output closed over an existing file is held back: it is
// moved over that file only by commit_held, so that a run stopped before
// then leaves every existing file as it was. Meanwhile the run reads the
// held output by the name it will take (input_file::open, identify). An
// output where nothing was before is moved into place as it closes, and
// kept in mind until commit_held or abandon_held.
void hold_replacements();

// Whether, since hold_replacements, an output's write, close or move
// failed (a full disk, ulimit -f): a run that lost part of one output must
// not leave the other, made from another stream or another input.
bool write_failed();

// Moves every held-back output over its name, in the order they were
// closed, and stops holding. Returns null, or the path of an output that
// could not be moved (it is removed, and its old file stays, as do the old
// files of the outputs after it).
const char *commit_held();

// Stops holding and undoes the run's outputs: every held-back one is
// removed, and so is every output made where nothing was before (unless
// another file has taken its name since), so that each path is as the run
// found it. Outputs written in place (devices, pipes) cannot be undone.
void abandon_held();

}  // namespace files
