// The two passes of a round trip. Each prints its own progress and failure
// lines, closes every file it opened, ends with an empty line, and returns
// whether it printed no failure line.
#pragma once

#include <cstdint>

#include "adpcm.h"
#include "wave.h"

// The sample rate of the last accepted "data" chunk; 0 until one is accepted.
// The raw stream has no header, so this is what carries the rate from the
// encode pass to the decode pass.
inline std::uint32_t stream_sample_rate = 0;

struct family_sums;

// How the encode pass encodes, beyond the plain round trip.
struct encode_settings {
    int level =
        0;  // 0: the standard encoder; 1 to ADPCM_SEARCH_MAX_LEVEL: the search at that level
    bool show_progress = false;                      // draw the progress indicator while searching
    family_sums *sums = nullptr;                     // when set, gathers what the run cost
    adpcm_decoder decoder = ADPCM_DECODER_STANDARD;  // the decoder family the codes are for
    bool high_nibble_first = false;  // the raw stream's first sample of a byte in its high nibble
    bool wave = false;               // write an IMA ADPCM WAVE file instead of a raw stream
    std::uint32_t block_bytes = 0;   // its block size; 0 for the default of its rate
    unsigned jobs = 1;               // threads that search its blocks
    bool *stream_made = nullptr;  // when set, told whether the pass left a file at the stream path
};

// Reads the 16-bit mono PCM of wave_path and writes its raw code stream to
// stream_path; with settings.wave, the 16-bit PCM of 1 or 2 channels into
// an IMA ADPCM WAVE file.
bool encode_wave_file(const char *wave_path, const char *stream_path,
                      const encode_settings &settings = {});

// Decodes the raw code stream at stream_path into a WAVE file at wave_path.
// other_input, when not null, is another file the run reads, which wave_path
// must not overwrite either.
// decoder: the family whose rule decodes it.
bool decode_to_wave_file(const char *stream_path, const char *wave_path, const char *other_input,
                         bool high_nibble_first = false,
                         adpcm_decoder decoder = ADPCM_DECODER_STANDARD);

// The decode pass of a WAVE-mode round trip whose encode pass made no
// stream: it decodes nothing, so that OUTPUT.wav stays as it was, and says
// why: no file at stream_path ("can't open"), a pipe ("can't seek", as
// decode_ima_wave_file in a round trip), or an older file that is not this
// run's stream.
bool report_missing_stream(const char *stream_path);

// Decodes the IMA ADPCM WAVE file at stream_path into a 16-bit PCM WAVE
// file at wave_path, of the stream's channels and rate. other_input as for
// decode_to_wave_file. Where the decoded PCM would pass max_pcm_bytes (what
// a header can describe; lower in tests, which need not decode 4 GiB), the
// pass fails as "too long" and leaves wave_path as it was.
// decoder as for decode_to_wave_file.
bool decode_ima_wave_file(const char *stream_path, const char *wave_path, const char *other_input,
                          std::uint64_t max_pcm_bytes = wave::max_pcm_data_bytes,
                          adpcm_decoder decoder = ADPCM_DECODER_STANDARD);
