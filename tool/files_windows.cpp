// The file layer on Windows: descriptors of the C runtime, in binary mode
// (no newline translation, no end at a ^Z byte), the identity of a file
// from the file itself, its volume serial number and file index, since the
// runtime's stat() has no inode numbers, and outputs moved into place by
// MoveFileEx.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "files_platform.h"
#include "threads.h"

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

int open_in_place(const char *path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

// Runs at most once per signal: the action is back at the default when the
// handler runs, so the signal raised again ends the process as it would have.
void on_interruption(int signal_number) {
    files::remove_temporaries();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

}  // namespace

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
bool exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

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

int open_output(const char *path, output_names *names) {
    if (names == nullptr) {
        return open_in_place(path);
    }
    // What is there now: a disk file, replaced beside it; nothing, made
    // beside it; anything else (a device, a pipe, a folder, a link, a file
    // that may not be written) opened in place, as it always was, which
    // fails where it must.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return open_in_place(path);
    }
    const HANDLE old =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND || !copy_path(path, names->target)) {
            return open_in_place(path);
        }
    } else {
        bool directory = false;
        names->replaced = GetFileType(old) == FILE_TYPE_DISK ? id_of(old, directory) : file_id{};
        CloseHandle(old);
        if (!names->replaced.has_identity || !copy_path(path, names->target)) {
            names->replaced = {};
            return open_in_place(path);
        }
    }
    // Shared for deletion, so that an interruption can remove it while it
    // is open.
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        (void)QueryPerformanceCounter(&now);
        const std::uint64_t seed = (std::uint64_t{GetCurrentProcessId()} << 32U) ^
                                   static_cast<std::uint64_t>(now.QuadPart);
        if (!temporary_name(names->target, "/\\:", seed, names->temporary)) {
            break;
        }
        const HANDLE made = CreateFileA(names->temporary, GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
            const DWORD why = GetLastError();
            if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) {
                continue;
            }
            // A folder that may not be written, or a name too long: in
            // place. Any other failure would fail in place too, after the
            // old file was emptied.
            if (why == ERROR_ACCESS_DENIED || why == ERROR_FILENAME_EXCED_RANGE ||
                why == ERROR_PATH_NOT_FOUND || why == ERROR_INVALID_NAME) {
                break;
            }
            names->temporary[0] = '\0';
            names->replaced = {};
            return -1;
        }
        const int fd =
            ::_open_osfhandle(reinterpret_cast<std::intptr_t>(made), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(made);
            (void)DeleteFileA(names->temporary);
            names->temporary[0] = '\0';
            names->replaced = {};
            return -1;
        }
        return fd;
    }
    names->temporary[0] = '\0';
    names->replaced = {};
    return open_in_place(path);
}

bool replace(const char *temporary, const char *target) {
    return MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const char *path) { (void)DeleteFileA(path); }

// Ctrl-C and Ctrl-Break reach the runtime's SIGINT and SIGBREAK; SIGTERM
// comes only from raise(), and is caught all the same.
void remove_temporaries_on_interruption() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    constexpr int interruptions[] = {SIGINT, SIGTERM, SIGBREAK};
    for (const int signal_number : interruptions) {
        const auto before = std::signal(signal_number, on_interruption);
        if (before != SIG_DFL && before != SIG_ERR) {
            (void)std::signal(signal_number, before);
        }
    }
}

// The runtime runs a console's handlers on a thread of their own, which
// nothing here can hold back.
void block_interruptions() {}
void allow_interruptions() {}

file_id identify_path(const char *path) {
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

namespace threads {

namespace {

static_assert(sizeof(HANDLE) <= sizeof(thread{}.handle), "the handle holds a HANDLE");

unsigned __stdcall run_body(void *context) {
    const thread &t = *static_cast<const thread *>(context);
    t.body(t.argument);
    return 0;
}

}  // namespace

bool start(thread &t, body_fn body, void *argument, std::size_t stack_bytes) {
    t.body = body;
    t.argument = argument;
    // The size reserved for the stack, not the size first committed.
    const std::uintptr_t made =
        ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_body, &t,
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (made == 0) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(made);
    std::memcpy(t.handle, &handle, sizeof handle);
    t.running = true;
    return true;
}

void join(thread &t) {
    if (!t.running) {
        return;
    }
    HANDLE handle = nullptr;
    std::memcpy(&handle, t.handle, sizeof handle);
    (void)WaitForSingleObject(handle, INFINITE);
    (void)CloseHandle(handle);
    t.running = false;
}

}  // namespace threads
