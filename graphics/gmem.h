// Memory procedures of the graphics state: graphics states, their
// sub-records and path segments.
//
// These blocks are small, many and short-lived (a lineto makes one, a gsave
// eight), so they come from size-class free lists carved out of slabs of
// the library heap rather than from one heap block each. Requests above the
// largest class go to the library heap directly. Slabs are kept for reuse
// until yv_gmem_release_all, which gives them back; yv_free_all releases them
// as well, after which yv_gmem_forget must run before the pool is used again
// (graphics_init does so).
#pragma once

void* yv_gmem_alloc(unsigned count, unsigned size, const char* client);
void yv_gmem_free(void* p, unsigned count, unsigned size, const char* client);

// Gives every slab back to the library heap; all blocks become invalid.
void yv_gmem_release_all();
// Drops the pool's bookkeeping without touching the slabs (after yv_free_all).
void yv_gmem_forget();
