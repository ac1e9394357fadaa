// Resampled images on anti-aliased pages: each device pixel takes its colour
// from the samples around its centre (bilinear when the image is magnified,
// averaged over the pixel's footprint when it is reduced), and the pixels on
// the image's outline blend that colour in proportion to their coverage.
// Masks become coverage in the current colour.
#pragma once

#include <cstdint>

struct yv_image_job;
struct yv_state;

// Whether the image of `job` (set up, geometry known) is painted by
// resampling: an anti-aliased page, pure colours, a rectangular clip.
bool yv_image_resample_applies(const yv_image_job* job, yv_state* pgs);
// Prepares the resampler and installs its row painter; VMerror when its
// buffers cannot be had.
int yv_image_resample_begin(yv_image_job* job, yv_state* pgs);
// Gives back the resampler's buffers (nothing when it has none).
void yv_image_resample_end(yv_image_job* job);
