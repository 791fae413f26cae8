// TEMPORARY STAND-INS of the text-encoding layer (see btktext_standin.h).
#include "baselib/srcrtl/btktext_standin.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "baselib/base/baselib_init.h"
#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "compat/crt/environ.h"
#include "compat/crt/mbconv.h"
#include "compat/text/utf16.h"

namespace {

// Decodes one UTF-8 character of at most `n` bytes into `*code`; its length, or -1. Never
// looks past the first byte that cannot continue the character (a NUL ends any text).
int utf8_decode(const unsigned char* s, size_t n, uint32_t* code) {
  // The lead byte fixes the sequence length and the smallest value that length may encode.
  // Example: 0xC3 0xA9 has a lead in C2..DF, so the length is 2 and the value starts at 0x03; it
  // becomes 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so 2 is returned with U+00E9. Leads
  // 0x80..0xC1 and 0xF5..0xFF fall to the final else.
  unsigned char lead = s[0];
  int length;
  uint32_t value, lowest;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return -1;
  }
  // Checked before any continuation byte is read, so a short `n` never lets the loop look past `n`
  // bytes.
  if (n < static_cast<size_t>(length)) return -1;
  for (int i = 1; i < length; ++i) {
    // A NUL (0x00 & 0xC0 is 0) fails here and ends the scan, which is why the string converters
    // can pass 4 for `n` without knowing the remaining length.
    if ((s[i] & 0xC0) != 0x80) return -1;
    value = value << 6 | (s[i] & 0x3F);
  }
  // Rejects over-long forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 gives
  // 0xD800) and values past the range (F4 90 80 80 gives 0x110000).
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *code = value;
  return length;
}

int utf8_length(uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

// Writes 1 to 4 bytes and no terminator, so `out` needs room for utf8_length(code) bytes. Example:
// 0x20AC gives 0xE0|2 = E2, 0x80|0x02 = 82 and 0x80|0x2C = AC.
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

// Only the runtime's (size_t)-1 failure value maps to -1; any other count is narrowed to int.
int as_int(size_t n) { return n == static_cast<size_t>(-1) ? -1 : static_cast<int>(n); }

}  // namespace

int utf8_mbtowc(char16_t* out, const char* text, size_t n) {
  if (text == nullptr || n == 0 || *text == 0) return 0;
  uint32_t code;
  int length = utf8_decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  if (length < 0) {
    errno = EILSEQ;
    return -1;
  }
  // With a null `out` no unit is stored, so a four-byte character still reports its length and
  // gets no E2BIG.
  if (out) {
    if (code > 0xFFFF) {
      errno = E2BIG;
      return -1;
    }
    *out = static_cast<char16_t>(code);
  }
  return length;
}

int utf8_wctomb(char* out, char16_t unit) {
  if (out == nullptr) return 0;
  // Surrogate units are refused because they cannot be encoded alone; every other unit takes 1 to
  // 3 bytes.
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    errno = EILSEQ;
    return -1;
  }
  utf8_encode(unit, out);
  return utf8_length(unit);
}

