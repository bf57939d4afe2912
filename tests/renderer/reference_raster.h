// The straightforward rasterisers, the reference for the faster ones: the same
// operations as renderer/raster.h in their first, plainest form.
#pragma once

#include <cstdint>

#include "renderer/raster.h"

namespace mirvak::reference {

// The dissolve of state is not part of the reference: these draw as with keep 0.
void drawFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b);
void drawFlatAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b);
void drawTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count, const TextureView& texture);
void drawTexturedAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                   const TextureView& texture);
std::uint32_t bilinearSample(const std::uint32_t* texels, int width, int hm, int su, int sv);
int wrapNearest(int i, int m);
int wrapPeriod(int i, int period);
std::int64_t fixedStep(float slope);  // an edge's 16.16 step per row

}  // namespace mirvak::reference
