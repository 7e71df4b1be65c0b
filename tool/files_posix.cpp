// The file layer on POSIX systems: descriptors from open(2), identity from
// stat(2).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files.h"
#include "files_platform.h"

namespace files {

namespace {

// A pipe or FIFO that the run reads must not be written either: the run
// would read back its own output. Devices such as /dev/null are shared by
// everyone and are left out.
file_id id_of(const struct stat &info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)};
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

}  // namespace

file_id identify(const char *path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return {};
    }
    return id_of(info);
}

bool guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (is_open(fd)) {
            continue;
        }
        // The lowest free descriptor is fd itself, since those below it are
        // open by now; moved there all the same if it is not.
        const int taken = ::open("/dev/null", O_RDONLY);
        if (taken < 0) {
            return false;
        }
        if (taken != fd) {
            const bool moved = ::dup2(taken, fd) == fd;
            ::close(taken);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}

void ignore_write_signals() {
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int standard_error_columns() {
    struct winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

namespace platform {

bool is_standard_output_pipe(const char *path) {
    struct stat named {};
    struct stat output {};
    return ::stat(path, &named) == 0 && S_ISFIFO(named.st_mode) &&
           ::fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode) &&
           named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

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
