// uiicons.cpp: the pictures of the host GUI (direction arrows, none, move to
// the other edge, collapse/restore) and of the resource set "op_quillon"
// (reset), drawn with cairo into toolkit images.
#include <cmath>

#include "uitoolkit.h"

namespace zel::ui {

namespace {

constexpr int kSide = 48;

// A new ARGB image and a cairo context drawing into it (origin at the
// centre, one unit = half the side).
UiImage* canvas(cairo_surface_t*& surface, cairo_t*& cr) {
    UiImage* img = uiAllocImage(UI_IMAGE_ARGB, kSide, kSide);
    if (!img) return nullptr;
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->pixels),
                                                  CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    cr = cairo_create(surface);
    cairo_translate(cr, kSide / 2.0, kSide / 2.0);
    cairo_scale(cr, kSide / 2.0, kSide / 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0.91, 0.92, 0.94);
    return img;
}

void finish(cairo_surface_t* surface, cairo_t* cr) {
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// An arrow pointing up, turned clockwise by angle (radians).
void arrow(cairo_t* cr, double angle) {
    cairo_save(cr);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, -0.78);
    cairo_line_to(cr, 0.5, -0.18);
    cairo_line_to(cr, 0.17, -0.18);
    cairo_line_to(cr, 0.17, 0.74);
    cairo_line_to(cr, -0.17, 0.74);
    cairo_line_to(cr, -0.17, -0.18);
    cairo_line_to(cr, -0.5, -0.18);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

UiImage* drawGuiPicture(int32_t number) {
    const bool direction = number >= 21 && number <= 28;
    if (!direction && number != 20 && number != 33 && number != 43) return nullptr;
    cairo_surface_t* s = nullptr;
    cairo_t* cr = nullptr;
    UiImage* img = canvas(s, cr);
    if (!img) return nullptr;
    if (direction) {
        arrow(cr, (number - 21) * M_PI / 4);
    } else if (number == 33) {
        // none: a ring with a bar through it
        cairo_set_line_width(cr, 0.16);
        cairo_arc(cr, 0, 0, 0.58, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, -0.41, 0.41);
        cairo_line_to(cr, 0.41, -0.41);
        cairo_stroke(cr);
    } else if (number == 20) {
        // to the other edge: a bar at top and bottom, a double arrow between
        cairo_set_line_width(cr, 0.14);
        cairo_move_to(cr, -0.7, -0.82);
        cairo_line_to(cr, 0.7, -0.82);
        cairo_move_to(cr, -0.7, 0.82);
        cairo_line_to(cr, 0.7, 0.82);
        cairo_stroke(cr);
        cairo_move_to(cr, 0, -0.58);
        cairo_line_to(cr, 0.36, -0.18);
        cairo_line_to(cr, -0.36, -0.18);
        cairo_close_path(cr);
        cairo_move_to(cr, 0, 0.58);
        cairo_line_to(cr, 0.36, 0.18);
        cairo_line_to(cr, -0.36, 0.18);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_rectangle(cr, -0.09, -0.22, 0.18, 0.44);
        cairo_fill(cr);
    } else {
        // collapse / restore: a window with a title bar and a small pane
        cairo_set_line_width(cr, 0.12);
        cairo_rectangle(cr, -0.72, -0.6, 1.44, 1.2);
        cairo_stroke(cr);
        cairo_rectangle(cr, -0.72, -0.6, 1.44, 0.3);
        cairo_fill(cr);
        cairo_rectangle(cr, 0.02, 0.08, 0.5, 0.3);
        cairo_fill(cr);
    }
    finish(s, cr);
    return img;
}

UiImage* drawResourcePicture(int32_t number) {
    if (number != 11) return nullptr;
    cairo_surface_t* s = nullptr;
    cairo_t* cr = nullptr;
    UiImage* img = canvas(s, cr);
    if (!img) return nullptr;
    // reset: a circular arrow turning back
    cairo_set_line_width(cr, 0.17);
    cairo_arc(cr, 0, 0, 0.55, -M_PI * 0.35, M_PI * 1.35);
    cairo_stroke(cr);
    const double a = -M_PI * 0.35;
    const double x = 0.55 * std::cos(a), y = 0.55 * std::sin(a);
    cairo_move_to(cr, x + 0.34, y - 0.05);
    cairo_line_to(cr, x - 0.1, y - 0.32);
    cairo_line_to(cr, x - 0.02, y + 0.2);
    cairo_close_path(cr);
    cairo_fill(cr);
    finish(s, cr);
    return img;
}

}  // namespace zel::ui
