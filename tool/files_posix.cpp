// The file layer on POSIX systems: descriptors from open(2), identity from
// stat(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "files.h"
#include "files_platform.h"

namespace files {

namespace {

file_id id_of(const struct stat &info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            S_ISREG(info.st_mode)};
}

}  // namespace

file_id identify(const char *path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return {};
    }
    return id_of(info);
}

void ignore_write_signals() {
    // Under a file-size limit (ulimit -f) a write past it would kill the
    // process with SIGXFSZ before it could say anything; ignored, the write
    // fails instead and the pass reports it as any failed write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

namespace platform {

int open_for_reading(const char *path, input_file::wait waiting) {
    const int nonblock = waiting == input_file::wait::never ? O_NONBLOCK : 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | nonblock);
    // Reads block as usual once the file is open.
    if (fd >= 0 && nonblock != 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int create_for_writing(const char *path) {
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool identify(int fd, file_id &id, bool &directory) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    id = id_of(info);
    directory = S_ISDIR(info.st_mode);
    return true;
}

}  // namespace platform
}  // namespace files
