// The UTF-8 character codec (see utf8codec.h).
#include "baselib/unicode/utf8codec.h"

namespace {

// Decodes one sequence starting with a non-ASCII lead byte; its length and code point, or
// UTF_STEP_INVALID. The second byte's range carries the over-long, surrogate and U+10FFFF rules.
inline int decode(const unsigned char* s, int n, uint32_t* code) {
  unsigned lead = s[0];
  int length;
  unsigned low = 0x80, high = 0xBF;
  uint32_t value;
  // Leads C0 and C1 could only start over-long forms, and continuation bytes or F5..FF cannot
  // lead, so all of them fall through to invalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    // Narrowing the second byte's range rejects over-long E0 forms below 0x800 and, for ED, the
    // surrogates D800..DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    // F0 needs 0x90 or more to reach U+10000, and F4 stops at 0x8F so nothing above U+10FFFF
    // decodes.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return UTF_STEP_INVALID;
  }
  // n bounds every read, so a sequence cut short by the count is invalid. For E2 82 AC the value
  // grows 0x2, then 0x82, then 0x20AC.
  if (n < 2 || s[1] < low || s[1] > high) return UTF_STEP_INVALID;
  value = value << 6 | (s[1] & 0x3F);
  for (int i = 2; i < length; ++i) {
    if (i >= n || (s[i] & 0xC0) != 0x80) return UTF_STEP_INVALID;
    value = value << 6 | (s[i] & 0x3F);
  }
  *code = value;
  return length;
}

inline int encode(char* out, uint32_t code, int out_size) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (code < 0x800) {
    // On a short buffer nothing is written and the caller gets UTF_STEP_SHORT.
    if (out_size < 2) return UTF_STEP_SHORT;
    o[0] = static_cast<unsigned char>(0xC0 | code >> 6);
    o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    if (out_size < 3) return UTF_STEP_SHORT;
    o[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    o[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  if (out_size < 4) return UTF_STEP_SHORT;
  o[0] = static_cast<unsigned char>(0xF0 | code >> 18);
  o[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

int utf8_to_utf16_char(char16_t* out, int out_units, const char* text, int n) {
  uint32_t code;
  int length = decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  if (length < 0) return length;
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
  } else {
    // A supplementary character needs two units; with less room nothing is stored.
    if (out_units < 2) return UTF_STEP_SHORT;
    // 0xD7C0 + (code >> 10) equals 0xD800 + ((code - 0x10000) >> 10). For U+1F600 this gives
    // 0xD83D and 0xDE00.
    out[0] = static_cast<char16_t>(0xD7C0 + (code >> 10));
    out[1] = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
  }
  return length;
}

int utf8_to_utf16_char_nz(char16_t* out, int out_units, const char* text, int n) {
  return utf8_to_utf16_char(out, out_units, text, n);
}

int utf8_to_utf32_char(int32_t* out, const char* text, int n) {
  uint32_t code;
  int length = decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  // On failure *out is left unchanged.
  if (length > 0) *out = static_cast<int32_t>(code);
  return length;
}

int utf8_to_utf32_char_nz(int32_t* out, const char* text, int n) { return utf8_to_utf32_char(out, text, n); }

int utf16_to_utf8_char(char* out, int out_size, const char16_t* units, int n_units) {
  uint32_t unit = units[0];
  if (unit < 0xD800 || unit > 0xDFFF) return encode(out, unit, out_size);
  // A lone low surrogate, or a high surrogate without a following low one, is invalid.
  if (unit > 0xDBFF || n_units < 2 || units[1] < 0xDC00 || units[1] > 0xDFFF) return UTF_STEP_INVALID;
  // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
  return encode(out, 0x10000 + ((unit - 0xD800) << 10) + (units[1] - 0xDC00u), out_size);
}

int utf16_to_utf8_char_alt(char* out, int out_size, const char16_t* units, int n_units) {
  return utf16_to_utf8_char(out, out_size, units, n_units);
}

int codepoint_to_utf8(char* out, int32_t code_point, int out_size) {
  // Negative values, values above U+10FFFF and surrogates have no UTF-8 form.
  if (code_point < 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return UTF_STEP_INVALID;
  return encode(out, static_cast<uint32_t>(code_point), out_size);
}
