// The search encoders' public operations: level 0 is the standard encoder;
// otherwise each channel is searched alone on the path picked for this CPU.
#include "adpcm.h"
#include "search.h"

namespace {

using adpcm_search::channel_input;
using adpcm_search::code_sink;

using portable_searcher = adpcm_search::searcher<adpcm_search::portable_step>;

}  // namespace

extern "C" {

void adpcm_encode_mono_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                              size_t pcm_bytes, int level) {
    level = adpcm_search::clamp_level(level);
    if (level == 0) {
        adpcm_encode_mono(state, codes_out, pcm_in, pcm_bytes);
        return;
    }
    const int width = adpcm_search::level_width[static_cast<std::size_t>(level)];
    portable_searcher::encode(state->channels[0], {pcm_in, 1, pcm_bytes / 4 * 2},
                              {codes_out, code_sink::mono}, width);
}

void adpcm_encode_stereo_search(adpcm_state *state, uint8_t *codes_out, const int16_t *pcm_in,
                                size_t pcm_bytes, int level) {
    level = adpcm_search::clamp_level(level);
    if (level == 0) {
        adpcm_encode_stereo(state, codes_out, pcm_in, pcm_bytes);
        return;
    }
    const int width = adpcm_search::level_width[static_cast<std::size_t>(level)];
    const std::size_t frames = pcm_bytes / 4;
    portable_searcher::encode(state->channels[0], {pcm_in, 2, frames}, {codes_out, code_sink::left},
                              width);
    portable_searcher::encode(state->channels[1], {pcm_in + 1, 2, frames},
                              {codes_out, code_sink::right}, width);
}

}  // extern "C"
