#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <limits>

// Offsets past 2 GiB and 4 GiB must work on every host, 32-bit ones too.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace files {

namespace {

// A pipe or FIFO that the run reads must not be written either: the run
// would read back its own output. Devices such as /dev/null are shared by
// everyone and are left out.
file_id id_of(const struct stat &info) {
    return {info.st_dev, info.st_ino, S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)};
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

// Largest single read or write handed to the kernel; keeps counts within
// what read() and write() can return.
constexpr std::size_t max_io = std::size_t{1} << 30U;

}  // namespace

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

file_id identify(const char *path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return {};
    }
    return id_of(info);
}

bool same_file(const file_id &a, const file_id &b) {
    return a.has_identity && b.has_identity && a.device == b.device && a.inode == b.inode;
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

input_file::~input_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool input_file::open(const char *path, wait waiting) {
    const int nonblock = waiting == wait::never ? O_NONBLOCK : 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | nonblock);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads block as usual once the file is open.
    if (nonblock != 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    id_ = id_of(info);
    seekable_ = ::lseek(fd, 0, SEEK_CUR) >= 0;
    return true;
}

std::ptrdiff_t input_file::read(void *buffer, std::size_t size) {
    auto *out = static_cast<unsigned char *>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t want = size - got < max_io ? size - got : max_io;
        const ssize_t n = ::read(fd_, out + got, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool input_file::skip(std::uint64_t count) {
    if (count == 0) {
        return true;
    }
    if (seekable_) {
        // Chunk sizes are 32-bit, so a skip never comes near the limit of a
        // 64-bit offset; the check keeps a bad caller from seeking backward.
        if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        return ::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) >= 0;
    }
    std::array<unsigned char, 16384> discard{};
    while (count != 0) {
        const std::size_t want = count < discard.size() ? static_cast<std::size_t>(count)
                                                        : discard.size();
        const std::ptrdiff_t n = read(discard.data(), want);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

bool input_file::measure_length(std::uint64_t &length) {
    if (!seekable_) {
        return false;
    }
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
        return false;
    }
    length = static_cast<std::uint64_t>(end);
    return true;
}

output_file::~output_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool output_file::create(const char *path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

bool output_file::write(const void *buffer, std::size_t size) {
    const auto *in = static_cast<const unsigned char *>(buffer);
    while (size != 0) {
        const std::size_t want = size < max_io ? size : max_io;
        const ssize_t n = ::write(fd_, in, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool output_file::close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace files
