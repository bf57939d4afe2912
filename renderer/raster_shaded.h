// The shaded rasterisers: opaque flat and textured triangles whose corners carry
// a shade (lighting, renderer/lighting.h), interpolated across the triangle
// (Gouraud). Traversal, depth, texture lookup, dissolve and clipping are those of
// the unshaded rasterisers (renderer/raster.h), so a lit frame lines up with an
// unlit one pixel for pixel.
//
// Number formats, besides raster.h's:
//   vertex shade  nx, ny, nz of a ScreenTriangle's vertices: red, green, blue,
//                 floats 0..255 (values outside are held there);
//   stepping      16.16 fixed point per row and per pixel, like x and depth;
//   flat pixel    0xFF000000 | the shade's bytes;
//   textured      each texel byte × (shade byte + 1) / 256, so a shade of 255
//                 leaves the texel as it is; alpha as the unshaded variant's.
// A triangle whose three corners round to the same shade takes a path without
// interpolation: the unshaded flat span with its colour, or the texel times one
// shade (none at all when the shade is 255, 255, 255). One whose corners are
// each grey (white light) steps one channel instead of three.
#pragma once

#include <climits>
#include <cstdint>

#include "renderer/raster.h"

namespace mirvak {

// The rows a call may draw, [top, bottom), on top of the viewport's: a frame
// drawn in horizontal bands hands each band's rows here.
struct RowBand {
    std::int32_t top = INT32_MIN;
    std::int32_t bottom = INT32_MAX;
};

// Draws every entry of list whose removed flag is 0, shaded flat: depth test
// stored ≥ new, depth written, pixel := 0xFF000000 | interpolated shade.
void drawShadedFlatTriangles(const RasterState& state, RowBand band, const ScreenTriangle* list, int count);
// Shaded textured: depth test and write; pixel := texel × interpolated shade
// (nearest or bilinear as the state says).
void drawShadedTexturedTriangles(const RasterState& state, RowBand band, const ScreenTriangle* list, int count,
                                 const TextureView& texture);

}  // namespace mirvak
