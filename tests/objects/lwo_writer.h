// A small LWO2 writer for the object tests: chunks, sub-chunks and the readers'
// value types, big-endian, so fixtures are built next to the tests that use them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace mirvak::test {

using Bytes = std::vector<std::uint8_t>;

inline void putU1(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v)); }
inline void putU2(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void putU4(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
inline void putF4(Bytes& b, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putU4(b, v);
}
// Byte by byte rather than with insert: g++ 12 at -O3 warns falsely about the
// inserts of small ranges into a growing vector.
inline void putId(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(tag[i]));
}
// VX: two bytes below 0xFF00, else 0xFF and three bytes; longForm forces the latter.
inline void putVx(Bytes& b, std::uint32_t index, bool longForm = false) {
    if (index < 0xFF00 && !longForm) {
        putU2(b, index);
    } else {
        putU4(b, 0xFF000000u | index);
    }
}
inline void putS0(Bytes& b, const std::string& s) {
    for (const char c : s) b.push_back(std::uint8_t(c));
    b.push_back(0);
    if ((s.size() + 1) & 1) b.push_back(0);
}
inline void append(Bytes& b, const Bytes& more) {
    b.reserve(b.size() + more.size());
    for (const std::uint8_t c : more) b.push_back(c);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) append(b, p);
    return b;
}

// A chunk: ID4, U4 size, data, and a pad byte the size does not count when the
// size is odd (as LightWave writes them).
inline Bytes chunk(const char* tag, const Bytes& data) {
    Bytes b;
    putId(b, tag);
    putU4(b, std::uint32_t(data.size()));
    append(b, data);
    if (data.size() & 1) b.push_back(0);
    return b;
}
// A sub-chunk: ID4, U2 size, data, and the pad byte of an odd size.
inline Bytes sub(const char* tag, const Bytes& data) {
    Bytes b;
    putId(b, tag);
    putU2(b, unsigned(data.size()));
    append(b, data);
    if (data.size() & 1) b.push_back(0);
    return b;
}
// The whole file: "FORM", its size, the form type and the chunks.
inline Bytes form(std::initializer_list<Bytes> chunks, const char* type = "LWO2") {
    Bytes body;
    putId(body, type);
    for (const Bytes& c : chunks) append(body, c);
    return chunk("FORM", body);
}

struct P3 {
    float x, y, z;
};

inline Bytes tags(std::initializer_list<std::string> names) {
    Bytes b;
    for (const std::string& n : names) putS0(b, n);
    return chunk("TAGS", b);
}
inline Bytes layr(unsigned number) {
    Bytes b;
    putU2(b, number);
    putU2(b, 0);
    for (int i = 0; i < 3; ++i) putF4(b, 0);
    putS0(b, "");
    return chunk("LAYR", b);
}
inline Bytes pnts(const std::vector<P3>& points) {
    Bytes b;
    for (const P3& p : points) {
        putF4(b, p.x);
        putF4(b, p.y);
        putF4(b, p.z);
    }
    return chunk("PNTS", b);
}
// Polygons as lists of point indices; flags go into the high 6 bits of each count.
inline Bytes pols(const std::vector<std::vector<std::uint32_t>>& polygons, const char* type = "FACE",
                  unsigned flags = 0, bool longIndices = false) {
    Bytes b;
    putId(b, type);
    for (const auto& p : polygons) {
        putU2(b, unsigned(p.size()) | flags << 10);
        for (std::uint32_t i : p) putVx(b, i, longIndices);
    }
    return chunk("POLS", b);
}
// Surface tags: (polygon, tag index) pairs.
inline Bytes ptag(const std::vector<std::pair<std::uint32_t, unsigned>>& entries, const char* type = "SURF") {
    Bytes b;
    putId(b, type);
    for (const auto& [polygon, tag] : entries) {
        putVx(b, polygon);
        putU2(b, tag);
    }
    return chunk("PTAG", b);
}
struct MapEntry {
    std::uint32_t point;
    std::vector<float> values;
};
inline Bytes vmap(const char* type, unsigned dimension, const std::string& name, const std::vector<MapEntry>& entries) {
    Bytes b;
    putId(b, type);
    putU2(b, dimension);
    putS0(b, name);
    for (const MapEntry& e : entries) {
        putVx(b, e.point);
        for (float v : e.values) putF4(b, v);
    }
    return chunk("VMAP", b);
}
struct MadEntry {
    std::uint32_t point, polygon;
    std::vector<float> values;
};
inline Bytes vmad(const char* type, unsigned dimension, const std::string& name, const std::vector<MadEntry>& entries) {
    Bytes b;
    putId(b, type);
    putU2(b, dimension);
    putS0(b, name);
    for (const MadEntry& e : entries) {
        putVx(b, e.point);
        putVx(b, e.polygon);
        for (float v : e.values) putF4(b, v);
    }
    return chunk("VMAD", b);
}
// A surface: its name, an empty source name, then sub-chunks.
inline Bytes surf(const std::string& name, std::initializer_list<Bytes> subs, const std::string& source = "") {
    Bytes b;
    putS0(b, name);
    putS0(b, source);
    for (const Bytes& s : subs) append(b, s);
    return chunk("SURF", b);
}
inline Bytes colr(float r, float g, float bl) {
    Bytes b;
    putF4(b, r);
    putF4(b, g);
    putF4(b, bl);
    putVx(b, 0);
    return sub("COLR", b);
}
inline Bytes sman(float angle) {
    Bytes b;
    putF4(b, angle);
    return sub("SMAN", b);
}
inline Bytes u2Sub(const char* tag, unsigned v) {
    Bytes b;
    putU2(b, v);
    return sub(tag, b);
}
inline Bytes tran(float v) {
    Bytes b;
    putF4(b, v);
    putVx(b, 0);
    return sub("TRAN", b);
}
inline Bytes vxSub(const char* tag, std::uint32_t v) {
    Bytes b;
    putVx(b, v);
    return sub(tag, b);
}
inline Bytes s0Sub(const char* tag, const std::string& s) {
    Bytes b;
    putS0(b, s);
    return sub(tag, b);
}
// An image-map block header, its channel "COLR" or "REFL".
inline Bytes imap(const char* channel = "COLR") {
    Bytes b;
    putS0(b, "\x80");
    Bytes chan;
    putId(chan, channel);
    append(b, sub("CHAN", chan));
    return sub("IMAP", b);
}
inline Bytes tmap(P3 size, P3 center) {
    Bytes c, s, b;
    putF4(c, center.x), putF4(c, center.y), putF4(c, center.z), putVx(c, 0);
    putF4(s, size.x), putF4(s, size.y), putF4(s, size.z), putVx(s, 0);
    append(b, sub("CNTR", c));
    append(b, sub("SIZE", s));
    return sub("TMAP", b);
}
inline Bytes blok(std::initializer_list<Bytes> subs) {
    Bytes b;
    for (const Bytes& s : subs) append(b, s);
    return sub("BLOK", b);
}
// A clip with a still image, or none when still is empty.
inline Bytes clip(std::uint32_t index, const std::string& still) {
    Bytes b;
    putU4(b, index);
    if (!still.empty()) append(b, s0Sub("STIL", still));
    return chunk("CLIP", b);
}


