// Switches, mutexes and their registry, the statics lock, TLS index records.
//
// Every mutex is registered from its construction to its destruction (thrregistry.h).
#include "baselib/threadlibsrc/threadlib.h"

#include <mutex>
#include <new>

#include "baselib/base/baselib_init.h"
#include "baselib/base/btkabort.h"
#include "baselib/containers/btkcontainers.h"
#include "baselib/threadlibsrc/thrregistry.h"

namespace {

constexpr const char* source = "baselib/threadlibsrc/threadlib";

// Both switches start off and are constant-initialised, so a mutex built during any dynamic
// initialiser already reads them; the constructor copies locking_enabled into locking_seen_.
constinit bool locking_enabled = false;
constinit bool multithreaded = false;
constinit DWORD main_thread_id = 0;

// Constant-initialised, so mutexes constructed by other files' static initialisers can register
// before any dynamic initialisation runs.
constinit thrObjectRegistry<thrMutex> mutexes;

void misuse() {
  btk_abort("Thread can't lock non-recursive mutex twice or unlock non-locked mutex", source, 273);
}

// Returns null when allocation fails; the mutex is still made valid, and Lock and Unlock then only
// track the owner and skip the section calls.
CRITICAL_SECTION* new_section() {
  auto* cs = new (std::nothrow) CRITICAL_SECTION;
  if (cs) InitializeCriticalSection(cs);
  return cs;
}

void delete_section(CRITICAL_SECTION* cs) {
  if (!cs) return;
  DeleteCriticalSection(cs);
  delete cs;
}

}  // namespace

thrMutex* thr_statics_mutex = nullptr;

int thr_locking_enabled() { return locking_enabled ? 1 : 0; }
int thr_is_multithreaded() { return multithreaded ? 1 : 0; }
unsigned char thr_multithreaded() { return multithreaded ? 1 : 0; }
// While locking is off, every thread counts as the main thread.
int thr_is_main_thread() { return !locking_enabled || GetCurrentThreadId() == main_thread_id; }

void thr_set_locking(bool enabled, DWORD main_thread) {
  locking_enabled = enabled;
  main_thread_id = main_thread;
}

void thr_set_multithreaded(bool on) { multithreaded = on; }

// ---- thrBaseObject ----

thrCThread* thrBaseObject::AsCThread() {
  btk_abort("Illegal casting from thrBaseObject to thrCThread", source, 193);
  return nullptr;
}
thrLocalObject* thrBaseObject::AsLocalObject() {
  btk_abort("Illegal casting from thrBaseObject to thrLocalObject", source, 194);
  return nullptr;
}
thrMutex* thrBaseObject::AsMutex() {
  btk_abort("Illegal casting from thrBaseObject to thrMutex", source, 195);
  return nullptr;
}
thrSemaphore* thrBaseObject::AsSemaphore() {
  btk_abort("Illegal casting from thrBaseObject to thrSemaphore", source, 196);
  return nullptr;
}

// ---- thrMutex ----

thrMutex::thrMutex(bool recursive)
    : section_(nullptr), recursive_(recursive ? 1 : 0), recursion_count_(0), valid_(false),
      locking_seen_(locking_enabled), owner_(0) {
  btk_baselib_init_cell();
  mutexes.Add(this);
  section_ = new_section();
  valid_ = true;
}

thrMutex::~thrMutex() {
  // Cleared first, so any Lock or Unlock from here on returns early before the section is deleted.
  valid_ = false;
  mutexes.Remove(this);
  delete_section(section_);
  section_ = nullptr;
}

// Latches: once this mutex has seen locking enabled it keeps locking even if the switch is later
// turned off. A mutex built with locking off starts locking from its first Lock after the switch
// turns on.
bool thrMutex::LockingInForce() {
  if (!__atomic_load_n(&locking_seen_, __ATOMIC_RELAXED)) {
    if (!locking_enabled) return false;
    __atomic_store_n(&locking_seen_, true, __ATOMIC_RELAXED);
  }
  return true;
}

