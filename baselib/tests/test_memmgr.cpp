// The memory manager: header forms, zero and 0xFF fills, reallocation, statistics, the
// allocation operators and the out-of-memory paths.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/child.h"
#include "compat/win32/sync.h"
#include "baselib/memory/memory_seams.h"

namespace {

// Reads the 32-bit word just before the data, where the tests expect the rounded block size: with
// MEM_LONG_HEADER_BIT set for long-header blocks, and plain for the default pool's short header
// (24 for a 20-byte request).
uint32_t size_word(const void* p) {
  uint32_t w;
  // Through an integer, so that the compiler does not hold the header against the block's size.
  std::memcpy(&w, reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) - 4), sizeof w);
  return w;
}

// Steps back MEM_LONG_HEADER bytes from the data to view the long header; it means something only
// for a block whose size word carries MEM_LONG_HEADER_BIT.
const MemBlockHeaderLong* long_header(const void* p) {
  return reinterpret_cast<const MemBlockHeaderLong*>(reinterpret_cast<uintptr_t>(p) - MEM_LONG_HEADER);
}

// True when each of the n bytes equals value, so an empty range passes.
bool all_bytes(const unsigned char* p, size_t n, unsigned char value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

// The manager's own calls answer a zero-byte request with null, while operator new(0) gets the
// smallest block, 8 bytes, with the long header.
TEST(Memory, ZeroBytesGivesNullFromTheManagerButABlockFromNew) {
  EXPECT_EQ(memmgr_getmem(0), nullptr);
  EXPECT_EQ(memmgr_getmem_in_pool(nullptr, 0), nullptr);
  void* p = ::operator new(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size_word(p), 8u | MEM_LONG_HEADER_BIT);
  ::operator delete(p);
}

TEST(Memory, BlocksAreRoundedZeroFilledAndCarryTheLongHeader) {
  struct Case {
    size_t request;
    uint32_t size;
  };
  // Requests round up to a multiple of 8: 1 gives 8, 13 gives 16, 1001 gives 1008 and 65537 gives
  // 65544. The data must be 16-byte aligned and zero over the whole rounded size, not just the
  // request.
  for (Case c : {Case{1, 8}, Case{8, 8}, Case{13, 16}, Case{1000, 1000}, Case{1001, 1008}, Case{65537, 65544}}) {
    auto* p = static_cast<unsigned char*>(memmgr_getmem(c.request));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(size_word(p), c.size | MEM_LONG_HEADER_BIT) << c.request;
    EXPECT_EQ(long_header(p)->pool, memmgr_state.main_pool);
    EXPECT_EQ(memmgr_block_pool(p), memmgr_state.main_pool);
    EXPECT_EQ(memmgr_block_size(p), c.size);
    EXPECT_TRUE(all_bytes(p, c.size, 0)) << c.request;
    memmgr_freemem(p);
  }
}

TEST(Memory, DefaultPoolBlocksCarryTheShortHeader) {
  auto* p = static_cast<unsigned char*>(memmgr_getmem_in_pool(memmgr_state.default_pool, 20));
  ASSERT_NE(p, nullptr);
  // The size word has no MEM_LONG_HEADER_BIT here: 20 rounds to 24 and a default-pool block
  // carries the short header.
  EXPECT_EQ(size_word(p), 24u);
  EXPECT_EQ(memmgr_block_pool(p), memmgr_state.default_pool);
  EXPECT_EQ(memmgr_block_size(p), 24u);
  EXPECT_TRUE(all_bytes(p, 24, 0));
  memmgr_freemem(p);
}

TEST(Memory, StatisticsFollowAllocationAndFree) {
  MemPool* pool = memmgr_state.main_pool;
  int64_t in_use = pool->bytes_in_use, whole = pool->bytes_with_headers, blocks = pool->block_count;
  void* p = memmgr_getmem(13);
  // 13 bytes count as 16 in use, and the whole-block figure adds the 16 header bytes on top.
  EXPECT_EQ(pool->bytes_in_use, in_use + 16);
  EXPECT_EQ(pool->bytes_with_headers, whole + 16 + 16);
  EXPECT_EQ(pool->block_count, blocks + 1);
  p = memmgr_regetmem(p, 100);
  // The reallocated block counts its new rounded size, 104 for 100, in place of the old 16.
  EXPECT_EQ(pool->bytes_in_use, in_use + 104);
  memmgr_freemem(p);
  EXPECT_EQ(pool->bytes_in_use, in_use);
  EXPECT_EQ(pool->bytes_with_headers, whole);
  EXPECT_EQ(pool->block_count, blocks);
}

void* probe_allocate(size_t n) { return std::malloc(n); }
void* probe_reallocate(void* p, size_t n) { return std::realloc(p, n); }

// The release sees the block as the fill left it (header included). It copies into a fixed
// buffer: anything that allocated or freed here would come straight back to it.
size_t probe_total;
// Large enough for the biggest probe_total below, 100000 plus 16.
unsigned char probe_seen[200000];
void probe_release(void* p) {
  // p is what the system allocator returned, so the copy starts at the header, not at the data.
  std::memcpy(probe_seen, p, probe_total);
  std::free(p);
}

TEST(Memory, FreedBlocksAreFilledWholeOrAtBothEnds) {
  const memmgr_system_allocator probe = {probe_allocate, probe_release, probe_reallocate};
  // probe_total is the block with its 16 header bytes. The sizes sit around 4000 in total: 3976
  // gives 3992 and 16 gives 32, both filled whole, while 3984 gives exactly 4000, 3992 gives 4008
  // and 100000 gives 100016, filled only at the ends.
  for (size_t size : {size_t{3992}, size_t{3976}, size_t{3984}, size_t{16}, size_t{100000}}) {
    probe_total = size + 16;
    auto* p = static_cast<unsigned char*>(memmgr_getmem(size));
    std::memset(p, 0xAB, size);
    // The probe is installed only around the free, so the block came from the normal allocator and
    // only its release is watched.
    memmgr_set_system_allocator(&probe);
    memmgr_freemem(p);
    memmgr_set_system_allocator(nullptr);
    // Below 4000 bytes the whole block turns 0xFF; from 4000 on only the first and last 1000 bytes
    // do, so for 100016 the middle 98016 bytes keep the 0xAB written above.
    if (probe_total < 4000) {
      EXPECT_TRUE(all_bytes(probe_seen, probe_total, 0xFF)) << size;
    } else {
      EXPECT_TRUE(all_bytes(probe_seen, 1000, 0xFF)) << size;
      EXPECT_TRUE(all_bytes(probe_seen + 1000, probe_total - 2000, 0xAB)) << size;
      EXPECT_TRUE(all_bytes(probe_seen + probe_total - 1000, 1000, 0xFF)) << size;
    }
  }
}

// Blocks of every small size, through the manager and through the hooks: each data byte comes
// zero and the whole block, header included, leaves filled with 0xFF, no byte more or less.
// The system allocator hands out dirty memory with guard bytes after the block.
constexpr size_t guard_bytes = 32;
// Fills the block and 32 bytes past it with 0xCD, so a zero fill that stops short of the rounded
// size or runs past it shows up.
void* guarded_dirty_allocate(size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + guard_bytes));
  if (p) std::memset(p, 0xCD, n + guard_bytes);
  return p;
}
void guarded_release(void* p) {
  // Copies the guard bytes too, so the test can see that the 0xFF fill on release ends exactly at
  // the block's end.
  std::memcpy(probe_seen, p, probe_total + guard_bytes);
  std::free(p);
}

