// Extensible arrays (xar): growable arrays of plain data. The caller holds a pointer to element
// 0 (the handle; null is no array); an XarHeader sits directly before it, and the whole lives in
// one memory-manager block whose size is the capacity, so there is no capacity field. Every call
// takes the handle's address, because growing may move the array.
//
// The bytes between the last element and the capacity are always zero: blocks arrive zeroed,
// grown blocks are zeroed by the manager, and removed elements are cleared. Misuse, and a new
// array too large, end in the memory manager's fatal report ("xar_alloc:  too large"); growth
// refused for its size or for want of memory is reported, then memmgr_error runs, and the call
// returns null with the array exactly as it was.
#pragma once

#include <cstdint>
#include <type_traits>

struct MemPool;

// It holds no pointer, so it keeps its 8 bytes on 64 bits; element 0 therefore starts 8 bytes
// into a 16-byte-aligned block, which suits elements of up to 8-byte alignment.
struct XarHeader {
  int32_t count;          // elements in use
  uint16_t element_size;  // bytes
  uint8_t growth;         // below 128: elements added at the next growth; else capacity >> (growth - 128)
  uint8_t marker;         // XAR_MARKER
};
static_assert(sizeof(XarHeader) == 8);

constexpr uint8_t XAR_MARKER = 'I';
constexpr int32_t XAR_MAX_ELEMENTS = 0x40000000;
// Above this many bytes (header included) the size limit may refuse an array: only while
// memmgr_state.array_size_limit is on and MEMMGR_GROW_XAR is unset or begins with 'f' or 'F'.
constexpr int64_t XAR_SIZE_BOUND = 2048000;

// count 0 with growth 0 is no array (null). Growth 138 and above is kept as 120. A count of 0
// still leaves room for one element.
void* xar_alloc(MemPool* pool, int count, int element_size, int growth);  // pool null: main pool
void* xar_create(int count, int element_size, int growth);

int xar_count(void** handle);   // 0 for a null handle
void* xar_last(void** handle);  // null for a null handle or an empty array
// Adds n zeroed elements; returns the first of them (null for n 0, or when refused).
void* xar_extend(void** handle, int n);
// As xar_extend, then copies n elements from `source` when it is not null. A source inside the
// array itself draws a warning but is read correctly even when the array moves.
void* xar_append(void** handle, int n, const void* source);
// Inserts n elements at `position`, copied from `source` (outside the array) or zeroed.
void* xar_insert(void** handle, int position, int n, const void* source);
// Drops the last n elements; returns the new last element, null when the array became empty.
void* xar_shrink(void** handle, int n);
void* xar_remove(void** handle, int position, int n);  // as xar_shrink
void xar_resize(void** handle, int count);
void xar_free(void** handle);  // nulls the handle
// The most elements of this size that stay below the size limit.
int xar_max_count(int element_size);

// Typed handles: the same calls on the address of a T*, without casting it to void**.
namespace xar_detail {
template <class T, class Call>
auto through_void(T** handle, Call call) {
  void* h = *handle;
  auto result = call(&h);
  // Written back only when the call moved the array: a look that changes nothing stays a read,
  // so that threads may count and read an array together.
  if (h != *handle) *handle = static_cast<T*>(h);
  return result;
}
}  // namespace xar_detail

template <class T>
requires(!std::is_void_v<T>) int xar_count(T** handle) {
  return xar_detail::through_void(handle, [](void** h) { return xar_count(h); });
}
template <class T>
requires(!std::is_void_v<T>) T* xar_last(T** handle) {
  return static_cast<T*>(xar_detail::through_void(handle, [](void** h) { return xar_last(h); }));
}
template <class T>
requires(!std::is_void_v<T>) T* xar_extend(T** handle, int n) {
  return static_cast<T*>(xar_detail::through_void(handle, [n](void** h) { return xar_extend(h, n); }));
}
template <class T>
requires(!std::is_void_v<T>) T* xar_append(T** handle, int n, const void* source) {
  return static_cast<T*>(xar_detail::through_void(handle, [n, source](void** h) { return xar_append(h, n, source); }));
}
template <class T>
requires(!std::is_void_v<T>) T* xar_insert(T** handle, int position, int n, const void* source) {
  return static_cast<T*>(
      xar_detail::through_void(handle, [position, n, source](void** h) { return xar_insert(h, position, n, source); }));
}
template <class T>
requires(!std::is_void_v<T>) T* xar_shrink(T** handle, int n) {
  return static_cast<T*>(xar_detail::through_void(handle, [n](void** h) { return xar_shrink(h, n); }));
}
template <class T>
requires(!std::is_void_v<T>) T* xar_remove(T** handle, int position, int n) {
  return static_cast<T*>(
      xar_detail::through_void(handle, [position, n](void** h) { return xar_remove(h, position, n); }));
}
template <class T>
requires(!std::is_void_v<T>) void xar_resize(T** handle, int count) {
  xar_detail::through_void(handle, [count](void** h) {
    xar_resize(h, count);
    return 0;
  });
}
template <class T>
requires(!std::is_void_v<T>) void xar_free(T** handle) {
  xar_detail::through_void(handle, [](void** h) {
    xar_free(h);
    return 0;
  });
}
