// Thread library: mutexes that lock only while thread locking is enabled, TLS index records,
// thread-local objects and thread-exit callbacks.
//
// TEMPORARY STAND-IN: this is the minimal surface that memory management and the fatal-error
// handler need, under the final names. The full library (mutex registry, misuse checks,
// thread-local slot registry, statics lock, MT-safe statics set) replaces it.
#pragma once

#include "compat/win32/sync.h"

// Thread locking is never enabled in this program, so every thrMutex lock is a no-op.
bool thr_locking_enabled();
bool thr_is_main_thread();

class thrMutex {
 public:
  explicit thrMutex(bool recursive);
  ~thrMutex();
  void Lock();
  void Unlock();
  bool IsValid() const { return valid_; }

 private:
  CRITICAL_SECTION* section_;
  int recursive_;
  int recursion_count_;
  bool valid_;
  bool locking_seen_;
  DWORD owner_;
};

thrMutex* thr_new_mutex();
thrMutex* thr_new_recursive_mutex();
void thr_lock(thrMutex* mutex);
void thr_unlock(thrMutex* mutex);

// A record holding one TLS index.
struct thrTlsIndex {
  DWORD index;
};
thrTlsIndex* thr_tls_index_new();
void thr_tls_index_set(thrTlsIndex* record, void* value);
void thr_tls_index_free(thrTlsIndex* record);

// One value per thread.
class thrLocalObject {
 public:
  thrLocalObject();
  ~thrLocalObject();
  void* SetValue(void* value);
  void* GetValue() const;

 private:
  DWORD index_;
};

// Registers a callback for the calling thread's end; returns 0 when the thread has no thread
// record of this library (always, in this program).
int thr_at_thread_exit(void (*function)(void*), void* argument);
