#include "player/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/driver.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace mirvak {

namespace {

// stb_easy_font builds glyphs from axis-aligned quads: four vertices of
// {float x, y, z; uint8 colour[4]} each, about 270 bytes per character. A
// buffer of kFontVertices holds a whole 191-character line; a longer one is cut
// by the font.
struct FontVertex {
    float x, y, z;
    std::uint8_t colour[4];
};
static_assert(sizeof(FontVertex) == 16);
constexpr int kFontVertices = 4 * 1024;

int fillRect(std::uint32_t* pixels, int width, int height, int pitch, int x0, int y0, int x1, int y1,
             std::uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    int written = 0;
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = pixels + std::ptrdiff_t(y) * pitch;
        for (int x = x0; x < x1; ++x) row[x] = colour;
        written += std::max(x1 - x0, 0);
    }
    return written;
}

// The font indexes its glyph table by (character - 32): anything outside
// printable ASCII (a path in UTF-8, a tab) would read outside the table, so it
// becomes '?'; the line is cut to what fits.
void printableLine(const char* text, char (&line)[192]) {
    std::size_t n = 0;
    for (; text[n] && n + 1 < sizeof line; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        line[n] = c >= 32 && c <= 126 ? char(c) : '?';
    }
    line[n] = '\0';
}

}  // namespace

int drawOverlayText(std::uint32_t* pixels, int width, int height, int pitch, const char* text, int x, int y) {
    if (!pixels || !text || width <= 0 || height <= 0 || pitch < width) return 0;
    char line[192];
    printableLine(text, line);
    // Positions far off the buffer draw nothing; keep them where floats stay exact.
    if (x >= width || y >= height || x < -100000 || y < -100) return 0;

    FontVertex quadsOut[kFontVertices];  // on the stack: nothing is allocated per frame, nothing shared
    const int quads = stb_easy_font_print(0, 0, line, nullptr, quadsOut, int(sizeof quadsOut));
    int written = 0;
    for (const std::uint32_t colour : {kOverlayShadow, kOverlayInk}) {
        const int shift = colour == kOverlayShadow ? 1 : 0;
        for (int q = 0; q < quads; ++q) {
            const FontVertex& a = quadsOut[4 * q];      // top-left corner
            const FontVertex& b = quadsOut[4 * q + 2];  // bottom-right corner
            written += fillRect(pixels, width, height, pitch, x + shift + int(a.x), y + shift + int(a.y),
                                x + shift + int(b.x), y + shift + int(b.y), colour);
        }
    }
    return written;
}

int overlayTextWidth(const char* text) {
    if (!text) return 0;
    char line[192];
    printableLine(text, line);
    return stb_easy_font_width(line);
}

void drawStatusLine(const RenderTarget& frame, const char* text, int x, int y, void*) {
    drawOverlayText(frame.pixels, frame.width, frame.height, frame.pitch, text, x, y);
}

}  // namespace mirvak
