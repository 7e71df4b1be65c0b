// The descriptor work common to every system: reads, skips, lengths and
// writes through the C library's read, write, lseek and close; and the
// registry of the outputs' temporary files, which a signal handler may
// read at any moment.
#include "files.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files_platform.h"

// Offsets past 2 GiB and 4 GiB must work on every host, 32-bit ones too.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace files {

namespace {

// Largest single read or write handed to the kernel; keeps counts within
// what read() and write() can return.
constexpr std::size_t max_io = std::size_t{1} << 30U;

// One output written beside its name. A signal handler reads state and
// names.temporary; state changes only while interruptions are held back,
// and names are complete before state leaves free. A made output is one
// moved into place where nothing was before, while outputs are held back:
// its entry stays until the run's outputs are committed or abandoned.
enum slot_state : int { slot_free, slot_writing, slot_held, slot_made };

struct replacement {
    std::atomic<int> state{slot_free};
    platform::output_names names;
    file_id written;                      // the temporary file's identity
    unsigned closed_at = 0;               // the order in which held outputs were closed
    char given[platform::path_capacity];  // the path as the pass named it
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// A run has two outputs; more at once are written in place. In static
// storage: the paths are too large for a small stack.
std::array<replacement, 4> replacements;
bool holding = false;
unsigned closed_count = 0;
// Whether an output's write, close or move failed while holding.
bool failed_to_write = false;

// Interruptions held back for the life of the object.
struct quiet_section {
    quiet_section() { platform::block_interruptions(); }
    ~quiet_section() { platform::allow_interruptions(); }
    quiet_section(const quiet_section &) = delete;
    quiet_section &operator=(const quiet_section &) = delete;
};

void release(replacement &r) { r.state.store(slot_free); }

void note_write_failure() {
    if (holding) {
        failed_to_write = true;
    }
}

void discard(replacement &r) {
    const quiet_section quiet;
    platform::remove_file(r.names.temporary);
    release(r);
}

bool move_into_place(replacement &r) {
    const bool moved = platform::replace(r.names.temporary, r.names.target);
    if (!moved) {
        platform::remove_file(r.names.temporary);
        note_write_failure();
    }
    release(r);
    return moved;
}

// Removes a made output, unless something else has taken its name since.
void unmake(replacement &r) {
    if (same_file(platform::identify_path(r.names.target), r.written)) {
        platform::remove_file(r.names.target);
    }
    release(r);
}

// The held output closed first, or null.
replacement *first_held() {
    replacement *first = nullptr;
    for (replacement &r : replacements) {
        if (r.state.load() == slot_held && (first == nullptr || r.closed_at < first->closed_at)) {
            first = &r;
        }
    }
    return first;
}

// Every held output removed, every made one too: the files there before
// the run stay as they were, and no new one remains.
void undo_outputs() {
    for (replacement &r : replacements) {
        if (r.state.load() == slot_held) {
            platform::remove_file(r.names.temporary);
            release(r);
        } else if (r.state.load() == slot_made) {
            unmake(r);
        }
    }
}

// The held output that will replace the file id names, if there is one.
const replacement *held_over(const file_id &id) {
    const auto *held =
        std::find_if(replacements.begin(), replacements.end(), [&](const replacement &r) {
            return r.state.load() == slot_held && same_file(r.names.replaced, id);
        });
    return held != replacements.end() ? held : nullptr;
}

}  // namespace

bool platform::temporary_name(const char *target, const char *separators, std::uint64_t seed,
                              char (&out)[path_capacity]) {
    std::size_t folder = 0;
    for (std::size_t i = 0; target[i] != '\0'; ++i) {
        if (std::strchr(separators, target[i]) != nullptr) {
            folder = i + 1;
        }
    }
    // splitmix64 of the seed and the count.
    static std::uint64_t count = 0;
    std::uint64_t mix = seed ^ (++count << 48U);
    mix += 0x9E3779B97F4A7C15U;
    mix = (mix ^ (mix >> 30U)) * 0xBF58476D1CE4E5B9U;
    mix = (mix ^ (mix >> 27U)) * 0x94D049BB133111EBU;
    mix ^= mix >> 31U;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t letter_count = sizeof letters - 1;
    std::array<char, 7> tag{};
    for (std::size_t i = 0; i + 1 < tag.size(); ++i) {
        tag[i] = letters[mix % letter_count];
        mix /= letter_count;
    }
    const int n = std::snprintf(out, sizeof out, "%.*s.%s.%s.tmp", static_cast<int>(folder), target,
                                target + folder, tag.data());
    return n > 0 && static_cast<std::size_t>(n) < sizeof out;
}

bool platform::copy_path(const char *path, char (&out)[path_capacity]) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof out) {
        return false;
    }
    std::memcpy(out, path, length + 1);
    return true;
}

