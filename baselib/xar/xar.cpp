// Extensible arrays over memory-manager blocks: creation, growth, insertion and removal.
// Sizes are computed in 64 bits, so that no count can wrap into a short allocation.
#include "baselib/xar/xar.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/xar/arr.h"

namespace {

constexpr uint64_t HEADER = sizeof(XarHeader);
// The largest block the manager can record leaves this much for element data.
constexpr uint64_t MAX_DATA = MEM_MAX_REQUEST - HEADER;

XarHeader* header_of(void* data) { return static_cast<XarHeader*>(data) - 1; }
char* element(void* data, uint64_t index, uint64_t size) { return static_cast<char*>(data) + index * size; }
uint64_t capacity(XarHeader* h) { return memmgr_block_size(h) - HEADER; }

// The header of an existing array; anything else ends the process under `who`.
XarHeader* checked(void* data, const char* who) {
  if (data == nullptr || header_of(data)->marker != XAR_MARKER) memmgr_fatal(who, "invalid xar");
  return header_of(data);
}

// MEMMGR_GROW_XAR lifts the size limit. It is read on the first request that the limit could
// refuse and the answer is kept for the life of the process.
bool size_limit_in_force() {
  if (!memmgr_state.array_size_limit) return false;
  static const bool lifted = [] {
    const char* value = btk_getenv("MEMMGR_GROW_XAR");
    return value != nullptr && value[0] != 'f' && value[0] != 'F';
  }();
  return !lifted;
}

// Whether `count` elements taking `data` bytes are more than an array may hold.
bool too_large(int64_t count, uint64_t data) {
  if (count > XAR_MAX_ELEMENTS || data > MAX_DATA) return true;
  return data + HEADER > static_cast<uint64_t>(XAR_SIZE_BOUND) && size_limit_in_force();
}

void* refuse(const char* who, const char* message) {
  btk_printf("%s:  %s\n", who, message);
  memmgr_error();
  return nullptr;
}

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Whether address `p` lies in [begin, begin + length).
bool within(uintptr_t p, uintptr_t begin, uint64_t length) { return p >= begin && p - begin < length; }

}  // namespace

void* xar_alloc(MemPool* pool, int count, int element_size, int growth) {
  if (count == 0 && growth == 0) return nullptr;
  // The header records the element size in 16 bits; a larger one could not be kept.
  if (count < 0 || element_size <= 0 || element_size > UINT16_MAX || growth <= 0)
    memmgr_fatal("xar_alloc", "invalid request");
  if (growth >= 138) growth = 120;
  uint64_t data = static_cast<uint64_t>(count == 0 ? 1 : count) * static_cast<uint64_t>(element_size);
  if (too_large(count, data)) memmgr_fatal("xar_alloc", "too large");
  auto* h = static_cast<XarHeader*>(memmgr_getmem_in_pool(pool, data + HEADER));
  if (h == nullptr) return refuse("xar_alloc", "out of memory");
  *h = {count, static_cast<uint16_t>(element_size), static_cast<uint8_t>(growth), XAR_MARKER};
  return h + 1;
}

void* xar_create(int count, int element_size, int growth) { return xar_alloc(nullptr, count, element_size, growth); }

int xar_count(void** handle) {
  if (*handle == nullptr) return 0;
  return checked(*handle, "xar_count")->count;
}

void* xar_last(void** handle) {
  if (*handle == nullptr) return nullptr;
  XarHeader* h = checked(*handle, "xar_last");
  return h->count == 0 ? nullptr : element(*handle, static_cast<uint64_t>(h->count) - 1, h->element_size);
}