TEST(Memory, SmallBlocksOfEverySizeAreFilledExactly) {
  const memmgr_system_allocator guarded = {guarded_dirty_allocate, guarded_release, probe_reallocate};
  for (bool through_hooks : {false, true}) {
    for (size_t request = 1; request <= 300; ++request) {
      // The rounded size the manager should hand out: 13 gives 16, 300 gives 304.
      size_t r = (request + 7) / 8 * 8;
      memmgr_set_system_allocator(&guarded);
      auto* p = static_cast<unsigned char*>(through_hooks ? btk_malloc_hook(request) : memmgr_getmem(request));
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(all_bytes(p, r, 0)) << request;
      EXPECT_TRUE(all_bytes(p + r, guard_bytes, 0xCD)) << request;
      // Blocks from the hooks are expected to carry the long header as well, so both paths release
      // the same number of bytes.
      probe_total = r + MEM_LONG_HEADER;
      if (through_hooks)
        btk_free_hook(p);
      else
        memmgr_freemem(p);
      memmgr_set_system_allocator(nullptr);
      // The release saw header and data all 0xFF and the 32 guard bytes still 0xCD: the fill
      // neither stops short nor overruns.
      EXPECT_TRUE(all_bytes(probe_seen, probe_total, 0xFF)) << request;
      EXPECT_TRUE(all_bytes(probe_seen + probe_total, guard_bytes, 0xCD)) << request;
    }
  }
}

