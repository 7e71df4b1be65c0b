// The two passes of a round trip. Each prints its own progress and failure
// lines, closes every file it opened, ends with an empty line, and returns
// whether it printed no failure line.
#pragma once

#include <cstdint>

// The sample rate of the last accepted "data" chunk; 0 until one is accepted.
// The raw stream has no header, so this is what carries the rate from the
// encode pass to the decode pass.
inline std::uint32_t stream_sample_rate = 0;

struct quality_sums;

// How the encode pass encodes, beyond the plain round trip.
struct encode_settings {
    int level =
        0;  // 0: the standard encoder; 1 to ADPCM_SEARCH_MAX_LEVEL: the search at that level
    bool show_progress = false;    // draw the progress indicator while searching
    quality_sums *sums = nullptr;  // when set, gathers what the run cost
};

// Reads the 16-bit mono PCM of wave_path and writes its raw code stream to
// stream_path.
bool encode_wave_file(const char *wave_path, const char *stream_path,
                      const encode_settings &settings = {});

// Decodes the raw code stream at stream_path into a WAVE file at wave_path.
// other_input, when not null, is another file the run reads, which wave_path
// must not overwrite either.
bool decode_to_wave_file(const char *stream_path, const char *wave_path, const char *other_input);