int btk_wcstombs(char* out, const char16_t* text, size_t out_size) {
  size_t produced = 0;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t code = *p;
    // A high unit joins only with a following low unit. Example: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. Reading p[1] stays inside the text, because the terminator follows
    // any last unit.
    if (is_high(*p) && is_low(p[1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (is_high(*p) || is_low(*p)) {
      errno = EILSEQ;
      return -1;
    }
    size_t length = static_cast<size_t>(utf8_length(code));
    if (out) {
      // The check stops before a character that would not fit, so output is never cut inside a
      // sequence. Example: "a€" with out_size 3 stores 'a', then 1 + 3 > 3 returns 1 with no
      // terminator.
      if (produced + length > out_size) return static_cast<int>(produced);
      utf8_encode(code, out + produced);
    }
    produced += length;
  }
  // When `produced` equals `out_size` the result is left unterminated.
  if (out && produced < out_size) out[produced] = 0;
  return static_cast<int>(produced);
}

int btk_mbstowcs(char16_t* out, const char* text, size_t out_units) {
  size_t produced = 0;
  auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t code;
    int length = utf8_decode(s, 4, &code);
    if (length < 0) {
      errno = EILSEQ;
      return -1;
    }
    // U+1F600 needs two units: D800 + (0xF600 >> 10) = D83D and DC00 + (0xF600 & 0x3FF) = DE00.
    size_t units = code > 0xFFFF ? 2 : 1;
    if (out) {
      // Both units of a pair are checked together, so a pair is never split at the end of `out`.
      if (produced + units > out_units) return static_cast<int>(produced);
      if (units == 2) {
        out[produced] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        out[produced + 1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        out[produced] = static_cast<char16_t>(code);
      }
    }
    produced += units;
    s += length;
  }
  if (out && produced < out_units) out[produced] = 0;
  return static_cast<int>(produced);
}

int btk_mbstowcs_by_codeset(char16_t* out, const char* text, size_t out_units) {
  return as_int(crt::mbstowcs(out, text, out_units));
}

int btk_wcstombs_by_codeset(char* out, const char16_t* text, size_t out_size) {
  return as_int(crt::wcstombs(out, text, out_size));
}

namespace {

bool to_utf16(const char* src, int src_len, std::u16string& wide) {
  if (src == nullptr) src = "", src_len = 0;
  // A negative `src_len` means up to the terminator; a non-negative one is taken as a byte count.
  size_t length = src_len < 0 ? std::strlen(src) : static_cast<size_t>(src_len);
  return compat_utf8_to_utf16(src, length, wide);
}

}  // namespace

int btk_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len) {
  if (produced) *produced = 0;
  // A zero-size buffer is refused before any conversion, so the out[0] writes below always have
  // room.
  if (out && out_units <= 0) return BTK_E_BAD_ARGUMENT;
  std::u16string wide;
  if (!to_utf16(src, src_len, wide)) {
    if (out) out[0] = 0;
    return BTK_E_INVALID_CHARACTER;
  }
  int length = static_cast<int>(wide.size());
  if (out == nullptr) {
    if (produced) *produced = length;
    return BTK_OK;
  }
  // One unit is kept for the terminator. Example: 5 units into out_units 4 stores 3 and returns
  // the overflow status; 3 units into 4 stores all 3.
  int stored = length < out_units ? length : out_units - 1;
  std::memcpy(out, wide.data(), static_cast<size_t>(stored) * sizeof(char16_t));
  out[stored] = 0;
  if (produced) *produced = stored;
  return stored < length ? BTK_E_BUFFER_OVERFLOW : BTK_OK;
}

int btk_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len) {
  if (produced) *produced = 0;
  if (result) *result = nullptr;
  if (src == nullptr) return BTK_OK;
  std::u16string wide;
  if (!to_utf16(src, src_len, wide)) return BTK_E_INVALID_CHARACTER;
  // The length is reported before allocating and is reset to 0 when the allocation fails.
  if (produced) *produced = static_cast<int>(wide.size());
  if (result == nullptr) return BTK_OK;
  auto* block = static_cast<char16_t*>(btk_malloc_hook((wide.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) {
    if (produced) *produced = 0;
    return BTK_E_OUT_OF_MEMORY;
  }
  std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *result = block;
  return BTK_OK;
}

namespace {

// A new memory-manager block holding `units` elements of `size` bytes and a zero terminator;
// on failure a new empty one (errno ENOMEM), or null.
void* new_text_block(const void* text, size_t units, size_t size) {
  void* block = memmgr_getmem((units + 1) * size);
  if (block == nullptr) {
    errno = ENOMEM;
    return memmgr_getmem(size);
  }
  // The terminator is `size` zero bytes, which is one zero unit for either element width.
  std::memcpy(block, text, units * size);
  std::memset(static_cast<char*>(block) + units * size, 0, size);
  return block;
}

}  // namespace

char16_t* btk_mbs_to_new_wcs(const char* src) {
  if (src == nullptr) return nullptr;
  std::u16string wide;
  int status = 0;
  auto* s = reinterpret_cast<const unsigned char*>(src);
  // The first bad sequence stops the loop; units already converted are kept and returned.
  while (*s) {
    uint32_t code;
    int length = utf8_decode(s, 4, &code);
    if (length < 0) {
      status = EILSEQ;
      break;
    }
    if (code > 0xFFFF) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    s += length;
  }
  // errno is set before allocating, so ENOMEM from new_text_block replaces EILSEQ or 0.
  errno = status;
  return static_cast<char16_t*>(new_text_block(wide.data(), wide.size(), sizeof(char16_t)));
}

char* btk_wcs_to_new_mbs(const char16_t* src) {
  if (src == nullptr) return nullptr;
  std::string narrow;
  int status = 0;
  // Pairing and rejection of lone surrogates follow btk_wcstombs; each character is encoded into a
  // 4-byte scratch buffer and appended.
  for (const char16_t* p = src; *p; ++p) {
    uint32_t code = *p;
    if (is_high(*p) && is_low(p[1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (is_high(*p) || is_low(*p)) {
      status = EILSEQ;
      break;
    }
    char bytes[4];
    utf8_encode(code, bytes);
    narrow.append(bytes, static_cast<size_t>(utf8_length(code)));
  }
  errno = status;
  return static_cast<char*>(new_text_block(narrow.data(), narrow.size(), 1));
}
