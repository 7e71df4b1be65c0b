// The descriptor work common to every system: reads, skips, lengths and
// writes through the C library's read, write, lseek and close.
#include "files.h"

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>

#include "files_platform.h"

// Offsets past 2 GiB and 4 GiB must work on every host, 32-bit ones too.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace files {

namespace {

// Largest single read or write handed to the kernel; keeps counts within
// what read() and write() can return.
constexpr std::size_t max_io = std::size_t{1} << 30U;

}  // namespace

bool same_file(const file_id &a, const file_id &b) {
    return a.has_identity && b.has_identity && a.device == b.device && a.inode == b.inode;
}

input_file::~input_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool input_file::open(const char *path, wait waiting) {
    const int fd = platform::open_for_reading(path, waiting);
    if (fd < 0) {
        return false;
    }
    bool directory = false;
    if (!platform::identify(fd, id_, directory) || directory) {
        ::close(fd);
        id_ = {};
        return false;
    }
    fd_ = fd;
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
    position_ += got;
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
        position_ += count;
        return ::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) >= 0;
    }
    std::array<unsigned char, 16384> discard{};
    while (count != 0) {
        const std::size_t want =
            count < discard.size() ? static_cast<std::size_t>(count) : discard.size();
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
    position_ = 0;
    return true;
}

output_file::~output_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool output_file::create(const char *path) {
    fd_ = platform::create_for_writing(path);
    seekable_ = fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0;
    return fd_ >= 0;
}

bool output_file::rewrite_start(const void *buffer, std::size_t size) {
    return seekable_ && ::lseek(fd_, 0, SEEK_SET) == 0 && write(buffer, size) &&
           ::lseek(fd_, 0, SEEK_END) >= 0;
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
