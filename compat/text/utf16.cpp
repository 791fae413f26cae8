// UTF-8 <-> UTF-16 conversion. Each strict direction runs twice over its input: once to
// validate and measure, once to write, so a result is sized exactly and nothing is written
// for input that turns out to be invalid. The lenient directions measure the same way, with
// every ill-formed part counted as one U+FFFD.
#include "compat/text/utf16.h"

#include <climits>

namespace {

constexpr size_t INVALID = static_cast<size_t>(-1);

// UTF-16 units that in[0..n) needs, or INVALID when it is not valid (strict) UTF-8.
template <bool Lenient>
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
    size_t len = 0;
    if (compat_utf8_decode(in + i, n - i, cp, len) != compat_utf8_status::OK) {
      if (!Lenient) return INVALID;
      cp = COMPAT_REPLACEMENT_CHARACTER;
    }
    i += len;
    units += compat_utf16_size(cp);
  }
  return units;
}

// UTF-8 bytes that in[0..n) needs, or INVALID when it holds an unpaired surrogate (strict).
template <bool Lenient>
size_t measure_utf16(const char16_t* in, size_t n) {
  size_t bytes = 0;
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    size_t len = compat_utf16_decode(in + i, n - i, cp);
    if (len == 0) {
      if (!Lenient) return INVALID;
      cp = COMPAT_REPLACEMENT_CHARACTER;
      len = 1;
    }
    i += len;
    bytes += compat_utf8_size(cp);
  }
  return bytes;
}

// The writers run only over input their measuring pass accepted; with the strict measure
// nothing is replaced.
void write_utf16(const char* in, size_t n, char16_t* out) {
  for (size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {  // the common case, without the decoder
      *out++ = static_cast<char16_t>(in[i++]);
      continue;
    }
    char32_t cp = 0;
    size_t len = 0;
    if (compat_utf8_decode(in + i, n - i, cp, len) != compat_utf8_status::OK) cp = COMPAT_REPLACEMENT_CHARACTER;
    i += len;
    out += compat_utf16_encode(cp, out);
  }
}

void write_utf8(const char16_t* in, size_t n, char* out) {
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    size_t len = compat_utf16_decode(in + i, n - i, cp);
    if (len == 0) {
      cp = COMPAT_REPLACEMENT_CHARACTER;
      len = 1;
    }
    i += len;
    out += compat_utf8_encode(cp, out);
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

size_t compat_utf8_whole_prefix(const char* s, size_t n) {
  // The last character begins at most three continuation bytes before the end.
  size_t start = n;
  while (start > 0 && n - start < 3 && (static_cast<unsigned char>(s[start - 1]) & 0xC0u) == 0x80u) --start;
  if (start == 0) return n;
  --start;
  char32_t cp = 0;
  size_t len = 0;
  return compat_utf8_decode(s + start, n - start, cp, len) == compat_utf8_status::INCOMPLETE ? start : n;
}

size_t compat_utf16_length(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool compat_utf8_to_utf16(const char* in, size_t in_len, std::u16string& out) {
  out.clear();
  const size_t units = measure_utf8<false>(in, in_len);
  if (units == INVALID) return false;
  out.resize(units);
  write_utf16(in, in_len, out.data());
  return true;
}

bool compat_utf16_to_utf8(const char16_t* in, size_t in_len, std::string& out) {
  out.clear();
  const size_t bytes = measure_utf16<false>(in, in_len);
  if (bytes == INVALID) return false;
  out.resize(bytes);
  write_utf8(in, in_len, out.data());
  return true;
}

void compat_utf8_to_utf16_lenient(const char* in, size_t in_len, std::u16string& out) {
  out.assign(measure_utf8<true>(in, in_len), u'\0');
  write_utf16(in, in_len, out.data());
}

void compat_utf16_to_utf8_lenient(const char16_t* in, size_t in_len, std::string& out) {
  out.assign(measure_utf16<true>(in, in_len), '\0');
  write_utf8(in, in_len, out.data());
}

bool compat_utf16_arg(const char16_t* text, std::string& out, const char*& result) {
  result = nullptr;
  if (text == nullptr) return true;
  if (!compat_utf16_to_utf8(text, compat_utf16_length(text), out)) return false;
  result = out.c_str();
  return true;
}

int compat_utf8_to_utf16_buf(const char* in, size_t in_len, char16_t* out, int out_size) {
  return convert_to_buffer(measure_utf8<false>(in, in_len), out, out_size,
                           [&] { write_utf16(in, in_len, out); });
}

int compat_utf16_to_utf8_buf(const char16_t* in, size_t in_len, char* out, int out_size) {
  return convert_to_buffer(measure_utf16<false>(in, in_len), out, out_size,
                           [&] { write_utf8(in, in_len, out); });
}
