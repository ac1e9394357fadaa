// The painting family: fill, eofill and stroke paint the current path,
// erasepage clears the page; the image operators come from ops/image_ops.
#include "graphics/device.h"
#include "graphics/lib_table.h"
#include "graphics/paint.h"
#include "interp/op_registry.h"
#include "ops/gstate.h"
#include "ops/image_ops.h"

namespace {

int zeofill(ref*) { return yv_lib.eofill(current_graphics_state); }
int zerasepage(ref*) { return yv_lib.erasepage(current_graphics_state); }
int zfill(ref*) { return yv_lib.fill(current_graphics_state); }
int zstroke(ref*) { return yv_lib.stroke(current_graphics_state); }

}  // namespace

// The family's own operators need no set-up; the image loop's continuation
// is registered with the table.
extern const op_def paint_ops[] = {
    {"0eofill", zeofill},         {"0erasepage", zerasepage},   {"0fill", zfill},
    {"7colorimage", zcolorimage}, {"5image", zimage},           {"5imagemask", zimagemask},
    {"0stroke", zstroke},         op_table_end(image_ops_init),
};
