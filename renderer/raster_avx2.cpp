// The textured lists drawn with the AVX2 kernels: every look of the one
// triangle walk at this level, instantiated here alone.
#include "renderer/raster_walk.h"

namespace mirvak::raster_walk {

template void drawTexturedAt<SimdLevel::kAvx2, ScreenTriangle>(ListDraw&, const ScreenTriangle*, int);
template void drawTexturedAt<SimdLevel::kAvx2, RecordTriangle>(ListDraw&, const RecordTriangle*, int);
template void drawTexturedAt<SimdLevel::kAvx2, LitRecordTriangle>(ListDraw&, const LitRecordTriangle*, int);

}  // namespace mirvak::raster_walk
