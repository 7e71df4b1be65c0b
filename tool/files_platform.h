// What the file layer asks of the operating system; files_posix.cpp and
// files_windows.cpp answer it. Internal to the file layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files.h"

namespace files::platform {

// A descriptor for reading, or -1. When waiting is never, a named pipe with
// no writer does not block the open; reads block as usual afterwards.
int open_for_reading(const char *path, input_file::wait waiting);

// Whether path names the pipe or FIFO on standard output, which the run
// writes its console lines into.
bool is_standard_output_pipe(const char *path);

// The longest path, with its terminating zero, that an output written
// beside its name may have, or its temporary file.
constexpr std::size_t path_capacity = 4096;

// Where an output goes, as open_output decided it.
struct output_names {
    char target[path_capacity];     // the file that is replaced: symlinks followed
    char temporary[path_capacity];  // empty when the output is written in place
    file_id replaced;               // the file there before, if there was one
    // Set by the caller when the output will not be kept: a file (or a
    // name where nothing is yet) that no temporary file can be made beside
    // is then left alone, and the output goes to the null device.
    bool discarded = false;
};

// The name of a temporary file beside target: its folder (up to the last of
// the separators), then ".NAME.XXXXXX.tmp", where XXXXXX is drawn from seed
// and a count of the calls, so that it differs from one attempt and one
// process to the next. False when it does not fit.
bool temporary_name(const char *target, const char *separators, std::uint64_t seed,
                    char (&out)[path_capacity]);

// Copies path into out; false when it does not fit.
bool copy_path(const char *path, char (&out)[path_capacity]);

// A descriptor for writing the output named path, or -1 when it cannot be
// created. With names given, a regular file, or a name where nothing is
// yet, gets a new temporary file beside it, ".NAME.XXXXXX.tmp", with the
// permission bits of the file it replaces; names->temporary then holds its
// path and names->target the path it is to be moved to. Anything else
// (devices, pipes, a name where no temporary file can be made), and every
// output when names is null, is opened in place, created or emptied, and
// names->temporary is left empty. An existing file that may not be written
// is not replaced either: -1, as for opening it in place. With
// names->discarded, a file that would be written in place is not opened:
// the descriptor is the null device's.
int open_output(const char *path, output_names *names);

// Moves the temporary file over the target, replacing it. False when it
// cannot; both files then stay as they were.
bool replace(const char *temporary, const char *target);

// Removes a file; safe to call from a signal handler.
void remove_file(const char *path);

// From the first call on, an interruption (SIGINT, SIGTERM, SIGHUP, or
// their Windows equivalents) removes every temporary file that is not yet
// moved into place (files::remove_temporaries) and then ends the process as
// that signal would have. A signal whose action is not the default one
// (ignored, as under nohup, or caught by the program that runs the passes)
// is left alone.
void remove_temporaries_on_interruption();

// Holds interruptions back while the registry of temporary files changes,
// so that none is left behind or removed after being moved into place.
// Nested blocks are not needed and not allowed.
void block_interruptions();
void allow_interruptions();

// What an open descriptor is; false when it cannot be told.
bool identify(int fd, file_id &id, bool &directory);

// The identity of what path names now (files::identify without the
// held-back outputs).
file_id identify_path(const char *path);

}  // namespace files::platform

namespace files {

// Removes every temporary file of an output that is not finished or is held
// back. Safe to call from a signal handler.
void remove_temporaries();

}  // namespace files
