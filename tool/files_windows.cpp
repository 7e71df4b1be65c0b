// The file layer on Windows: descriptors of the C runtime, in binary mode
// (no newline translation, no end at a ^Z byte), and the identity of a file
// from the file itself, its volume serial number and file index, since the
// runtime's stat() has no inode numbers.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "files.h"
#include "files_platform.h"

namespace files {

namespace {

file_id id_of(HANDLE handle, bool &directory) {
    directory = false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0) {
        return {};
    }
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::uint64_t index =
        (std::uint64_t{info.nFileIndexHigh} << 32U) | std::uint64_t{info.nFileIndexLow};
    return {info.dwVolumeSerialNumber, index, !directory};
}

}  // namespace

file_id identify(const char *path) {
    // No access asked, every sharing mode allowed: the file is only looked
    // at, whoever has it open. Backup semantics let folders open too.
    const HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    bool directory = false;
    const file_id id = id_of(handle, directory);
    CloseHandle(handle);
    return id;
}

// A closed standard descriptor is taken up by the null device, read-only,
// as on other systems, so that no file the run opens lands on it.
bool guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        struct _stat64 info {};
        if (::_fstat64(fd, &info) == 0 || errno != EBADF) {
            continue;
        }
        const int taken = ::_open("NUL", _O_RDONLY | _O_BINARY);
        if (taken < 0) {
            return false;
        }
        if (taken != fd) {
            const bool moved = ::_dup2(taken, fd) == 0;
            ::_close(taken);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}

// Windows has no signal for a refused write or a closed pipe: such writes
// fail as writes already.
void ignore_write_signals() {}

// A console, not any character device: _isatty is true for NUL as well
// (as in 2>NUL, or a closed stderr taken up by NUL), and GetConsoleMode
// succeeds on a console handle alone.
bool standard_error_is_terminal() {
    const int fd = _fileno(stderr);
    if (fd < 0) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int standard_error_columns() {
    const int fd = _fileno(stderr);
    if (fd < 0) {
        return 0;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace platform {

// Named pipes have no identity here to compare (see file_id); a console
// pipe has no name that the run could be given.
bool is_standard_output_pipe(const char * /*path*/) { return false; }

// A named pipe never blocks the open here, so there is nothing to wait for.
int open_for_reading(const char *path, input_file::wait /*waiting*/) {
    return ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int create_for_writing(const char *path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

bool identify(int fd, file_id &id, bool &directory) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    id = id_of(handle, directory);
    return true;
}

}  // namespace platform
}  // namespace files
