// Start of the memory manager, pool creation and the attachment of pools to threads.
#include <cstdlib>
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "baselib/memory/memmgr_internal.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/threadlibsrc/traps.h"
#include "compat/crt/heap.h"

// The state the manager starts with before any code runs. pool_count starts at 1 because slot 0 is
// kept for the main pool that memmgr_init stores there, so thread pools take slots from 1 upward.
// A free_index_head of -1 means that no slot has been left by an exited thread. small_page_switch
// is 1, so the small_page mark stays off unless something sets the switch to 0 before start-up.
constinit MemManagerState memmgr_state = {
    .pools = {},
    .pool_count = 1,
    .free_index_head = -1,
    .main_pool = nullptr,
    .default_pool = nullptr,
    .started = false,
    .threads_set_up = false,
    .thread_pool_attached = false,
    .out_of_memory = false,
    .pool_table_lock = nullptr,
    .pool_tls = nullptr,
    .pool_locking = false,
    .auto_clumps = false,
    .clumps_bypassed = false,
    .array_size_limit = false,
    .break_flag = false,
    .memory_error_hook = nullptr,
    .crash_hook = nullptr,
    .small_page_switch = 1,
};

namespace {

// Runs once, from memmgr_init, after the main pool exists. It gives locks to the shared pools
// created before locks could be made, attaches a pool to the calling thread and creates the trap
// stack object. A second call, or a call made while pool locking is already on, crashes.
void memmgr_init_threads() {
  MemManagerState& s = memmgr_state;
  if (s.threads_set_up || s.pool_locking) memmgr_crash();
  s.threads_set_up = true;
  // The first lock is the first allocation through the hooks: base initialisation, when it is
  // what started us, runs once more nested inside this call and installs the hook targets.
  s.pool_table_lock = memmgr_new_lock();
  if (s.pool_table_lock == nullptr && s.pool_locking) {
    btk_printf("Unable to initialize memory manager locks.  Exiting.\n");
    std::exit(1);
  }
  // Walks the slots from the top down. Only pools with no owner thread and without creation flag 4
  // get locks; flag-4 pools stay lock-free. Clearing early_pool and lock_free makes each of these
  // a locked pool from here on.
  for (int i = 63; i >= 0; --i) {
    MemPool* pool = s.pools[i];
    if (pool == nullptr || pool->owner != 0 || (pool->creation_flags & 4) != 0) continue;
    pool->alloc_lock = memmgr_new_lock();
    pool->page_lock = memmgr_new_lock();
    pool->early_pool = 0;
    pool->lock_free = 0;
    // Clumps made before this point have no lock either. Each of them gets its own lock and loses
    // its lock_free mark; a clump that already has a lock keeps it.
    for (DWORD c = 0; c < pool->clump_table_length; ++c) {
      MemClump* clump = pool->clumps[c];
      if (clump && clump->lock == nullptr) {
        clump->lock = memmgr_new_lock();
        clump->lock_free = 0;
      }
    }
  }
  // The result is not needed here, because the call also stores the pool in the thread's TLS slot.
  memmgr_thread_pool();
  thr_trap_stack_object = new thrLocalObject;
  thr_trap_stack_object->SetValue(nullptr);
}

}  // namespace

// Exit routine that memmgr_thread_pool registers with the address of the pool's entry in s.pools.
// The pointer difference turns that address back into the slot index, so &s.pools[5] gives 5. The
// pool is not released: it is pushed onto the free list so that the next thread asking for a pool
// reuses it.
void memmgr_pool_thread_exit(void* table_entry) {
  MemManagerState& s = memmgr_state;
  auto index = static_cast<int>(static_cast<MemPool**>(table_entry) - s.pools);
  s.pools[index]->free_link = s.free_index_head;
  s.free_index_head = index;
  // Clears this thread's pointer so nothing on the thread reaches the pool once it is on the free
  // list.
  thr_tls_index_set(s.pool_tls, nullptr);
}

int memmgr_init() {
  MemManagerState& s = memmgr_state;
  // started is set before anything is allocated, so a nested call made during start-up returns 0
  // at once.
  if (s.started) return 0;
  s.started = true;
  crt::_set_sbh_threshold(1016);
  // Flags 0 make the main pool a shared pool with no owner.
  MemPool* main = memmgr_new_pool(0, 0);
  s.pools[0] = main;
  s.main_pool = main;
  // Only a switch set to 0 before start-up marks pools as small_page; the same test runs for each
  // thread pool.
  if (s.small_page_switch == 0) main->small_page = 1;
  memmgr_init_threads();
  return 0;
}

int memmgr_ensure_init() { return memmgr_init(); }

