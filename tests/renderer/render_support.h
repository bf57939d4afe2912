// Shared fixtures for the renderer tests: triangles from corner lists, areas,
// and a small frame and depth buffer with a viewport, handed to the
// rasterisers as a RasterState.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/clip.h"
#include "renderer/raster.h"

namespace mirvak::test {

struct Corner {
    float x, y, z = 5.0f, q = 1.0f, uq = 0.0f, vq = 0.0f;
};

inline ScreenTriangle makeTriangle(Corner a, Corner b, Corner c, std::int32_t id = 0) {
    ScreenTriangle t;
    const Corner corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        RenderVertex& v = t.v[k];
        v.x = corners[k].x;
        v.y = corners[k].y;
        v.z = corners[k].z;
        v.q = corners[k].q;
        v.uq = corners[k].uq;
        v.vq = corners[k].vq;
    }
    t.v[0].id = id;
    return t;
}

inline double area(const ScreenTriangle& t) {
    const double ax = t.v[1].x - t.v[0].x, ay = t.v[1].y - t.v[0].y;
    const double bx = t.v[2].x - t.v[0].x, by = t.v[2].y - t.v[0].y;
    return std::fabs(ax * by - ay * bx) / 2.0;
}

inline double liveArea(const std::vector<ScreenTriangle>& list, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        if (!list[std::size_t(i)].v[0].removed) sum += area(list[std::size_t(i)]);
    }
    return sum;
}

// Area of a triangle inside a rectangle, by cutting its outline against the four
// edges in double precision: an independent check of the clipper's pieces.
inline double clippedArea(const ScreenTriangle& t, double x0, double y0, double x1, double y1) {
    std::vector<std::pair<double, double>> poly;
    for (const RenderVertex& v : t.v) poly.emplace_back(v.x, v.y);
    auto cut = [&](auto inside, auto meet) {
        std::vector<std::pair<double, double>> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto p = poly[i];
            const auto q = poly[(i + 1) % poly.size()];
            if (inside(p)) out.push_back(p);
            if (inside(p) != inside(q)) out.push_back(meet(p, q));
        }
        poly = out;
    };
    auto meetX = [](double b) {
        return [b](auto p, auto q) {
            const double s = (b - p.first) / (q.first - p.first);
            return std::make_pair(b, p.second + s * (q.second - p.second));
        };
    };
    auto meetY = [](double b) {
        return [b](auto p, auto q) {
            const double s = (b - p.second) / (q.second - p.second);
            return std::make_pair(p.first + s * (q.first - p.first), b);
        };
    };
    cut([&](auto p) { return p.first >= x0; }, meetX(x0));
    cut([&](auto p) { return p.second >= y0; }, meetY(y0));
    cut([&](auto p) { return p.first <= x1; }, meetX(x1));
    cut([&](auto p) { return p.second <= y1; }, meetY(y1));
    double sum = 0.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const auto p = poly[i];
        const auto q = poly[(i + 1) % poly.size()];
        sum += p.first * q.second - q.first * p.second;
    }
    return std::fabs(sum) / 2.0;
}

// Every instruction set level this processor draws with, lowest first.
inline std::vector<SimdLevel> simdLevels() {
    std::vector<SimdLevel> levels;
    for (const SimdLevel l : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512})
        if (simdAvailable(l)) levels.push_back(l);
    return levels;
}

// Frame and depth buffers of width × height inside rows of pitch entries, with
// a viewport of the given rectangle: what the rasterisers draw into.
class Canvas {
public:
    Canvas(int width, int height, int pitch, int vx0, int vy0, int vx1, int vy1)
        : width_(width), height_(height), pitch_(pitch), frame_(std::size_t(pitch * height), 0),
          depth_(std::size_t(pitch * height), 0xFFFFFFFFu) {
        viewport_.x0 = std::int16_t(vx0);
        viewport_.y0 = std::int16_t(vy0);
        viewport_.x1 = std::int16_t(vx1);
        viewport_.y1 = std::int16_t(vy1);
    }
    Canvas(int width, int height) : Canvas(width, height, width, 0, 0, width, height) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    std::uint32_t& pixel(int x, int y) { return frame_[std::size_t(y * pitch_ + x)]; }
    std::uint32_t& depth(int x, int y) { return depth_[std::size_t(y * pitch_ + x)]; }
    std::vector<std::uint32_t>& frame() { return frame_; }
    std::vector<std::uint32_t>& depths() { return depth_; }
    void fill(std::uint32_t colour, std::uint32_t depth) {
        std::fill(frame_.begin(), frame_.end(), colour);
        std::fill(depth_.begin(), depth_.end(), depth);
    }
    void setBilinear(bool on) { bilinear_ = on; }
    bool bilinear() const { return bilinear_; }
    Viewport& viewport() { return viewport_; }
    // The buffers as a draw's target (the depth rows have the frame's pitch).
    RenderTarget target() { return {frame_.data(), pitch_, depth_.data(), pitch_, width_, height_}; }
    // What a rasteriser call reads: the target, the viewport, the filter, a dissolve.
    // Drawn with the processor's best instruction set unless setSimd says otherwise.
    RasterState raster(std::uint32_t dissolveKeep = 0) {
        RasterState state;
        state.target = target();
        state.viewport = viewport_;
        state.bilinear = bilinear_;
        state.dissolveKeep = dissolveKeep;
        state.simd = simd_;
        return state;
    }
    void setSimd(SimdLevel level) { simd_ = level; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }

private:
    int width_, height_, pitch_;
    std::vector<std::uint32_t> frame_;
    std::vector<std::uint32_t> depth_;
    Viewport viewport_;
    bool bilinear_ = false;
    SimdLevel simd_ = processorSimd();
};

}  // namespace mirvak::test
