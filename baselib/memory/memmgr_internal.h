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

// " Serious error - out of virtual memory.", the flag, then the crash.
[[noreturn]] void memmgr_out_of_memory_fatal();
// The same message and flag, reported through memmgr_error; the caller returns null.
void memmgr_out_of_memory_report();
