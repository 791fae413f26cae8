// Clumps and pages: creation, registration of size-class clumps, slot allocation and freeing,
// page formatting and the pool's page cache.
//
// A clump's state is its page list and spare page, guarded by the clump's lock; the pool's
// clump table and page cache are guarded by the pool's page lock. Both are taken only while
// pool locking is on. Element fills and debug hooks run outside the clump lock: the slot
// belongs to the caller then.
#include "baselib/memory/clumps.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/memory/memmgr_internal.h"

namespace {

constexpr int PAGE_HEADER = sizeof(MemPage);
constexpr int FIRST_POSITION = PAGE_HEADER / 8;

unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }
MemSlotHeader* slot_at(MemPage* page, unsigned position) {
  return reinterpret_cast<MemSlotHeader*>(bytes(page) + 8 * size_t{position});
}
MemSlotHeader* header_of(void* element) { return static_cast<MemSlotHeader*>(element) - 1; }

bool default_size(const MemClump* clump) { return clump->page_data_size == MEM_DEFAULT_PAGE_DATA; }

// The page of a slot in use; anything else is corrupted memory.
MemPage* page_of(void* element) {
  MemSlotHeader* slot = header_of(element);
  uint32_t mark_and_link;  // read as the allocation wrote it, in one word
  std::memcpy(&mark_and_link, &slot->mark, sizeof mark_and_link);
  size_t position = mark_and_link >> 16;
  if ((mark_and_link & 0xFF) != MEM_SLOT_MARK || position < FIRST_POSITION) memmgr_crash();
  auto* page = reinterpret_cast<MemPage*>(bytes(slot) - 8 * position);
  if (page->marker != MEM_PAGE_MARKER) memmgr_crash();
  return page;
}

// ---- the page list ----

void unlink_page(MemClump* clump, MemPage* page) {
  if (page->previous)
    page->previous->next = page->next;
  else
    clump->first_page = page->next;
  if (page->next) page->next->previous = page->previous;
  page->previous = page->next = nullptr;
}

// Puts the page after `after`, or at the head when `after` is null.
void insert_page(MemClump* clump, MemPage* page, MemPage* after) {
  page->previous = after;
  page->next = after ? after->next : clump->first_page;
  if (page->next) page->next->previous = page;
  if (after)
    after->next = page;
  else
    clump->first_page = page;
}

// A page that just became full goes among the full pages, directly after the boundary.
[[gnu::noinline]] void page_filled(MemClump* clump, MemPage* page) {
  if (page == clump->boundary_page) {
    clump->boundary_page = page->previous;
    return;
  }
  unlink_page(clump, page);
  insert_page(clump, page, clump->boundary_page);
}

// A full page that got a free slot becomes the last page with free slots.
[[gnu::noinline]] void page_opened(MemClump* clump, MemPage* page) {
  if (page->previous != clump->boundary_page) {
    unlink_page(clump, page);
    insert_page(clump, page, clump->boundary_page);
  }
  clump->boundary_page = page;
}

void free_page(MemPage* page) { memmgr_freemem(page); }

// A page whose last slot was freed.
[[gnu::noinline]] void page_emptied(MemClump* clump, MemPage* page) {
  if (clump->page_count == 1 && !default_size(clump)) {
    // The clump's only page stays: it serves as the spare.
    clump->boundary_page = page;
    if (clump->spare_page) free_page(clump->spare_page);
    clump->spare_page = nullptr;
    return;
  }
  if (page == clump->boundary_page) clump->boundary_page = page->previous;
  unlink_page(clump, page);
  --clump->page_count;
  if (default_size(clump)) {
    memmgr_cache_page(clump->pool, page);
  } else if (clump->spare_page == nullptr) {
    clump->spare_page = page;
  } else {
    free_page(page);
  }
}

// A page for a clump whose pages are all full: the spare, a cached page or a new one. Null
// only when `quiet` and no memory is left.
MemPage* take_page(MemClump* clump, const char* name, int quiet) {
  if (MemPage* spare = clump->spare_page) {
    clump->spare_page = nullptr;
    return spare;
  }
  MemPool* pool = clump->pool;
  if (default_size(clump)) {
    MemPage* cached = nullptr;
    {
      memmgr_pool_lock guard(pool->page_lock);
      if (pool->page_cache_count > 0) cached = pool->page_cache[--pool->page_cache_count];
    }
    // A clump that empties and refills its only page takes the same page back from the cache
    // each time: still formatted for it, all slots free. Any clump that zeroes its elements as
    // it hands them out needs no zeroing here either.
    if (cached && (cached->clump != clump || clump->no_zero)) memmgr_init_page(clump, cached, clump->no_zero != 0);
    if (cached) return cached;
  }
  auto* page = static_cast<MemPage*>(memmgr_getmem_internal_quietly(pool, static_cast<size_t>(clump->page_total_size)));
  if (page == nullptr) {
    if (quiet) return nullptr;
    memmgr_info(name, "memmgr_getmem_internal() failed");
    memmgr_crash();
  }
  memmgr_init_page(clump, page, 0);  // fresh memory of the manager is zero already
  return page;
}

