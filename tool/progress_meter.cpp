#include "progress_meter.h"

#include "console.h"
#include "files.h"

namespace {

constexpr auto redraw_every = std::chrono::milliseconds(250);

// The line's width: 40 columns, or one less than a narrower terminal has, so
// that the line never reaches the last column and never wraps (a wrapped
// line could not be drawn over). Read at every drawing: the terminal may be
// resized during the run.
constexpr int full_width = 40;

int line_width() {
    const int columns = files::standard_error_columns();
    if (columns <= 0) {
        return full_width;  // a terminal whose width cannot be told
    }
    return columns - 1 < full_width ? columns - 1 : full_width;
}

}  // namespace

void meter_start(progress_meter &meter, std::uint64_t total_bytes) {
    meter.total_bytes = total_bytes;
    meter.start = std::chrono::steady_clock::now();
}

void meter_update(progress_meter &meter, std::uint64_t done_bytes) {
    if (!meter.on) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (meter.drawn && now - meter.drawn_at < redraw_every) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - meter.start).count();
    const double samples = static_cast<double>(done_bytes) / 2;
    const int percent = meter.total_bytes == 0 || done_bytes >= meter.total_bytes
                            ? 100
                            : static_cast<int>(done_bytes * 100 / meter.total_bytes);
    console::draw_meter(percent, seconds > 0 ? samples / seconds : 0, line_width());
    meter.drawn = true;
    meter.drawn_at = now;
}

void meter_end(progress_meter &meter) {
    if (meter.drawn) {
        console::clear_meter(line_width());
        meter.drawn = false;
    }
}