void remove_temporaries() {
    for (replacement &r : replacements) {
        const int state = r.state.load();
        if (state == slot_writing || state == slot_held) {
            platform::remove_file(r.names.temporary);
        }
    }
}

file_id identify(const char *path) {
    const file_id id = platform::identify_path(path);
    const replacement *held = held_over(id);
    return held != nullptr ? held->written : id;
}

void hold_replacements() {
    holding = true;
    failed_to_write = false;
}

bool write_failed() { return failed_to_write; }

const char *commit_held() {
    const quiet_section quiet;
    const char *failed = nullptr;
    for (replacement *first = first_held(); first != nullptr; first = first_held()) {
        if (!move_into_place(*first)) {
            // The outputs not yet moved go with it; one moved already has
            // replaced its old file, which cannot be brought back.
            failed = first->given;
            undo_outputs();
            break;
        }
    }
    for (replacement &r : replacements) {
        if (r.state.load() == slot_made) {
            release(r);
        }
    }
    holding = false;
    return failed;
}

void abandon_held() {
    const quiet_section quiet;
    undo_outputs();
    holding = false;
}

bool same_file(const file_id &a, const file_id &b) {
    return a.has_identity && b.has_identity && a.device == b.device && a.inode == b.inode;
}

input_file::~input_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool input_file::open(const char *path, wait waiting) {
    const replacement *held = held_over(platform::identify_path(path));
    if (held != nullptr) {
        path = held->names.temporary;
    }
    // Standard output's own pipe is never opened for reading: the run would
    // become a reader of the pipe it writes, which then never breaks when
    // its real reader goes, and the next console line (or the read itself,
    // once the real reader has taken everything) would wait for ever. Not
    // opened, it cannot seek, as no pipe can, and reading it fails.
    if (platform::is_standard_output_pipe(path)) {
        id_ = identify(path);
        seekable_ = false;
        return true;
    }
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
    if (slot_ >= 0) {
        discard(replacements[static_cast<std::size_t>(slot_)]);
    }
}

bool output_file::create(const char *path) {
    const quiet_section quiet;
    replacement *entry = nullptr;
    for (replacement &r : replacements) {
        if (r.state.load() == slot_free) {
            entry = &r;
            break;
        }
    }
    if (entry == nullptr || std::strlen(path) >= sizeof entry->given) {
        fd_ = platform::open_output(path, nullptr);
        note_seekable();
        return fd_ >= 0;
    }
    entry->names = {};
    fd_ = platform::open_output(path, &entry->names);
    note_seekable();
    if (fd_ < 0 || entry->names.temporary[0] == '\0') {
        return fd_ >= 0;
    }
    bool directory = false;
    (void)platform::identify(fd_, entry->written, directory);
    std::memcpy(entry->given, path, std::strlen(path) + 1);
    entry->state.store(slot_writing);
    slot_ = static_cast<int>(entry - replacements.data());
    platform::remove_temporaries_on_interruption();
    return true;
}

void output_file::note_seekable() { seekable_ = fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0; }

bool output_file::rewrite_at(std::uint64_t offset, const void *buffer, std::size_t size) {
    const std::uint64_t end = position_;
    if (seekable_ && offset <= end && size <= end - offset &&
        ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 && write(buffer, size) &&
        ::lseek(fd_, 0, SEEK_END) >= 0) {
        position_ = end;
        return true;
    }
    position_ = end;
    note_write_failure();
    return false;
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
            note_write_failure();
            return false;
        }
        if (n == 0) {
            note_write_failure();
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool output_file::close() {
    const int fd = fd_;
    fd_ = -1;
    const bool closed = fd < 0 || ::close(fd) == 0;
    if (!closed) {
        note_write_failure();
    }
    if (slot_ < 0) {
        return closed;
    }
    replacement &r = replacements[static_cast<std::size_t>(slot_)];
    slot_ = -1;
    if (!closed) {
        discard(r);
        return false;
    }
    const quiet_section quiet;
    if (holding && r.names.replaced.has_identity) {
        r.closed_at = ++closed_count;
        r.state.store(slot_held);
        return true;
    }
    if (!holding) {
        return move_into_place(r);
    }
    // Nothing there before: moved into place now, so that the run reads it
    // by its name, and kept in mind in case the run is abandoned.
    if (!platform::replace(r.names.temporary, r.names.target)) {
        discard(r);
        note_write_failure();
        return false;
    }
    r.state.store(slot_made);
    return true;
}

}  // namespace files
