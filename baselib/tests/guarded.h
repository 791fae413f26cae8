// Arrays placed against an inaccessible page, so that a read one element past their end (or
// before their start) faults in every build, not only under AddressSanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

template <class T>
class GuardedArray {
 public:
  enum Side { kGuardAfter, kGuardBefore };

  // A copy of the n values, followed (or preceded) directly by the guard page.
  GuardedArray(const T* values, size_t n, Side side = kGuardAfter) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t bytes = n * sizeof(T);
    size_t data_pages = bytes / page_ + 1;
    size_ = (data_pages + 1) * page_;
    void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
    if (base_ == nullptr) return;
    char* guard = side == kGuardAfter ? base_ + data_pages * page_ : base_;
    mprotect(guard, page_, PROT_NONE);
    data_ = reinterpret_cast<T*>(side == kGuardAfter ? guard - bytes : guard + page_);
    if (bytes) std::memcpy(static_cast<void*>(data_), values, bytes);
  }
  ~GuardedArray() {
    if (base_) munmap(base_, size_);
  }
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;

  T* data() const { return data_; }
  bool ok() const { return data_ != nullptr; }

 private:
  size_t page_ = 0;
  size_t size_ = 0;
  char* base_ = nullptr;
  T* data_ = nullptr;
};
