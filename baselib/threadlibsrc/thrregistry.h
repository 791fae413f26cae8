// A registry of live objects: a list behind a critical section, both made when the first
// object registers and deleted when the last one leaves. The mutexes and the thread-local
// objects each keep one.
//
// Registries are constant-initialised, since the first mutex is made during base
// initialisation, before any dynamic initialiser has run. A process-wide guard brackets each
// operation, so that two threads making the first object or destroying the last one cannot
// both create or both delete the list; the critical section stays the lock of the list itself.
#pragma once

#include <mutex>
#include <new>

#include "baselib/containers/btkcontainers.h"
#include "compat/win32/sync.h"

template <typename T>
class thrObjectRegistry {
 public:
  constexpr thrObjectRegistry() = default;

  void Add(T* object) {
    std::lock_guard<std::mutex> life(life_);
    if (section_ == nullptr) {
      section_ = new (std::nothrow) CRITICAL_SECTION;
      if (section_) InitializeCriticalSection(section_);
    }
    Enter();
    if (list_ == nullptr) list_ = new btkXArray<T*>;
    list_->Append(object);
    Leave();
  }

  // Removes the first entry for `object`; the last one out deletes the list and the section.
  void Remove(T* object) {
    std::lock_guard<std::mutex> life(life_);
    Enter();
    bool empty = false;
    if (list_) {
      for (unsigned i = 0; i < list_->Count(); ++i) {
        if ((*list_)[i] == object) {
          list_->Remove(i, 1);
          break;
        }
      }
      if (list_->Count() == 0) {
        delete list_;
        list_ = nullptr;
        empty = true;
      }
    }
    Leave();
    if (empty && section_) {
      DeleteCriticalSection(section_);
      delete section_;
      section_ = nullptr;
    }
  }

  // Calls visit(object) for each registered object, under the registry's lock.
  template <typename Visit>
  void ForEach(Visit visit) {
    std::lock_guard<std::mutex> life(life_);
    Enter();
    if (list_)
      for (unsigned i = 0; i < list_->Count(); ++i) visit((*list_)[i]);
    Leave();
  }

  int Count() {
    std::lock_guard<std::mutex> life(life_);
    return list_ ? static_cast<int>(list_->Count()) : 0;
  }

 private:
  void Enter() {
    if (section_) EnterCriticalSection(section_);
  }
  void Leave() {
    if (section_) LeaveCriticalSection(section_);
  }

  std::mutex life_;
  CRITICAL_SECTION* section_ = nullptr;
  btkXArray<T*>* list_ = nullptr;
};
