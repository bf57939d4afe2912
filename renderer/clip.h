// Screen-space records and the viewport clipper.
//
// After triangle setup every triangle lies in front of the near plane in pixel
// coordinates but may reach past the output's edges. clipToViewport cuts a list
// against the four edges, one after the other, so that the rasterisers never
// test coordinates: a triangle that crosses an edge is flagged removed and
// replaced by one or two triangles appended to the end of the same list.
#pragma once

#include <cstdint>

namespace mirvak {

// The record of every pipeline stage, 48 bytes.
//   eye stage (vertex buffers): x = eye x negated, y = eye y, z = distance in
//     front of the camera, q = 0 after transform (1/w during near clipping),
//     uq, vq = texture u·q, v·q, nx, ny = eye-space normal (reflection mapping);
//   screen stage (projected buffer, triangle list): x, y = pixel, z = depth
//     (eye distance + 2), q = 1/w, uq = u·q, vq = v·q; removed and id are
//     meaningful in the first vertex of a ScreenTriangle;
//   lit triangles (triangle setup with shades, both stages): nx, ny, nz = the
//     vertex's shade, red, green, blue 0..255 (renderer/lighting.h); clipping
//     interpolates them whatever they hold.
struct RenderVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float q = 0.0f;
    float uq = 0.0f;
    float vq = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    std::int32_t removed = 0;  // 1: replaced or dropped by clipping, not to be drawn
    std::int32_t id = 0;       // triangle identifier, carried to replacements; no meaning to playback
};
static_assert(sizeof(RenderVertex) == 44);

struct ScreenTriangle {
    RenderVertex v[3];
};
static_assert(sizeof(ScreenTriangle) == 132);

// A recorded triangle wholly inside the viewport, for the unlit rasterisers:
// only the screen-stage fields they read. A band reads each one it draws and a
// setup writes each one, often on different cores, so a record of these moves
// just over half the bytes ScreenTriangles would.
struct RecordCorner {
    float x, y, z, q, uq, vq;
};
struct RecordTriangle {
    RecordCorner v[3];
};
static_assert(sizeof(RecordTriangle) == 72);
// The same for a lit triangle: its corners' shades (nx, ny, nz of the
// ScreenTriangle) as well.
struct LitRecordCorner {
    float x, y, z, q, uq, vq, r, g, b;
};
struct LitRecordTriangle {
    LitRecordCorner v[3];
};
static_assert(sizeof(LitRecordTriangle) == 108);

// The output rectangle: pixels [x0, x1 − 1] × [y0, y1 − 1]. Each renderer
// context holds one, set by its owner (the player: the whole frame).
struct Viewport {
    std::int16_t x0 = 0;
    std::int16_t y0 = 0;
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
};

// Puts the corners of viewport in order (in the caller's record too) and copies
// it into current. 0; -2 for a null viewport.
int setViewport(Viewport& current, Viewport* viewport);

// Clips the first count entries of list against the viewport's edges (left,
// top, right, bottom) and returns the new number of entries, replaced ones
// included. Entries flagged removed are skipped; a crossing triangle is flagged
// and its replacements appended with removed = 0 and the same id. Pixel x, y and
// depth are interpolated for new vertices; q, uq and vq only when textured is
// non-zero (otherwise they hold the inside vertex's values and mean nothing).
// Triangles with a coordinate that is not finite are flagged and dropped. The
// list never grows past capacity entries: a triangle whose replacements find no
// room is flagged and dropped (nothing is drawn outside the viewport). Every
// vertex of a surviving entry ends inside [x0, x1] × [y0, y1].
int clipToViewport(ScreenTriangle* list, int count, int capacity, int textured, const Viewport& viewport);

}  // namespace mirvak
