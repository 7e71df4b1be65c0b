// The progress indicator on a terminal of any width, resized during a run:
// standard error is a pseudo-terminal here, whose width the test sets, and
// what the indicator draws is read from the other end.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "progress_meter.h"

namespace {

class Meter : public testing::Test {
protected:
    void SetUp() override {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal_, 0);
        ASSERT_EQ(::grantpt(terminal_), 0);
        ASSERT_EQ(::unlockpt(terminal_), 0);
        const int side = ::open(::ptsname(terminal_), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        termios raw{};
        ASSERT_EQ(::tcgetattr(side, &raw), 0);
        ::cfmakeraw(&raw);  // bytes pass as drawn
        ASSERT_EQ(::tcsetattr(side, TCSANOW, &raw), 0);
        (void)std::fflush(stderr);
        saved_stderr_ = ::dup(STDERR_FILENO);
        ASSERT_EQ(::dup2(side, STDERR_FILENO), STDERR_FILENO);
        ::close(side);
        meter_.on = true;
        meter_start(meter_, 1000);
        // An hour ago: the speed shows as 0.00, whatever the machine.
        meter_.start -= std::chrono::hours(1);
    }

    void TearDown() override {
        if (saved_stderr_ >= 0) {
            (void)std::fflush(stderr);
            ::dup2(saved_stderr_, STDERR_FILENO);
            ::close(saved_stderr_);
        }
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
    }

    void resize(unsigned short columns) const {
        const winsize size{24, columns, 0, 0};
        ASSERT_EQ(::ioctl(terminal_, TIOCSWINSZ, &size), 0);
    }

    // A drawing of done_bytes of the 1000, now, however recent the last.
    std::string draw(std::uint64_t done_bytes) {
        meter_.drawn_at -= std::chrono::hours(1);
        meter_update(meter_, done_bytes);
        return drawn();
    }

    std::string clear() {
        meter_end(meter_);
        return drawn();
    }

    // What reached the terminal since the last look.
    std::string drawn() const {
        std::string text;
        pollfd ready{terminal_, POLLIN, 0};
        // Every look finds something (a clearing at least); the terminal
        // passes it on a moment after the write.
        while (::poll(&ready, 1, text.empty() ? 2000 : 20) == 1 && (ready.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    int terminal_ = -1;
    int saved_stderr_ = -1;
    progress_meter meter_;
};

// The line takes 40 columns or one less than the terminal has; the words,
// then the speed, give way to the percentage when it is short.
TEST_F(Meter, FitsTheTerminal) {
    const struct {
        unsigned short columns;
        std::string line;
    } cases[] = {
        {80, "encoding  42%  0.00 M samples/s         "},
        {32, "encoding  42%  0.00 M samples/s"},
        {31, " 42%  0.00 M samples/s        "},
        {23, " 42%  0.00 M samples/s"},
        {22, " 42%                 "},
        {10, " 42%     "},
        {5, " 42%"},
        {4, "   "},
        {1, ""},
        {0, "encoding  42%  0.00 M samples/s         "},  // width unknown
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        resize(c.columns);
        std::string line = "\r";
        line += c.line;
        EXPECT_EQ(draw(420), line);
        std::string blank(c.line.size() + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        EXPECT_EQ(clear(), blank);
    }
}

// Resized during the run: each drawing, and the clearing, fit the terminal
// as it is then.
TEST_F(Meter, FollowsAResize) {
    resize(80);
    EXPECT_EQ(draw(100), "\rencoding  10%  0.00 M samples/s         ");
    resize(10);
    EXPECT_EQ(draw(500), "\r 50%     ");
    resize(1);
    EXPECT_EQ(draw(600), "\r");
    resize(30);
    EXPECT_EQ(draw(990), "\r 99%  0.00 M samples/s       ");
    resize(6);
    EXPECT_EQ(clear(), "\r     \r");
}

}  // namespace
