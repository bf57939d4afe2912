// Trig tables and single-precision maths used by envelopes, objects and the renderer.
#pragma once

#include <array>
#include <cmath>

namespace mirvak {

constexpr int kTrigTableSize = 32767;
constexpr float kTwoPi = 6.2831855f;  // 2π rounded to single precision

// Cosines and sines over one turn: entry i holds the value at i × 2π ÷ 32767.
// Filled when the first playback begins (fillTrigTables).
struct TrigTables {
    std::array<float, kTrigTableSize> cosine{};
    std::array<float, kTrigTableSize> sine{};
};

TrigTables& trigTables();
void fillTrigTables();

// x in radians; the index truncates towards zero and wraps into the table.
int trigIndex(float x);
inline float tableCos(float x) { return trigTables().cosine[std::size_t(trigIndex(x))]; }
inline float tableSin(float x) { return trigTables().sine[std::size_t(trigIndex(x))]; }

inline float absf(float x) { return std::fabs(x); }
inline float sqrtf(float x) { return std::sqrt(x); }
inline float floorf(float x) { return std::floor(x); }
inline float atanf(float x) { return std::atan(x); }
inline float atan2f(float y, float x) { return std::atan2(y, x); }

}  // namespace mirvak
