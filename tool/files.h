// File handles for the passes: whole reads, forward skips that also work on
// pipes, checked writes, and same-file detection. Every handle closes itself.
// The only place that knows the operating system: files.cpp works on the C
// library's descriptors everywhere, files_posix.cpp and files_windows.cpp
// open them and tell what they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

// Identity of a regular file on disk: device and inode on POSIX systems,
// volume serial number and file index on Windows. Devices, pipes and
// directories have no identity here: they are never "the same file".
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;
};

// The identity of what path names now, following symlinks; not regular
// when the path names nothing or something other than a regular file.
file_id identify(const char *path);

bool same_file(const file_id &a, const file_id &b);

// Makes a write that the system refuses (a file-size limit) fail as a write
// rather than end the process with a signal, so that the pass reports it.
// Nothing to do where there are no such signals.
void ignore_write_signals();

class input_file {
public:
    input_file() = default;
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;
    ~input_file();

    // False when the path cannot be opened for reading or names a directory.
    // An input that will only be used if it can seek is opened without
    // waiting for a writer, so a named pipe with none fails the later
    // measure_length instead of blocking the open for ever.
    enum class wait { for_writer, never };
    bool open(const char *path, wait waiting = wait::for_writer);

    // Reads until size bytes came or the input ended; short only at the end.
    // Returns the count, or -1 on a read error.
    std::ptrdiff_t read(void *buffer, std::size_t size);

    // Moves forward count bytes: seeks where the input can, else reads and
    // discards. Past the end is fine: the next read gets nothing. False on
    // a read error.
    bool skip(std::uint64_t count);

    // Takes the length by seeking to the end, then goes back to the start.
    // False when the input cannot seek (a pipe).
    bool measure_length(std::uint64_t &length);

    const file_id &id() const { return id_; }

private:
    int fd_ = -1;
    bool seekable_ = false;
    file_id id_;
};

class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Creates the file, or empties an existing one.
    bool create(const char *path);

    // Writes all size bytes; false on any failure.
    bool write(const void *buffer, std::size_t size);

    // Closes the file; false when closing reports a failure.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace files
