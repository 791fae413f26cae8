// Handles are small multiples of 4 (as on Windows), so null and INVALID_HANDLE_VALUE are never
// handed out. The table is a fixed array guarded by one mutex.
#include "compat/win32/handles.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "compat/base/winerror.h"

namespace {

// There are 4096 slots, so handle values run from 4 to 16384 in steps of 4.
constexpr size_t table_size = 4096;

std::mutex table_lock;
compat_kernel_object* table[table_size];
// This counts the non-null slots and changes only under table_lock.
size_t open_count;

// Handle value v maps to slot v/4 - 1, so 4 gives slot 0 and 16384 gives slot 4095. Zero, a value
// that is not a multiple of 4, or a value above 16384 gives table_size, meaning no slot.
size_t index_of(HANDLE h) {
  auto v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || v % 4 != 0 || v / 4 > table_size) return table_size;
  return v / 4 - 1;
}

// `signalled` is read and written only under `lock`. `changed` wakes waiters when SetEvent raises
// it.
struct event_object final : compat_kernel_object {
  std::mutex lock;
  std::condition_variable changed;
  bool manual;
  bool signalled;
  event_object(bool manual_reset, bool initial) : manual(manual_reset), signalled(initial) {}

  // The predicate forms recheck `signalled` after every wake-up. wait_for returns the predicate's
  // value at the deadline, so a signal set just then still counts as WAIT_OBJECT_0.
  DWORD wait(DWORD ms) override {
    std::unique_lock<std::mutex> guard(lock);
    auto ready = [this] { return signalled; };
    if (ms == INFINITE)
      changed.wait(guard, ready);
    else if (!changed.wait_for(guard, std::chrono::milliseconds(ms), ready))
      return WAIT_TIMEOUT;
    // An auto-reset event is cleared by the waiter that saw it, while still holding the lock, so
    // one SetEvent lets exactly one of several waiters through. A manual-reset event stays set
    // until ResetEvent.
    if (!manual) signalled = false;
    return WAIT_OBJECT_0;
  }
};

// Lookup failure and a handle of another kind both come back null with ERROR_INVALID_HANDLE;
// dynamic_cast rejects the other kinds.
event_object* as_event(HANDLE h) {
  auto* e = dynamic_cast<event_object*>(compat_handle_lookup(h));
  if (!e) SetLastError(ERROR_INVALID_HANDLE);
  return e;
}

}  // namespace

// These are the defaults for kinds that cannot be waited on, have no descriptor, or have nothing
// to let go.
DWORD compat_kernel_object::wait(DWORD) { return WAIT_FAILED; }
int compat_kernel_object::descriptor() const { return -1; }
DWORD compat_kernel_object::release() { return ERROR_SUCCESS; }

HANDLE compat_handle_insert(compat_kernel_object* object) {
  std::lock_guard<std::mutex> guard(table_lock);
  // The scan takes the lowest free slot, so a handle value just closed is the next one handed out.
  for (size_t i = 0; i < table_size; ++i) {
    if (table[i] == nullptr) {
      table[i] = object;
      ++open_count;
      return reinterpret_cast<HANDLE>((i + 1) * 4);
    }
  }
  // On failure the caller still owns `object`.
  SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return nullptr;
}

compat_kernel_object* compat_handle_lookup(HANDLE h) {
  // The slot index is computed outside the lock because it depends only on the handle value.
  size_t i = index_of(h);
  std::lock_guard<std::mutex> guard(table_lock);
  if (i >= table_size || table[i] == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return table[i];
}

size_t compat_handle_count() {
  std::lock_guard<std::mutex> guard(table_lock);
  return open_count;
}

BOOL CloseHandle(HANDLE h) {
  // The calling thread's pseudo handle (GetCurrentThread) needs no closing, and closing it
  // succeeds, as on Windows.
  if (h == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2))) return TRUE;
  size_t i = index_of(h);
  compat_kernel_object* object = nullptr;
  {
    // The slot is emptied under the lock, so a second CloseHandle of the same value, even a
    // concurrent one, finds null and fails. release and delete run after the lock is dropped.
    std::lock_guard<std::mutex> guard(table_lock);
    if (i < table_size) {
      object = table[i];
      table[i] = nullptr;
      if (object) --open_count;
    }
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A failed release is still reported only after the object is deleted and its slot freed; the
  // handle is closed either way.
  const DWORD error = object->release();
  delete object;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  // Named events would be shared between processes on Windows; nothing here names one.
  if (name != nullptr && *name != '\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* event = new event_object(manual_reset != FALSE, initial_state != FALSE);
  HANDLE h = compat_handle_insert(event);
  // When the table is full, the event is freed here, and insert's ERROR_TOO_MANY_OPEN_FILES stays
  // the last error.
  if (h == nullptr) delete event;
  else SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  if (name != nullptr && *name != u'\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // After the wide name is checked, the A form does the work with a null name, so both forms share
  // one path.
  return CreateEventA(attributes, manual_reset, initial_state, nullptr);
}

BOOL SetEvent(HANDLE h) {
  event_object* e = as_event(h);
  if (!e) return FALSE;
  {
    std::lock_guard<std::mutex> guard(e->lock);
    e->signalled = true;
  }
  e->changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  event_object* e = as_event(h);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> guard(e->lock);
  e->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  compat_kernel_object* object = compat_handle_lookup(h);
  if (!object) return WAIT_FAILED;
  DWORD r = object->wait(ms);
  // A kind that cannot be waited on answers WAIT_FAILED through the base wait, which is reported
  // here as ERROR_INVALID_HANDLE.
  if (r == WAIT_FAILED) SetLastError(ERROR_INVALID_HANDLE);
  return r;
}