// A system allocator whose plain allocations come back dirty, and which counts the zeroed ones.
int zeroed_calls;
void* dirty_allocate(size_t n) {
  void* p = std::malloc(n);
  if (p) std::memset(p, 0xCD, n);
  return p;
}
void* counted_calloc(size_t n) {
  ++zeroed_calls;
  return std::calloc(1, n);
}

// By the cases, 4072 bytes plus the 16-byte header make 4088 and are zeroed by the manager from
// dirty memory, while 4080 make 4096 and come from the allocator's calloc. Without a calloc slot,
// large blocks still arrive zero and no calloc call is counted.
TEST(Memory, LargeBlocksComeZeroedFromTheSystemAndSmallOnesAreFilledHere) {
  const memmgr_system_allocator dirty = {dirty_allocate, std::free, std::realloc, counted_calloc};
  // No fourth member, so this allocator offers no zeroed allocation.
  const memmgr_system_allocator dirty_without_calloc = {dirty_allocate, std::free, std::realloc};
  struct Case {
    size_t request;
    bool from_system;  // the block with its 16-byte header reaches MEM_ZEROED_FROM_SYSTEM
  };
  for (Case c : {Case{8, false}, Case{1000, false}, Case{4072, false}, Case{4080, true}, Case{65536, true},
                 Case{311600, true}, Case{1 << 20, true}}) {
    for (const memmgr_system_allocator* allocator : {&dirty, &dirty_without_calloc}) {
      zeroed_calls = 0;
      memmgr_set_system_allocator(allocator);
      auto* p = static_cast<unsigned char*>(memmgr_getmem(c.request));
      memmgr_set_system_allocator(nullptr);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(all_bytes(p, c.request, 0)) << c.request;
      EXPECT_EQ(size_word(p), c.request | MEM_LONG_HEADER_BIT) << c.request;
      // Exactly one calloc call, and only for a large block when the allocator has a calloc slot.
      EXPECT_EQ(zeroed_calls, allocator == &dirty && c.from_system ? 1 : 0) << c.request;
      memmgr_freemem(p);
    }
  }
}

TEST(Memory, LargeBlocksAreZeroWhereTheSystemHandsBackUsedMemory) {
  // Freed large blocks keep their middle bytes; the C library hands such memory out again (and
  // after a large free it serves even big requests from its heap rather than fresh pages).
  for (int round = 0; round < 3; ++round) {
    for (size_t size : {size_t{4080}, size_t{5000}, size_t{65536}, size_t{200000}, size_t{311600}}) {
      auto* p = static_cast<unsigned char*>(memmgr_getmem(size));
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(all_bytes(p, size, 0)) << size << " round " << round;
      // Dirtying the block before the free means a block reused in a later round shows 0xAB unless
      // the manager zeroes it.
      std::memset(p, 0xAB, size);
      memmgr_freemem(p);
    }
  }
}

// The pool made here is expected to use the plain allocation even at 65536 bytes: no calloc call,
// and the 0xCD bytes are left as they came.
TEST(Memory, ANoZeroPoolTakesPlainMemoryForLargeBlocksToo) {
  static MemPool* const pool = memmgr_new_pool(2, 0);  // pools live as long as the process
  ASSERT_NE(pool, nullptr);
  const memmgr_system_allocator dirty = {dirty_allocate, std::free, std::realloc, counted_calloc};
  zeroed_calls = 0;
  memmgr_set_system_allocator(&dirty);
  auto* p = static_cast<unsigned char*>(memmgr_getmem_in_pool(pool, 65536));
  memmgr_set_system_allocator(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zeroed_calls, 0);
  EXPECT_TRUE(all_bytes(p, 65536, 0xCD));
  memmgr_freemem(p);
}

