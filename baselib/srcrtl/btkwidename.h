// Texts crossing between the internal encoding and UTF-16 for one runtime call: names going to
// the wide runtime functions and names or texts coming back. Each holder converts into its own
// stack buffer when the text fits and otherwise into a block of the memory manager, which it
// frees when it goes, so no state survives the call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "compat/crt/files.h"

// A narrow text converted to UTF-16 in a stack buffer of `Units` units or a block.
template <int Units>
class btkWideName {
 public:
  btkWideName() = default;
  btkWideName(const btkWideName&) = delete;
  btkWideName& operator=(const btkWideName&) = delete;
  ~btkWideName() {
    if (block_) memmgr_freemem(block_);
  }
  // False when the text does not convert (an invalid character); errno is left as it was. A
  // null text converts like an empty one.
  bool convert(const char* text) {
    int status = btk_mbstowcs_n(stack_, Units, nullptr, text, -1);
    if (status == BTK_E_BUFFER_OVERFLOW) status = btk_mbs_to_new_wcs_n(&block_, nullptr, text, -1);
    return status == BTK_OK && get() != nullptr;
  }
  const char16_t* get() const { return block_ ? block_ : stack_; }

 private:
  char16_t stack_[Units];
  char16_t* block_ = nullptr;
};

// A UTF-16 text converted to the internal encoding, for a result of at most `capacity` bytes
// with its terminator: in a stack buffer of `Bytes` when the capacity allows, else in a block
// of the text's own size. A capacity of 0 or below converts nothing.
template <int Bytes>
class btkNarrowName {
 public:
  btkNarrowName() = default;
  btkNarrowName(const btkNarrowName&) = delete;
  btkNarrowName& operator=(const btkNarrowName&) = delete;
  ~btkNarrowName() {
    if (block_) memmgr_freemem(block_);
  }
  // False when the text does not convert (or the capacity is not positive).
  bool convert(const char16_t* text, long long capacity) {
    if (capacity <= 0) return false;
    int status = BTK_E_BUFFER_OVERFLOW;
    if (capacity <= Bytes) status = btk_wcstombs_n(stack_, static_cast<int>(capacity), &length_, text, -1);
    if (status == BTK_E_BUFFER_OVERFLOW) status = btk_wcs_to_new_mbs_n(&block_, &length_, text, -1);
    return status == BTK_OK && get() != nullptr;
  }
  const char* get() const { return block_ ? block_ : stack_; }
  // Bytes without the terminator.
  int length() const { return length_; }

 private:
  char stack_[Bytes];
  char* block_ = nullptr;
  int length_ = 0;
};

// The wide search `wide` (a _wfindfirst form), its record copied into the narrow one; -1 when
// the pattern does not convert, the search fails, or the found name does not convert (the
// search handle is then closed).
template <int PatternUnits, class Narrow, class WideRecord>
intptr_t btk_find_first_narrowed(const char* pattern, Narrow* found,
                                 intptr_t (*wide)(const char16_t*, WideRecord*)) {
  btkWideName<PatternUnits> wide_pattern;
  if (!wide_pattern.convert(pattern)) return -1;
  WideRecord record;
  intptr_t handle = wide(wide_pattern.get(), &record);
  if (handle == -1) return -1;
  btkNarrowName<crt::_MAX_PATH> name;
  if (!name.convert(record.name, crt::_MAX_PATH)) {
    crt::_findclose(handle);
    return -1;
  }
  found->attrib = record.attrib;
  found->time_create = record.time_create;
  found->time_access = record.time_access;
  found->time_write = record.time_write;
  found->size = record.size;
  size_t n = std::min<size_t>(static_cast<size_t>(name.length()), sizeof found->name - 1);
  std::memcpy(found->name, name.get(), n);
  found->name[sizeof found->name - 1] = '\0';
  found->name[n] = '\0';
  return handle;
}
