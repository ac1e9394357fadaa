// The image maker itself, and the fuzz targets, are built without an image
// of the initialized VM.
#include "app/startup_image.h"

const startup_image yv_startup_image = {};
