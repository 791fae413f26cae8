// The containers' comparators.
#include "baselib/containers/btkcontainers.h"

#include <cstdint>

namespace {

// Answers by comparison, not subtraction, so for unsigned values 0 against 0xFFFFFFFF gives -1
// rather than a wrapped difference.
template <typename T>
int sign_of_order(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int btk_compare_unsigned(const void* a, const void* b) {
  return sign_of_order(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b));
}

int btk_compare_pointers(const void* a, const void* b) {
  return sign_of_order(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(a)),
                       reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(b)));
}

int btk_compare_cstrings(const void* a, const void* b) {
  const char* s = *static_cast<const char* const*>(a);
  const char* t = *static_cast<const char* const*>(b);
  // The same pointer, two nulls included, is equal without reading any byte.
  if (s == t) return 0;
  if (s == nullptr) return -1;
  if (t == nullptr) return 1;
  auto p = reinterpret_cast<const unsigned char*>(s);
  auto q = reinterpret_cast<const unsigned char*>(t);
  // A shorter t stops the loop at its terminator: "ab" against "a" ends at 'b' against 0 and
  // returns 1.
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return sign_of_order(*p, *q);
}