class clump_lock {
 public:
  explicit clump_lock(MemClump* clump) : guard_(clump->lock) {}

 private:
  memmgr_pool_lock guard_;
};

// A page's first free slot (the low half) and its count of used slots (the high half), read
// and written as one word: each allocation and free changes both, and one load and one store
// per call keep the next call's read of them a plain store-to-load forward.
constexpr uint32_t USED_HALF = 0xFFFF0000u;
constexpr uint32_t ONE_USED = 0x10000u;
static_assert(offsetof(MemPage, used) == offsetof(MemPage, first_free) + 2);

uint32_t counts_of(const MemPage* page) {
  uint32_t counts;
  std::memcpy(&counts, &page->first_free, sizeof counts);
  return counts;
}
void set_counts(MemPage* page, uint32_t counts) { std::memcpy(&page->first_free, &counts, sizeof counts); }
uint16_t first_free_in(uint32_t counts) { return static_cast<uint16_t>(counts); }
uint16_t used_in(uint32_t counts) { return static_cast<uint16_t>(counts >> 16); }

// Marks a slot in use or free with its link, in one store.
void set_mark_and_link(MemSlotHeader* slot, uint8_t mark, uint16_t link) {
  uint32_t word = mark | uint32_t{link} << 16;
  std::memcpy(&slot->mark, &word, sizeof word);
}
static_assert(offsetof(MemSlotHeader, link) == offsetof(MemSlotHeader, mark) + 2);

// The first page's first free slot, taken: the page's chain and count move on, the slot is
// marked in use with its own position, and a page that is now full goes among the full ones.
MemSlotHeader* unlink_first_free(MemClump* clump, MemPage* page) {
  uint32_t counts = counts_of(page);
  uint16_t position = first_free_in(counts);
  MemSlotHeader* slot = slot_at(page, position);
  uint16_t next = slot->link;
  set_counts(page, (counts & USED_HALF) + ONE_USED + next);
  set_mark_and_link(slot, MEM_SLOT_MARK, position);
  if (next == 0) page_filled(clump, page);
  return slot;
}

// The element of a slot just taken: zero-filled, and tagged when the pool has debug hooks.
void* hand_out(MemClump* clump, MemSlotHeader* slot) {
  void* element = slot + 1;
  if (!clump->no_zero) memmgr_fill(element, static_cast<size_t>(clump->element_size), 0);
  MemPool* pool = clump->pool;
  if (MemDebugHooks* hooks = pool->debug_hooks) {
    memmgr_pool_lock guard(pool->alloc_lock);
    slot->debug_tag = hooks->block_allocated ? hooks->block_allocated(pool, hooks, element, "-") : 0;
  }
  return element;
}

// A slot the common case below does not serve: the first page has none free (a page is taken
// first: the spare, a cached one or a new one, unless the clump's order is found broken), or
// the slot fills its page, or the element is large, or pool locking is on (the clump's lock is
// taken), or the pool has debug hooks.
[[gnu::noinline]] void* take_slot_slowly(MemClump* clump, const char* name, int quiet) {
  MemSlotHeader* slot;
  {
    clump_lock guard(clump);
    MemPage* page = clump->first_page;
    if (page == nullptr || page->first_free == 0) {
      if (page && page->next && page->next->first_free != 0) {
        memmgr_info(name, "should never have empty slots after full pages");
        memmgr_crash();
      }
      page = take_page(clump, name, quiet);
      if (page == nullptr) return nullptr;
      ++clump->page_count;
      insert_page(clump, page, nullptr);
      clump->boundary_page = page;
    }
    slot = unlink_first_free(clump, page);
  }
  return hand_out(clump, slot);
}

// Elements up to this size are filled in line by the common cases of allocation and free.
constexpr unsigned SMALL_ELEMENT = 256;

