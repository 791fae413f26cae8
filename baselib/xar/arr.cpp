// Plain-array insert and delete. Offsets are computed in 64 bits; the copies tolerate overlap
// outside the region the checks guard.
#include "baselib/xar/arr.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "baselib/memory/memmgr.h"

namespace {

// Whether address `p` lies in [begin, end).
bool within(const void* p, const char* begin, const char* end) {
  auto a = reinterpret_cast<uintptr_t>(p);
  return a >= reinterpret_cast<uintptr_t>(begin) && a < reinterpret_cast<uintptr_t>(end);
}

uint64_t bytes(int elements, int size) { return static_cast<uint64_t>(elements) * static_cast<uint64_t>(size); }

}  // namespace

void* arr_insert(void* base, int element_size, int* count, int position, int n, const void* source) {
  const int have = *count;
  // A negative element size, or a count that would pass INT_MAX, is as wrong as a bad position.
  if (have < 0 || position < 0 || position > have || n < 0 || element_size < 0 || n > INT_MAX - have)
    memmgr_fatal("arr_insert", "wrong call.");
  char* p = static_cast<char*>(base) + bytes(position, element_size);
  if (n == 0) return p;
  const uint64_t tail = bytes(have - position, element_size);
  const uint64_t added = bytes(n, element_size);
  if (source != nullptr && within(source, p, p + tail + added)) memmgr_fatal("arr_insert", "bad data pointer.");
  std::memmove(p + added, p, tail);
  *count = have + n;
  if (source != nullptr)
    std::memmove(p, source, added);
  else
    std::memset(p, 0, added);
  return p;
}

void* arr_delete(void* base, int element_size, int* count, int position, int n, void* destination) {
  const int have = *count;
  if (have < 0 || position < 0 || position > have || n < 0 || n > have - position || element_size < 0)
    memmgr_fatal("arr_delete", "wrong call.");
  char* p = static_cast<char*>(base) + bytes(position, element_size);
  if (n == 0) return p;
  const uint64_t removed = bytes(n, element_size);
  const uint64_t after = bytes(have - position - n, element_size);
  if (destination != nullptr && within(destination, p, p + removed + after))
    memmgr_fatal("arr_delete", " bad data pointer.");
  if (destination != nullptr) std::memmove(destination, p, removed);
  std::memmove(p, p + removed, after);
  *count = have - n;
  return p;
}
