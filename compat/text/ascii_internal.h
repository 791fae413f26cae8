// ASCII case helpers for the names Windows compares without case (drive letters, device and
// module names, keywords). Linux names themselves stay case-sensitive. Private to
// compat.
#pragma once

#include <cstddef>
#include <string_view>

inline char compat_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool compat_equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (compat_ascii_upper(a[i]) != compat_ascii_upper(b[i])) return false;
  return true;
}

// The first `n` characters of two texts equal without case, a text that ends sooner compared up
// to its terminator: strncasecmp(a, b, n) == 0 in the C locale, without the C library's tables.
inline bool compat_equal_no_case_n(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (compat_ascii_upper(a[i]) != compat_ascii_upper(b[i])) return false;
    if (a[i] == '\0') break;
  }
  return true;
}
