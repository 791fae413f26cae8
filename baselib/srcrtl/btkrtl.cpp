// TEMPORARY STAND-IN for the dispatch table's environment and text-conversion entries (see
// btkrtl.h).
#include "baselib/srcrtl/btkrtl.h"

#include <cerrno>
#include <cstdint>

#include "compat/crt/environ.h"

// Each goes straight to the C library's environment function.
char* btk_getenv(const char* name) { return crt::getenv(name); }
int btk_putenv(const char* text) { return crt::_putenv(text); }

namespace {

// Decodes one UTF-8 character of at most `n` bytes into `*code`; its length, or -1. Never
// looks past the first byte that cannot continue the character (a NUL ends any text).
int utf8_decode(const unsigned char* s, size_t n, uint32_t* code) {
  unsigned char lead = s[0];
  int length;
  uint32_t value, lowest;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are refused above because they could only start overlong two-byte forms.
    // lowest is the smallest code that each length may carry, so a three-byte form of 0x41 is
    // rejected below.
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // 0xF4 is the highest lead accepted; leads from 0xF5 up would start codes above 0x10FFFF.
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return -1;
  }
  // A character cut off by n fails here, before any byte past n is read.
  if (n < static_cast<size_t>(length)) return -1;
  for (int i = 1; i < length; ++i) {
    // Each continuation byte must have the form 10xxxxxx. For E2 82 AC the value goes 2, then
    // 2<<6|2 = 0x82, then 0x82<<6|0x2C = 0x20AC.
    if ((s[i] & 0xC0) != 0x80) return -1;
    value = value << 6 | (s[i] & 0x3F);
  }
  // Refuses overlong forms, codes beyond Unicode and the surrogate range.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *code = value;
  return length;
}

// The byte count of the UTF-8 form; every code from 0x10000 up counts as 4.
int utf8_length(uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

// Writes utf8_length(code) bytes with no terminator, so out needs room for all of them.
void utf8_encode(uint32_t code, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  switch (utf8_length(code)) {
    case 1:
      o[0] = static_cast<unsigned char>(code);
      break;
    case 2:
      o[0] = static_cast<unsigned char>(0xC0 | code >> 6);
      o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      break;
    case 3:
      o[0] = static_cast<unsigned char>(0xE0 | code >> 12);
      o[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      break;
    default:
      o[0] = static_cast<unsigned char>(0xF0 | code >> 18);
      o[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Returns 0 for null text, zero n or an empty string, and otherwise the number of bytes used. A
// code above 0xFFFF cannot fit in one char16_t and gives E2BIG, but only when out is given, so a
// null out only measures the character.
int btk_mbtowc(char16_t* out, const char* text, size_t n) {
  if (text == nullptr || n == 0 || *text == 0) return 0;
  uint32_t code;
  int length = utf8_decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  if (length < 0) {
    errno = EILSEQ;
    return -1;
  }
  if (out) {
    if (code > 0xFFFF) {
      errno = E2BIG;
      return -1;
    }
    *out = static_cast<char16_t>(code);
  }
  return length;
}

// A null out answers 0. A lone surrogate unit is refused; any other unit gives 1 to 3 bytes, so
// 0x00E9 gives C3 A9.
int btk_wctomb(char* out, char16_t unit) {
  if (out == nullptr) return 0;
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    errno = EILSEQ;
    return -1;
  }
  utf8_encode(unit, out);
  return utf8_length(unit);
}

// Converts a terminated UTF-16 string. A high unit followed by a low one is joined, so D83D DE00
// gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, which takes four bytes. With a null out the call
// only counts. When the next character does not fit whole, it stops and returns the bytes written
// so far, with no terminator.
int btk_wcstombs(char* out, const char16_t* text, size_t out_size) {
  size_t produced = 0;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t code = *p;
    // p[1] is only looked at after a high unit; at the end of the text it is the terminator, which
    // is not a low unit.
    if (is_high(*p) && is_low(p[1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (is_high(*p) || is_low(*p)) {
      errno = EILSEQ;
      return -1;
    }
    size_t length = static_cast<size_t>(utf8_length(code));
    if (out) {
      if (produced + length > out_size) return static_cast<int>(produced);
      utf8_encode(code, out + produced);
    }
    produced += length;
  }
  // The terminator is written only when room is left, and it is not counted in the result.
  if (out && produced < out_size) out[produced] = 0;
  return static_cast<int>(produced);
}
