// The output side of the printf engine: integers, characters and strings of one specification,
// its padding, and the two sinks (a runtime stream and a caller's buffer).
#include <cstdio>
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/intinc/btkprintf_float.h"
#include "baselib/intinc/btkprintf_internal.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "compat/text/utf16.h"

const char btk_fmt_table[80] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
};

namespace {

// The stream's own operations: those of the `btkFileOps` record of its descriptor.
size_t record_fwrite(const void* data, size_t size, size_t count, FILE* file) {
  btkFileOps* record = btk_file_ops_of(file);
  return record->fwrite(data, size, count, file, record);
}
int record_fflush(FILE* file) { return btk_fflush(file); }
size_t record_fread(void* data, size_t size, size_t count, FILE* file) {
  btkFileOps* record = btk_file_ops_of(file);
  return record->fread(data, size, count, file, record);
}

// The value of an integer slot at the size the type word asks for.
uint64_t unsigned_value(uint32_t flags, int64_t raw) {
  if (flags & BTK_FMT_INT8) return static_cast<uint8_t>(raw);
  if (flags & BTK_FMT_INT16) return static_cast<uint16_t>(raw);
  if ((flags & BTK_FMT_INT32) || !(flags & BTK_FMT_INT64)) return static_cast<uint32_t>(raw);
  return static_cast<uint64_t>(raw);
}
int64_t signed_value(uint32_t flags, int64_t raw) {
  if (flags & BTK_FMT_INT8) return static_cast<int8_t>(raw);
  if (flags & BTK_FMT_INT16) return static_cast<int16_t>(raw);
  if ((flags & BTK_FMT_INT32) || !(flags & BTK_FMT_INT64)) return static_cast<int32_t>(raw);
  return raw;
}


char* decimal_digits(uint64_t u, char* p) {
  // 32-bit division is several times cheaper; most values never need the 64-bit loop.
  for (; u > UINT32_MAX; u /= 100) {
    p -= 2;
    std::memcpy(p, btk_fmt_digit_pairs.text + 2 * (u % 100), 2);
  }
  uint32_t v = static_cast<uint32_t>(u);
  for (; v >= 100; v /= 100) {
    p -= 2;
    std::memcpy(p, btk_fmt_digit_pairs.text + 2 * (v % 100), 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, btk_fmt_digit_pairs.text + 2 * v, 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

void store_count(const btkPrintfSpec* spec, int produced) {
  void* target = const_cast<void*>(spec->arg->value.p);
  if (target == nullptr) return;
  uint32_t f = spec->flags;
  if (f & BTK_FMT_INT8)
    *static_cast<int8_t*>(target) = static_cast<int8_t>(produced);
  else if (f & BTK_FMT_INT16)
    *static_cast<int16_t*>(target) = static_cast<int16_t>(produced);
  else if (f & BTK_FMT_INT32)
    *static_cast<int32_t*>(target) = produced;
  else if (f & BTK_FMT_INT64)
    *static_cast<int64_t*>(target) = produced;
  else
    *static_cast<int32_t*>(target) = produced;
}

// The character at `w` (a surrogate pair taken whole) in the internal encoding, written at `out`
// (room for 8 bytes), and in `*units` how many units it took; -1 when it does not convert. The
// unit after `w` is read only when `w` holds a high surrogate: it belongs to the same character.
int convert_unit(const char16_t* w, char* out, int* units) {
  *units = 1;
  int n = btk_wctomb(out, w[0]);
  if (n >= 0 || !compat_utf16_is_high_surrogate(w[0]) || !compat_utf16_is_low_surrogate(w[1])) return n;
  const char16_t pair[3] = {w[0], w[1], 0};
  *units = 2;
  return btk_rtl_wcstombs(out, pair, 8);
}

// A wide string in the internal encoding, in a buffer of the library's allocator; 0 and no
// buffer when it does not convert (or the buffer cannot be had). Without a precision the text
// ends at its terminator; with one, only the units whose bytes fit it are read, so the array
// needs no terminator when it has enough characters.
int wide_string(const char16_t* w, int precision, const char** text, char** to_free) {
  char* buffer;
  int bytes;
  if (precision == -1) {
    bytes = btk_rtl_wcstombs(nullptr, w, 0);
    if (bytes <= 0) return 0;
    buffer = static_cast<char*>(btk_malloc_hook(static_cast<size_t>(bytes) + 1));
    if (buffer == nullptr) return 0;
    bytes = btk_rtl_wcstombs(buffer, w, static_cast<size_t>(bytes));
  } else {
    // Measured first, so that the buffer is no larger than the text kept.
    int kept = 0;
    bytes = 0;
    for (char scratch[8]; bytes < precision && w[kept];) {
      // A high surrogate starts a character of four bytes (UTF-8, GB18030) or none: with less
      // room it cannot be kept, and the unit after it, perhaps past the array, is not read.
      if (compat_utf16_is_high_surrogate(w[kept]) && precision - bytes < 4) break;
      int units, n = convert_unit(w + kept, scratch, &units);
      if (n < 0) return 0;
      if (bytes + n > precision) break;
      bytes += n;
      kept += units;
    }
    if (bytes == 0) return 0;
    buffer = static_cast<char*>(btk_malloc_hook(static_cast<size_t>(bytes) + 1));
    if (buffer == nullptr) return 0;
    // Converted unit by unit: a converter would look for the terminator past the kept units.
    bytes = 0;
    for (int i = 0, units; i < kept && bytes >= 0; i += units) {
      char scratch[8];
      int n = convert_unit(w + i, scratch, &units);
      if (n < 0) bytes = -1;
      else std::memcpy(buffer + bytes, scratch, static_cast<size_t>(n)), bytes += n;
    }
  }
  if (bytes < 0) {
    btk_free_hook(buffer);
    return 0;
  }
  *text = buffer;
  *to_free = buffer;
  return bytes;
}

}  // namespace

int btk_fmt_format_integer(btkPrintfSpec* spec, char** end) {
  uint32_t f = spec->flags;
  int64_t raw = spec->arg->value.i;
  uint64_t u;
  if (f & BTK_FMT_SIGNED) {
    int64_t v = signed_value(f, raw);
    u = static_cast<uint64_t>(v);
    if (v < 0) {
      u = 0 - u;
      spec->sign = '-';
    }
  } else {
    u = unsigned_value(f, raw);
  }
  spec->minimum = spec->precision < 0 ? 0 : spec->precision;
  if (spec->precision >= 0) spec->flags &= ~BTK_FMT_ZERO;

  char* last = *end;
  char* p = last;
  if (u == 0 && spec->precision == 0) {
    if (spec->base == 8 && (f & BTK_FMT_ALT)) *--p = '0';
  } else if (spec->base == 16) {
    const char* digits = btk_fmt_table + BTK_FMT_DIGITS + (spec->conversion & 0x20);
    if ((f & BTK_FMT_ALT) && u != 0) spec->flags |= BTK_FMT_PREFIX;
    do *--p = digits[u & 15];
    while (u >>= 4);
  } else if (spec->base == 8) {
    do *--p = static_cast<char>('0' + (u & 7));
    while (u >>= 3);
    if ((f & BTK_FMT_ALT) && *p != '0') *--p = '0';
  } else {
    p = decimal_digits(u, p);
  }
  *end = p;
  return static_cast<int>(last - p);
}

int btk_fmt_string_arg(btkPrintfSpec* spec, const char** text, char** to_free) {
  spec->sign = 0;
  *to_free = nullptr;
  const void* p = spec->arg->value.p;
  if (p == nullptr) {
    *text = "(null)";
    return 6;
  }
  if (spec->flags & BTK_FMT_WIDE) return wide_string(static_cast<const char16_t*>(p), spec->precision, text, to_free);
  const char* s = static_cast<const char*>(p);
  *text = s;
  if (spec->precision == -1) return static_cast<int>(std::strlen(s));
  return static_cast<int>(strnlen(s, static_cast<size_t>(spec->precision < 0 ? 0 : spec->precision)));
}

btkFmtLayoutResult btk_fmt_layout(btkPrintfSpec* spec, int produced, char* buffer, btkPrintfLayout* l) {
  l->to_free = nullptr;
  uint32_t category = spec->flags & BTK_FMT_CATEGORIES;
  if (category & BTK_FMT_COUNT) {
    store_count(spec, produced);
    return BTK_FMT_LAYOUT_NOTHING;
  }
  if (category & BTK_FMT_INTEGER) {
    char* end = buffer + BTK_FMT_CONVERSION_BUFFER;
    l->length = btk_fmt_format_integer(spec, &end);
    l->text = end;
  } else if (category & BTK_FMT_STRING) {
    l->length = btk_fmt_string_arg(spec, &l->text, &l->to_free);
  } else if (category & BTK_FMT_CHAR) {
    spec->sign = 0;
    l->text = buffer;
    if (spec->flags & BTK_FMT_WIDE) {
      int n = btk_wctomb(buffer, static_cast<char16_t>(spec->arg->value.i));
      l->length = n < 0 ? 0 : n;
    } else {
      buffer[0] = static_cast<char>(spec->arg->value.i);
      l->length = 1;
    }
  } else if (category & BTK_FMT_FLOAT) {
    // A long one ("%.600f") gets a buffer of its own rather than being cut.
    int size = btk_fmt_float_buffer_size(spec);
    char* text = buffer;
    if (size > BTK_FMT_CONVERSION_BUFFER) {
      text = static_cast<char*>(btk_malloc_hook(static_cast<size_t>(size)));
      if (text == nullptr) return BTK_FMT_LAYOUT_REFUSED;
      l->to_free = text;
    }
    l->length = btk_fmt_format_float(spec, &text);
    l->text = text;
  } else {
    l->text = "%";
    l->length = 1;
  }

  uint32_t f = spec->flags;
  int body = l->length > spec->minimum ? l->length : spec->minimum;
  l->prefix_length = 0;
  if (spec->sign) {
    l->prefix[0] = static_cast<char>(spec->sign);
    l->prefix_length = 1;
  } else if (f & BTK_FMT_PREFIX) {
    l->prefix[0] = '0';
    l->prefix[1] = static_cast<char>(spec->conversion);
    l->prefix_length = 2;
  }
  int pad = spec->width - (body + l->prefix_length);
  if (pad < 0) pad = 0;
  bool left = f & BTK_FMT_LEFT, zero = f & BTK_FMT_ZERO;
  l->lead = !left && !zero ? pad : 0;
  l->zeros = (zero && !left ? pad : 0) + (body - l->length);
  l->trail = left ? pad : 0;
  return BTK_FMT_LAYOUT_PRINTS;
}

void btk_fmt_release(btkPrintfLayout* layout) {
  if (layout->to_free) btk_free_hook(layout->to_free);
  layout->to_free = nullptr;
}

// --- The sinks -------------------------------------------------------------------------------
// The dispatch table keeps these operations in its cells 35 to 42.

int btk_file_stream_write(btkPrintfStream* s, const char* data, unsigned length) {
  if (s->base) {
    if (length <= static_cast<size_t>(s->end - s->current)) {
      std::memcpy(s->current, data, length);
      s->current += length;
      return static_cast<int>(length);
    }
    if (s->current > s->base) record_fwrite(s->base, 1, static_cast<size_t>(s->current - s->base), s->file);
    s->current = s->base;
    if (length <= static_cast<size_t>(s->end - s->current)) {
      std::memcpy(s->current, data, length);
      s->current += length;
      return static_cast<int>(length);
    }
  }
  return static_cast<int>(record_fwrite(data, 1, length, s->file));
}

int btk_file_stream_flush(btkPrintfStream* s) {
  if (s->base && s->current > s->base) {
    record_fwrite(s->base, 1, static_cast<size_t>(s->current - s->base), s->file);
    s->current = s->base;
  }
  record_fflush(s->file);
  return 0;
}

int btk_file_stream_unget(int character, btkPrintfStream* s) { return crt::ungetc(character, s->file); }

// A source has no field for its capacity: after a fill, `end` marks the bytes that arrived.
int btk_file_stream_fill(btkPrintfStream* s) {
  if (s->current == s->end) s->current = s->base;
  size_t room = static_cast<size_t>(s->end - s->current);
  size_t n = room ? record_fread(s->current, 1, room, s->file) : 0;
  if (n > 0) {
    s->end = s->current + n;
    return static_cast<int>(n);
  }
  return std::feof(s->file) || std::ferror(s->file) ? -1 : 0;
}

int btk_string_stream_write(btkPrintfStream* s, const char* data, unsigned length) {
  size_t room = static_cast<size_t>(s->end - s->current);
  size_t n = length < room ? length : room;
  if (n) std::memcpy(s->current, data, n);
  s->current += n;
  return static_cast<int>(n);
}
int btk_string_stream_flush(btkPrintfStream*) { return 0; }
int btk_string_stream_unget(int, btkPrintfStream*) { return -1; }
int btk_string_stream_fill(btkPrintfStream*) { return -1; }

// Named copies of cells 35 to 42, for the engine's front ends.
// The two records live in the dispatch table (its cells 35 to 42); these names reach them.
const btkPrintfStreamOps& btk_file_stream_ops = btk_rtl_table.file_stream_ops;
const btkPrintfStreamOps& btk_string_stream_ops = btk_rtl_table.string_stream_ops;