void thrMutex::Lock() {
  if (!valid_ || !LockingInForce()) return;
  // A recursive owner only raises the count. A plain owner is a misuse; if the abort is dismissed,
  // control falls through and enters the section again.
  if (Owner() == GetCurrentThreadId()) {
    if (recursive_) {
      ++recursion_count_;
      return;
    }
    misuse();
  }
  if (section_) EnterCriticalSection(section_);
  SetOwner(GetCurrentThreadId());
}

void thrMutex::Unlock() {
  // Unlike Lock, this only reads the latch and never sets it.
  if (!valid_ || (!__atomic_load_n(&locking_seen_, __ATOMIC_RELAXED) && !locking_enabled)) return;
  if (Owner() != GetCurrentThreadId()) misuse();
  // For example, a recursive mutex locked three times has a count of 2: two unlocks bring it to 0,
  // and the third clears the owner and leaves the section.
  if (recursive_ && recursion_count_ > 0) {
    --recursion_count_;
    return;
  }
  // The owner is cleared before leaving, so this store cannot overwrite the owner that the next
  // thread sets once it enters.
  SetOwner(0);
  if (section_) LeaveCriticalSection(section_);
}

thrMutexLocker::thrMutexLocker(thrMutex* mutex) : mutex_(mutex) {
  if (mutex_ && mutex_->IsValid()) mutex_->Lock();
}

thrMutexLocker::~thrMutexLocker() {
  if (mutex_ && mutex_->IsValid()) mutex_->Unlock();
}

thrMutex* thr_new_mutex() { return new (std::nothrow) thrMutex(false); }
thrMutex* thr_new_recursive_mutex() { return new (std::nothrow) thrMutex(true); }
void thr_lock(thrMutex* mutex) { mutex->Lock(); }
void thr_unlock(thrMutex* mutex) { mutex->Unlock(); }

void thr_release_thread_mutexes(DWORD thread_id) {
  btkXArray<thrMutex*> owned;
  mutexes.ForEach([&](thrMutex* m) {
    if (m->Owner() == thread_id) owned.Append(m);
  });
  // Each owned mutex is unlocked once. A recursive mutex with a count above zero therefore only
  // loses one level. Unlock compares the owner with the calling thread, so this runs without a
  // misuse report only on thread_id itself.
  for (unsigned i = 0; i < owned.Count(); ++i) {
    thrMutex* m = owned[i];
    if (m->valid_ && m->LockingInForce()) m->Unlock();
  }
}

int thr_mutex_count() { return mutexes.Count(); }

// ---- the statics lock ----

void thr_statics_lock() {
  if (thr_statics_mutex && thr_statics_mutex->IsValid()) thr_statics_mutex->Lock();
}

void thr_statics_unlock() {
  if (thr_statics_mutex && thr_statics_mutex->IsValid()) thr_statics_mutex->Unlock();
}

thrLazyMutexGuard::thrLazyMutexGuard(thrMutex** slot, bool recursive) : mutex_(nullptr) {
  // While single-threaded, mutex_ stays null, so nothing is created or locked and the destructor
  // does nothing.
  if (!thr_is_multithreaded()) return;
  thr_statics_lock();
  // The slot is checked under the statics lock so that only one mutex is made. If allocation
  // fails, the slot stays null, this guard locks nothing, and the next use tries again.
  if (*slot == nullptr) *slot = recursive ? thr_new_recursive_mutex() : thr_new_mutex();
  thr_statics_unlock();
  mutex_ = *slot;
  if (mutex_) thr_lock(mutex_);
}

thrLazyMutexGuard::~thrLazyMutexGuard() {
  if (mutex_) thr_unlock(mutex_);
}

// ---- TLS index records ----

thrTlsIndex* thr_tls_index_new() {
  auto* record = new (std::nothrow) thrTlsIndex;
  if (record) record->index = TlsAlloc();
  return record;
}

void thr_tls_index_set(thrTlsIndex* record, void* value) { TlsSetValue(record->index, value); }

// `record` is dereferenced, so it must not be null; the index is freed before the record is
// deleted.
void thr_tls_index_free(thrTlsIndex* record) {
  TlsFree(record->index);
  delete record;
}

// No thread object of this library exists, so no thread has a record to register in.
int thr_at_thread_exit(void (*)(void*), void*) { return 0; }
