// The default device procedures and the null device.
#include "raster/device.h"

#include "graphics/matrix.h"

namespace {

// Shares one signature with the open, flush and close slots, so the null table uses it for all
// three.
int do_nothing(yx_device*) { return 0; }

// The null painting procedures return 0 rather than a negative code, so a caller that stops on
// codes below 0 carries on as if the drawing had succeeded.
int null_fill_rect(yx_device*, int, int, int, int, yx_color_value) { return 0; }
int null_tile_rect(yx_device*, const yx_tile*, int, int, int, int, yx_color_value, yx_color_value,
                   int, int) {
  return 0;
}
int null_copy_mono(yx_device*, const uint8_t*, int, int, int, int, int, int, yx_color_value,
                   yx_color_value) {
  return 0;
}
int null_copy_color(yx_device*, const uint8_t*, int, int, int, int, int, int) { return 0; }
int null_stroke_line(yx_device*, int, int, int, int, yx_color_value) { return 0; }
int null_fill_trap(yx_device*, const yx_trapezoid*) { return 0; }
int null_tile_trap(yx_device*, const yx_trapezoid*, const yx_tile*) { return 0; }

// Entries are matched to yx_device_proc_table by position, so the order must follow that struct.
// The final null is fill_coverage, which makes yx_device_paints_coverage false for this device.
const yx_device_proc_table null_procs = {
    do_nothing,
    yx_default_initial_matrix,
    do_nothing,
    yx_default_emit_page,
    do_nothing,
    yx_default_rgb_to_color,
    yx_default_color_to_rgb,
    null_fill_rect,
    null_tile_rect,
    null_copy_mono,
    null_copy_color,
    null_stroke_line,
    null_fill_trap,
    null_tile_trap,
    nullptr,
};

}  // namespace

// ---- default procedures ------------------------------------------------------------

int yx_default_initial_matrix(yx_device* dev, yv_matrix* out) {
  // Identity comes first because only three entries are replaced below.
  yv_make_identity(out);
  mset(out->xx, dev->x_dpi / 72.0);
  // The negative scale with ty = height turns y upside down: at 72 dpi and height 792, y = 0 maps
  // to row 792 and y = 792 to row 0.
  mset(out->yy, -dev->y_dpi / 72.0);
  mset(out->ty, dev->height);
  return 0;
}

int yx_default_flush(yx_device*) { return 0; }

// Goes through the table, so a driver that supplies its own flush has it run here, and its result
// is returned.
int yx_default_emit_page(yx_device* dev) { return dev->procs->flush(dev); }

yx_color_value yx_default_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  // For (10, 200, 30), m is 200 here and stays 200 against b; yx_default_color_to_rgb then gives
  // back (200, 200, 200), so hue is lost.
  uint16_t m = r > g ? r : g;
  return m > b ? m : b;
}

int yx_default_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(color);
  return 0;
}

// These three draw nothing and report it with a negative result, unlike the null device's
// versions, which return 0.
int yx_default_stroke_line(yx_device*, int, int, int, int, yx_color_value) { return -1; }
int yx_default_fill_trap(yx_device*, const yx_trapezoid*) { return -1; }
int yx_default_tile_trap(yx_device*, const yx_trapezoid*, const yx_tile*) { return -1; }

// ---- the null device ---------------------------------------------------------------

const yx_device yv_null_device_prototype = {
    sizeof(yx_device), &null_procs, "null", 0, 0, 72, 72, {0, 0, 0, 0}, 0, 1, 1, 1,
};
