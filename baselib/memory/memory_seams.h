// The memory manager's test seams: the C library allocator behind its header blocks, which
// tests replace to see the manager's answers to a moving or refusing system allocator. Only
// the module's own sources and the tests include this header.
#pragma once

#include <cstddef>

// Test seam: the C library allocator behind header blocks. Null restores malloc/free/realloc
// and calloc.
struct memmgr_system_allocator {
  void* (*allocate)(size_t n);
  void (*release)(void* p);
  void* (*reallocate)(void* p, size_t n);
  // n zero bytes (calloc), for blocks of MEM_ZEROED_FROM_SYSTEM bytes and more. Null: allocate,
  // then fill with zeros.
  void* (*allocate_zeroed)(size_t n) = nullptr;
};
void memmgr_set_system_allocator(const memmgr_system_allocator* allocator);
