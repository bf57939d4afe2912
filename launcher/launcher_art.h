// The program's own pictures, drawn with cairo rather than shipped as files: the
// splash picture (a 320 × 200 view of a shaded cube over a chequered floor) and
// the program icon (the same cube on a rounded tile).
#pragma once

typedef struct _cairo cairo_t;

namespace mirvak {

constexpr int kSplashPictureWidth = 320;
constexpr int kSplashPictureHeight = 200;

// Fills the width × height area at the origin of cr.
void drawSplashPicture(cairo_t* cr, int width, int height);
// Fills the size × size area at the origin of cr.
void drawProgramIcon(cairo_t* cr, int size);

}  // namespace mirvak
