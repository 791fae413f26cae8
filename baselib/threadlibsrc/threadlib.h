// The thread library: mutexes with owner tracking and misuse detection, the library-wide
// guard, thread-local objects, the statics lock and the set of MT-safe statics.
//
// Two process-wide switches decide whether anything locks: thread locking enabled and
// multithreaded. Both are off unless a client turns them on (thr_set_locking,
// thr_set_multithreaded); while locking is off every thrMutex lock and unlock is a no-op and
// the lazy mutexes of other subsystems are never created. The registries of mutexes and of
// thread-local slots use critical sections of their own and are always taken.
#pragma once

#include "compat/win32/sync.h"

class thrCThread;
class thrSemaphore;
class thrLocalObject;
class thrMutex;

// ---- switches ----
int thr_locking_enabled();
int thr_is_multithreaded();
unsigned char thr_multithreaded();
// True while locking is disabled; otherwise whether the caller is the recorded main thread.
int thr_is_main_thread();
// For clients that run threads: turn locking on or off and name the main thread; turn the
// multithreaded switch on or off. Nothing in the tool turns either on.
void thr_set_locking(bool enabled, DWORD main_thread_id);
void thr_set_multithreaded(bool multithreaded);

// ---- objects ----
class thrBaseObject {
 public:
  virtual thrCThread* AsCThread();
  virtual thrLocalObject* AsLocalObject();
  virtual thrMutex* AsMutex();
  virtual thrSemaphore* AsSemaphore();
  virtual ~thrBaseObject() = default;

 protected:
  thrBaseObject() = default;
};

// A plain or recursive mutex. Locking a plain mutex twice from its owner, or unlocking a mutex
// the caller does not own, is a fatal misuse (reported through btk_abort; when a hook dismisses
// it, the operation goes on). Lock and unlock do nothing on a mutex that is not valid (before
// its constructor finished or after its destructor started).
class thrMutex : public thrBaseObject {
 public:
  explicit thrMutex(bool recursive);
  ~thrMutex() override;
  thrMutex* AsMutex() override { return this; }
  void Lock();
  void Unlock();

  bool IsValid() const { return valid_; }
  bool IsRecursive() const { return recursive_ != 0; }
  int RecursionCount() const { return recursion_count_; }
  DWORD Owner() const { return __atomic_load_n(&owner_, __ATOMIC_RELAXED); }

 private:
  friend void thr_release_thread_mutexes(DWORD thread_id);
  bool LockingInForce();
  void SetOwner(DWORD owner) { __atomic_store_n(&owner_, owner, __ATOMIC_RELAXED); }

  CRITICAL_SECTION* section_;
  int recursive_;
  int recursion_count_;  // extra locks held by the owner beyond the first
  bool valid_;
  bool locking_seen_;  // read and written atomically: any thread may be the first to see it
  DWORD owner_;        // read without the lock by threads that do not own the mutex: atomic
};

// The library-wide guard: always recursive.
class MT_LIBRARY_GUARD : public thrMutex {
 public:
  MT_LIBRARY_GUARD() : thrMutex(true) {}
};

// Locks for its scope, while the mutex is valid.
class thrMutexLocker {
 public:
  explicit thrMutexLocker(thrMutex* mutex);
  ~thrMutexLocker();
  thrMutexLocker(const thrMutexLocker&) = delete;
  thrMutexLocker& operator=(const thrMutexLocker&) = delete;

 private:
  thrMutex* mutex_;
};

thrMutex* thr_new_mutex();            // null when the allocation fails
thrMutex* thr_new_recursive_mutex();  // null when the allocation fails
void thr_lock(thrMutex* mutex);
void thr_unlock(thrMutex* mutex);
// Releases once each mutex registered as owned by `thread_id` (the trap stack calls this).
void thr_release_thread_mutexes(DWORD thread_id);
// Number of mutexes alive, for tests.
int thr_mutex_count();

// ---- the statics lock and the lazy mutex pattern ----
// The statics mutex, built and destroyed by the library's global initialiser and exit routine
// (btkstatic.h); null before and after.
extern thrMutex* thr_statics_mutex;
// Lock and unlock the statics mutex when it is valid.
void thr_statics_lock();
void thr_statics_unlock();

// The protocol for a function-local mutex made on first use: only while the process is
// multithreaded is the mutex created (under the statics lock, recursive when asked) and taken.
class thrLazyMutexGuard {
 public:
  explicit thrLazyMutexGuard(thrMutex** slot, bool recursive = false);
  ~thrLazyMutexGuard();
  thrLazyMutexGuard(const thrLazyMutexGuard&) = delete;
  thrLazyMutexGuard& operator=(const thrLazyMutexGuard&) = delete;

 private:
  thrMutex* mutex_;
};

// ---- TLS index records ----
struct thrTlsIndex {
  DWORD index;
};
thrTlsIndex* thr_tls_index_new();  // null when the allocation fails
void thr_tls_index_set(thrTlsIndex* record, void* value);
void thr_tls_index_free(thrTlsIndex* record);

// ---- thread-local objects ----
struct thrLocalRegistry;

// One value per thread. All objects share one TLS index: each thread holds an array of values
// indexed by the objects' slot numbers. A slot handed out again starts empty on every thread.
class thrLocalObject : public thrBaseObject {
 public:
  thrLocalObject();
  ~thrLocalObject() override;
  thrLocalObject* AsLocalObject() override { return this; }
  void* SetValue(void* value);
  void* GetValue() const;
  int Slot() const { return slot_; }

 private:
  void AcquireSlot();

  void* tls_record_;             // the shared registry, or a thrTlsIndex of its own
  thrLocalRegistry* registry_;   // null: the object uses its own TLS index
  int slot_;
};

thrLocalObject* thr_local_new();  // null when the allocation fails
void* thr_local_get(thrLocalObject* object);
void thr_local_set(thrLocalObject* object, void* value);

// The shared registry's slot bookkeeping, for tests: the next slot number and the free list.
int thr_local_next_slot();
int thr_local_free_slot_count();

// Registers a callback for the calling thread's end in its thread record; returns 0 and
// registers nothing when the thread has none (no thread object of this library runs it).
int thr_at_thread_exit(void (*function)(void*), void* argument);

// ---- MT-safe statics ----
// Whether `name` is in the set of statics that may be written only while single-threaded.
bool thr_mt_safe_static_find(const char* name);
// Adds a static's name (not copied) to the set, raising its count.
void thr_mt_safe_static_add(const char* name);
// The check before a write of a static: when `name` is in the set, the misuse is reported as
// ("AbortIfInMTSafeSet", "The program uses static/global data (%s) in an unproper way", name)
// through the reporter the platform's diagnostics install (none until then). Returns whether
// the name was found.
using thrMTSafeReporter = void (*)(const char* who, const char* format, ...);
void thr_set_mt_safe_reporter(thrMTSafeReporter reporter);
bool AbortIfInMTSafeSet(const char* name);
// The exit check of the set: one warning per remaining entry, then the set is cleared.
class thrMTSafeStaticsSet {
 public:
  ~thrMTSafeStaticsSet();
};
// The set's life, run by the library's global initialiser and exit routine (btkstatic.h):
// build makes the empty set; destroy frees its elements and storage. Without the set, nothing
// is found and nothing is added.
void thr_mt_safe_statics_build();
void thr_mt_safe_statics_destroy();
