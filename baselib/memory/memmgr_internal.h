// Pieces shared by the memory manager's own files; not for callers of the manager.
#pragma once

#include <cstddef>

#include "baselib/memory/memmgr.h"
#include "baselib/threadlibsrc/threadlib.h"

// Takes a manager lock for its scope, and only while pool locking is on (never in this
// system). A null lock is skipped.
class memmgr_pool_lock {
 public:
  explicit memmgr_pool_lock(thrMutex* lock)
      : lock_(memmgr_state.pool_locking ? lock : nullptr) {
    if (lock_) lock_->Lock();
  }
  ~memmgr_pool_lock() {
    if (lock_) lock_->Unlock();
  }
  memmgr_pool_lock(const memmgr_pool_lock&) = delete;
  memmgr_pool_lock& operator=(const memmgr_pool_lock&) = delete;

 private:
  thrMutex* lock_;
};

// The C library allocator behind header blocks and pool records (replaceable by tests).
void* memmgr_system_allocate(size_t n);
void* memmgr_system_allocate_zeroed(size_t n);
void memmgr_system_release(void* p);
void* memmgr_system_reallocate(void* p, size_t n);

// As memmgr_getmem_internal, but a refusal by the C library only sets the out-of-memory flag
// and gives null: the clump allocator reports it in its own words.
void* memmgr_getmem_internal_quietly(MemPool* pool, size_t n);

// Whether the calling thread may use the pool directly; a thread that may not has its frees
// queued (memmgr_queue_free) for the owner, who drains them on its next free.
bool memmgr_caller_may_use(const MemPool* pool);
void memmgr_queue_free(MemPool* pool, void* p);
void memmgr_drain_pending(MemPool* pool);

// " Serious error - out of virtual memory.", the flag, then the crash.
[[noreturn]] void memmgr_out_of_memory_fatal();
// The same message and flag, reported through memmgr_error; the caller returns null.
void memmgr_out_of_memory_report();