TEST(Memory, ReallocationKeepsGrowsWithZerosAndShrinks) {
  auto* p = static_cast<unsigned char*>(memmgr_getmem(13));
  std::memset(p, 0x5A, 13);
  // 13 was rounded to 16, so 15 and 16 fit the same block and the pointer stays the same.
  EXPECT_EQ(memmgr_regetmem(p, 15), p);  // same rounded size
  EXPECT_EQ(memmgr_regetmem(p, 16), p);

  // Growing copies the old data, and the bytes past the old block come zero.
  p = static_cast<unsigned char*>(memmgr_regetmem(p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size_word(p), 5000u | MEM_LONG_HEADER_BIT);
  EXPECT_TRUE(all_bytes(p, 13, 0x5A));
  EXPECT_TRUE(all_bytes(p + 13, 3, 0));  // rounding bytes of the first block were zero
  EXPECT_TRUE(all_bytes(p + 16, 5000 - 16, 0));

  // Shrinking to 9 gives a 16-byte block that keeps the first 9 bytes.
  p = static_cast<unsigned char*>(memmgr_regetmem(p, 9));
  EXPECT_EQ(size_word(p), 16u | MEM_LONG_HEADER_BIT);
  EXPECT_TRUE(all_bytes(p, 9, 0x5A));

  EXPECT_EQ(memmgr_regetmem(p, 0), nullptr);  // frees

  // A null pointer makes the call a plain allocation, here of 24 bytes.
  void* fresh = memmgr_regetmem(nullptr, 24);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(size_word(fresh), 24u | MEM_LONG_HEADER_BIT);
  // Through the hook, 0 bytes means 1: the block is kept, not freed.
  void* kept = btk_realloc(fresh, 0);
  EXPECT_EQ(size_word(kept), 8u | MEM_LONG_HEADER_BIT);
  btk_free_hook(kept);
}

// memmgr_free_and_null returns 0 and clears the caller's pointer; both free calls are expected to
// return without harm on null.
TEST(Memory, FreeAndNull) {
  void* p = memmgr_getmem(40);
  EXPECT_EQ(memmgr_free_and_null(&p), 0);
  EXPECT_EQ(p, nullptr);
  memmgr_freemem(nullptr);
  btk_freemem(nullptr);
}

// Over-aligned types, so that new and new[] go through the aligned allocation operators.
struct alignas(64) Wide {
  unsigned char bytes[64];
};
struct alignas(4096) Page {
  unsigned char bytes[100];
};

TEST(Memory, AllocationOperatorsServeEveryAlignment) {
  // Repeated, so the alignment holds for several live blocks and not just one address.
  for (int i = 0; i < 8; ++i) {
    auto* w = new Wide;
    auto* ws = new Wide[3];
    auto* pg = new Page;
    auto* nt = new (std::nothrow) Page[2];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ws) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pg) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nt) % 4096, 0u);
    // new Wide leaves its bytes uninitialised in C++, so zero here comes from the manager's own
    // fill.
    EXPECT_TRUE(all_bytes(w->bytes, 64, 0));
    std::memset(ws, 1, sizeof(Wide) * 3);
    delete w;
    delete[] ws;
    delete pg;
    delete[] nt;
  }
  // Plain new gets the manager's usual 16-byte alignment.
  auto* plain = new long long[7];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 16, 0u);
  delete[] plain;
}

TEST(Memory, ThreadPoolIsOwnedByItsThread) {
  MemPool* pool = nullptr;
  DWORD thread = 0;
  // The pool is fetched inside a short-lived thread, and that thread has ended before the pool is
  // used below.
  std::thread([&] {
    pool = memmgr_thread_pool();
    thread = GetCurrentThreadId();
  }).join();
  ASSERT_NE(pool, nullptr);
  // The pool records the creating thread as owner and has no allocation lock.
  EXPECT_EQ(pool->owner, thread);
  EXPECT_EQ(pool->alloc_lock, nullptr);
  EXPECT_NE(pool, memmgr_state.default_pool);
  void* p = memmgr_getmem_in_pool(pool, 32);
  EXPECT_EQ(memmgr_block_pool(p), pool);
  memmgr_freemem(p);
}

