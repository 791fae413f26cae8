// Critical sections over recursive pthread mutexes; TLS slots over pthread keys.
#include "compat/win32/sync.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "compat/base/winerror.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Opaque));
static_assert(alignof(pthread_mutex_t) <= 16);

pthread_mutex_t* mutex_of(CRITICAL_SECTION* cs) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->Opaque));
}

// The owner is read by threads that do not hold the section (to tell that they do not), so it
// is written and read atomically.
DWORD owner_of(const CRITICAL_SECTION* cs) { return __atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED); }
void set_owner(CRITICAL_SECTION* cs, DWORD owner) { __atomic_store_n(&cs->OwningThread, owner, __ATOMIC_RELAXED); }

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = 0;
  cs->SpinCount = 0;
  // The C library's initial value of a recursive mutex: what pthread_mutex_init with a
  // recursive attribute makes, without four calls into the library (the start-up makes many).
  new (cs->Opaque) pthread_mutex_t(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP);
}

// Deleting a section its owner still holds is allowed on Windows; the Linux mutex must be
// released first.
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  while (owner_of(cs) == GetCurrentThreadId() && cs->RecursionCount > 0) LeaveCriticalSection(cs);
  pthread_mutex_destroy(mutex_of(cs));
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
  pthread_mutex_lock(mutex_of(cs));
  set_owner(cs, GetCurrentThreadId());
  ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  if (pthread_mutex_trylock(mutex_of(cs)) != 0) return FALSE;
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
  set_owner(cs, GetCurrentThreadId());
  ++cs->RecursionCount;
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  // Leaving a section the caller does not hold is undefined on Windows; here it does nothing,
  // rather than corrupt the owner's count.
  if (owner_of(cs) != GetCurrentThreadId() || cs->RecursionCount <= 0) return;
  if (--cs->RecursionCount == 0) set_owner(cs, 0);
  __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
  pthread_mutex_unlock(mutex_of(cs));
}

DWORD TlsAlloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) {
  if (index == TLS_OUT_OF_INDEXES || pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index == TLS_OUT_OF_INDEXES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Windows clears the last error on success, so that a null value can be told from a failure.
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index == TLS_OUT_OF_INDEXES || pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

LONG InterlockedIncrement(LONG volatile* t) { return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* t) { return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* t, LONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* t, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* t, PVOID v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* t, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

namespace {

// Each thread asks the kernel once. A forked child's only thread has an id of its own while it
// inherits the forking thread's cache, so the child forgets it (registered before any thread
// can have cached an id).
thread_local DWORD cached_thread_id = 0;
void forget_thread_id_in_child() { cached_thread_id = 0; }

}  // namespace

DWORD GetCurrentThreadId() {
  if (cached_thread_id == 0) {
    static const int forgotten_in_children = pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);
    (void)forgotten_in_children;
    cached_thread_id = static_cast<DWORD>(syscall(SYS_gettid));
  }
  return cached_thread_id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}
