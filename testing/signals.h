// Deterministic test signals: the same samples on every platform and run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace signals {

inline std::int16_t clamp16(double v) {
    if (v > 32767.0) {
        return 32767;
    }
    if (v < -32768.0) {
        return -32768;
    }
    return static_cast<std::int16_t>(std::lround(v));
}

// Uniform over the whole 16-bit range.
inline std::vector<std::int16_t> random_noise(std::size_t count, std::uint32_t seed = 1) {
    std::mt19937 gen(seed);
    std::vector<std::int16_t> out(count);
    for (auto &s : out) {
        s = static_cast<std::int16_t>(static_cast<std::uint16_t>(gen() >> 16U));
    }
    return out;
}

// Uniform within -amplitude..amplitude: loud enough to move the step index
// all the time, too quiet to pin it at the top as full-scale noise does.
inline std::vector<std::int16_t> bounded_noise(std::size_t count, int amplitude,
                                               std::uint32_t seed = 5) {
    std::mt19937 gen(seed);
    const auto span = static_cast<std::uint32_t>(2 * amplitude + 1);
    std::vector<std::int16_t> out(count);
    for (auto &s : out) {
        s = static_cast<std::int16_t>(static_cast<int>(gen() % span) - amplitude);
    }
    return out;
}

// A pure tone of the given peak (up to 32767), never clipped.
inline std::vector<std::int16_t> sine(std::size_t count, double frequency, double peak,
                                      double rate = 48000.0) {
    std::vector<std::int16_t> out(count);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = clamp16(peak * std::sin(2 * pi * frequency * static_cast<double>(i) / rate));
    }
    return out;
}

// Voiced speech in outline: a pitch pulse train through three formant-like
// partials, syllable-rate loudness, pauses and a little breath noise.
inline std::vector<std::int16_t> speech_like(std::size_t count, std::uint32_t seed = 2,
                                             double rate = 48000.0) {
    std::mt19937 gen(seed);
    std::vector<std::int16_t> out(count);
    const double pi = 3.14159265358979323846;
    double pitch_phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 110.0 + 30.0 * std::sin(2 * pi * 0.7 * t);
        pitch_phase += pitch / rate;
        const double syllable = std::sin(2 * pi * 3.1 * t);
        const double loud = syllable > 0.15 ? syllable : 0.0;  // pauses between syllables
        const double f1 = 500.0 + 200.0 * std::sin(2 * pi * 1.3 * t);
        const double f2 = 1500.0 + 500.0 * std::sin(2 * pi * 0.9 * t);
        const double ph = 2 * pi * pitch_phase;
        // The partials sin(h * ph) by the recurrence sin((h + 1)x) =
        // 2 cos(x) sin(hx) - sin((h - 1)x): two calls into the maths library
        // per sample instead of twelve, which under an emulator (qemu) made
        // this generator the larger part of the tests that use long signals.
        const double twice_cos = 2.0 * std::cos(ph);
        double partial = std::sin(ph);
        double previous = 0.0;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) {
            const double f = pitch * h;
            const double d1 = (f - f1) / 150.0;
            const double d2 = (f - f2) / 200.0;
            const double gain = 1.0 / (1.0 + d1 * d1) + 0.5 / (1.0 + d2 * d2) + 0.05;
            v += gain * partial;
            const double next = twice_cos * partial - previous;
            previous = partial;
            partial = next;
        }
        const double breath = (static_cast<double>(gen() >> 8U) / 16777216.0 - 0.5) * 0.02;
        out[i] = clamp16(9000.0 * loud * v + 32768.0 * breath);
    }
    return out;
}

// A loud tone driven far past full scale: long runs at both rails.
inline std::vector<std::int16_t> clipping(std::size_t count, double rate = 48000.0) {
    std::vector<std::int16_t> out(count);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = clamp16(120000.0 * std::sin(2 * pi * 220.0 * static_cast<double>(i) / rate));
    }
    return out;
}

// Within a few steps of zero, where the step index sits at its floor.
inline std::vector<std::int16_t> near_silent(std::size_t count, std::uint32_t seed = 3) {
    std::mt19937 gen(seed);
    std::vector<std::int16_t> out(count);
    for (auto &s : out) {
        s = static_cast<std::int16_t>(static_cast<int>(gen() % 9U) - 4);
    }
    return out;
}

// Chords on a sustained organ-like timbre: three or four notes at a time,
// a new chord every half second, a soft attack and release on each.
inline std::vector<std::int16_t> chords(std::size_t count, double rate = 48000.0) {
    const double pi = 3.14159265358979323846;
    // Semitones above A3 (220 Hz) of each chord's notes.
    static const int progression[4][4] = {
        {0, 4, 7, 12}, {5, 9, 12, 17}, {7, 11, 14, 19}, {-3, 0, 4, 9}};
    std::vector<std::int16_t> out(count);
    const auto chord_len = static_cast<std::size_t>(rate / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = i / chord_len;
        const double local = static_cast<double>(i % chord_len) / static_cast<double>(chord_len);
        const double envelope = std::min(1.0, std::min(local * 20.0, (1.0 - local) * 10.0));
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (const int semitone : progression[k % 4]) {
            const double f = 220.0 * std::pow(2.0, semitone / 12.0);
            v += std::sin(2 * pi * f * t) + 0.4 * std::sin(4 * pi * f * t) +
                 0.2 * std::sin(6 * pi * f * t);
        }
        out[i] = clamp16(4000.0 * envelope * v);
    }
    return out;
}

// Plucked strings (a delay line with an averaging filter, started from
// noise): a new note every third of a second, each ringing into the next.
inline std::vector<std::int16_t> plucked(std::size_t count, double rate = 48000.0,
                                         std::uint32_t seed = 4) {
    static const double notes[8] = {196.0, 246.9, 293.7, 392.0, 329.6, 261.6, 220.0, 164.8};
    std::mt19937 gen(seed);
    std::vector<std::int16_t> out(count);
    std::vector<double> line;
    std::vector<double> ringing;  // the previous note, fading
    std::size_t pos = 0;
    std::size_t ring_pos = 0;
    const auto note_len = static_cast<std::size_t>(rate / 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % note_len == 0) {
            ringing.swap(line);
            ring_pos = pos;
            const double f = notes[(i / note_len) % 8];
            line.assign(static_cast<std::size_t>(rate / f), 0.0);
            for (double &s : line) {
                s = static_cast<double>(gen() >> 8U) / 8388608.0 - 1.0;
            }
            pos = 0;
        }
        double v = 0.0;
        for (auto *l : {&line, &ringing}) {
            if (l->empty()) {
                continue;
            }
            std::size_t &p = l == &line ? pos : ring_pos;
            const std::size_t q = (p + 1) % l->size();
            const double s = (*l)[p];
            (*l)[p] = 0.498 * (s + (*l)[q]);
            p = q;
            v += s;
        }
        out[i] = clamp16(12000.0 * v);
    }
    return out;
}

// A square wave and a sawtooth at a third of full scale: edges that the
// step index must climb to, then long flat or steady stretches.
inline std::vector<std::int16_t> square_wave(std::size_t count, std::size_t period = 97) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(i % period < period / 2 ? 11000 : -11000);
    }
    return out;
}

inline std::vector<std::int16_t> sawtooth(std::size_t count, std::size_t period = 181) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto phase = static_cast<double>(i % period) / static_cast<double>(period);
        out[i] = clamp16(22000.0 * phase - 11000.0);
    }
    return out;
}

}  // namespace signals
