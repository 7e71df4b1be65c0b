// What the file layer asks of the operating system; files_posix.cpp and
// files_windows.cpp answer it. Internal to the file layer.
#pragma once

#include "files.h"

namespace files::platform {

// A descriptor for reading, or -1. When waiting is never, a named pipe with
// no writer does not block the open; reads block as usual afterwards.
int open_for_reading(const char *path, input_file::wait waiting);

// Whether path names the pipe or FIFO on standard output, which the run
// writes its console lines into.
bool is_standard_output_pipe(const char *path);

// A descriptor for writing (created, or emptied), or -1.
int create_for_writing(const char *path);

// What an open descriptor is; false when it cannot be told. (files::identify,
// for a path, is theirs too.)
bool identify(int fd, file_id &id, bool &directory);

}  // namespace files::platform
