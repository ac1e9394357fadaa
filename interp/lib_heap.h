// The library heap: ordinary system memory for working buffers that no ref
// points to. Every block is on one list so that all can be released at exit.
#pragma once

void* yv_malloc(unsigned count, unsigned size, const char* client);
void yv_free(void* p, unsigned count, unsigned size, const char* client);
void yv_free_all();
// Number of live blocks (diagnostics and tests).
unsigned yv_malloc_live_blocks();
// Test hook: the Nth request from now on fails (0: never).
void yv_malloc_fail_after(unsigned long n);
