// Files for the fuzz targets that run the command's passes in-process:
// writing and reading whole files, counting the open descriptors, and
// reading the little-endian fields of the files they build.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace fuzz_files {

using bytes = std::vector<std::uint8_t>;

inline std::uint32_t u32_at(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8U |
           static_cast<std::uint32_t>(p[2]) << 16U | static_cast<std::uint32_t>(p[3]) << 24U;
}

inline void write_file(const std::string &path, const std::uint8_t *data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "can't create %s", path.c_str());
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        FUZZ_CHECK(n > 0, "can't write %s", path.c_str());
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The file's bytes; a missing file is a failed check, or empty when it may
// be missing.
inline bytes read_file(const std::string &path, bool may_be_missing = false) {
    bytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && may_be_missing) {
        return out;
    }
    FUZZ_CHECK(fd >= 0, "can't open %s", path.c_str());
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        FUZZ_CHECK(n >= 0, "can't read %s", path.c_str());
        if (n == 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

// The number of file descriptors this process has open; -1 without /proc
// (the check is skipped).
inline int open_files() {
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

}  // namespace fuzz_files
