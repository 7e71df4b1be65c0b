#include "progress_meter.h"

#include "console.h"

namespace {

constexpr auto redraw_every = std::chrono::milliseconds(250);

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
    const int percent =
        meter.total_bytes == 0 || done_bytes >= meter.total_bytes
            ? 100
            : static_cast<int>(done_bytes * 100 / meter.total_bytes);
    console::draw_meter(percent, seconds > 0 ? samples / seconds : 0);
    meter.drawn = true;
    meter.drawn_at = now;
}

void meter_end(progress_meter &meter) {
    if (meter.drawn) {
        console::clear_meter();
        meter.drawn = false;
    }
}
