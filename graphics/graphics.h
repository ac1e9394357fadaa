// graphics/: the graphics library: the graphics state and its saved chain,
// matrices, path construction and clipping, colour and halftone settings,
// painting, images, fonts and show, and device management.
//
// Layer: above interp/, platform/, raster/ and devices/, which it may
// include; it knows nothing of the operators (ops/) or the program (app/).
#pragma once