TEST(Memory, FreesFromAForeignThreadAreQueuedUntilTheOwnerFrees) {
  // Only with pool locking on does a foreign free of an owned pool wait for its owner.
  MemPool* pool = memmgr_state.default_pool;
  int64_t blocks = pool->block_count;
  void* a = memmgr_getmem_in_pool(pool, 48);
  void* b = memmgr_getmem_in_pool(pool, 48);
  memmgr_state.pool_locking = true;
  // The foreign free does not release a: the block still counts and sits in the pool's pending
  // queue.
  std::thread([&] { memmgr_freemem(a); }).join();
  EXPECT_EQ(pool->block_count, blocks + 2);
  ASSERT_NE(pool->pending, nullptr);
  EXPECT_EQ(pool->pending->current->count, 1);
  memmgr_freemem(b);  // the owner's free drains the queue
  memmgr_state.pool_locking = false;
  EXPECT_EQ(pool->pending->current->count, 0);
  // Both a and b are gone once the queue has been drained.
  EXPECT_EQ(pool->block_count, blocks);
}

// A debugger's hook table that logs what the manager tells it.
std::string hook_log;
// Of the slots set, the alloc hook returns 42 as the block's tag, the free hook receives that tag
// back, and the busy hook logs 1 before an allocation and 0 after it; the realloc hook only logs.
MemDebugHooks logging_hooks = {
    nullptr,
    [](MemPool*, MemDebugHooks*, void*, const char* what) {
      hook_log += std::string("alloc") + what + " ";
      return 42;
    },
    [](MemPool*, MemDebugHooks*, void*, void*, const char*) { hook_log += "realloc "; },
    [](MemPool*, MemDebugHooks*, int tag) { hook_log += "free" + std::to_string(tag) + " "; },
    nullptr,
    [](MemPool*, MemDebugHooks*, int busy) { hook_log += "busy" + std::to_string(busy) + " "; },
};

TEST(Memory, DebugHooksSeeEveryBlockAndKeepItsTag) {
  static MemPool* const pool = memmgr_new_pool(0, 0);  // pools live as long as the process
  ASSERT_NE(pool->alloc_lock, nullptr);  // a shared pool made after the thread set-up
  pool->debug_hooks = &logging_hooks;
  hook_log.clear();
  void* p = memmgr_getmem_internal(pool, 24);
  EXPECT_EQ(hook_log, "busy1 alloc- busy0 ");
  // The tag the alloc hook returned is stored in the 32-bit slot 8 bytes before the data.
  EXPECT_EQ(reinterpret_cast<int32_t*>(reinterpret_cast<uintptr_t>(p) - 8)[0], 42);
  hook_log.clear();
  p = memmgr_regetmem(p, 4000);  // grows in place
  memmgr_freemem(p);
  // Growing to 4000 calls only the realloc hook, and the free hands back tag 42; neither logs a
  // busy call.
  EXPECT_EQ(hook_log, "realloc free42 ");
  pool->debug_hooks = nullptr;
}

void* refuse(size_t) { return nullptr; }
void* refuse_realloc(void*, size_t) { return nullptr; }
// Refuses both allocation and reallocation, but its release is std::free, so blocks made before it
// was installed can still be freed.
const memmgr_system_allocator refusing = {refuse, std::free, refuse_realloc};

TEST(OutOfMemory, RefusedBlockPrintsTheMessageAndCrashes) {
  // Unary + turns each capture-free lambda into a plain function pointer, so the four routes share
  // one type: the manager, operator new, the default pool and a 1 MiB request.
  for (auto allocate : {+[] { memmgr_getmem(100); }, +[] {
                          void* volatile kept = ::operator new(100);  // not elided
                          (void)kept;
                        },
                        +[] { memmgr_getmem_in_pool(memmgr_state.default_pool, 100); },
                        +[] { memmgr_getmem(1 << 20); }}) {
    ChildResult r = run_in_child([allocate] {
      memmgr_set_system_allocator(&refusing);
      allocate();
      printf("survived");
    });
    // Each route prints the message, with its leading space, and dies by SIGSEGV before it can
    // print "survived".
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
    EXPECT_EQ(r.out, " Serious error - out of virtual memory.\n");
  }
}

