// Strict UTF-8 <-> UTF-16 conversion. Each direction runs twice over its input: once to
// validate and measure, once to write, so a result is sized exactly and nothing is written
// for input that turns out to be invalid.
#include "compat/text/utf16.h"

#include <climits>

namespace {

constexpr size_t INVALID = static_cast<size_t>(-1);

// Decodes the scalar value at s[0..n); returns the bytes it takes, 0 if it is not valid
// UTF-8. The second byte's range depends on the lead byte: that is where overlong forms,
// surrogates and values past U+10FFFF are shut out.
size_t decode_utf8(const unsigned char* s, size_t n, char32_t& cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // below is overlong
    if (b0 == 0xED) hi = 0x9F;  // above is a surrogate
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // below is overlong
    if (b0 == 0xF4) hi = 0x8F;  // above is past U+10FFFF
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (s[i] & 0x3Fu);
  }
  return len;
}

// Decodes the scalar value at s[0..n); returns the units it takes, 0 for an unpaired
// surrogate.
size_t decode_utf16(const char16_t* s, size_t n, char32_t& cp) {
  const char32_t u0 = s[0];
  if (u0 < 0xD800 || u0 > 0xDFFF) {
    cp = u0;
    return 1;
  }
  if (u0 > 0xDBFF || n < 2 || s[1] < 0xDC00 || s[1] > 0xDFFF) return 0;
  cp = 0x10000 + ((u0 - 0xD800) << 10) + (s[1] - 0xDC00u);
  return 2;
}

size_t utf8_size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* put_utf8(char* p, char32_t cp) {
  const size_t len = utf8_size(cp);
  if (len == 1) {
    *p++ = static_cast<char>(cp);
    return p;
  }
  static constexpr unsigned char LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = len - 1; i > 0; --i) {
    p[i] = static_cast<char>(0x80u | (cp & 0x3Fu));
    cp >>= 6;
  }
  p[0] = static_cast<char>(LEAD[len] | cp);
  return p + len;
}

char16_t* put_utf16(char16_t* p, char32_t cp) {
  if (cp < 0x10000) {
    *p++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *p++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *p++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FFu));
  }
  return p;
}

// UTF-16 units that in[0..n) needs, or INVALID.
size_t measure_utf8(const char* in, size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  size_t units = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {  // the common case, without the decoder
      ++i;
      ++units;
      continue;
    }
    char32_t cp = 0;
    const size_t len = decode_utf8(s + i, n - i, cp);
    if (len == 0) return INVALID;
    i += len;
    units += cp < 0x10000 ? 1 : 2;
  }
  return units;
}

// UTF-8 bytes that in[0..n) needs, or INVALID.
size_t measure_utf16(const char16_t* in, size_t n) {
  size_t bytes = 0;
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    const size_t len = decode_utf16(in + i, n - i, cp);
    if (len == 0) return INVALID;
    i += len;
    bytes += utf8_size(cp);
  }
  return bytes;
}

// The writers run only over input the measuring pass accepted.
void write_utf16(const char* in, size_t n, char16_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    i += decode_utf8(s + i, n - i, cp);
    out = put_utf16(out, cp);
  }
}

void write_utf8(const char16_t* in, size_t n, char* out) {
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    i += decode_utf16(in + i, n - i, cp);
    out = put_utf8(out, cp);
  }
}

// The shared shape of the two fixed-buffer forms.
template <typename Out, typename Write>
int convert_to_buffer(size_t needed, Out* out, int out_size, Write write) {
  if (out_size > 0 && out != nullptr) out[0] = 0;
  if (needed == INVALID || needed >= static_cast<size_t>(INT_MAX)) return 0;
  const int total = static_cast<int>(needed) + 1;
  if (out == nullptr) return out_size == 0 ? total : 0;
  if (total > out_size) return 0;
  write();
  out[needed] = 0;
  return total;
}

}  // namespace

size_t compat_utf16_length(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool compat_utf8_to_utf16(const char* in, size_t in_len, std::u16string& out) {
  out.clear();
  const size_t units = measure_utf8(in, in_len);
  if (units == INVALID) return false;
  out.resize(units);
  write_utf16(in, in_len, out.data());
  return true;
}

bool compat_utf16_to_utf8(const char16_t* in, size_t in_len, std::string& out) {
  out.clear();
  const size_t bytes = measure_utf16(in, in_len);
  if (bytes == INVALID) return false;
  out.resize(bytes);
  write_utf8(in, in_len, out.data());
  return true;
}

int compat_utf8_to_utf16_buf(const char* in, size_t in_len, char16_t* out, int out_size) {
  return convert_to_buffer(measure_utf8(in, in_len), out, out_size,
                           [&] { write_utf16(in, in_len, out); });
}

int compat_utf16_to_utf8_buf(const char16_t* in, size_t in_len, char* out, int out_size) {
  return convert_to_buffer(measure_utf16(in, in_len), out, out_size,
                           [&] { write_utf8(in, in_len, out); });
}
