// Header blocks: allocation, freeing (with the 0xFF fill), reallocation and the queue of frees
// from threads that do not own a pool; and the allocation hooks' targets, which take the
// common case, a small block of the main pool, in line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "baselib/memory/memmgr_internal.h"
#include "baselib/memory/memory_seams.h"

namespace {

void* c_malloc(size_t n) { return std::malloc(n); }
void c_free(void* p) { std::free(p); }
void* c_realloc(void* p, size_t n) { return std::realloc(p, n); }
void* c_calloc(size_t n) { return std::calloc(1, n); }

constexpr memmgr_system_allocator c_library_allocator = {c_malloc, c_free, c_realloc, c_calloc};
constinit memmgr_system_allocator system_allocator = c_library_allocator;
// While no test replaced the allocator, blocks go to the C library by direct calls.
constinit bool system_allocator_replaced = false;

inline void* system_allocate(size_t n) {
  return system_allocator_replaced ? system_allocator.allocate(n) : std::malloc(n);
}
inline void system_release(void* p) {
  if (system_allocator_replaced)
    system_allocator.release(p);
  else
    std::free(p);
}

unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }
unsigned char mark_of(void* p) { return bytes(p)[-4]; }
uint32_t size_word_of(void* p) {
  uint32_t w;
  std::memcpy(&w, bytes(p) - 4, sizeof w);
  return w;
}
// Slot headers and both block headers keep the debug tag at p - 8.
int32_t* tag_of(void* p) { return reinterpret_cast<int32_t*>(bytes(p) - 8); }
MemBlockHeaderLong* long_header(void* p) { return reinterpret_cast<MemBlockHeaderLong*>(bytes(p) - MEM_LONG_HEADER); }
MemBlockHeaderShort* short_header(void* p) { return reinterpret_cast<MemBlockHeaderShort*>(bytes(p) - MEM_SHORT_HEADER); }

bool caller_may_use(const MemPool* pool) { return memmgr_caller_may_use(pool); }

// Everything a header block's bookkeeping needs, read from its header.
struct block_info {
  MemPool* pool;
  size_t size;         // data bytes, a multiple of 8
  size_t header_size;
};

block_info describe(void* p) {
  uint32_t word = size_word_of(p);
  if (word & MEM_LONG_HEADER_BIT)
    return {long_header(p)->pool, word & ~MEM_LONG_HEADER_BIT, MEM_LONG_HEADER};
  return {memmgr_state.default_pool, word, MEM_SHORT_HEADER};
}

void write_header(void* data, MemPool* pool, size_t r) {
  if (pool == memmgr_state.default_pool) {
    short_header(data)->size_word = static_cast<uint32_t>(r);
  } else {
    long_header(data)->pool = pool;
    long_header(data)->size_word = static_cast<uint32_t>(r) | MEM_LONG_HEADER_BIT;
  }
}

void add_statistics(MemPool* pool, int64_t data, int64_t whole, int64_t blocks) {
  // The counters are guarded by the pool's allocation lock, which is taken only while pool
  // locking is on. Without it a program may still allocate from several threads: relaxed
  // atomic loads and stores keep each counter whole (a concurrent update may be lost, as it
  // would be without locks anyway) at the cost of plain moves, where read-modify-write
  // instructions would triple the cost of a small allocation.
  auto bump = [](int64_t* counter, int64_t by) {
    __atomic_store_n(counter, __atomic_load_n(counter, __ATOMIC_RELAXED) + by, __ATOMIC_RELAXED);
  };
  bump(&pool->bytes_in_use, data);
  bump(&pool->bytes_with_headers, whole);
  bump(&pool->block_count, blocks);
}

// What a refusal of the C library leads to.
enum class on_refusal { crash, report, flag_only };

// A new header block of r data bytes in `pool`; null when the C library refused the memory
// and the refusal does not crash.
[[gnu::always_inline]] inline void* new_header_block(MemPool* pool, size_t r, on_refusal refusal) {
  size_t header = pool == memmgr_state.default_pool ? MEM_SHORT_HEADER : MEM_LONG_HEADER;
  bool zeroed_by_system = !pool->no_zero && r + header >= MEM_ZEROED_FROM_SYSTEM;
  void* raw = zeroed_by_system ? memmgr_system_allocate_zeroed(r + header) : system_allocate(r + header);
  if (raw == nullptr) [[unlikely]] {
    if (refusal == on_refusal::crash) memmgr_out_of_memory_fatal();
    if (refusal == on_refusal::report) memmgr_out_of_memory_report();
    memmgr_state.out_of_memory = true;
    return nullptr;
  }
  void* data = bytes(raw) + header;
  write_header(data, pool, r);
  memmgr_pool_lock guard(pool->alloc_lock);
  if (!pool->no_zero && !zeroed_by_system) memmgr_fill(data, r, 0);
  MemDebugHooks* hooks = pool->debug_hooks;
  *tag_of(data) = hooks && hooks->block_allocated ? hooks->block_allocated(pool, hooks, data, "-") : 0;
  add_statistics(pool, static_cast<int64_t>(r), static_cast<int64_t>(r + header), 1);
  return data;
}

