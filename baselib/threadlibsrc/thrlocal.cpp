// Thread-local objects. All objects share one TLS index, whose value on each thread is that
// thread's array of values indexed by slot number. Slots are handed out from a free list or
// the next number; a slot handed out again is cleared on every thread first, so a new object
// never sees a destroyed one's values.
//
// Besides the shared slot registry (made with the first object, never deleted), the live
// objects are registered from construction to destruction (thrregistry.h).
#include <mutex>
#include <new>

#include "baselib/containers/btkcontainers.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/threadlibsrc/thrregistry.h"

struct thrLocalRegistry {
  DWORD tls_index;
  CRITICAL_SECTION section;
  int next_slot;
  int users;
  btkXArray<int> free_slots;
  btkXArray<btkXArray<void*>*> thread_arrays;  // every per-thread array ever made
};

namespace {

constinit std::mutex shared_registry_life;
thrLocalRegistry* shared_registry = nullptr;
constinit thrObjectRegistry<thrLocalObject> live_objects;

// The values are read by their own thread without a lock, while a slot being handed out
// again is cleared by another thread; atomic accesses keep both whole.
void* load_value(btkXArray<void*>* values, int slot) {
  return __atomic_load_n(&(*values)[static_cast<unsigned>(slot)], __ATOMIC_ACQUIRE);
}
void store_value(btkXArray<void*>* values, int slot, void* value) {
  __atomic_store_n(&(*values)[static_cast<unsigned>(slot)], value, __ATOMIC_RELEASE);
}

btkXArray<void*>* thread_values(thrLocalRegistry* registry) {
  return static_cast<btkXArray<void*>*>(TlsGetValue(registry->tls_index));
}

}  // namespace

thrLocalObject::thrLocalObject() : tls_record_(nullptr), registry_(nullptr), slot_(0) {
  live_objects.Add(this);
  {
    std::lock_guard<std::mutex> life(shared_registry_life);
    if (shared_registry == nullptr) {
      shared_registry = new thrLocalRegistry;
      shared_registry->tls_index = TlsAlloc();
      InitializeCriticalSection(&shared_registry->section);
      shared_registry->next_slot = 0;
      shared_registry->users = 0;
    }
  }
  AcquireSlot();
}

void thrLocalObject::AcquireSlot() {
  thrLocalRegistry* registry = shared_registry;
  tls_record_ = registry;
  registry_ = registry;
  EnterCriticalSection(&registry->section);
  ++registry->users;
  unsigned free_count = registry->free_slots.Count();
  if (free_count > 0) {
    slot_ = registry->free_slots[free_count - 1];
    registry->free_slots.Remove(free_count - 1, 1);
  } else {
    slot_ = registry->next_slot++;
  }
  for (unsigned i = 0; i < registry->thread_arrays.Count(); ++i) {
    btkXArray<void*>* values = registry->thread_arrays[i];
    if (static_cast<unsigned>(slot_) < values->Count()) store_value(values, slot_, nullptr);
  }
  LeaveCriticalSection(&registry->section);
}

void* thrLocalObject::SetValue(void* value) {
  if (registry_ == nullptr) {
    TlsSetValue(static_cast<thrTlsIndex*>(tls_record_)->index, value);
    return value;
  }
  btkXArray<void*>* values = thread_values(registry_);
  // Arrays grow under the registry's lock, since a slot handed out again is cleared in every
  // thread's array under it.
  EnterCriticalSection(&registry_->section);
  if (values == nullptr) {
    values = new btkXArray<void*>;
    registry_->thread_arrays.Append(values);
    TlsSetValue(registry_->tls_index, values);
  }
  void* none = nullptr;
  while (values->Count() < static_cast<unsigned>(slot_) + 1) values->Append(none);
  LeaveCriticalSection(&registry_->section);
  store_value(values, slot_, value);
  return value;
}

void* thrLocalObject::GetValue() const {
  if (registry_ == nullptr) return TlsGetValue(static_cast<thrTlsIndex*>(tls_record_)->index);
  btkXArray<void*>* values = thread_values(registry_);
  if (values == nullptr || values->Count() <= static_cast<unsigned>(slot_)) return nullptr;
  return load_value(values, slot_);
}

thrLocalObject::~thrLocalObject() {
  if (registry_) {
    EnterCriticalSection(&registry_->section);
    if (--registry_->users == 0) {
      registry_->next_slot = 0;
      registry_->free_slots.Clear();
    } else if (slot_ + 1 == registry_->next_slot) {
      --registry_->next_slot;
    } else {
      registry_->free_slots.Append(slot_);
    }
    LeaveCriticalSection(&registry_->section);
  } else {
    thr_tls_index_free(static_cast<thrTlsIndex*>(tls_record_));
  }
  live_objects.Remove(this);
}

thrLocalObject* thr_local_new() { return new (std::nothrow) thrLocalObject; }
void* thr_local_get(thrLocalObject* object) { return object->GetValue(); }
void thr_local_set(thrLocalObject* object, void* value) { object->SetValue(value); }

int thr_local_next_slot() {
  if (!shared_registry) return 0;
  EnterCriticalSection(&shared_registry->section);
  int next = shared_registry->next_slot;
  LeaveCriticalSection(&shared_registry->section);
  return next;
}

int thr_local_free_slot_count() {
  if (!shared_registry) return 0;
  EnterCriticalSection(&shared_registry->section);
  int n = static_cast<int>(shared_registry->free_slots.Count());
  LeaveCriticalSection(&shared_registry->section);
  return n;
}
