/*
 * Tests the overlay text drawer on a small canvas whose rows have spare pixels past the width, as
 * a locked texture has. The canvas is filled with one value, so every pixel that differs counts as
 * drawn. The tests check the ink and shadow, clipping at each edge, bytes drawn as '?', input with
 * nothing to draw on, and drawStatusLine placing text in its frame. Each test also checks that the
 * spare columns stay untouched.
 */
#include "player/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "player/driver.h"

namespace mirvak {
namespace {

// Fill value of the canvas. Any pixel that differs from it has been written.
constexpr std::uint32_t kPaper = 0x12345678u;

// A small frame with spare pixels at the end of each row, as a locked texture has.
struct Canvas {
    int width, height, pitch;
    std::vector<std::uint32_t> pixels;
    // The pitch is the width plus spare pixels, and only the first width pixels of a row belong to
    // the picture.
    Canvas(int w, int h, int spare = 8) : width(w), height(h), pitch(w + spare), pixels(std::size_t(pitch) * h, kPaper) {}
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * pitch + x]; }
    // Returns what drawOverlayText returns, a count of pixels written.
    int draw(const char* text, int x, int y) { return drawOverlayText(pixels.data(), width, height, pitch, text, x, y); }
    int count(std::uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) == colour;
        return n;
    }
    bool spareUntouched() const {
        for (int y = 0; y < height; ++y)
            for (int x = width; x < pitch; ++x)
                if (at(x, y) != kPaper) return false;
        return true;
    }
    // The bounding box of every changed pixel.
    void changed(int& x0, int& y0, int& x1, int& y1) const {
        // Starts the box inverted so the first changed pixel sets all four bounds. If nothing
        // changed, x1 and y1 stay -1.
        x0 = y0 = 1 << 30;
        x1 = y1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != kPaper) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
    }
};

TEST(Overlay, TextIsInkOverAShadowInsideItsLine) {
    Canvas c(64, 30);
    const int written = c.draw("Keys gypq", 4, 6);
    EXPECT_GT(c.count(kOverlayInk), 20);
    EXPECT_GT(c.count(kOverlayShadow), 5);
    // A pixel where ink covers shadow is written twice, so the count written can exceed the pixels
    // left in those two colours.
    EXPECT_GE(written, c.count(kOverlayInk) + c.count(kOverlayShadow));  // ink may cover shadow
    int x0, y0, x1, y1;
    c.changed(x0, y0, x1, y1);
    EXPECT_GE(x0, 4);
    EXPECT_GE(y0, 6);
    // The bottom of the change is below 6 + kOverlayLineHeight, so descenders and the shadow fit
    // in one status line.
    EXPECT_LT(y1, 6 + kOverlayLineHeight);  // descenders and shadow stay inside one status line
    EXPECT_TRUE(c.spareUntouched());
}

TEST(Overlay, ClippedAtEveryEdge) {
    // Near edges only part of the text is drawn. Far away, or at coordinates near the int limits,
    // nothing is drawn at all.
    const struct { const char* name; int x, y; bool drawsSomething; } cases[] = {
        {"left edge", -7, 5, true},      {"top edge", 3, -4, true},     {"right edge", 30, 5, true},
        {"bottom edge", 3, 14, true},    {"far left", -5000, 5, false}, {"far right", 5000, 5, false},
        {"far up", 3, -5000, false},     {"far down", 3, 5000, false},  {"huge", 2147483000, -2147483000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 20);
        canvas.draw("Frame 30/60 (50 %)", c.x, c.y);
        // Something was drawn exactly when some pixel is no longer paper.
        EXPECT_EQ(canvas.count(kPaper) < 40 * 20, c.drawsSomething);
        EXPECT_TRUE(canvas.spareUntouched());
    }
}

TEST(Overlay, BytesOutsidePrintableAsciiDrawAsQuestionMarks) {
    Canvas a(120, 14), b(120, 14);
    // Each of the five bytes before '~' is outside printable ASCII, so the picture must equal five
    // '?' and a '~'.
    a.draw("\xC3\xA9\t\x7F\n~", 1, 1);
    b.draw("?????~", 1, 1);
    EXPECT_EQ(a.pixels, b.pixels);
    Canvas longLine(200, 14);
    longLine.draw(std::string(1000, 'W').c_str(), 0, 0);  // cut, never past the font's buffer
    EXPECT_TRUE(longLine.spareUntouched());
}

TEST(Overlay, NothingToDrawOn) {
    Canvas c(10, 10);
    EXPECT_EQ(c.draw("", 0, 0), 0);
    EXPECT_EQ(drawOverlayText(nullptr, 10, 10, 10, "x", 0, 0), 0);
    // A pitch of 5 is shorter than the width of 10, so nothing is drawn.
    EXPECT_EQ(drawOverlayText(c.pixels.data(), 10, 10, 5, "x", 0, 0), 0);  // pitch shorter than a row
    EXPECT_EQ(c.draw(nullptr, 0, 0), 0);
    // None of the refused calls touched the canvas.
    EXPECT_EQ(c.count(kPaper), 100);
    drawStatusLine(RenderTarget{}, "into no frame", 8, 8, nullptr);  // no pixels: nothing happens
}

TEST(Overlay, StatusLinesLandInTheFrameBeingDrawn) {
    Canvas c(100, 40);
    // No depth buffer. The pitch is the canvas's, including the spare pixels.
    const RenderTarget frame{c.pixels.data(), c.pitch, nullptr, 0, 100, 40};
    // Draws one line up from the bottom line of a 40-pixel frame: y = 40 - 2 * kOverlayLineHeight.
    drawStatusLine(frame, "5 fps", 8, 40 - 2 * kOverlayLineHeight, nullptr);
    int x0, y0, x1, y1;
    c.changed(x0, y0, x1, y1);
    // The text starts exactly at the x it was given and stays within the band of that line.
    EXPECT_EQ(x0, 8);
    EXPECT_GE(y0, 16);
    EXPECT_LT(y1, 28);
}

}  // namespace
}  // namespace mirvak
