// Clumps: page geometry, the page list and its boundary, the pool's page cache, fills, the
// routes from the block functions, refused requests, and random sequences against a model.
// Every test makes its clumps in pools of its own, so that no other allocation meets them.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "baselib/memory/memory_seams.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "compat/win32/sync.h"

namespace {

// Pools and clumps are never freed. The tests keep theirs reachable, so that a leak check at
// the exit of a later test's child process does not count their pages as lost.
// The list itself outlives the exit handlers, which destroy static objects before the check.
std::vector<void*>& kept() {
  static auto* all = new std::vector<void*>;
  return *all;
}
MemPool* new_pool(DWORD flags = 0) {
  MemPool* pool = memmgr_new_pool(flags, 0);
  kept().push_back(pool);
  return pool;
}
MemClump* new_clump(DWORD flags, MemPool* pool, int element_size, int page_data_size) {
  MemClump* clump = memmgr_create_clump(flags, pool, element_size, page_data_size);
  kept().push_back(clump);
  return clump;
}

MemSlotHeader* header_of(void* p) { return static_cast<MemSlotHeader*>(p) - 1; }
MemPage* page_of(void* p) {
  return reinterpret_cast<MemPage*>(reinterpret_cast<unsigned char*>(p) - 8 - 8 * size_t{header_of(p)->link});
}
int slots_per_page(const MemClump* c) { return c->page_data_size / c->stride; }

bool all_bytes(const void* p, size_t n, unsigned char value) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

// Checks the clump's list against its rules and returns the number of slots in use.
int check_clump(const MemClump* c) {
  int pages = 0, used = 0;
  bool seen_full = false;
  const MemPage* last_open = nullptr;
  const MemPage* previous = nullptr;
  for (const MemPage* p = c->first_page; p; previous = p, p = p->next) {
    EXPECT_EQ(p->marker, MEM_PAGE_MARKER);
    EXPECT_EQ(p->clump, c);
    EXPECT_EQ(p->previous, previous);
    int free_slots = 0;
    for (unsigned pos = p->first_free; pos; ++free_slots) {
      auto* slot = reinterpret_cast<const MemSlotHeader*>(reinterpret_cast<const unsigned char*>(p) + 8 * pos);
      EXPECT_EQ(slot->mark, MEM_SLOT_FREE);
      pos = slot->link;
      if (free_slots > slots_per_page(c)) break;
    }
    EXPECT_EQ(free_slots + p->used, slots_per_page(c));
    bool full = p->first_free == 0;
    EXPECT_FALSE(seen_full && !full) << "a page with free slots after a full page";
    seen_full |= full;
    if (!full) last_open = p;
    ++pages;
    used += p->used;
  }
  EXPECT_EQ(c->boundary_page, last_open);
  EXPECT_EQ(c->page_count, pages);
  return used;
}

TEST(Clumps, SizeClassClumpsTakeTheirPageGeometryFromTheElementSize) {
  struct Case {
    size_t size;
    int element, data, slots;
  };
  for (Case k : {Case{8, 8, 1024, 64}, Case{5, 8, 1024, 64}, Case{1000, 1000, 65000, 64}, Case{200, 200, 25600, 123},
                 Case{512, 512, 65024, 125}, Case{4000, 4000, 64000, 15}}) {
    MemPool* pool = new_pool();
    memmgr_register_clump(pool, k.size);
    size_t c = (k.size + 7) / 8;
    ASSERT_GT(pool->clump_table_length, c);
    MemClump* clump = pool->clumps[c];
    ASSERT_NE(clump, nullptr) << k.size;
    EXPECT_EQ(clump->element_size, k.element);
    EXPECT_EQ(clump->stride, k.element + 8);
    EXPECT_EQ(clump->page_data_size, k.data);
    EXPECT_EQ(clump->page_total_size, k.data + 32);
    EXPECT_EQ(slots_per_page(clump), k.slots) << k.size;
    EXPECT_EQ(clump->pool, pool);
    EXPECT_EQ(clump->owner, 0u);
    EXPECT_NE(clump->lock, nullptr);  // shared pool, not lock-free
    memmgr_register_clump(pool, k.size);  // the second registration changes nothing
    EXPECT_EQ(pool->clumps[c], clump);
  }
}

TEST(Clumps, SixtyFourSlotsOfStrideSixteenFillOnePage) {
  MemPool* pool = new_pool();
  memmgr_register_clump(pool, 8);
  MemClump* clump = pool->clumps[1];
  MemPage* first = clump->first_page;
  std::vector<void*> got;
  for (int i = 0; i < 64; ++i) {
    void* p = memmgr_getmem_in_pool(pool, 8);  // the size class routes to the clump
    ASSERT_EQ(header_of(p)->mark, MEM_SLOT_MARK);
    EXPECT_EQ(page_of(p), first);
    EXPECT_EQ(header_of(p)->link, 4 + 2 * i);  // positions in units of 8 bytes, first after the header
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    got.push_back(p);
  }
  EXPECT_EQ(first->used, 64);
  EXPECT_EQ(first->first_free, 0);
  EXPECT_EQ(clump->boundary_page, nullptr);  // the only page is full
  EXPECT_EQ(check_clump(clump), 64);
  void* next = pool_getmem(clump);
  EXPECT_NE(page_of(next), first);
  EXPECT_EQ(clump->first_page, page_of(next));
  EXPECT_EQ(clump->page_count, 2);
  EXPECT_EQ(check_clump(clump), 65);
  MemPage* second = page_of(next);
  got.push_back(next);
  for (void* p : got) memmgr_freemem(p);
  // The first page to empty became the spare; the last, the only page left, stays and the
  // spare goes.
  EXPECT_EQ(check_clump(clump), 0);
  EXPECT_EQ(clump->first_page, second);
  EXPECT_EQ(clump->spare_page, nullptr);
}

TEST(Clumps, AFreedSlotIsTheFirstFreeAndComesBackZeroFilled) {
  MemClump* clump = new_clump(0, new_pool(), 24, 1024);
  void* a = pool_getmem(clump);
  void* b = pool_getmem(clump);
  std::memset(b, 0x5C, 24);
  EXPECT_EQ(memmgr_free_slot(b), 0);
  EXPECT_EQ(header_of(b)->mark, MEM_SLOT_FREE);
  EXPECT_EQ(page_of(a)->first_free, (reinterpret_cast<uintptr_t>(b) - 8 - reinterpret_cast<uintptr_t>(page_of(a))) / 8);
  EXPECT_TRUE(all_bytes(b, 24, 0xFF));
  void* again = pool_getmem(clump);
  EXPECT_EQ(again, b);
  EXPECT_TRUE(all_bytes(again, 24, 0));
  memmgr_freemem(a);
  memmgr_freemem(again);
}

TEST(Clumps, ElementsOfEverySmallSizeAreFilledExactly) {
  // Three neighbouring slots: filling the middle one leaves the others and their headers alone.
  for (int size = 8; size <= 320; size += 8) {
    MemClump* clump = new_clump(0, new_pool(), size, 0);
    auto n = static_cast<size_t>(size);
    auto* before = static_cast<unsigned char*>(pool_getmem(clump));
    auto* p = static_cast<unsigned char*>(pool_getmem(clump));
    auto* after = static_cast<unsigned char*>(pool_getmem(clump));
    ASSERT_EQ(p, before + n + 8);
    ASSERT_EQ(after, p + n + 8);
    std::memset(before, 0xAB, n);
    std::memset(p, 0xAB, n);
    std::memset(after, 0xAB, n);
    MemSlotHeader after_header = *header_of(after);
    EXPECT_EQ(memmgr_free_slot(p), 0);
    EXPECT_TRUE(all_bytes(p, n, 0xFF)) << size;
    std::memset(p, 0x5C, n);
    EXPECT_EQ(pool_getmem(clump), p);
    EXPECT_TRUE(all_bytes(p, n, 0)) << size;
    EXPECT_TRUE(all_bytes(before, n, 0xAB)) << size;
    EXPECT_TRUE(all_bytes(after, n, 0xAB)) << size;
    EXPECT_EQ(std::memcmp(header_of(after), &after_header, sizeof after_header), 0) << size;
    for (void* e : {before, p, after}) memmgr_freemem(e);
  }
}

TEST(Clumps, LargeElementsAreFilledAtBothEndsWhenFreed) {
  for (int size : {3992, 4000, 6000}) {
    MemClump* clump = new_clump(0, new_pool(), size, 4 * (size + 8));
    void* keep = pool_getmem(clump);  // holds the page in the list
    auto* p = static_cast<unsigned char*>(pool_getmem(clump));
    std::memset(p, 0xAB, static_cast<size_t>(size));
    memmgr_freemem(p);
    if (size < 4000) {
      EXPECT_TRUE(all_bytes(p, static_cast<size_t>(size), 0xFF)) << size;
    } else {
      EXPECT_TRUE(all_bytes(p, 1000, 0xFF)) << size;
      EXPECT_TRUE(all_bytes(p + 1000, static_cast<size_t>(size) - 2000, 0xAB)) << size;
      EXPECT_TRUE(all_bytes(p + size - 1000, 1000, 0xFF)) << size;
    }
    memmgr_freemem(keep);
  }
}

TEST(Clumps, ANoZeroClumpNeitherZeroesNorFills) {
  MemClump* clump = new_clump(2, new_pool(), 16, 0);
  auto* p = static_cast<unsigned char*>(pool_getmem(clump));
  std::memset(p, 0x33, 16);
  void* keep = pool_getmem(clump);
  memmgr_free_slot(p);
  EXPECT_TRUE(all_bytes(p, 16, 0x33));
  EXPECT_EQ(pool_getmem(clump), p);
  EXPECT_TRUE(all_bytes(p, 16, 0x33));
  memmgr_freemem(p);
  memmgr_freemem(keep);
}

TEST(Clumps, ACachedPageComesBackZeroFilledToANoZeroClump) {
  MemPool* pool = new_pool();
  MemClump* clump = new_clump(2, pool, 64, 0);
  auto* p = static_cast<unsigned char*>(pool_getmem(clump));
  std::memset(p, 0x33, 64);
  memmgr_freemem(p);  // the only default-size page goes to the cache
  ASSERT_EQ(pool->page_cache_count, 1);
  auto* q = static_cast<unsigned char*>(pool_getmem(clump));
  EXPECT_EQ(pool->page_cache_count, 0);
  EXPECT_EQ(q, p);
  EXPECT_TRUE(all_bytes(q, 64, 0));
  memmgr_freemem(q);
}

TEST(Clumps, TheLastSlotOfTheOnlyPageKeepsAPageThatIsNotDefaultSize) {
  MemClump* clump = new_clump(0, new_pool(), 100, 1000);
  MemPage* page = clump->first_page;
  void* p = pool_getmem(clump);
  memmgr_free_slot(p);
  EXPECT_EQ(clump->first_page, page);
  EXPECT_EQ(clump->boundary_page, page);
  EXPECT_EQ(clump->page_count, 1);
  EXPECT_EQ(clump->spare_page, nullptr);
  EXPECT_EQ(check_clump(clump), 0);
}

TEST(Clumps, PagesHoldingOneSlotMoveBetweenListSpareAndFree) {
  // Each page holds one slot: every allocation fills a page, every free empties one.
  MemPool* pool = new_pool();
  MemClump* clump = new_clump(0, pool, 500, 600);
  int64_t blocks = pool->block_count;
  void* a = pool_getmem(clump);
  void* b = pool_getmem(clump);
  void* c = pool_getmem(clump);
  MemPage* page_b = page_of(b);
  EXPECT_EQ(clump->boundary_page, nullptr);
  EXPECT_EQ(check_clump(clump), 3);
  EXPECT_EQ(pool->block_count, blocks + 2);
  memmgr_freemem(b);  // leaves the list as the spare
  EXPECT_EQ(clump->spare_page, page_b);
  EXPECT_EQ(check_clump(clump), 2);
  memmgr_freemem(a);  // a spare exists: freed
  EXPECT_EQ(pool->block_count, blocks + 1);
  EXPECT_EQ(check_clump(clump), 1);
  memmgr_freemem(c);  // the only page: stays, and the spare goes
  EXPECT_EQ(clump->spare_page, nullptr);
  EXPECT_EQ(pool->block_count, blocks);
  EXPECT_EQ(check_clump(clump), 0);
  EXPECT_NE(pool_getmem(clump), nullptr);
}

TEST(Clumps, DefaultSizePagesGoToThePoolsCacheAndTheNinthIsFreed) {
  MemPool* pool = new_pool();
  // One slot per default-size page.
  MemClump* clump = new_clump(0, pool, 65424, 0);
  EXPECT_EQ(clump->page_data_size, MEM_DEFAULT_PAGE_DATA);
  EXPECT_EQ(clump->page_total_size, MEM_DEFAULT_PAGE_DATA + 32);
  std::vector<void*> got;
  for (int i = 0; i < 10; ++i) got.push_back(pool_getmem(clump));
  int64_t blocks = pool->block_count;
  for (void* p : got) memmgr_freemem(p);
  EXPECT_EQ(pool->page_cache_count, 8);
  EXPECT_EQ(pool->block_count, blocks - 2);
  // The only page left the list as well: the clump is empty.
  EXPECT_EQ(clump->first_page, nullptr);
  EXPECT_EQ(clump->boundary_page, nullptr);
  EXPECT_EQ(clump->page_count, 0);
  // Another default-size clump of the pool takes its pages from the cache, formatted for it.
  MemClump* other = new_clump(0, pool, 40, 0);
  std::vector<void*> more;
  for (int i = 0; i < 1400; ++i) more.push_back(pool_getmem(other));  // 1363 slots per page
  EXPECT_EQ(pool->page_cache_count, 7);
  EXPECT_EQ(check_clump(other), 1400);
  void* p = pool_getmem(clump);  // an empty clump takes a page again
  EXPECT_EQ(pool->page_cache_count, 6);
  EXPECT_TRUE(all_bytes(p, static_cast<size_t>(clump->element_size), 0));
  EXPECT_EQ(check_clump(clump), 1);
  memmgr_freemem(p);
  for (void* q : more) memmgr_freemem(q);
  EXPECT_EQ(check_clump(other), 0);
}

TEST(Clumps, SlotsAnswerTheBlockFunctions) {
  MemPool* pool = new_pool();
  MemClump* clump = new_clump(0, pool, 20, 0);
  auto* p = static_cast<unsigned char*>(pool_getmem(clump));
  EXPECT_EQ(memmgr_slot_clump(p), clump);
  EXPECT_EQ(memmgr_block_pool(p), pool);
  EXPECT_EQ(memmgr_block_size(p), 24u);
  std::memset(p, 0x42, 24);
  EXPECT_EQ(memmgr_regetmem(p, 17), p);  // same rounded size
  auto* moved = static_cast<unsigned char*>(memmgr_regetmem(p, 100));
  EXPECT_NE(moved, p);
  EXPECT_EQ(memmgr_block_pool(moved), pool);
  EXPECT_TRUE(all_bytes(moved, 24, 0x42));
  EXPECT_TRUE(all_bytes(moved + 24, 80, 0));
  EXPECT_EQ(header_of(p)->mark, MEM_SLOT_FREE);  // the slot was freed
  memmgr_freemem(moved);
  EXPECT_EQ(check_clump(clump), 0);
}

TEST(Clumps, ANewClumpLivesInTheMainPool) {
  MemClump* clump = memmgr_new_clump(12, 512, 4);
  kept().push_back(clump);
  EXPECT_EQ(clump->pool, memmgr_state.main_pool);
  EXPECT_EQ(clump->element_size, 16);
  EXPECT_EQ(clump->lock, nullptr);  // lock-free
  EXPECT_EQ(memmgr_block_pool(clump), memmgr_state.main_pool);
  MemClump* owned = new_clump(1, nullptr, 8, 0);
  EXPECT_EQ(owned->owner, GetCurrentThreadId());
  EXPECT_EQ(owned->lock, nullptr);
}

TEST(Clumps, RefusedRequestsEndAsInvalid) {
  struct Case {
    int element, data;
  };
  for (Case k : {Case{0, 0}, Case{-8, 0}, Case{8, -1}, Case{8, 8}, Case{100, 107}, Case{8, 1 << 20}, Case{8, 16 * 32767},
                 Case{INT32_MAX, 0}, Case{INT32_MAX - 7, INT32_MAX}, Case{1 << 20, INT32_MAX}}) {
    ChildResult r = run_in_child([k] {
      memmgr_create_clump(0, nullptr, k.element, k.data);
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << k.element << " " << k.data << r.describe();
    EXPECT_EQ(r.out, "memmgr_create_clump:  invalid request\n") << k.element << " " << k.data;
  }
  // The largest pages that positions still reach are accepted.
  EXPECT_EQ(slots_per_page(new_clump(0, new_pool(), 8, 16 * 32766)), 32766);
  EXPECT_EQ(slots_per_page(new_clump(0, new_pool(), 1 << 20, 1 << 20 | 8)), 1);
}

TEST(Clumps, FreeingAFreedOrForeignSlotEndsTheProcess) {
  for (auto spoil : {+[](void* p) { memmgr_freemem(p); }, +[](void* p) { page_of(p)->marker = 0; }}) {
    ChildResult r = run_in_child([spoil] {
      MemClump* clump = new_clump(0, nullptr, 8, 0);
      void* p = pool_getmem(clump);
      void* keep = pool_getmem(clump);
      (void)keep;
      spoil(p);
      memmgr_freemem(p);
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
    EXPECT_EQ(r.out, "");
  }
}

void* refuse(size_t) { return nullptr; }
void* refuse_realloc(void*, size_t) { return nullptr; }

TEST(Clumps, APageRefusedEndsTheProcessUnlessQuiet) {
  struct Case {
    void (*take)(MemClump* clump);
    const char* out;
  };
  const Case cases[] = {
      {[](MemClump* clump) {
         void* quiet = pool_getmem_static(clump, 1);
         printf("quiet=%s flag=%d\n", quiet ? "slot" : "null", memmgr_out_of_memory());
         fflush(stdout);
         pool_getmem_static(clump, 0);
       },
       "quiet=null flag=1\npool_getmem_static: memmgr_getmem_internal() failed (MEMMGR_INFO)\n"},
      {[](MemClump* clump) { pool_getmem(clump); }, "pool_getmem: memmgr_getmem_internal() failed (MEMMGR_INFO)\n"},
  };
  for (const Case& k : cases) {
    ChildResult r = run_in_child([&k] {
      MemClump* clump = new_clump(0, nullptr, 8, 16);  // one slot per page
      pool_getmem(clump);
      const memmgr_system_allocator refusing = {refuse, std::free, refuse_realloc};
      memmgr_set_system_allocator(&refusing);
      k.take(clump);  // needs a page
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
    EXPECT_EQ(r.out, k.out);
  }
}

TEST(Clumps, AnOpenPageBehindAFullFirstPageIsReported) {
  ChildResult r = run_in_child([] {
    MemClump* clump = new_clump(0, nullptr, 8, 32);  // two slots per page
    void* a = pool_getmem(clump);
    pool_getmem(clump);
    pool_getmem(clump);  // a second page, now first
    pool_getmem(clump);
    memmgr_free_slot(a);  // the old page opens and becomes the first
    MemPage* open = clump->first_page;  // spoil the order: the full page first
    MemPage* full = open->next;
    clump->first_page = full;
    full->previous = nullptr;
    full->next = open;
    open->previous = full;
    open->next = nullptr;
    pool_getmem(clump);
    printf("survived");
  });
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.out, "pool_getmem: should never have empty slots after full pages (MEMMGR_INFO)\n");
}

TEST(Clumps, RegistrationIsRefusedWhileBusyOrForAForeignThread) {
  ChildResult r = run_in_child([] {
    MemPool* pool = memmgr_new_pool(0, 0);
    pool->busy = 1;
    memmgr_register_clump(pool, 16);
    printf("made=%d\n", pool->clumps[2] != nullptr);
    MemPool* owned = memmgr_new_pool(1, 12345);
    memmgr_state.pool_locking = true;
    memmgr_register_clump(owned, 16);
    memmgr_state.pool_locking = false;
    printf("table=%u\n", owned->clump_table_length);
    // A refused class falls back to a header block.
    void* p = memmgr_getmem_in_pool(pool, 16);
    printf("mark=%d\ncaller=%d", reinterpret_cast<unsigned char*>(p)[-4] == MEM_SLOT_MARK,
           static_cast<int>(GetCurrentThreadId()));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  std::string caller = r.out.substr(r.out.rfind('=') + 1);
  EXPECT_EQ(r.out,
            "memmgr_register_clump: auto registration when pools busy (MEMMGR_INFO)\nmade=0\n"
            "memmgr_register_clump: thread mismatch 12345 != " +
                caller + " (MEMMGR_INFO)\ntable=0\nmark=0\ncaller=" + caller);
}

TEST(Clumps, AutomaticSizeClassClumpsServeSmallRequests) {
  ChildResult r = run_in_child([] {
    // Lock-free: the switch covers the main pool too, whose size-class slots would give the
    // locks (made with operator new) less than their 16-byte alignment.
    MemPool* pool = memmgr_new_pool(4, 0);
    memmgr_state.auto_clumps = true;
    void* small = memmgr_getmem_in_pool(pool, 40);
    void* large = memmgr_getmem_in_pool(pool, 1024);
    memmgr_state.auto_clumps = false;
    printf("%d %d %d", header_of(small)->mark == MEM_SLOT_MARK, memmgr_slot_clump(small) == pool->clumps[5],
           reinterpret_cast<unsigned char*>(large)[-4] == MEM_SLOT_MARK);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "1 1 0");
}

std::string hook_log;
MemDebugHooks logging_hooks = {
    nullptr,
    [](MemPool*, MemDebugHooks*, void*, const char* what) {
      hook_log += std::string("alloc") + what + " ";
      return 7;
    },
    nullptr,
    [](MemPool*, MemDebugHooks*, int tag) { hook_log += "free" + std::to_string(tag) + " "; },
    nullptr,
    [](MemPool*, MemDebugHooks*, int busy) { hook_log += "busy" + std::to_string(busy) + " "; },
};

TEST(Clumps, DebugHooksTagSlots) {
  MemPool* pool = new_pool();
  MemClump* clump = new_clump(0, pool, 8, 16);  // one slot per page
  pool->debug_hooks = &logging_hooks;
  hook_log.clear();
  void* p = pool_getmem(clump);
  EXPECT_EQ(header_of(p)->debug_tag, 7);
  void* q = pool_getmem(clump);  // takes a new page, itself a block
  memmgr_freemem(p);
  pool->debug_hooks = nullptr;
  memmgr_freemem(q);
  EXPECT_EQ(hook_log, "alloc- busy1 alloc- busy0 alloc- free7 ");
}

TEST(Clumps, FreesFromAForeignThreadWaitForTheOwner) {
  MemPool* pool = new_pool(1);  // owned by this thread
  MemClump* clump = new_clump(0, pool, 16, 0);
  EXPECT_EQ(clump->owner, pool->owner);
  void* a = pool_getmem(clump);
  void* b = pool_getmem(clump);
  memmgr_state.pool_locking = true;
  std::thread([&] { memmgr_freemem(a); }).join();
  EXPECT_EQ(header_of(a)->mark, MEM_SLOT_MARK);
  memmgr_freemem(b);  // the owner's free drains the queue
  memmgr_state.pool_locking = false;
  EXPECT_EQ(header_of(a)->mark, MEM_SLOT_FREE);
  EXPECT_EQ(check_clump(clump), 0);
}

// Four threads share one clump of a pool without an owner while pools lock: every element
// handed out is whole and distinct, and the list is sound afterwards (ThreadSanitizer sees any
// page state read outside the clump's lock).
TEST(Clumps, FourThreadsShareOneLockingClump) {
  MemPool* pool = new_pool();
  MemClump* clump = new_clump(0, pool, 24, 0);
  ASSERT_NE(clump->lock, nullptr);
  thr_set_locking(true, GetCurrentThreadId());
  memmgr_state.pool_locking = true;
  std::vector<std::thread> threads;
  std::atomic<int> damaged{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*> held;
      auto mark = static_cast<unsigned char>(t + 1);
      for (int round = 0; round < 2000; ++round) {
        void* p = pool_getmem(clump);
        if (!all_bytes(p, 24, 0)) ++damaged;
        std::memset(p, mark, 24);
        held.push_back(p);
        if (round % 3 == 2) {
          for (void* q : held) {
            if (!all_bytes(q, 24, mark)) ++damaged;
            memmgr_freemem(q);
          }
          held.clear();
        }
      }
      for (void* q : held) memmgr_freemem(q);
    });
  }
  for (std::thread& t : threads) t.join();
  memmgr_state.pool_locking = false;
  thr_set_locking(false, 0);
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_EQ(check_clump(clump), 0);
}

// Random allocations and frees against a model of the live elements, each holding a pattern
// of its own; the list rules are checked along the way.
TEST(Clumps, RandomSequencesKeepEveryLiveElement) {
  struct Shape {
    int element, data;
  };
  std::mt19937 random(20261212);
  for (Shape shape : {Shape{8, 1024}, Shape{32, 0}, Shape{200, 0}, Shape{1000, 65000}, Shape{500, 600},
                      Shape{24, 100}, Shape{4096, 20000}}) {
    MemPool* pool = new_pool();
    MemClump* clump = new_clump(0, pool, shape.element, shape.data);
    size_t size = static_cast<size_t>(clump->element_size);
    std::map<void*, unsigned char> live;
    unsigned char pattern = 0;
    for (int step = 0; step < 4000; ++step) {
      // Grow in the first half, shrink in the second, with noise.
      bool allocate = live.empty() || random() % 100 < (step < 2000 ? 60u : 40u);
      if (allocate) {
        void* p = pool_getmem(clump);
        ASSERT_EQ(live.count(p), 0u) << "handed out twice";
        ASSERT_TRUE(all_bytes(p, size, 0));
        pattern = static_cast<unsigned char>(pattern % 250 + 1);
        std::memset(p, pattern, size);
        live[p] = pattern;
      } else {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        ASSERT_TRUE(all_bytes(it->first, size, it->second));
        memmgr_freemem(it->first);
        live.erase(it);
      }
      if (step % 97 == 0) {
        ASSERT_EQ(check_clump(clump), static_cast<int>(live.size()));
      }
    }
    for (auto& [p, value] : live) {
      ASSERT_TRUE(all_bytes(p, size, value));
      memmgr_freemem(p);
    }
    EXPECT_EQ(check_clump(clump), 0) << shape.element;
  }
}

}  // namespace
