// Tiny music files made in the test: a four-channel "M.K." tracker module and a
// 16-bit PCM WAV, both audible (a square wave and a sine).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace mirvak::test {

inline void putBigEndian16(std::string& out, unsigned v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}
inline void putLittleEndian(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// One looping square-wave sample; every row of the one pattern plays it on channel 0.
inline std::string trackerModule() {
    std::string m(20, '\0');
    m.replace(0, 4, "test");
    for (int i = 0; i < 31; ++i) {
        std::string header(22, '\0');
        if (i == 0) {
            header.replace(0, 6, "square");
            putBigEndian16(header, 32);  // length in words
            header += char(0);           // finetune
            header += char(64);          // volume
            putBigEndian16(header, 0);   // loop start
            putBigEndian16(header, 32);  // loop length
        } else {
            putBigEndian16(header, 0);
            header += std::string(2, '\0');
            putBigEndian16(header, 0);
            putBigEndian16(header, 1);
        }
        m += header;
    }
    m += char(1);     // song length
    m += char(127);
    m += std::string(128, '\0');
    m += "M.K.";
    for (int row = 0; row < 64; ++row) {
        const unsigned period = 428;  // C-2
        m += char((period >> 8) & 0x0F);
        m += char(period & 0xFF);
        m += char(0x10);  // sample 1, no effect
        m += char(0);
        m += std::string(12, '\0');
    }
    for (int i = 0; i < 64; ++i) m += char(i < 32 ? 100 : -100);
    return m;
}

// Half a second of a 440 Hz sine, 44100 Hz mono.
inline std::string waveFile() {
    const int samples = 22050;
    std::string w = "RIFF";
    putLittleEndian(w, 36 + samples * 2, 4);
    w += "WAVEfmt ";
    putLittleEndian(w, 16, 4);
    putLittleEndian(w, 1, 2);       // PCM
    putLittleEndian(w, 1, 2);       // mono
    putLittleEndian(w, 44100, 4);
    putLittleEndian(w, 88200, 4);
    putLittleEndian(w, 2, 2);
    putLittleEndian(w, 16, 2);
    w += "data";
    putLittleEndian(w, samples * 2, 4);
    for (int i = 0; i < samples; ++i)
        putLittleEndian(w, std::uint32_t(std::int16_t(12000 * std::sin(2 * 3.14159265 * 440 * i / 44100))) & 0xFFFF, 2);
    return w;
}

}  // namespace mirvak::test
