// The Microsoft runtime's multibyte-string functions (_mbs*), which walk text character by
// character in the multibyte code page: a lead byte and the byte after it form one character,
// unless that byte is the terminator; every other byte is a character of its own.
// Choices where Windows and Linux differ:
// - The multibyte code page follows LC_CTYPE (see locale.h, _getmbcp). Only double-byte pages
//   have lead bytes; in "C", single-byte pages and UTF-8 these functions work on bytes, as the
//   runtime's multibyte tables give UTF-8 no lead bytes.
// - _mbslwr/_mbsupr change single bytes through LC_CTYPE's byte case map and a double-byte
//   character through ICU's simple case mapping when the mapped character is again two bytes
//   of the page.
// - A null argument gives 0 (null for the pointer results) with errno EINVAL.
#pragma once

#include <cstddef>

namespace crt {

// The bytes of the longest prefix of `text` made of characters that occur in `set`.
size_t _mbsspn(const unsigned char* text, const unsigned char* set);
// The bytes of the longest prefix of `text` holding no character of `set`.
size_t _mbscspn(const unsigned char* text, const unsigned char* set);
// The first position, at a character boundary of `text`, where `needle` occurs; `text` for an
// empty needle, null when it does not occur.
unsigned char* _mbsstr(const unsigned char* text, const unsigned char* needle);
// Case change in place; return `text`.
unsigned char* _mbslwr(unsigned char* text);
unsigned char* _mbsupr(unsigned char* text);
// The bytes of the first n characters (fewer at the terminator; a lead byte right before the
// terminator is not counted).
size_t _mbsnbcnt(const unsigned char* text, size_t n);
// The characters that lie whole within the first n bytes (a lead byte right before the
// terminator is not counted).
size_t _mbsnccnt(const unsigned char* text, size_t n);

}  // namespace crt
