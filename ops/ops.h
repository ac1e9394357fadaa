// ops/: the PostScript operators, one file per family, each registering a
// table of operators (see interp/op_registry.h). Shared helpers of the
// families are in their own headers here (op_stack.h for stack pushes).
//
// Layer: above every folder but app/, and may include any of them: the
// operators check their operands and call the interpreter core (interp/),
// the operating system (platform/) and the graphics library (graphics/,
// raster/). The program (app/) is never included.
#pragma once
