// The decoding filters of the filter operator.
#pragma once

// Gives back the decoder state of every filter still open (zlib's and
// libjpeg's memory is their own, outside the library heap); at program end.
void filter_release_all();
