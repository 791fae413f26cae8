// Clumps: fixed-size slots carved from pages of a pool.
//
// TEMPORARY STAND-IN: the pool code routes to these calls, but nothing in the program creates a
// clump yet, so each one reports a fatal error. The clump and page allocator replaces this file.
#pragma once

#include <cstddef>

struct MemClump;
struct MemPool;

void memmgr_register_clump(MemPool* pool, size_t size);
void* pool_getmem(MemClump* clump);
void* pool_getmem_static(MemClump* clump, int quiet);
int memmgr_free_slot(void* p);
// The clump a slot belongs to, its element size and its pool.
MemClump* memmgr_slot_clump(void* p);
size_t memmgr_clump_element_size(MemClump* clump);
MemPool* memmgr_clump_pool(MemClump* clump);
