// devices/: the output drivers (printers, page files, screens), each in a
// file of its own, and the output stream they write through.
//
// Layer: above interp/, platform/ and raster/, which it may include: a
// driver is a device record (raster/device.h) that renders through the
// memory devices. Nothing above it (graphics/, ops/, app/) is included; the
// program hands the drivers to the graphics library at start-up.
#pragma once
