// The upper case by which this layer compares names without case, as NTFS does: the simple
// (one-to-one) upper case of each code point, no folding of ß or of ligatures. It orders
// listings, drives the wildcard matcher, and keys the registry's names.
#pragma once

#include <string>
#include <string_view>

// The upper case of one code point; ASCII without asking ICU.
char32_t compat_name_upcase_slow(char32_t c);
inline char32_t compat_name_upcase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
  return compat_name_upcase_slow(c);
}

// The upper case of a UTF-16 name, code point by code point; an unpaired surrogate stays.
std::u16string compat_name_upcase(std::u16string_view name);
// The same, appended to `out`.
void compat_name_upcase_append(std::u16string_view name, std::u16string& out);
