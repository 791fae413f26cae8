// Pieces shared by the memory manager's own files; not for callers of the manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Fills n bytes, a non-zero multiple of 8, with one byte value: what every allocation and free
// does, so the sizes of small blocks and slots are written in line with 16-byte stores (the
// last ones overlapping) instead of through a call of memset.
[[gnu::always_inline]] inline void memmgr_fill(void* p, size_t n, unsigned char value) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  auto* b = static_cast<unsigned char*>(p);
  if (n > 256) {
    std::memset(b, value, n);
    return;
  }
  if (n < 16) {
    uint64_t word = 0x0101010101010101u * value;
    std::memcpy(b, &word, 8);
    return;
  }
  bytes16 v = value - bytes16{};
  auto put = [&](size_t at) { std::memcpy(b + at, &v, 16); };
  if (n <= 32) {
    put(0);
    put(n - 16);
    return;
  }
  for (size_t at = 0; at < n - 32; at += 32) {
    put(at);
    put(at + 16);
  }
  put(n - 32);
  put(n - 16);
}

// The 0xFF fill of a freed block or element of n bytes, a multiple of 8: whole below
// MEM_FILL_WHOLE_LIMIT, else only its first and last MEM_FILL_END_BYTES.
inline void memmgr_fill_freed(void* p, size_t n) {
  if (n >= MEM_FILL_WHOLE_LIMIT) {
    std::memset(p, 0xFF, MEM_FILL_END_BYTES);
    std::memset(static_cast<unsigned char*>(p) + n - MEM_FILL_END_BYTES, 0xFF, MEM_FILL_END_BYTES);
  } else {
    memmgr_fill(p, n, 0xFF);
  }
}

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