// ---- LightWave 5 objects (FORM … LWOB) -------------------------------------------

// LWOB files pad odd chunks and sub-chunks as LWO2 files do: chunk() and sub()
// already write the pad byte.
inline Bytes paddedChunk(const char* tag, const Bytes& data) { return chunk(tag, data); }
inline Bytes paddedSub(const char* tag, const Bytes& data) { return sub(tag, data); }
// The surface names, in the order polygons number them from 1.
inline Bytes srfs(std::initializer_list<std::string> names) {
    Bytes b;
    for (const std::string& n : names) putS0(b, n);
    return paddedChunk("SRFS", b);
}
// A polygon: its points, its surface number (from 1), and detail polygons,
// written after it with its surface number negated.
struct LwobPolygon {
    std::vector<std::uint32_t> points;
    int surface = 1;
    std::vector<LwobPolygon> details;
};
inline void putLwobPolygon(Bytes& b, const LwobPolygon& p) {
    putU2(b, unsigned(p.points.size()));
    for (const std::uint32_t i : p.points) putU2(b, i);
    putU2(b, unsigned(std::uint16_t(p.details.empty() ? p.surface : -p.surface)));
    if (p.details.empty()) return;
    putU2(b, unsigned(p.details.size()));
    for (const LwobPolygon& d : p.details) putLwobPolygon(b, d);
}
inline Bytes lwobPols(const std::vector<LwobPolygon>& polygons) {
    Bytes b;
    for (const LwobPolygon& p : polygons) putLwobPolygon(b, p);
    return paddedChunk("POLS", b);
}
// A surface: its name, then sub-chunks (no source name in LWOB).
inline Bytes lwobSurf(const std::string& name, std::initializer_list<Bytes> subs) {
    Bytes b;
    putS0(b, name);
    for (const Bytes& s : subs) append(b, s);
    return paddedChunk("SURF", b);
}
inline Bytes bytesSub(const char* tag, const Bytes& data) { return paddedSub(tag, data); }
inline Bytes f4Sub(const char* tag, float v) {
    Bytes b;
    putF4(b, v);
    return sub(tag, b);
}
inline Bytes vec12Sub(const char* tag, P3 v) {
    Bytes b;
    putF4(b, v.x), putF4(b, v.y), putF4(b, v.z);
    return sub(tag, b);
}

}  // namespace mirvak::test