// Size class and rounded size of a request; out of memory when the size word cannot hold it.
size_t rounded_size(size_t n) {
  if (n > MEM_MAX_REQUEST) memmgr_out_of_memory_fatal();
  return (n + 7) & ~size_t{7};
}

MemClump* clump_for(const MemPool* pool, size_t size_class) {
  return size_class < pool->clump_table_length ? pool->clumps[size_class] : nullptr;
}

// The whole allocation for a pool with clumps or while automatic size-class clumps are on:
// a slot when the size class has (or now gets) a clump, else a header block.
[[gnu::noinline]] void* getmem_with_clumps(MemPool* pool, size_t r, on_refusal refusal) {
  size_t c = r / 8;
  if (MemClump* clump = clump_for(pool, c)) return pool_getmem_static(clump, refusal == on_refusal::flag_only);
  if (r < 1024 && memmgr_state.auto_clumps && !pool->busy) {
    memmgr_pool_lock guard(pool->page_lock);
    memmgr_register_clump(pool, r);
    if (MemClump* clump = clump_for(pool, c)) {
      clump->owner = pool->owner;
      return pool_getmem(clump);
    }
    if (memmgr_state.break_flag) memmgr_crash();
  }
  return new_header_block(pool, r, refusal);
}

// In line in each caller: the common case, a header block of a pool without clumps while
// automatic size-class clumps are off, costs no call of the manager's own.
[[gnu::always_inline]] inline void* getmem(MemPool* pool, size_t n, on_refusal refusal) {
  size_t r = rounded_size(n);
  if (pool->clump_table_length != 0 || memmgr_state.auto_clumps) [[unlikely]]
    return getmem_with_clumps(pool, r, refusal);
  return new_header_block(pool, r, refusal);
}

}  // namespace

bool memmgr_caller_may_use(const MemPool* pool) {
  return !(memmgr_state.pool_locking && pool->owner != 0 && pool->owner != GetCurrentThreadId());
}

void memmgr_queue_free(MemPool* pool, void* p) {
  if (pool->pending == nullptr) {
    auto* pending = static_cast<MemPendingFree*>(memmgr_getmem(sizeof(MemPendingFree)));
    pending->lock = memmgr_new_lock();
    pool->pending = pending;
  }
  MemPendingFree* pending = pool->pending;
  memmgr_pool_lock guard(pending->lock);
  if (pending->current == nullptr || pending->current->count == 64) {
    auto* chunk = static_cast<MemPendingChunk*>(memmgr_getmem(sizeof(MemPendingChunk)));
    chunk->previous = pending->current;
    pending->current = chunk;
  }
  pending->current->blocks[pending->current->count++] = p;
}

void memmgr_drain_pending(MemPool* pool) {
  MemPendingFree* pending = pool->pending;
  if (pending == nullptr || pending->draining || pending->current == nullptr || pending->current->count == 0) return;
  pending->draining = 1;
  while (MemPendingChunk* chunk = pending->current) {
    for (int i = 0; i < chunk->count; ++i) memmgr_freemem(chunk->blocks[i]);
    if (chunk->previous == nullptr) {
      chunk->count = 0;
      break;
    }
    pending->current = chunk->previous;
    memmgr_freemem(chunk);
  }
  pending->draining = 0;
}

void* memmgr_system_allocate(size_t n) { return system_allocate(n); }
void* memmgr_system_allocate_zeroed(size_t n) {
  if (system_allocator.allocate_zeroed) return system_allocator.allocate_zeroed(n);
  void* p = system_allocator.allocate(n);
  if (p) std::memset(p, 0, n);
  return p;
}
void memmgr_system_release(void* p) { system_release(p); }
void* memmgr_system_reallocate(void* p, size_t n) { return system_allocator.reallocate(p, n); }

void memmgr_set_system_allocator(const memmgr_system_allocator* allocator) {
  system_allocator = allocator ? *allocator : c_library_allocator;
  system_allocator_replaced = allocator != nullptr;
}

void memmgr_out_of_memory_report() {
  btk_printf(" Serious error - out of virtual memory.\n");
  memmgr_state.out_of_memory = true;
}

void memmgr_out_of_memory_fatal() {
  memmgr_out_of_memory_report();
  memmgr_crash();
}

void* memmgr_getmem_in_pool(MemPool* pool, size_t n) {
  if (n == 0) return nullptr;
  if (pool == nullptr || memmgr_state.main_pool == nullptr) {
    memmgr_ensure_init();
    pool = memmgr_state.main_pool;
  }
  return getmem(pool, n, on_refusal::crash);
}