// The library's own callers of the nothrow forms test for null; a request no block can hold
// must come back as null, not end the process as the manager's own calls do.
TEST(OutOfMemory, NothrowNewGivesNullForRequestsTooLargeForAnyBlock) {
  ChildResult r = run_in_child([] {
    int nulls = 0;
    // Four sizes times five forms give the 20 nulls expected; the last form asks for an alignment
    // of SIZE_MAX / 2 + 1, which must also give null.
    for (size_t n : {size_t{0xFFFFFFF9}, size_t{0x100000000}, SIZE_MAX / 2, SIZE_MAX}) {
      volatile size_t size = n;  // not folded away
      void* got[] = {
          ::operator new(size, std::nothrow),
          ::operator new[](size, std::nothrow),
          ::operator new(size, std::align_val_t{64}, std::nothrow),
          ::operator new[](size, std::align_val_t{4096}, std::nothrow),
          ::operator new(size_t{64}, std::align_val_t{SIZE_MAX / 2 + 1}, std::nothrow),
      };
      for (void* p : got) nulls += p == nullptr;
    }
    void* small = ::operator new(24, std::nothrow);
    // A small nothrow request still succeeds afterwards and the out-of-memory flag stays 0, so
    // these refusals are not reported as running out of memory.
    printf("%d %d %d", nulls, small != nullptr, memmgr_out_of_memory());
    ::operator delete(small, std::nothrow);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "20 1 0");
}

TEST(OutOfMemory, RequestsTooLargeForTheSizeWordAreOutOfMemory) {
  // 0xFFFFFFF9 already rounds up to 0x100000000, more than the 32-bit size word holds; the larger
  // sizes overflow it further.
  for (size_t n : {size_t{0xFFFFFFF9}, size_t{0x100000000}, SIZE_MAX}) {
    ChildResult r = run_in_child([n] {
      memmgr_getmem(n);
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << n << r.describe();
    EXPECT_EQ(r.out, " Serious error - out of virtual memory.\n");
    // Growing an existing block to such a size ends the process the same way.
    r = run_in_child([n] {
      void* p = memmgr_getmem(16);
      memmgr_regetmem(p, n);
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << n << r.describe();
  }
}

TEST(OutOfMemory, FailedInPlaceReallocationKeepsTheOldBlock) {
  ChildResult r = run_in_child([] {
    auto* p = static_cast<unsigned char*>(memmgr_getmem(64));
    std::memset(p, 0x77, 64);
    memmgr_set_system_allocator(&refusing);
    // A refused growth prints the message but returns null, keeps the process alive and leaves the
    // old 64 bytes untouched, unlike the refused new blocks above; the flag is raised.
    void* q = memmgr_regetmem(p, 1 << 20);
    memmgr_set_system_allocator(nullptr);
    printf("result=%s intact=%d flag=%d", q ? "block" : "null", all_bytes(p, 64, 0x77), memmgr_out_of_memory());
    memmgr_freemem(p);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, " Serious error - out of virtual memory.\nresult=null intact=1 flag=1");
}

TEST(OutOfMemory, MainPoolAsDefaultPoolReportsAndReturnsNull) {
  ChildResult r = run_in_child([] {
    // With the main pool as the default pool, a refused allocation reports, sets the flag and
    // returns null instead of crashing.
    memmgr_state.default_pool = memmgr_state.main_pool;
    memmgr_set_system_allocator(&refusing);
    void* p = memmgr_getmem(100);
    printf("result=%s flag=%d", p ? "block" : "null", memmgr_out_of_memory());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, " Serious error - out of virtual memory.\nresult=null flag=1");
}

TEST(Reports, InfoFatalAndTheMemoryErrorHook) {
  ChildResult r = run_in_child([] {
    // memmgr_info writes the name, a colon and the message with " (MEMMGR_INFO)" after it; with a
    // null name it writes only the message.
    memmgr_info("who", "x=%d", 5);
    memmgr_info(nullptr, "plain");
    memmgr_error();  // no hook, no trap: returns
    printf("after error\n");
    memmgr_state.crash_hook = [] {
      printf("crash hook\n");
      fflush(stdout);
    };
    // memmgr_fatal prints the name, two spaces and the text, runs crash_hook, then dies by
    // SIGSEGV.
    memmgr_fatal("memmgr_thing", "went wrong");
  });
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.out, "who: x=5 (MEMMGR_INFO)\nplain (MEMMGR_INFO)\nafter error\nmemmgr_thing:  went wrong\ncrash hook\n");

  r = run_in_child([] {
    // The hook gets "Memory error."; setting break_flag inside it makes memmgr_error log the
    // memmgr_error_break line and crash instead of returning.
    memmgr_state.memory_error_hook = [](const char* message) {
      printf("hook: %s\n", message);
      memmgr_state.break_flag = true;
    };
    memmgr_error();
  });
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.out, "hook: Memory error.\nmemmgr_error_break: Memory error. (MEMMGR_INFO)\n");
}

}  // namespace
