// The file layer on POSIX systems: descriptors from open(2), identity from
// stat(2), outputs moved into place by rename(2).
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files.h"
#include "files_platform.h"
#include "threads.h"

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

int open_in_place(const char *path) {
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// A temporary file beside target, or -1 with errno set.
int create_temporary(const char *target, char (&name)[platform::path_capacity], mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        (void)::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 32U) ^
                                   static_cast<std::uint64_t>(now.tv_nsec) ^
                                   (static_cast<std::uint64_t>(now.tv_sec) << 20U);
        if (!platform::temporary_name(target, "/", seed, name)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Runs at most once per signal: the action is reset to the default first,
// so the signal raised again ends the process as it would have.
void on_interruption(int signal_number) {
    files::remove_temporaries();
    (void)::raise(signal_number);
}

constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interruption_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : interruptions) {
        sigaddset(&set, signal_number);
    }
    return set;
}

sigset_t mask_before_block;

// What open_output finds at a path.
enum class found { nothing, regular_file, other };

// Fills target with the path of the file an output at path replaces (a
// symlink followed to the file it points to) and info with that file's
// status. Anything but a regular file or nothing at all (devices, pipes,
// FIFOs, folders, a link to nothing) is other, and written through.
found look_at(const char *path, char (&target)[platform::path_capacity], struct stat &info) {
    if (::lstat(path, &info) != 0) {
        // Nothing there yet (or a folder on the way is missing, which the
        // temporary file finds out).
        return errno == ENOENT && platform::copy_path(path, target) ? found::nothing : found::other;
    }
    if (S_ISLNK(info.st_mode)) {
        return ::stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
                       ::realpath(path, target) != nullptr
                   ? found::regular_file
                   : found::other;
    }
    return S_ISREG(info.st_mode) && platform::copy_path(path, target) ? found::regular_file
                                                                      : found::other;
}

// A folder that may not be written, or a name too long for the temporary
// file's: written in place, as it always was. Any other failure (no space,
// no inode) would fail in place too, after the old file was emptied.
bool write_in_place_after(int why) {
    return why == EACCES || why == EPERM || why == EROFS || why == ENAMETOOLONG;
}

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

bool exists(const char *path) {
    struct stat info {};
    return ::lstat(path, &info) == 0;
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

int open_output(const char *path, output_names *names) {
    if (names == nullptr) {
        return open_in_place(path);
    }
    struct stat info {};
    const found there = look_at(path, names->target, info);
    if (there == found::other) {
        return open_in_place(path);
    }
    if (there == found::nothing) {
        const int fd = create_temporary(names->target, names->temporary, 0666);
        if (fd < 0) {
            const bool in_place = write_in_place_after(errno);
            names->temporary[0] = '\0';
            return in_place ? open_in_place(path) : -1;
        }
        return fd;
    }
    // A file that may not be written is not replaced either; opened, it is
    // what the output is written to in place if no temporary file can be
    // made beside it.
    const int old = ::open(names->target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (old < 0) {
        return -1;
    }
    const int fd = create_temporary(names->target, names->temporary, 0600);
    if (fd < 0) {
        const bool in_place = write_in_place_after(errno);
        names->temporary[0] = '\0';
        if (in_place && ::ftruncate(old, 0) == 0) {
            return old;
        }
        ::close(old);
        return -1;
    }
    // The owner first: changing it may clear the set-user-ID bits that the
    // mode then restores. Either may be refused to a user who does not own
    // the old file; the new one is then theirs.
    (void)::fchown(fd, info.st_uid, info.st_gid);
    (void)::fchmod(fd, info.st_mode & 07777);
    names->replaced = id_of(info);
    ::close(old);
    return fd;
}

bool replace(const char *temporary, const char *target) { return ::rename(temporary, target) == 0; }

void remove_file(const char *path) { (void)::unlink(path); }

void remove_temporaries_on_interruption() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal_number : interruptions) {
        struct sigaction now {};
        if (::sigaction(signal_number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
            now.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = on_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        (void)::sigaction(signal_number, &action, nullptr);
    }
}

void block_interruptions() {
    const sigset_t set = interruption_set();
    (void)::sigprocmask(SIG_BLOCK, &set, &mask_before_block);
}

void allow_interruptions() { (void)::sigprocmask(SIG_SETMASK, &mask_before_block, nullptr); }

file_id identify_path(const char *path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return {};
    }
    return id_of(info);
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

namespace threads {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(thread{}.handle), "the handle holds a pthread_t");

void *run_body(void *context) {
    const thread &t = *static_cast<const thread *>(context);
    t.body(t.argument);
    return nullptr;
}

}  // namespace

bool start(thread &t, body_fn body, void *argument, std::size_t stack_bytes) {
    t.body = body;
    t.argument = argument;
    // Whole pages, and no less than the least the system takes.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t stack = (stack_bytes + unit - 1) / unit * unit;
    if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN)) {
        stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    }
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t id{};
    const bool started = ::pthread_attr_setstacksize(&attributes, stack) == 0 &&
                         ::pthread_create(&id, &attributes, run_body, &t) == 0;
    (void)::pthread_attr_destroy(&attributes);
    if (started) {
        std::memcpy(t.handle, &id, sizeof id);
        t.running = true;
    }
    return started;
}

void join(thread &t) {
    if (!t.running) {
        return;
    }
    pthread_t id{};
    std::memcpy(&id, t.handle, sizeof id);
    (void)::pthread_join(id, nullptr);
    t.running = false;
}

}  // namespace threads
