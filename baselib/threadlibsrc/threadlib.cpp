// TEMPORARY STAND-IN for the thread library (see threadlib.h).
#include "baselib/threadlibsrc/threadlib.h"

#include "baselib/base/baselib_init.h"

namespace {
bool locking_enabled = false;
}

bool thr_locking_enabled() { return locking_enabled; }
bool thr_is_main_thread() { return true; }

thrMutex::thrMutex(bool recursive)
    : section_(nullptr), recursive_(recursive ? 1 : 0), recursion_count_(0), valid_(false),
      locking_seen_(locking_enabled), owner_(0) {
  btk_baselib_init_cell();
  section_ = new CRITICAL_SECTION;
  InitializeCriticalSection(section_);
  valid_ = true;
}

thrMutex::~thrMutex() {
  valid_ = false;
  if (section_) {
    DeleteCriticalSection(section_);
    delete section_;
  }
}

void thrMutex::Lock() {
  if (!valid_ || !(locking_seen_ || locking_enabled)) return;
  locking_seen_ = true;
  if (owner_ == GetCurrentThreadId() && recursive_) {
    ++recursion_count_;
    return;
  }
  EnterCriticalSection(section_);
  owner_ = GetCurrentThreadId();
}

void thrMutex::Unlock() {
  if (!valid_ || !(locking_seen_ || locking_enabled)) return;
  if (recursive_ && recursion_count_ > 0) {
    --recursion_count_;
    return;
  }
  owner_ = 0;
  LeaveCriticalSection(section_);
}

thrMutex* thr_new_mutex() { return new thrMutex(false); }
thrMutex* thr_new_recursive_mutex() { return new thrMutex(true); }
void thr_lock(thrMutex* mutex) { mutex->Lock(); }
void thr_unlock(thrMutex* mutex) { mutex->Unlock(); }

thrTlsIndex* thr_tls_index_new() { return new thrTlsIndex{TlsAlloc()}; }
void thr_tls_index_set(thrTlsIndex* record, void* value) { TlsSetValue(record->index, value); }
void thr_tls_index_free(thrTlsIndex* record) {
  TlsFree(record->index);
  delete record;
}

thrLocalObject::thrLocalObject() : index_(TlsAlloc()) {}
thrLocalObject::~thrLocalObject() { TlsFree(index_); }
void* thrLocalObject::SetValue(void* value) {
  TlsSetValue(index_, value);
  return value;
}
void* thrLocalObject::GetValue() const { return TlsGetValue(index_); }

int thr_at_thread_exit(void (*)(void*), void*) { return 0; }
