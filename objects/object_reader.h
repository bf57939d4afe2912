// Inside the objects library: what the chunk walk (lwo_reader.cpp) hands to the
// surface, clip and texture-coordinate code (surface.cpp).
#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "objects/mesh.h"

namespace mirvak {

constexpr Tag kForm = makeTag("FORM");
constexpr Tag kLwo2 = makeTag("LWO2");
constexpr Tag kTags = makeTag("TAGS");
constexpr Tag kLayr = makeTag("LAYR");
constexpr Tag kPnts = makeTag("PNTS");
constexpr Tag kBbox = makeTag("BBOX");
constexpr Tag kPols = makeTag("POLS");
constexpr Tag kPtag = makeTag("PTAG");
constexpr Tag kVmap = makeTag("VMAP");
constexpr Tag kVmad = makeTag("VMAD");
constexpr Tag kSurf = makeTag("SURF");
constexpr Tag kClip = makeTag("CLIP");
constexpr Tag kFace = makeTag("FACE");
constexpr Tag kMorf = makeTag("MORF");
constexpr Tag kTxuv = makeTag("TXUV");

// The four characters of a tag, for log lines.
struct TagText {
    char text[5];
};
TagText tagText(Tag tag);

// Reads a "SURF" chunk (r bounded to its data) into the surface of its name.
// false, after a log line naming the file, when a sub-chunk runs past its parent.
bool readSurface(ByteReader r, Mesh& mesh, const char* path);
// Reads a "CLIP" chunk: names and loads the clip's still image. An image that
// cannot be loaded leaves the clip without a name (its surfaces untextured).
// false, after a log line, when a sub-chunk runs past the chunk.
bool readClip(ByteReader r, Mesh& mesh, const char* path);
// Makes the texture coordinates of a surface that has an image; its triangleList,
// pointCount and zeroed pointUVs exist. surfaceEntry[t] is the place of mesh
// triangle t in its surface's triangleList. false when memory runs out.
bool makeTextureCoordinates(Mesh& mesh, Surface& surface, const std::int32_t* surfaceEntry);

}  // namespace mirvak