namespace {

// memmgr_getmem in full, for every request the common case below does not take.
[[gnu::noinline]] void* getmem_from_main_pool(size_t n) {
  MemManagerState& s = memmgr_state;
  if (s.main_pool == nullptr) memmgr_ensure_init();
  // Only a main pool that is also the default pool reports a refusal and returns null.
  return getmem(s.main_pool, n, s.main_pool != s.default_pool ? on_refusal::crash : on_refusal::report);
}

// Whether a pool's blocks need nothing but the plain header-block contract: no clump may serve
// the request, no lock is taken, no debug hook is called and memory is zeroed and filled.
bool plain_pool(const MemPool* pool) {
  const MemManagerState& s = memmgr_state;
  return pool->clump_table_length == 0 && pool->debug_hooks == nullptr && pool->no_zero == 0 && !s.auto_clumps &&
         !s.pool_locking;
}

// The largest request the common case takes: its block is zero-filled here, not by calloc.
constexpr size_t PLAIN_REQUEST_LIMIT = MEM_ZEROED_FROM_SYSTEM - MEM_LONG_HEADER - 8;

// memmgr_getmem(n) for n > 0, the common case in line: a small long-header block of the main
// pool, which is not the default pool, and the same steps as getmem takes for it.
[[gnu::always_inline]] inline void* getmem_main(size_t n) {
  MemManagerState& s = memmgr_state;
  MemPool* pool = s.main_pool;
  if (n > PLAIN_REQUEST_LIMIT || pool == nullptr || pool == s.default_pool || !plain_pool(pool)) [[unlikely]]
    return getmem_from_main_pool(n);
  size_t r = rounded_size(n);
  void* raw = system_allocate(r + MEM_LONG_HEADER);
  if (raw == nullptr) [[unlikely]]
    memmgr_out_of_memory_fatal();
  auto* header = static_cast<MemBlockHeaderLong*>(raw);
  header->pool = pool;
  header->debug_tag = 0;
  header->size_word = static_cast<uint32_t>(r) | MEM_LONG_HEADER_BIT;
  void* data = header + 1;
  memmgr_fill(data, r, 0);
  add_statistics(pool, static_cast<int64_t>(r), static_cast<int64_t>(r + MEM_LONG_HEADER), 1);
  return data;
}

}  // namespace

void* memmgr_getmem(size_t n) { return n ? getmem_main(n) : nullptr; }

void* btk_getmem(size_t n) { return getmem_main(n ? n : 1); }

namespace {

// memmgr_getmem_in_pool bracketed by the pool's busy debug hook.
void* getmem_internal(MemPool* pool, size_t n, on_refusal refusal) {
  if (n == 0) return nullptr;
  if (pool == nullptr || memmgr_state.main_pool == nullptr) {
    memmgr_ensure_init();
    pool = memmgr_state.main_pool;
  }
  MemDebugHooks* hooks = pool->debug_hooks;
  if (hooks && hooks->pool_busy) hooks->pool_busy(pool, hooks, 1);
  void* p = getmem(pool, n, refusal);
  if (hooks && hooks->pool_busy) hooks->pool_busy(pool, hooks, 0);
  return p;
}

}  // namespace

void* memmgr_getmem_internal(MemPool* pool, size_t n) { return getmem_internal(pool, n, on_refusal::crash); }

void* memmgr_getmem_internal_quietly(MemPool* pool, size_t n) {
  return getmem_internal(pool, n, on_refusal::flag_only);
}