void* xar_extend(void** handle, int n) {
  if (n < 0) memmgr_fatal("xar_extend", "invalid request");
  if (n == 0) return nullptr;
  XarHeader* h = checked(*handle, "xar_extend");
  const uint64_t size = h->element_size;
  const int64_t count = h->count;
  const int64_t new_count = count + n;
  const uint64_t needed = static_cast<uint64_t>(new_count) * size;
  if (too_large(new_count, needed)) return refuse("xar_extend", "too large");

  const uint64_t room = capacity(h);
  if (needed > room) {
    const uint8_t g = h->growth;
    uint64_t grown;
    uint8_t next_growth = g;
    if (g >= 128) {
      grown = room + (room >> (g - 128));
    } else {
      grown = room + g * size;
      int step = g + g / 8 + 1;
      next_growth = static_cast<uint8_t>(step >= 128 ? 131 : step);
    }
    uint64_t data = needed < grown ? grown - grown % size : needed;
    // Geometric growth may overshoot what the manager can record; `needed` itself never does.
    data = std::min(data, MAX_DATA - MAX_DATA % size);
    auto* moved = static_cast<XarHeader*>(memmgr_regetmem(h, data + HEADER));
    // Nothing is written before this succeeds, so a refusal leaves the array as it was.
    if (moved == nullptr) return refuse("xar_extend", "out of memory");
    h = moved;
    h->growth = next_growth;
    *handle = h + 1;
  }
  h->count = static_cast<int32_t>(new_count);
  return element(*handle, static_cast<uint64_t>(count), size);
}

void* xar_append(void** handle, int n, const void* source) {
  if (n == 0) return xar_last(handle);
  XarHeader* h = checked(*handle, "xar_append");
  // Kept as a number: the old block may be gone once the array has grown.
  const uintptr_t old_data = address(*handle);
  const uint64_t size = h->element_size;
  const uint64_t old_used = static_cast<uint64_t>(h->count) * size;
  const uint64_t old_room = capacity(h);
  void* added = xar_extend(handle, n);
  if (added == nullptr) return nullptr;
  if (source == nullptr) return added;
  const uintptr_t from = address(source);
  if (within(from, old_data, old_used)) memmgr_info("xar_append", "don't ask for trouble, use xar_replicate");
  // A source inside the old block has moved with the array: read it where it is now. It may
  // also reach into the added elements, hence the overlapping copy.
  const void* data = source;
  if (address(*handle) != old_data && within(from, old_data, old_room))
    data = static_cast<const char*>(*handle) + (from - old_data);
  std::memmove(added, data, static_cast<uint64_t>(n) * size);
  return added;
}

void* xar_insert(void** handle, int position, int n, const void* source) {
  XarHeader* h = checked(*handle, "xar_insert");
  const int size = h->element_size;
  int count = h->count;
  if (source != nullptr && within(address(source), address(*handle), static_cast<uint64_t>(count) * size + 1))
    memmgr_fatal("xar_insert", "xarray may be relocated");
  if (xar_extend(handle, n) == nullptr && n != 0) return nullptr;  // refused; nothing changed
  return arr_insert(*handle, size, &count, position, n, source);
}

void* xar_shrink(void** handle, int n) {
  XarHeader* h = checked(*handle, "xar_shrink");
  if (n == 0) return xar_last(handle);
  if (n < 0 || n > h->count) memmgr_fatal("xar_shrink", "invalid request");
  h->count -= n;
  const uint64_t size = h->element_size;
  std::memset(element(*handle, static_cast<uint64_t>(h->count), size), 0, static_cast<uint64_t>(n) * size);
  return h->count == 0 ? nullptr : element(*handle, static_cast<uint64_t>(h->count) - 1, size);
}

void* xar_remove(void** handle, int position, int n) {
  XarHeader* h = checked(*handle, "xar_remove");
  int count = h->count;
  arr_delete(*handle, h->element_size, &count, position, n, nullptr);
  return xar_shrink(handle, n);
}

void xar_resize(void** handle, int count) {
  if (*handle == nullptr && count == 0) return;
  XarHeader* h = checked(*handle, "xar_resize");
  // A negative count asks to remove more than there is, which xar_shrink refuses.
  const int64_t change = static_cast<int64_t>(count) - h->count;
  if (change < 0)
    xar_shrink(handle, static_cast<int>(std::min<int64_t>(-change, INT_MAX)));
  else if (change > 0)
    xar_extend(handle, static_cast<int>(std::min<int64_t>(change, INT_MAX)));
}

void xar_free(void** handle) {
  if (*handle == nullptr) return;
  memmgr_freemem(checked(*handle, "xar_free"));
  *handle = nullptr;
}

int xar_max_count(int element_size) {
  constexpr int MAX_COUNT_BYTES = 2047984;
  return element_size > 0 ? MAX_COUNT_BYTES / element_size : 0;
}
