// The array engines: growth by doubling, shrinking to the smallest 64 x 2^k, insertion and
// removal by byte moves (btkXArrayImpl) or element by element (btkClassXArrayImpl), bisection.
// Every size is computed in 64 bits and checked before a block is asked for, so that no count
// can wrap into a short allocation.
#include "baselib/containers/btkxarray.h"

#include <cstring>
#include <new>

#include "baselib/base/btkabort.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"

namespace {

constexpr const char* SOURCE_PATH = "baselib/containers/btkxarray.cpp";
constexpr uint64_t MIN_CAPACITY = 64;

// The capacity doubled from `capacity` until it holds `needed`.
uint64_t doubled_capacity(uint64_t capacity, uint64_t needed) {
  uint64_t c = capacity < MIN_CAPACITY ? MIN_CAPACITY : capacity;
  while (c < needed) c *= 2;
  return c;
}

// The smallest 64 x 2^k that holds `count`.
uint64_t fitted_capacity(uint64_t count) { return doubled_capacity(MIN_CAPACITY, count); }

// A block for elements on their way somewhere; its failure is fatal as a failed growth is. (A
// failed shrink is not: the array simply keeps its larger block.)
void* new_block(uint64_t bytes, int line) {
  void* p = ::operator new(bytes, std::nothrow);
  if (p == nullptr) btk_abort("btk containers: out of memory for the array's elements", SOURCE_PATH, line);
  return p;
}

}  // namespace

// ---- btkXArrayImpl ----

btkXArrayImpl::btkXArrayImpl(size_t element_size) : btkXArrayImpl(MIN_CAPACITY, element_size) {}

btkXArrayImpl::btkXArrayImpl(unsigned capacity, size_t element_size)
    : element_size_(element_size), data_(nullptr), capacity_(0), count_(0), sort_order_(1) {
  uint64_t c = capacity < MIN_CAPACITY ? MIN_CAPACITY : capacity;
  // Dismissed, the array starts at the floor instead; if even that cannot exist, the memory
  // manager's own out-of-memory report ends the process.
  if (!CapacityAllowed(c, __LINE__)) c = MIN_CAPACITY;
  data_ = static_cast<char*>(::operator new(c * element_size_));
  capacity_ = static_cast<uint32_t>(c);
}

btkXArrayImpl::~btkXArrayImpl() { ::operator delete(data_); }

bool btkXArrayImpl::CapacityAllowed(uint64_t capacity, int line) const {
  uint64_t max_elements = element_size_ ? MEM_MAX_REQUEST / element_size_ : UINT64_MAX;
  if (capacity <= UINT32_MAX && capacity <= max_elements) return true;
  btk_abort("btk containers: the array would grow past the largest block that can be allocated",
            SOURCE_PATH, line);
  return false;
}

bool btkXArrayImpl::RangeAllowed(uint64_t position, uint64_t n, uint64_t limit, const char* who,
                                 int line) const {
  if (position <= limit && n <= limit - position) return true;
  btk_abort(who, SOURCE_PATH, line);
  return false;
}

int64_t btkXArrayImpl::OffsetInside(const void* source) const {
  auto s = reinterpret_cast<uintptr_t>(source);
  auto d = reinterpret_cast<uintptr_t>(data_);
  if (s >= d && s - d < uint64_t{capacity_} * element_size_) return static_cast<int64_t>(s - d);
  return -1;
}

