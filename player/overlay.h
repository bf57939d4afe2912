// The status lines drawn over the frame, after rendering and before presentation,
// in stb_easy_font's small built-in font: white with a one-pixel dark shadow so
// that they stay readable over any scene.
#pragma once

#include <cstdint>

#include "renderer/raster.h"

namespace mirvak {

constexpr std::uint32_t kOverlayInk = 0xFFFFFFFFu;     // 0xAARRGGBB
constexpr std::uint32_t kOverlayShadow = 0xFF000000u;

// Draws one line of text into a 32-bit buffer (pitch in pixels), its top-left
// corner at (x, y); rows 0..11 hold a line. Clipped to width × height; bytes
// outside printable ASCII are drawn as '?'. Returns the pixels written.
int drawOverlayText(std::uint32_t* pixels, int width, int height, int pitch, const char* text, int x, int y);
// The width in pixels of a line in the overlay's font (proportional).
int overlayTextWidth(const char* text);
// The PlayerHooks::overlayText sink: draws into the frame being drawn. user is unused.
void drawStatusLine(const RenderTarget& frame, const char* text, int x, int y, void* user);

}  // namespace mirvak
