// The memory manager: every allocation of the system's own code comes from here, directly or
// through the allocation hooks behind operator new/delete (alloc_hooks.h).
//
// Memory is organised in pools: the main pool made at start-up (shared, serving memmgr_getmem
// and every hook allocation) and one pool per attached thread (the main thread's is the default
// pool). Storage is either a header block taken from the C library's malloc, or a fixed-size
// slot of a clump. Memory handed out is zero-filled (the grown part of a reallocation too);
// freed memory is filled with 0xFF, for large blocks only its first and last 1000 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/base/wintypes.h"

class thrMutex;
struct MemClump;
struct MemPage;
struct MemPool;

// Debug hooks a debugger may install per pool (none in this system), in slot order.
struct MemDebugHooks {
  void (*thread_attached)(MemPool* pool, int pool_index, int);
  int (*block_allocated)(MemPool* pool, MemDebugHooks* table, void* block, const char* what);
  void (*block_reallocated)(MemPool* pool, MemDebugHooks* table, void* old_header, void* new_block,
                            const char* what);
  void (*block_freed)(MemPool* pool, MemDebugHooks* table, int tag);
  void (*unused)();
  void (*pool_busy)(MemPool* pool, MemDebugHooks* table, int busy);
};

struct MemPendingChunk {
  void* blocks[64];
  int count;
  MemPendingChunk* previous;
};

// Frees queued by threads that do not own a pool, drained by the owner on its next free.
struct MemPendingFree {
  uint32_t unused;
  thrMutex* lock;
  uint32_t zero;
  MemPendingChunk* current;
  int draining;
};

struct MemPool {
  DWORD owner;             // thread id; 0 for a shared pool
  thrMutex* alloc_lock;    // guards header blocks and the statistics
  DWORD lock_free;         // creation flags & 5; 1 for pools made before the thread set-up
  DWORD creation_flags;    // creation flags & 5, kept unchanged
  MemPendingFree* pending;
  DWORD unused1;
  thrMutex* page_lock;     // guards the clump table and the page cache
  DWORD early_pool;        // made before the thread set-up, not yet given its locks
  MemClump** clumps;       // indexed by size class (size + 7) / 8
  MemPage* page_cache[8];
  int page_cache_count;
  int busy;                // a clump registration is in progress
  int small_page;
  DWORD unused2;
  MemDebugHooks* debug_hooks;
  DWORD clump_table_length;
  DWORD no_zero;           // creation flags & 2: memory is neither zeroed nor overwritten
  // Statistics, widened to 64 bits: a 64-bit process may hold more than 2 GiB.
  int64_t bytes_in_use;
  int64_t bytes_with_headers;
  int64_t block_count;
  int free_link;           // next free pool index while on the free-index list
};

// Headers before a block taken from malloc. On Windows the short form was 8 bytes; here both
// forms are 16, so that every block is 16-byte aligned as operator new must be. Either way the
// size word ends the header, so the byte at p - 4 is its low byte (a slot has its mark 's'
// there; a size word, a multiple of 8 with perhaps bit 1 set, never has 0x73 in its low byte).
struct MemBlockHeaderShort {  // blocks of the default pool
  uint64_t unused;
  int32_t debug_tag;
  uint32_t size_word;         // data size rounded up to a multiple of 8
};
struct MemBlockHeaderLong {   // blocks of any other pool
  MemPool* pool;
  int32_t debug_tag;
  uint32_t size_word;         // data size | 2
};
static_assert(sizeof(MemBlockHeaderShort) == 16 && sizeof(MemBlockHeaderLong) == 16);
// The debug tag sits at p - 8 in both forms, as it does in a slot's header.
static_assert(offsetof(MemBlockHeaderShort, debug_tag) == 8 && offsetof(MemBlockHeaderLong, debug_tag) == 8);
constexpr size_t MEM_SHORT_HEADER = sizeof(MemBlockHeaderShort);
constexpr size_t MEM_LONG_HEADER = sizeof(MemBlockHeaderLong);
constexpr uint32_t MEM_LONG_HEADER_BIT = 2;
constexpr unsigned char MEM_SLOT_MARK = 0x73;  // 's'
// The largest request a size word can record; anything larger is out of memory.
constexpr size_t MEM_MAX_REQUEST = 0xFFFFFFF8u;
// Freed blocks of at least this many bytes (header included) are filled only at both ends.
constexpr size_t MEM_FILL_WHOLE_LIMIT = 4000;
constexpr size_t MEM_FILL_END_BYTES = 1000;
// Zero-filled blocks of at least this many bytes (header included) are taken already zeroed
// from the C library (calloc) instead of being filled here: fresh pages from the system are
// zero, and stay untouched, costing nothing, until the caller writes to them.
constexpr size_t MEM_ZEROED_FROM_SYSTEM = 4096;

// Start-up (the first from baselib_init, the second from the allocation functions).
int memmgr_init();
int memmgr_ensure_init();

void* memmgr_getmem(size_t n);
void* memmgr_getmem_in_pool(MemPool* pool, size_t n);
void* memmgr_getmem_internal(MemPool* pool, size_t n);
void memmgr_freemem(void* p);
int memmgr_free_and_null(void** p);
void* memmgr_regetmem(void* p, size_t n);
MemPool* memmgr_block_pool(void* p);
// The data size of a block: its rounded size, or the element size of the slot's clump.
size_t memmgr_block_size(void* p);
int memmgr_out_of_memory();
int memmgr_clumps_bypassed();
MemPool* memmgr_thread_pool();
// The thread-exit routine of an attached pool: puts its table entry on the free-index list.
void memmgr_pool_thread_exit(void* table_entry);
MemPool* memmgr_new_pool(DWORD flags, DWORD owner);
thrMutex* memmgr_new_lock();

// Reporting routines.
// The format is in the library's printf dialect (btkprintf.h).
void memmgr_info(const char* name, const char* format, ...);
[[noreturn]] void memmgr_fatal(const char* name, const char* message);
[[noreturn]] void memmgr_crash();
void memmgr_error();

// Process-wide state, exposed for the clump allocator and for tests.
struct MemManagerState {
  MemPool* pools[64];
  int pool_count;          // next unused index
  int free_index_head;     // -1: none
  MemPool* main_pool;
  MemPool* default_pool;
  bool started;
  bool threads_set_up;
  bool thread_pool_attached;
  bool out_of_memory;
  thrMutex* pool_table_lock;
  struct thrTlsIndex* pool_tls;
  // Switches, never set in this system.
  bool pool_locking;
  bool auto_clumps;
  bool clumps_bypassed;
  bool array_size_limit;
  bool break_flag;
  void (*memory_error_hook)(const char* message);
  void (*crash_hook)();
  int small_page_switch;   // 1; a pool's small-page flag is set when this is 0
};
extern MemManagerState memmgr_state;