bool btkXArrayImpl::Grow(unsigned n) {
  uint64_t needed = uint64_t{count_} + n;
  if (needed <= capacity_) return true;
  uint64_t capacity = doubled_capacity(capacity_, needed);
  if (!CapacityAllowed(capacity, __LINE__)) return false;
  void* data = btk_realloc(data_, capacity * element_size_);
  if (data == nullptr) {
    btk_abort("btk containers: out of memory for the array's elements", SOURCE_PATH, __LINE__);
    return false;
  }
  data_ = static_cast<char*>(data);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

bool btkXArrayImpl::Insert(unsigned position, const void* source, unsigned n) {
  if (!RangeAllowed(position, 0, count_, "btkXArrayImpl::Insert: position past the end of the array",
                    __LINE__))
    return false;
  if (n == 0) return true;
  int64_t inside = OffsetInside(source);
  if (!Grow(n)) return false;
  size_t bytes = size_t{n} * element_size_;
  char* at = data_ + size_t{position} * element_size_;
  // A source inside the array has moved with the block and may straddle the gap about to open:
  // take its copy before the tail moves.
  void* aside = nullptr;
  if (inside >= 0) {
    aside = new_block(bytes, __LINE__);
    if (aside == nullptr) return false;
    std::memcpy(aside, data_ + inside, bytes);
    source = aside;
  }
  std::memmove(at + bytes, at, size_t{count_ - position} * element_size_);
  std::memcpy(at, source, bytes);
  count_ += n;
  ::operator delete(aside);
  return true;
}

bool btkXArrayImpl::Remove(unsigned position, unsigned n) {
  if (!RangeAllowed(position, n, count_, "btkXArrayImpl::Remove: range outside the array", __LINE__))
    return false;
  char* at = data_ + size_t{position} * element_size_;
  size_t bytes = size_t{n} * element_size_;
  std::memmove(at, at + bytes, size_t{count_ - position - n} * element_size_);
  count_ -= n;
  uint64_t capacity = fitted_capacity(count_);
  if (capacity < capacity_) {
    if (void* data = btk_realloc(data_, capacity * element_size_)) {
      data_ = static_cast<char*>(data);
      capacity_ = static_cast<uint32_t>(capacity);
    }
  }
  return true;
}

bool btkXArrayImpl::Set(unsigned position, const void* source) {
  if (!RangeAllowed(position, 1, count_, "btkXArrayImpl::Set: position outside the array", __LINE__))
    return false;
  std::memmove(ElementAt(position), source, element_size_);
  return true;
}

void btkXArrayImpl::DestroyElements() {}

void btkXArrayImpl::Clear() {
  DestroyElements();
  count_ = 0;
  if (capacity_ != MIN_CAPACITY) {
    if (void* data = btk_realloc(data_, MIN_CAPACITY * element_size_)) {
      data_ = static_cast<char*>(data);
      capacity_ = MIN_CAPACITY;
    }
  }
}

bool btkXArrayImpl::BinarySearch(const void* key, btkComparator comparator, unsigned* position) const {
  int64_t low = 0;
  int64_t high = int64_t{count_} - 1;
  int64_t candidate = 0;
  while (high >= low) {
    int64_t middle = (low + high) / 2;
    int c = comparator(key, ElementAt(static_cast<size_t>(middle)));
    // Reduced to its sign first: negating INT_MIN would overflow.
    c = (c > 0) - (c < 0);
    if (sort_order_ < 0) c = -c;
    if (c > 0) {
      low = middle + 1;
      candidate = low;
    } else if (c < 0) {
      high = middle - 1;
      candidate = middle;
    } else {
      if (position) *position = static_cast<unsigned>(middle);
      return true;
    }
  }
  if (position) *position = static_cast<unsigned>(candidate);
  return false;
}

// ---- btkClassXArrayImpl ----

btkClassXArrayImpl::btkClassXArrayImpl(size_t element_size) : btkXArrayImpl(element_size) {}

btkClassXArrayImpl::btkClassXArrayImpl(unsigned capacity, size_t element_size)
    : btkXArrayImpl(capacity, element_size) {}

void btkClassXArrayImpl::MoveElement(void* destination, void* source) {
  CopyElement(destination, source);
  DestroyElement(source);
}

bool btkClassXArrayImpl::MoveTo(uint64_t capacity, bool fatal) {
  uint64_t bytes = capacity * element_size_;
  char* data = static_cast<char*>(fatal ? new_block(bytes, __LINE__) : ::operator new(bytes, std::nothrow));
  if (data == nullptr) return false;
  for (size_t i = 0; i < count_; ++i) MoveElement(data + i * element_size_, data_ + i * element_size_);
  ::operator delete(data_);
  data_ = data;
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

bool btkClassXArrayImpl::Grow(unsigned n) {
  uint64_t needed = uint64_t{count_} + n;
  if (needed <= capacity_) return true;
  uint64_t capacity = doubled_capacity(capacity_, needed);
  return CapacityAllowed(capacity, __LINE__) && MoveTo(capacity, true);
}

bool btkClassXArrayImpl::Insert(unsigned position, const void* source, unsigned n) {
  if (!RangeAllowed(position, 0, count_,
                    "btkClassXArrayImpl::Insert: position past the end of the array", __LINE__))
    return false;
  if (n == 0) return true;
  int64_t inside = OffsetInside(source);
  if (!Grow(n)) return false;
  // As for plain elements, a source inside the array is copied aside before the tail moves.
  char* aside = nullptr;
  if (inside >= 0) {
    aside = static_cast<char*>(new_block(size_t{n} * element_size_, __LINE__));
    if (aside == nullptr) return false;
    for (size_t i = 0; i < n; ++i) CopyElement(aside + i * element_size_, data_ + inside + i * element_size_);
    source = aside;
  }
  for (size_t i = count_; i-- > position;) MoveElement(ElementAt(i + n), ElementAt(i));
  count_ += n;
  const char* from = static_cast<const char*>(source);
  for (size_t i = 0; i < n; ++i) CopyElement(ElementAt(size_t{position} + i), from + i * element_size_);
  if (aside) {
    for (size_t i = 0; i < n; ++i) DestroyElement(aside + i * element_size_);
    ::operator delete(aside);
  }
  return true;
}

bool btkClassXArrayImpl::Remove(unsigned position, unsigned n) {
  if (!RangeAllowed(position, n, count_, "btkClassXArrayImpl::Remove: range outside the array",
                    __LINE__))
    return false;
  for (size_t i = position; i < size_t{position} + n; ++i) DestroyElement(ElementAt(i));
  for (size_t i = size_t{position} + n; i < count_; ++i) MoveElement(ElementAt(i - n), ElementAt(i));
  count_ -= n;
  uint64_t capacity = fitted_capacity(count_);
  if (capacity < capacity_) MoveTo(capacity, false);
  return true;
}

bool btkClassXArrayImpl::Set(unsigned position, const void* source) {
  if (!RangeAllowed(position, 1, count_, "btkClassXArrayImpl::Set: position outside the array",
                    __LINE__))
    return false;
  void* element = ElementAt(position);
  // Destroying the element first would destroy the source too.
  if (source == element) return true;
  DestroyElement(element);
  CopyElement(element, source);
  return true;
}

void btkClassXArrayImpl::DestroyElements() {
  for (unsigned i = 0; i < count_; ++i) DestroyElement(ElementAt(i));
}
