// The specification is rewritten into glibc's dialect in a small local buffer, checked to be a
// single conversion of the value's kind (so that snprintf never reads another type), and
// formatted with snprintf.
#include "compat/crt/msformat.h"

#include <cstdio>
#include <cstring>

namespace crt {
namespace {

// Longer specifications than this are refused; the ring's are at most 19 characters.
constexpr size_t kMaxSpecification = 64;

bool is_flag_or_field(char c) { return std::strchr("-+ #0123456789.", c) != nullptr && c != 0; }

const char* letters_of(MsItemKind kind) {
  switch (kind) {
    case MS_ITEM_INT32: return "diouxXc";
    case MS_ITEM_INT64: return "diouxX";
    case MS_ITEM_DOUBLE: return "eEfFgGaA";
    case MS_ITEM_STRING: return "s";
    case MS_ITEM_POINTER: return "p";
  }
  return "";
}

// Rewrites `in` into `out` (kMaxSpecification bytes); false when it is not one conversion of
// `kind`.
bool translate(const char* in, MsItemKind kind, char* out) {
  if (in == nullptr || in[0] != '%' || std::strlen(in) >= kMaxSpecification - 8) return false;
  size_t o = 0;
  out[o++] = '%';
  const char* p = in + 1;
  bool precision = false;
  for (; is_flag_or_field(*p); ++p) {
    if (*p == '.') {
      if (precision) return false;
      precision = true;
    }
    // A pointer's precision is its width in digits; '#' would add "0X".
    if (kind == MS_ITEM_POINTER && (precision || *p == '#')) continue;
    out[o++] = *p;
  }
  bool wide = false;  // a 64-bit size was given
  for (; *p != 0 && p[1] != 0; ++p) {
    if ((p[0] == 'I' || p[0] == 'i') && p[1] == '6' && p[2] == '4') {
      wide = true;
      p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
      wide = true;
      ++p;
    } else if (p[0] == 'l' || p[0] == 'L') {
      // 32 bits for an integer, a double for a floating value: both sizes mean nothing here.
      if (kind == MS_ITEM_STRING || kind == MS_ITEM_POINTER) return false;
    } else if (p[0] == 'h') {
      if (kind != MS_ITEM_INT32) return false;
      out[o++] = 'h';
    } else {
      return false;
    }
  }
  char letter = *p;
  if (letter == 0 || std::strchr(letters_of(kind), letter) == nullptr) return false;
  if (wide != (kind == MS_ITEM_INT64)) return false;
  if (kind == MS_ITEM_POINTER) {
    int n = std::snprintf(out + o, kMaxSpecification - o, ".%zullX", sizeof(void*) * 2);
    return n > 0 && static_cast<size_t>(n) < kMaxSpecification - o;
  }
  if (wide) out[o++] = 'l', out[o++] = 'l';
  out[o++] = letter;
  out[o] = 0;
  return true;
}

}  // namespace

int ms_format_item(char* buffer, size_t capacity, const char* specification, MsItemKind kind, MsItemValue value) {
  if (buffer != nullptr && capacity > 0) buffer[0] = 0;
  char format[kMaxSpecification];
  if (!translate(specification, kind, format)) return -1;
  switch (kind) {
    case MS_ITEM_INT32: return std::snprintf(buffer, capacity, format, value.i32);
    case MS_ITEM_INT64: return std::snprintf(buffer, capacity, format, static_cast<long long>(value.i64));
    case MS_ITEM_DOUBLE: return std::snprintf(buffer, capacity, format, value.d);
    case MS_ITEM_STRING: return std::snprintf(buffer, capacity, format, value.s != nullptr ? value.s : "(null)");
    case MS_ITEM_POINTER:
      return std::snprintf(buffer, capacity, format,
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value.p)));
  }
  return -1;
}

}  // namespace crt
