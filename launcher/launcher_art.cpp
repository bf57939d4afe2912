#include "launcher/launcher_art.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace mirvak {

namespace {

struct P3 {
    double x, y, z;
};

// A cube of half-side 1 turned about y then x and pushed `distance` along +z,
// seen by a pin-hole camera at the origin looking along +z; screen y grows
// downwards. Faces toward the camera are drawn far to near, each with one flat
// shade from a light above the viewer's left shoulder.
void drawCube(cairo_t* cr, double cx, double cy, double scale, double turnY, double turnX, double distance) {
    static const double kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {4, 5, 1, 0}, {3, 2, 6, 7}};
    static const double kBase[6][3] = {{0.95, 0.55, 0.15}, {0.80, 0.40, 0.10}, {0.20, 0.55, 0.90},
                                       {0.15, 0.45, 0.80}, {0.95, 0.85, 0.30}, {0.70, 0.60, 0.20}};
    P3 v[8];  // turned, not yet pushed away
    for (int i = 0; i < 8; ++i) {
        const double x = kCorners[i][0], y = kCorners[i][1], z = kCorners[i][2];
        const double x1 = x * std::cos(turnY) + z * std::sin(turnY);
        const double z1 = -x * std::sin(turnY) + z * std::cos(turnY);
        const double y2 = y * std::cos(turnX) - z1 * std::sin(turnX);
        const double z2 = y * std::sin(turnX) + z1 * std::cos(turnX);
        v[i] = {x1, y2, z2};
    }
    auto sx = [&](const P3& p) { return cx + scale * p.x / (p.z + distance); };
    auto sy = [&](const P3& p) { return cy - scale * p.y / (p.z + distance); };

    P3 normal[6];  // the face centre of a centred cube is its outward normal (length 1)
    for (int f = 0; f < 6; ++f) {
        normal[f] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            normal[f].x += v[kFaces[f][k]].x / 4;
            normal[f].y += v[kFaces[f][k]].y / 4;
            normal[f].z += v[kFaces[f][k]].z / 4;
        }
    }
    int order[6] = {0, 1, 2, 3, 4, 5};
    std::sort(order, order + 6, [&](int a, int b) { return normal[a].z > normal[b].z; });
    const double lightLen = std::sqrt(0.4 * 0.4 + 0.7 * 0.7 + 0.6 * 0.6);
    const P3 light{-0.4 / lightLen, 0.7 / lightLen, -0.6 / lightLen};
    for (int f : order) {
        const P3& n = normal[f];
        // Seen when the normal points back toward the eye at the origin.
        if (n.x * n.x + n.y * n.y + n.z * (n.z + distance) >= 0) continue;
        const double lambert = std::max(0.0, n.x * light.x + n.y * light.y + n.z * light.z);
        const double shade = 0.35 + 0.65 * lambert;
        cairo_move_to(cr, sx(v[kFaces[f][0]]), sy(v[kFaces[f][0]]));
        for (int k = 1; k < 4; ++k) cairo_line_to(cr, sx(v[kFaces[f][k]]), sy(v[kFaces[f][k]]));
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, kBase[f][0] * shade, kBase[f][1] * shade, kBase[f][2] * shade);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_set_line_width(cr, std::max(0.5, scale / 300.0));
        cairo_stroke(cr);
    }
}

}  // namespace

void drawSplashPicture(cairo_t* cr, int width, int height) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);

    const double horizon = height * 0.55;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, horizon);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.02, 0.02, 0.10);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.18, 0.10, 0.35);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, width, horizon);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    // The floor: tiles one unit deep, the row at depth z drawn at horizon + drop / z,
    // alternating colours and fading toward the horizon.
    const double drop = height - horizon, tile = width / 6.0;
    cairo_set_source_rgb(cr, 0.04, 0.10, 0.14);  // the far floor, where the tiles get too small to draw
    cairo_rectangle(cr, 0, horizon, width, drop);
    cairo_fill(cr);
    for (int row = 0; row < 40; ++row) {
        const double z0 = 1.0 + row, z1 = z0 + 1.0;
        const double y0 = horizon + drop / z0, y1 = horizon + drop / z1;
        const double fade = 1.0 - row / 42.0;
        for (int col = -24; col < 24; ++col) {
            const double x00 = width / 2.0 + tile * col / z0, x01 = width / 2.0 + tile * (col + 1) / z0;
            const double x10 = width / 2.0 + tile * col / z1, x11 = width / 2.0 + tile * (col + 1) / z1;
            if ((row + col) & 1) cairo_set_source_rgb(cr, 0.10 * fade, 0.45 * fade, 0.50 * fade);
            else cairo_set_source_rgb(cr, 0.05 * fade, 0.12 * fade, 0.20 * fade);
            cairo_move_to(cr, x00, y0);
            cairo_line_to(cr, x01, y0);
            cairo_line_to(cr, x11, y1);
            cairo_line_to(cr, x10, y1);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    cairo_set_source_rgb(cr, 0.18, 0.10, 0.35);
    cairo_rectangle(cr, 0, horizon - 1, width, 2);
    cairo_fill(cr);

    drawCube(cr, width * 0.5, height * 0.45, height * 1.1, 0.6, -0.35, 5.0);

    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, height * 0.16);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "Mirvak", &ext);
    const double tx = width - ext.width - ext.x_bearing - width * 0.04, ty = height * 0.94;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_move_to(cr, tx + 2, ty + 2);
    cairo_show_text(cr, "Mirvak");
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.40);
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, "Mirvak");
    cairo_restore(cr);
}

void drawProgramIcon(cairo_t* cr, int size) {
    cairo_save(cr);
    const double r = size * 0.18, s = size;
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, s);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.10, 0.08, 0.30);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.05, 0.30, 0.35);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);
    drawCube(cr, s * 0.5, s * 0.5, s * 1.6, 0.6, -0.45, 5.0);
    cairo_restore(cr);
}

}  // namespace mirvak
