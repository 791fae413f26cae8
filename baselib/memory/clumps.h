// Clumps: fixed-size slots carved from pages of a pool.
//
// The records are complete; the algorithms are a TEMPORARY STAND-IN: the pool code routes to
// these calls, but nothing in the program creates a clump yet, so each reports a fatal error.
// The clump and page allocator replaces the stand-in functions.
#pragma once

#include <cstddef>

#include "compat/win32/wintypes.h"

class thrMutex;
struct MemPage;
struct MemPool;

struct MemClump {
  MemPage* first_page;
  MemPage* boundary_page;  // the last page with free slots; full pages follow it
  MemPage* spare_page;
  MemPool* pool;
  DWORD owner;
  thrMutex* lock;          // made when the clump has no owner and is not lock-free
  DWORD lock_free;         // creation flags & 4
  DWORD no_zero;           // creation flags & 2
  DWORD unused;
  int page_count;
  int element_size;        // a multiple of 8
  int stride;              // element size + 8
  int page_data_size;
  int page_total_size;
};

void memmgr_register_clump(MemPool* pool, size_t size);
void* pool_getmem(MemClump* clump);
void* pool_getmem_static(MemClump* clump, int quiet);
int memmgr_free_slot(void* p);
// The clump a slot belongs to.
MemClump* memmgr_slot_clump(void* p);
