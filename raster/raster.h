// raster/: the device interface and the memory devices, fixed-point paths,
// flattening, filling and stroking into device pixels, colour rendering and
// halftones, the Type 1 charstring interpreter and the character cache.
//
// Layer: above interp/ and platform/, which it may include. It sits below
// graphics/, yet some of its drawing works on graphics records; these
// includes of graphics/ are the exceptions:
// may include: graphics/state.h
//   fill, stroke and colour rendering read the state's clip, colour, flatness and halftone
// may include: graphics/matrix.h
//   the device's initial matrix and the stroke's transformation are yv_matrix records
// may include: graphics/color.h
//   colour rendering maps the state's colour to a device colour
// may include: graphics/color_record.h
//   the same: the colour records it maps
// may include: graphics/font.h
//   the character cache lives in the font directory
// may include: graphics/show.h
//   the cache is filled and painted for a show enumerator
// may include: graphics/image.h
//   a cached character is painted as an image mask through the clip
// may include: graphics/line_params.h
//   the Type 1 interpreter strokes with the state's line parameters
// may include: graphics/paint.h
//   the Type 1 interpreter fills or strokes the outline it builds
// may include: graphics/path_build.h
//   the Type 1 interpreter builds its outline with the path operations
#pragma once