// The common case, in line and calling nothing but by a last jump: no lock, no debug hook, a
// small element, and a free slot on the first page that does not fill it.
// The locking mode is read first: while pools lock, the page list is only read under the lock.
[[gnu::always_inline]] inline void* take_slot(MemClump* clump, const char* name, int quiet) {
  if (memmgr_state.pool_locking) [[unlikely]]
    return take_slot_slowly(clump, name, quiet);
  MemPage* page = clump->first_page;
  auto size = static_cast<unsigned>(clump->element_size);
  bool zero = clump->no_zero == 0;
  if (page == nullptr || size > SMALL_ELEMENT || clump->pool->debug_hooks != nullptr) [[unlikely]]
    return take_slot_slowly(clump, name, quiet);
  uint16_t position = first_free_in(counts_of(page));
  if (position == 0 || slot_at(page, position)->link == 0) [[unlikely]]
    return take_slot_slowly(clump, name, quiet);
  void* element = unlink_first_free(clump, page) + 1;
  if (zero) memmgr_fill(element, size, 0);
  return element;
}

[[noreturn]] void invalid_request() { memmgr_fatal("memmgr_create_clump", "invalid request"); }

}  // namespace

MemClump* memmgr_create_clump(DWORD flags, MemPool* pool, int element_size, int page_data_size) {
  if (pool == nullptr || memmgr_state.main_pool == nullptr) {
    memmgr_ensure_init();
    if (pool == nullptr) pool = memmgr_state.main_pool;
  }
  if (element_size <= 0 || page_data_size < 0) invalid_request();
  long long data = page_data_size ? page_data_size : MEM_DEFAULT_PAGE_DATA;
  long long element = (static_cast<long long>(element_size) + 7) / 8 * 8;
  long long stride = element + 8;
  long long slots = data / stride;
  // Positions are u16 in units of 8 bytes, and the page's sizes are ints.
  if (slots == 0 || (PAGE_HEADER + (slots - 1) * stride) / 8 > UINT16_MAX || stride > INT_MAX ||
      data + PAGE_HEADER > INT_MAX)
    invalid_request();

  auto* clump = static_cast<MemClump*>(memmgr_getmem_internal(pool, sizeof(MemClump)));
  *clump = MemClump{};
  clump->pool = pool;
  clump->owner = (flags & 1) ? GetCurrentThreadId() : pool->owner;
  clump->lock_free = flags & 4;
  clump->no_zero = flags & 2;
  clump->element_size = static_cast<int>(element);
  clump->stride = static_cast<int>(stride);
  clump->page_data_size = static_cast<int>(data);
  clump->page_total_size = static_cast<int>(data + PAGE_HEADER);
  auto* page = static_cast<MemPage*>(memmgr_getmem_internal(pool, static_cast<size_t>(clump->page_total_size)));
  memmgr_init_page(clump, page, 0);
  page->previous = page->next = nullptr;
  clump->first_page = clump->boundary_page = page;
  clump->page_count = 1;
  if (clump->owner == 0 && clump->lock_free == 0) clump->lock = memmgr_new_lock();
  return clump;
}

MemClump* memmgr_new_clump(int element_size, int page_data_size, DWORD flags) {
  return memmgr_create_clump(flags, nullptr, element_size, page_data_size);
}

void memmgr_register_clump(MemPool* pool, size_t size) {
  MemManagerState& s = memmgr_state;
  if (pool == nullptr) {
    memmgr_ensure_init();
    pool = s.main_pool;
  }
  // The class in full width: cut to 16 bits, a large size would name another class.
  size_t c = size / 8 + (size % 8 != 0);
  if (c > INT_MAX / 8) invalid_request();
  DWORD caller = GetCurrentThreadId();
  if (pool->owner != 0 && s.pool_locking && pool->owner != caller) {
    memmgr_info("memmgr_register_clump", "thread mismatch %d != %d", static_cast<int>(pool->owner),
                static_cast<int>(caller));
    if (s.break_flag) memmgr_crash();
    return;
  }
  memmgr_pool_lock guard(pool->page_lock);
  if (c >= pool->clump_table_length) {
    auto* table = static_cast<MemClump**>(memmgr_system_allocate((c + 1) * sizeof(MemClump*)));
    if (table == nullptr) memmgr_out_of_memory_fatal();
    size_t kept = pool->clump_table_length;
    if (kept) std::memcpy(table, pool->clumps, kept * sizeof(MemClump*));
    std::memset(table + kept, 0, (c + 1 - kept) * sizeof(MemClump*));
    memmgr_system_release(pool->clumps);
    pool->clumps = table;
    pool->clump_table_length = static_cast<DWORD>(c + 1);
  }
  if (pool->clumps[c]) return;
  if (pool->busy) {
    memmgr_info("memmgr_register_clump", "auto registration when pools busy");
    if (s.break_flag) memmgr_crash();
    return;
  }
  pool->busy = 1;
  size_t element = 8 * c;
  size_t data = 0;
  if (element > 128 || !pool->small_page) {
    data = 128 * element;
    if (data > 65500) data = 65500 / element * element;
  }
  DWORD flags = (pool->owner ? 1 : 0) | (pool->lock_free ? 4 : 0) | (pool->no_zero ? 2 : 0);
  pool->clumps[c] = memmgr_create_clump(flags, pool, static_cast<int>(element), static_cast<int>(data));
  pool->busy = 0;
}

