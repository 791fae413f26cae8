// Clumps: the memory manager's slab allocator. A clump hands out elements of one size, each
// behind an 8-byte slot header, carved from pages that are header blocks of the clump's pool;
// an allocation looks at the first page only and calls no malloc per element.
//
// A clump keeps its pages in one list: pages with free slots first (the boundary page is the
// last of them), full pages after it. A page that empties leaves the list: a default-size page
// goes to its pool's page cache (8 pages at most, shared by the pool's clumps), any other
// becomes the clump's spare page or is freed; a clump's only page stays when it is not
// default-size. So both the first page and the boundary may be null.
//
// Elements are zero-filled when handed out and filled with 0xFF when freed (only their first
// and last 1000 bytes from 4000 bytes up), unless the clump was made with the no-zero flag.
// They are aligned to 8 bytes. Clumps are never destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/base/wintypes.h"

class thrMutex;
struct MemPool;

// On Windows the page header was 24 bytes, three 4-byte pointers and three u16; here the
// pointers are 8 bytes and the header 32, so the first slot has position 4 and a page's total
// size is its data size + 32 (65467 for a default-size page).
struct MemPage {
  struct MemClump* clump;
  MemPage* previous;
  MemPage* next;
  uint16_t first_free;  // position of the first free slot; 0: the page is full
  uint16_t used;        // slots in use
  uint16_t marker;      // MEM_PAGE_MARKER
  uint16_t unused;
};
static_assert(sizeof(MemPage) == 32);

// The 8 bytes before each element. A slot's position is its offset from the page start in
// units of 8 bytes; from an element p the page starts at p - 8 - 8 * (its own position).
struct MemSlotHeader {
  int32_t debug_tag;  // 0 without debug hooks
  uint8_t mark;       // MEM_SLOT_MARK ('s') in use, MEM_SLOT_FREE free
  uint8_t unused;
  uint16_t link;      // free: the next free slot's position (0 ends the chain); in use: its own
};
static_assert(sizeof(MemSlotHeader) == 8);

constexpr uint16_t MEM_PAGE_MARKER = 0x8531;
constexpr uint8_t MEM_SLOT_FREE = 0x95;
constexpr int MEM_DEFAULT_PAGE_DATA = 65435;
constexpr int MEM_PAGE_CACHE_SIZE = 8;

struct MemClump {
  MemPage* first_page;
  MemPage* boundary_page;  // the last page with free slots; full pages follow it
  MemPage* spare_page;     // an empty formatted page kept back, or null
  MemPool* pool;
  DWORD owner;
  thrMutex* lock;          // made when the clump has no owner and is not lock-free
  DWORD lock_free;         // creation flags & 4
  DWORD no_zero;           // creation flags & 2
  DWORD unused;
  int page_count;          // pages in the list (the spare page not counted)
  int element_size;        // a multiple of 8
  int stride;              // element size + 8
  int page_data_size;      // the bytes after the page header
  int page_total_size;     // data size + the page header
};

// Creation flags: 1 the calling thread owns the clump (else the pool's owner does), 2 no
// zero or 0xFF fills, 4 lock-free. A null pool is the main pool; a data size of 0 is
// MEM_DEFAULT_PAGE_DATA. The element size is rounded up to 8. A request whose element size or
// data size is not positive, or whose page would hold no slot or a slot beyond the reach of a
// 16-bit position, ends as "memmgr_create_clump:  invalid request".
MemClump* memmgr_create_clump(DWORD flags, MemPool* pool, int element_size, int page_data_size);
// memmgr_create_clump on the main pool.
MemClump* memmgr_new_clump(int element_size, int page_data_size, DWORD flags);
// Makes the pool's clump for the size class of `size` (null: the main pool), which the
// manager's allocations of that class then use. Refused with a report, nothing made, for a
// pool owned by another thread (while pool locking is on) or while a registration is running.
void memmgr_register_clump(MemPool* pool, size_t size);

// One element. When no page can be had, pool_getmem reports and ends the process, as does
// pool_getmem_static unless `quiet` is non-zero: then it returns null.
void* pool_getmem(MemClump* clump);
void* pool_getmem_static(MemClump* clump, int quiet);
// Frees one element; returns 0. A slot that is not in use or not on a page ends the process.
int memmgr_free_slot(void* p);

// Formats a page for the clump: every slot free and chained in address order; with `zero`,
// the elements are zero-filled too. The page's list links are the caller's.
void memmgr_init_page(MemClump* clump, MemPage* page, int zero);
// Puts an empty default-size page into the pool's page cache, or frees it when the cache is
// full.
void memmgr_cache_page(MemPool* pool, MemPage* page);

// The clump a slot belongs to (ends the process for a slot that is not on a page).
MemClump* memmgr_slot_clump(void* p);