namespace {

// memmgr_freemem in full, for every block or slot the common case below does not take.
[[gnu::noinline]] void freemem(void* p) {
  // A size word's low byte is never 0x95 either: a slot freed twice goes to the clump, which
  // refuses it.
  if (mark_of(p) == MEM_SLOT_MARK || mark_of(p) == MEM_SLOT_FREE) {
    memmgr_free_slot(p);
    return;
  }
  block_info block = describe(p);
  MemPool* pool = block.pool;
  if (pool->alloc_lock == nullptr && pool->owner != 0 && !caller_may_use(pool)) {
    memmgr_queue_free(pool, p);
    return;
  }
  {
    memmgr_pool_lock guard(pool->alloc_lock);
    MemDebugHooks* hooks = pool->debug_hooks;
    if (hooks && hooks->block_freed && *tag_of(p) != 0) hooks->block_freed(pool, hooks, *tag_of(p));
    unsigned char* raw = bytes(p) - block.header_size;
    size_t whole = block.size + block.header_size;
    memmgr_fill_freed(raw, whole);
    system_release(raw);
    add_statistics(pool, -static_cast<int64_t>(block.size), -static_cast<int64_t>(whole), -1);
  }
  if (pool->pending) memmgr_drain_pending(pool);
}

// memmgr_freemem of a non-null pointer, the common cases in line: a slot in use goes straight
// to its clump; a long-header block smaller than the end-only fill limit, of a plain pool with
// no queued frees, is filled and released here. A long header's size word has 010 in its three
// low bits (a multiple of 8 with the long-header bit); a slot's mark, 0x73 or 0x95, and a short
// header's size word never do.
[[gnu::always_inline]] inline void freemem_nonnull(void* p) {
  uint32_t word = size_word_of(p);
  if ((word & 0xFF) == MEM_SLOT_MARK) {
    memmgr_free_slot(p);
    return;
  }
  size_t size = word & ~MEM_LONG_HEADER_BIT;
  MemPool* pool = (word & 7) == MEM_LONG_HEADER_BIT ? long_header(p)->pool : nullptr;
  if (pool == nullptr || size + MEM_LONG_HEADER >= MEM_FILL_WHOLE_LIMIT || !plain_pool(pool) || pool->pending)
      [[unlikely]] {
    freemem(p);
    return;
  }
  void* raw = long_header(p);
  memmgr_fill(raw, size + MEM_LONG_HEADER, 0xFF);
  // The statistics first: the release is then the last call, a jump.
  add_statistics(pool, -static_cast<int64_t>(size), -static_cast<int64_t>(size + MEM_LONG_HEADER), -1);
  system_release(raw);
}

}  // namespace

void memmgr_freemem(void* p) {
  if (p) freemem_nonnull(p);
}

void btk_freemem(void* p) {
  if (p) freemem_nonnull(p);
}

void* btk_regetmem(void* p, size_t n) { return memmgr_regetmem(p, n ? n : 1); }

int memmgr_free_and_null(void** p) {
  memmgr_freemem(*p);
  *p = nullptr;
  return 0;
}

void* memmgr_regetmem(void* p, size_t n) {
  if (n == 0) {
    memmgr_freemem(p);
    return nullptr;
  }
  if (p == nullptr) return memmgr_getmem(n);
  size_t r = rounded_size(n);
  MemManagerState& s = memmgr_state;
  size_t old_size;
  MemPool* pool;
  MemPool* target;
  if (mark_of(p) == MEM_SLOT_MARK) {
    MemClump* clump = memmgr_slot_clump(p);
    old_size = static_cast<size_t>(clump->element_size);
    pool = clump->pool;
    if (r == old_size) return p;
    bool foreign_clump = s.pool_locking && clump->owner != 0 && clump->owner != GetCurrentThreadId();
    target = caller_may_use(pool) && !foreign_clump ? pool : s.main_pool;
  } else {
    block_info block = describe(p);
    pool = block.pool;
    old_size = block.size;
    if (r == old_size) return p;
    if (caller_may_use(pool) && clump_for(pool, r / 8) == nullptr) {
      memmgr_pool_lock guard(pool->alloc_lock);
      void* raw = memmgr_system_reallocate(bytes(p) - block.header_size, r + block.header_size);
      if (raw == nullptr) {
        // The old block is untouched; the caller keeps it and gets null.
        memmgr_out_of_memory_report();
        return nullptr;
      }
      void* data = bytes(raw) + block.header_size;
      write_header(data, pool, r);
      MemDebugHooks* hooks = pool->debug_hooks;
      if (hooks && hooks->block_reallocated) hooks->block_reallocated(pool, hooks, raw, data, "-");
      if (r > old_size) std::memset(bytes(data) + old_size, 0, r - old_size);
      auto grown = static_cast<int64_t>(r) - static_cast<int64_t>(old_size);
      add_statistics(pool, grown, grown, 0);
      return data;
    }
    target = caller_may_use(pool) ? pool : s.main_pool;
  }
  void* moved = memmgr_getmem_internal(target, r);
  size_t kept = std::min(old_size, r);
  std::memcpy(moved, p, kept);
  if (r > kept) std::memset(bytes(moved) + kept, 0, r - kept);
  MemDebugHooks* hooks = pool->debug_hooks;
  if (hooks && target == pool) {
    std::swap(*tag_of(p), *tag_of(moved));
    void* old_header = mark_of(p) == MEM_SLOT_MARK ? bytes(p) - 8 : bytes(p) - describe(p).header_size;
    if (hooks->block_reallocated) hooks->block_reallocated(pool, hooks, old_header, moved, "-");
  }
  memmgr_freemem(p);
  return moved;
}

MemPool* memmgr_block_pool(void* p) {
  if (mark_of(p) == MEM_SLOT_MARK) return memmgr_slot_clump(p)->pool;
  return describe(p).pool;
}

size_t memmgr_block_size(void* p) {
  if (mark_of(p) == MEM_SLOT_MARK) return static_cast<size_t>(memmgr_slot_clump(p)->element_size);
  return describe(p).size;
}
