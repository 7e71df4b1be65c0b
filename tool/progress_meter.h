// The indicator a searching encode shows while it works: the share of the
// "data" chunk done and the speed, on one line of standard error, redrawn
// a few times a second and cleared at the end. Only used when standard
// error is a terminal; what it draws never reaches standard output.
#pragma once

#include <chrono>
#include <cstdint>

struct progress_meter {
    bool on = false;  // whether this run shows the indicator at all
    std::uint64_t total_bytes = 0;
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point drawn_at{};
    bool drawn = false;  // whether a line is on the terminal now
};

// Starts measuring a chunk of total_bytes bytes of PCM.
void meter_start(progress_meter &meter, std::uint64_t total_bytes);

// done_bytes of the chunk are encoded: draws the first time, then whenever
// the last drawing is old enough.
void meter_update(progress_meter &meter, std::uint64_t done_bytes);

// Clears the line, if one is drawn, so that the next console line starts
// on an empty one. Harmless when nothing is drawn.
void meter_end(progress_meter &meter);