// Flag bit 1 gives the pool an owner thread: the given owner, or the caller when owner is 0. Bit 2
// sets no_zero. Bits 1 and 4 are kept as creation_flags and as the initial lock_free, so flags 3
// gives no_zero 2, creation_flags 1 and a lock-free owned pool. A refusal by the system allocator
// is fatal, so null is never returned.
MemPool* memmgr_new_pool(DWORD flags, DWORD owner) {
  MemManagerState& s = memmgr_state;
  auto* pool = static_cast<MemPool*>(memmgr_system_allocate(sizeof(MemPool)));
  if (pool == nullptr) memmgr_out_of_memory_fatal();
  // The zero fill leaves every field that is not written below at zero, clump_table_length and
  // debug_hooks among them.
  std::memset(pool, 0, sizeof *pool);
  pool->free_link = -1;
  if (flags & 1) pool->owner = owner ? owner : GetCurrentThreadId();
  pool->no_zero = flags & 2;
  pool->lock_free = pool->creation_flags = flags & 5;
  // Before threads are set up, every pool is lock-free and marked early; memmgr_init_threads gives
  // locks to the shared ones later.
  if (!s.threads_set_up) pool->lock_free = pool->early_pool = 1;
  if (pool->owner == 0 && pool->lock_free == 0) {
    pool->alloc_lock = memmgr_new_lock();
    pool->page_lock = memmgr_new_lock();
  }
  return pool;
}

// Without a pool_busy hook on the main pool, or before the main pool exists, this is a plain
// recursive mutex. With the hook, the mutex creation is bracketed by pool_busy(main, hooks, 1) and
// pool_busy(main, hooks, 0), under the pool table lock.
thrMutex* memmgr_new_lock() {
  MemManagerState& s = memmgr_state;
  MemPool* main = s.main_pool;
  MemDebugHooks* hooks = main ? main->debug_hooks : nullptr;
  if (hooks == nullptr || hooks->pool_busy == nullptr) return thr_new_recursive_mutex();
  memmgr_pool_lock guard(s.pool_table_lock);
  hooks->pool_busy(main, hooks, 1);
  thrMutex* lock = thr_new_recursive_mutex();
  hooks->pool_busy(main, hooks, 0);
  return lock;
}

// Gives the calling thread a pool. It takes a slot from the exited-thread list when there is one,
// or else a new owned pool in the next slot. It returns null before threads are set up, or when
// all 64 slots are used and none of them is free.
MemPool* memmgr_thread_pool() {
  MemManagerState& s = memmgr_state;
  if (!s.threads_set_up || (s.pool_count >= 64 && s.free_index_head == -1)) return nullptr;
  MemPool* pool;
  int index;
  {
    memmgr_pool_lock guard(s.pool_table_lock);
    if (s.free_index_head != -1) {
      index = s.free_index_head;
      pool = s.pools[index];
      // Pops the list. The reused pool, and every clump in it that had an owner, is handed to the
      // calling thread.
      s.free_index_head = pool->free_link;
      pool->owner = GetCurrentThreadId();
      for (DWORD c = 0; c < pool->clump_table_length; ++c)
        if (pool->clumps[c] && pool->clumps[c]->owner != 0) pool->clumps[c]->owner = pool->owner;
    } else {
      // index is read before pool_count grows, so the slots fill in the order 1, 2, 3 and so on.
      index = s.pool_count++;
      pool = memmgr_new_pool(1, 0);
      s.pools[index] = pool;
    }
    // The TLS index is made on first use. If it cannot be made, the pool is still returned but is
    // not stored for the thread.
    if (s.pool_tls == nullptr) s.pool_tls = thr_tls_index_new();
    if (s.pool_tls) thr_tls_index_set(s.pool_tls, pool);
    s.thread_pool_attached = true;
    // The first pool attached on the main thread becomes the default pool, and later pools never
    // replace it.
    if (s.default_pool == nullptr && thr_is_main_thread()) s.default_pool = pool;
    if (s.small_page_switch == 0) pool->small_page = 1;
    thr_at_thread_exit(memmgr_pool_thread_exit, &s.pools[index]);
    MemDebugHooks* hooks = s.main_pool->debug_hooks;
    // The main pool's thread_attached hook is told the slot index of each attached pool that has
    // no hooks of its own.
    if (hooks && hooks->thread_attached && pool->debug_hooks == nullptr) hooks->thread_attached(pool, index, 0);
  }
  MemPool* main = s.main_pool;
  // Outside the lock, every clump size present in the main pool is registered in the new pool; c
  // counts 8-byte steps, so c = 3 registers 24 bytes. With auto_clumps, c below 128 (sizes under
  // 1024 bytes) is skipped.
  DWORD first = s.auto_clumps ? 128 : 0;
  for (DWORD c = first; c < main->clump_table_length; ++c)
    if (main->clumps[c]) memmgr_register_clump(pool, size_t{c} * 8);
  return pool;
}

// Each of these answers 1 or 0 from its flag in memmgr_state.
int memmgr_out_of_memory() { return memmgr_state.out_of_memory ? 1 : 0; }
int memmgr_clumps_bypassed() { return memmgr_state.clumps_bypassed ? 1 : 0; }
