// Runs a program in a given folder, as a user would from a shell but with no
// shell between: arguments go to it verbatim, standard output and standard
// error are captured, and the exit status comes back. A run that does not
// end within its time limit is killed and reported as timed out, so a hang
// fails the test instead of stalling the suite.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace run_tool {

struct result {
    int exit_status = -1;  // -1 unless the program exited normally
    int killed_by = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
    bool timed_out = false;
};

enum class stdin_kind {
    null,        // /dev/null
    bytes,       // a pipe fed with stdin_bytes, then closed
    held_pipe,   // a pipe fed with stdin_bytes and held open until the end
    file,        // the file stdin_path, opened for reading
    descriptor,  // the open descriptor stdin_fd (a socket, say), as it is
};

struct options {
    stdin_kind input = stdin_kind::null;
    std::string stdin_bytes;
    // Largest piece handed to one write into the stdin pipe; 0 for as much
    // as the pipe takes. Small odd pieces make the reader see short reads.
    std::size_t stdin_piece = 0;
    // For stdin_kind::file; relative paths are taken in the run's folder.
    std::string stdin_path;
    // For stdin_kind::descriptor.
    int stdin_fd = -1;
    // When set, standard output goes to this file (in the run's folder)
    // instead of being captured.
    std::optional<std::string> stdout_path;
    std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
    // Largest file the program may write (RLIMIT_FSIZE); past it the kernel
    // stops the program, so a run that would write without end fails fast
    // instead of filling the disk.
    std::uint64_t file_size_limit = std::uint64_t{256} << 20U;
    // Instead of being stopped, the program sees its writes past the limit
    // fail (EFBIG), as on a full disk.
    bool writes_fail_past_limit = false;
    // Standard descriptors (0, 1, 2) the program starts with closed, as
    // after "<&- >&- 2>&-" in a shell.
    std::vector<int> closed_streams;
    // When set, only this many bytes of standard output are read; then the
    // reading end of its pipe is closed, as by "| head -c N" (0: closed
    // before the program starts).
    std::optional<std::size_t> stdout_read_limit;
    // The program's stack limit (RLIMIT_STACK) in bytes; 0 for the one this
    // process has.
    std::uint64_t stack_limit = 0;
};

namespace detail {

struct pipe_pair {
    int read_end = -1;
    int write_end = -1;
    pipe_pair() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read_end = fds[0];
        write_end = fds[1];
    }
    pipe_pair(const pipe_pair &) = delete;
    pipe_pair &operator=(const pipe_pair &) = delete;
    ~pipe_pair() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_end >= 0) {
            ::close(read_end);
            read_end = -1;
        }
    }
    void close_write() {
        if (write_end >= 0) {
            ::close(write_end);
            write_end = -1;
        }
    }
};

}  // namespace detail

// Runs program with args (argv[1] onward) in folder dir.
inline result run(const std::filesystem::path &program, const std::vector<std::string> &args,
                  const std::filesystem::path &dir, const options &opts = {}) {
    // A child that exits before taking all of its input must not kill us.
    ::signal(SIGPIPE, SIG_IGN);

    const std::string program_path = program.string();
    const std::string dir_path = dir.string();
    std::vector<std::string> arg_strings;
    arg_strings.push_back(program_path);
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : arg_strings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    detail::pipe_pair out_pipe;
    detail::pipe_pair err_pipe;
    detail::pipe_pair in_pipe;
    // A reader gone before the start is gone before the fork: closed after
    // it, the program could write into the pipe while this end was open.
    if (opts.stdout_read_limit == std::size_t{0}) {
        out_pipe.close_read();
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only plain system calls from here to exec.
        // The tool runs as from a shell: SIGPIPE as the default, not as
        // this process set it.
        ::signal(SIGPIPE, SIG_DFL);
        const rlimit size_limit{static_cast<rlim_t>(opts.file_size_limit),
                                static_cast<rlim_t>(opts.file_size_limit)};
        if (::chdir(dir_path.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &size_limit) != 0 ||
            ::signal(SIGXFSZ, opts.writes_fail_past_limit ? SIG_IGN : SIG_DFL) == SIG_ERR) {
            ::_exit(127);
        }
        int in_fd = in_pipe.read_end;
        if (opts.input == stdin_kind::null) {
            in_fd = ::open("/dev/null", O_RDONLY);
        } else if (opts.input == stdin_kind::file) {
            in_fd = ::open(opts.stdin_path.c_str(), O_RDONLY);
        } else if (opts.input == stdin_kind::descriptor) {
            in_fd = opts.stdin_fd;
        }
        int out_fd = out_pipe.write_end;
        if (opts.stdout_path) {
            out_fd = ::open(opts.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (in_fd < 0 || out_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
            ::dup2(err_pipe.write_end, 2) < 0) {
            ::_exit(127);
        }
        if (opts.stack_limit != 0) {
            const rlimit stack{static_cast<rlim_t>(opts.stack_limit),
                               static_cast<rlim_t>(opts.stack_limit)};
            if (::setrlimit(RLIMIT_STACK, &stack) != 0) {
                ::_exit(127);
            }
        }
        for (const int fd : opts.closed_streams) {
            ::close(fd);
        }
        ::execv(program_path.c_str(), argv.data());
        ::_exit(127);
    }

    out_pipe.close_write();
    err_pipe.close_write();
    in_pipe.close_read();
    if (opts.input == stdin_kind::null || opts.input == stdin_kind::file ||
        opts.input == stdin_kind::descriptor) {
        in_pipe.close_write();
    }

    result r;
    std::size_t fed = 0;
    const auto deadline = std::chrono::steady_clock::now() + opts.time_limit;
    while (out_pipe.read_end >= 0 || err_pipe.read_end >= 0) {
        const bool feeding = in_pipe.write_end >= 0 && fed < opts.stdin_bytes.size();
        if (in_pipe.write_end >= 0 && !feeding && opts.input == stdin_kind::bytes) {
            in_pipe.close_write();
        }
        pollfd fds[3] = {{out_pipe.read_end, POLLIN, 0},
                         {err_pipe.read_end, POLLIN, 0},
                         {feeding ? in_pipe.write_end : -1, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        if (ready <= 0) {
            continue;
        }
        detail::pipe_pair *sources[2] = {&out_pipe, &err_pipe};
        std::string *sinks[2] = {&r.out, &r.err};
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[65536];
            std::size_t want = sizeof buffer;
            if (i == 0 && opts.stdout_read_limit) {
                want = std::min(want, *opts.stdout_read_limit - r.out.size());
            }
            const ssize_t n = ::read(sources[i]->read_end, buffer, want);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                if (i == 0 && opts.stdout_read_limit && r.out.size() == *opts.stdout_read_limit) {
                    sources[i]->close_read();
                }
            } else if (n == 0 || errno != EINTR) {
                sources[i]->close_read();
            }
        }
        if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            std::size_t piece = opts.stdin_bytes.size() - fed;
            if (opts.stdin_piece != 0 && piece > opts.stdin_piece) {
                piece = opts.stdin_piece;
            }
            const ssize_t n = ::write(in_pipe.write_end, opts.stdin_bytes.data() + fed, piece);
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
            } else if (errno != EINTR && errno != EAGAIN) {
                fed = opts.stdin_bytes.size();  // the child stopped reading
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!r.timed_out && WIFEXITED(status)) {
        r.exit_status = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        r.killed_by = WTERMSIG(status);
    }
    return r;
}

}  // namespace run_tool
