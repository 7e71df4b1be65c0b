// What the file layer asks of the operating system; files_posix.cpp and
// files_windows.cpp answer it. Internal to the file layer.
#pragma once

#include "files.h"

namespace files::platform {

// A descriptor for reading, or -1. When waiting is never, a named pipe with
// no writer does not block the open; reads block as usual afterwards.
int open_for_reading(const char *path, input_file::wait waiting);

// A descriptor for writing (created, or emptied), or -1.
int create_for_writing(const char *path);

// What an open descriptor is; false when it cannot be told. (files::identify,
// for a path, is theirs too.)
bool identify(int fd, file_id &id, bool &directory);

}  // namespace files::platform