void* pool_getmem(MemClump* clump) { return take_slot(clump, "pool_getmem", 0); }

void* pool_getmem_static(MemClump* clump, int quiet) { return take_slot(clump, "pool_getmem_static", quiet); }

namespace {

// The slot goes back to the head of its page's chain, whose counts the caller read; a page that
// was full rejoins the pages with free slots, a page now empty leaves the list (page_emptied).
void release_slot(MemClump* clump, MemPage* page, MemSlotHeader* slot, uint32_t counts) {
  uint16_t position = slot->link;
  set_mark_and_link(slot, MEM_SLOT_FREE, first_free_in(counts));
  set_counts(page, (counts & USED_HALF) - ONE_USED + position);
  if (used_in(counts) == 1)
    page_emptied(clump, page);
  else if (first_free_in(counts) == 0)
    page_opened(clump, page);
}

// memmgr_free_slot in full, for every slot the common case below does not take.
[[gnu::noinline]] int free_slot_slowly(void* p, MemPage* page) {
  MemClump* clump = page->clump;
  MemPool* pool = clump->pool;
  if (memmgr_state.pool_locking && pool->alloc_lock == nullptr && pool->owner != 0 && !memmgr_caller_may_use(pool)) {
    memmgr_queue_free(pool, p);
    return 0;
  }
  MemSlotHeader* slot = header_of(p);
  if (!clump->no_zero) memmgr_fill_freed(p, static_cast<size_t>(clump->element_size));
  if (MemDebugHooks* hooks = pool->debug_hooks) {
    memmgr_pool_lock guard(pool->alloc_lock);
    if (hooks->block_freed) hooks->block_freed(pool, hooks, slot->debug_tag);
  }
  {
    clump_lock guard(clump);
    release_slot(clump, page, slot, counts_of(page));
  }
  if (pool->pending) memmgr_drain_pending(pool);
  return 0;
}

}  // namespace

// The common case, calling nothing but by a last jump: no lock, no debug hook, no queued
// frees, a small element, and a page that neither was full nor becomes empty. The locking mode
// is read first: while pools lock, the page's counts and the queue are only read under a lock.
int memmgr_free_slot(void* p) {
  MemPage* page = page_of(p);
  if (memmgr_state.pool_locking) [[unlikely]]
    return free_slot_slowly(p, page);
  MemClump* clump = page->clump;
  MemPool* pool = clump->pool;
  uint32_t counts = counts_of(page);
  auto size = static_cast<unsigned>(clump->element_size);
  if (pool->debug_hooks || pool->pending || size > SMALL_ELEMENT || first_free_in(counts) == 0 ||
      used_in(counts) == 1) [[unlikely]]
    return free_slot_slowly(p, page);
  if (!clump->no_zero) memmgr_fill(p, size, 0xFF);
  release_slot(clump, page, header_of(p), counts);
  return 0;
}

void memmgr_init_page(MemClump* clump, MemPage* page, int zero) {
  page->clump = clump;
  page->marker = MEM_PAGE_MARKER;
  page->used = 0;
  page->unused = 0;
  auto stride = static_cast<unsigned>(clump->stride);
  auto slots = static_cast<unsigned>(clump->page_data_size) / stride;
  unsigned step = stride / 8;
  unsigned position = FIRST_POSITION;
  page->first_free = static_cast<uint16_t>(position);
  for (unsigned i = 0; i < slots; ++i, position += step) {
    MemSlotHeader* slot = slot_at(page, position);
    unsigned next = i + 1 < slots ? position + step : 0;
    *slot = {0, MEM_SLOT_FREE, 0, static_cast<uint16_t>(next)};
    if (zero) std::memset(slot + 1, 0, static_cast<size_t>(clump->element_size));
  }
}

void memmgr_cache_page(MemPool* pool, MemPage* page) {
  {
    memmgr_pool_lock guard(pool->page_lock);
    if (pool->page_cache_count < MEM_PAGE_CACHE_SIZE) {
      pool->page_cache[pool->page_cache_count++] = page;
      return;
    }
  }
  free_page(page);
}

MemClump* memmgr_slot_clump(void* p) { return page_of(p)->clump; }
