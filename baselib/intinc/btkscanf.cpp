// The scan engine (btkscanf.h): the format loop, the conversion parser and one reader per
// category. The readers collect a field's text and leave the number conversions to the
// runtime's strtol, strtoul, _strtoi64, _strtoui64 and strtod (compat/crt/strtonum.h).
#include "baselib/intinc/btkscanf.h"

#include <cerrno>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/intinc/btkprintf.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8codec.h"
#include "compat/crt/ctype.h"
#include "compat/crt/strtonum.h"

namespace {

constexpr uint32_t kSuppress = 0x200;
constexpr uint32_t kNoSkip = 0x40000;
constexpr uint32_t kAmpersand = 0x20000;
constexpr int kMaxPosition = 1024;
constexpr int kIntegerField = 31;
constexpr int kFloatField = 127;
constexpr int kEnd = -1;

// Reader results.
constexpr int kAssigned = 1;
constexpr int kSuppressed = 0;
constexpr int kInputFailure = -1;
constexpr int kMatchingFailure = -2;

// The C locale's white space for ASCII (the same in every code page). Above it: nothing while
// the internal encoding is UTF-8 (such a byte is part of a character), else the runtime's class
// in its code page.
inline bool is_space(int c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  if (btk_unicode_enabled() || uni_codeset_is_utf8) return false;
  return crt::isspace(c) != 0;
}

// The source with its window kept in the engine's own frame: `current` and `end` are written
// back to the stream only around Fill and Unget and at the end of the call.
struct Source {
  btkPrintfStream* s;
  const btkPrintfStreamOps* ops;
  char* current;
  char* end;
  char* mark;      // where `before` was counted up to
  int before;      // characters consumed before `mark`

  Source(btkPrintfStream* stream, const btkPrintfStreamOps* operations)
      : s(stream), ops(operations), current(stream->current), end(stream->end), mark(stream->current), before(0) {}

  int consumed() const { return before + static_cast<int>(current - mark); }
  void sync() {
    before = consumed();
    s->current = mark = current;
  }
  int peek() {
    if (current < end) [[likely]] return static_cast<unsigned char>(*current);
    return refill();
  }
  int refill() {
    sync();
    int filled = ops->Fill(s);
    current = mark = s->current;
    end = s->end;
    if (filled < 0 || current >= end) return kEnd;
    return static_cast<unsigned char>(*current);
  }
  void step() { ++current; }
  int get() {
    int c = peek();
    if (c != kEnd) step();
    return c;
  }
  void unget(int c) {
    if (current > s->base && current > mark) {
      --current;
    } else if (current > s->base) {
      --current, --before;  // before the window's mark, within the same buffer
      mark = current;
    } else {
      sync();
      --before;
      ops->Unget(c, s);
      current = mark = s->current;
      end = s->end;
    }
  }
  void skip_space() {
    for (int c; (c = peek()) != kEnd && is_space(c);) step();
  }
};

struct Spec {
  int width;       // 0 when none
  int position;    // 1-based, -1 when not numbered
  int base;        // 0 (from the prefix), 8, 10 or 16
  uint32_t type;   // size bits, kSuppress, kNoSkip, kAmpersand, category and properties
  void* target;
  int conversion;
};

enum SizeBits { kSize8, kSize16, kSize32, kSize64 };
SizeBits size_of(uint32_t type) {
  if (type & BTK_FMT_INT8) return kSize8;
  if (type & BTK_FMT_INT16) return kSize16;
  if (type & BTK_FMT_INT64) return kSize64;
  return kSize32;
}
bool is_wide(const Spec& sp) { return (sp.type & (BTK_FMT_WIDE | BTK_FMT_U16)) != 0; }

void store_integer(void* target, SizeBits size, uint64_t value) {
  switch (size) {
    case kSize8: *static_cast<uint8_t*>(target) = static_cast<uint8_t>(value); break;
    case kSize16: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(value); break;
    case kSize32: *static_cast<uint32_t*>(target) = static_cast<uint32_t>(value); break;
    case kSize64: *static_cast<uint64_t*>(target) = value; break;
  }
}

// The pointers of the argument list, fetched in order up to the highest position needed: the
// first block of 64 in the engine's frame, the rest in further blocks of 64.
class Arguments {
 public:
  explicit Arguments(va_list args) { va_copy(args_, args); }
  ~Arguments() { va_end(args_); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  void* at(int position) {
    while (fetched_ < position) {
      void* p = va_arg(args_, void*);
      if (fetched_ < kBlock) {
        first_[fetched_] = p;
      } else {
        if ((fetched_ - kBlock) % kBlock == 0) more_.emplace_back();
        more_.back()[(fetched_ - kBlock) % kBlock] = p;
      }
      ++fetched_;
    }
    int i = position - 1;
    return i < kBlock ? first_[i] : more_[static_cast<size_t>(i / kBlock - 1)][i % kBlock];
  }

 private:
  static constexpr int kBlock = 64;
  va_list args_;
  int fetched_ = 0;
  void* first_[kBlock];
  std::vector<std::array<void*, kBlock>> more_;
};

// One conversion after its '%'. Returns the position after it; `*spec` holds it. The
// conversion is 0 when the format ends.
const char* btk_scanf_parse_spec(const char* p, Spec* spec) {
  spec->width = 0;
  spec->position = -1;
  spec->base = 10;
  spec->type = 0;
  spec->target = nullptr;
  if (*p >= '0' && *p <= '9') {
    int value;
    const char* after = btk_fmt_parse_number(*p, p, &value);
    if (*after == '$') spec->position = value, p = after + 1;
  }
  if (*p == '*') spec->type |= kSuppress, ++p;
  if (*p == '&') spec->type |= kAmpersand, ++p;
  if (*p >= '0' && *p <= '9') p = btk_fmt_parse_number(*p, p, &spec->width);
  switch (*p) {
    case 'h': case 'l': case 'L': case 'j': case 't': case 'z': case 'w': case 'I': case 'N': case 'P': case 'U': {
      unsigned size = 0;
      p = btk_fmt_parse_size_modifier(static_cast<unsigned char>(*p), p, &size);
      spec->type |= size & (BTK_FMT_SIZE_BITS | BTK_FMT_U16);
      break;
    }
    default:
      break;
  }
  int c = static_cast<unsigned char>(*p);
  spec->conversion = c;
  if (c == 0) return p;
  if (c < 0x80) {
    ++p;
  } else {
    int n = btk_mbtowc(nullptr, p, 4);
    p += n > 0 ? n : 1;
  }
  switch (c) {
    case 'd': spec->type |= BTK_FMT_INTEGER | BTK_FMT_SIGNED; break;
    case 'i': spec->type |= BTK_FMT_INTEGER | BTK_FMT_SIGNED, spec->base = 0; break;
    case 'u': spec->type |= BTK_FMT_INTEGER; break;
    case 'o': spec->type |= BTK_FMT_INTEGER, spec->base = 8; break;
    case 'O': spec->type = (spec->type & ~BTK_FMT_SIZE_BITS) | BTK_FMT_INTEGER | BTK_FMT_INT32, spec->base = 8; break;
    case 'x':
    case 'X': spec->type |= BTK_FMT_INTEGER | BTK_FMT_PREFIX, spec->base = 16; break;
    case 'p':
      // The whole pointer, whatever size was given.
      spec->type = (spec->type & ~BTK_FMT_SIZE_BITS) | BTK_FMT_SCAN | BTK_FMT_PREFIX | BTK_FMT_POINTER_SIZE;
      spec->base = 16;
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': spec->type |= BTK_FMT_FLOAT; break;
    case 's': spec->type |= BTK_FMT_STRING; break;
    case 'S': spec->type |= BTK_FMT_STRING | BTK_FMT_WIDE; break;
    case 'c': spec->type |= BTK_FMT_CHAR | kNoSkip; break;
    case 'C': spec->type |= BTK_FMT_CHAR | BTK_FMT_WIDE | kNoSkip; break;
    case '[': spec->type |= BTK_FMT_SCANSET | kNoSkip; break;
    case 'n': spec->type |= BTK_FMT_COUNT; break;
    case '%': spec->type |= BTK_FMT_PERCENT; break;
    default:
      spec->type |= BTK_FMT_INTEGER | BTK_FMT_SIGNED;
      if (c >= 'A' && c <= 'Z') spec->type = (spec->type & ~BTK_FMT_SIZE_BITS) | BTK_FMT_INT32;
      break;
  }
  return p;
}

// The scan set after '[': 256 flags. Returns the position after the closing ']' (at the NUL of
// an unterminated set).
const char* parse_set(const char* p, bool* set) {
  bool invert = false;
  if (*p == '^') invert = true, ++p;
  std::memset(set, 0, 256);
  if (*p) set[static_cast<unsigned char>(*p++)] = true;  // the first is a member, ']' too
  while (*p && *p != ']') {
    unsigned char low = static_cast<unsigned char>(p[-1]);
    unsigned char high = static_cast<unsigned char>(p[1]);
    if (*p == '-' && high != ']' && high != 0 && high >= low) {
      for (unsigned c = low; c <= high; ++c) set[c] = true;
      p += 2;
    } else {
      set[static_cast<unsigned char>(*p++)] = true;
    }
  }
  if (*p == ']') ++p;
  if (invert)
    for (int c = 0; c < 256; ++c) set[c] = !set[c];
  return p;
}

int btk_scanf_read_integer(Source& in, const Spec& sp) {
  char text[kIntegerField + 1];
  int stored = 0, digits = 0;
  int budget = sp.width > 0 ? sp.width : INT_MAX;  // characters this field may consume
  int base = sp.base;
  bool zero_first = false, zeros_skipped = false, prefix = false;
  const bool prefix_allowed = sp.base == 0 || (sp.type & BTK_FMT_PREFIX);
  while (budget > 0 && stored < kIntegerField) {
    int c = in.peek();
    if (c == kEnd) break;
    if ((c == '+' || c == '-') && stored == 0) {
      // the sign
    } else if (c == '0' && zero_first && digits == 1 && !prefix) {
      in.step(), --budget, zeros_skipped = true;  // a leading zero beyond the first
      continue;
    } else if (c == '0' && digits == 0) {
      zero_first = true;
      if (base == 0) base = 8;
      ++digits;
    } else if ((c == 'x' || c == 'X') && zero_first && digits == 1 && !zeros_skipped && !prefix && prefix_allowed) {
      prefix = true, base = 16, digits = 0;
    } else if ((c >= '0' && c <= '7') || ((c == '8' || c == '9') && base != 8) ||
               (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) {
      ++digits;
    } else {
      break;
    }
    text[stored++] = static_cast<char>(c);
    in.step(), --budget;
  }
  if (prefix && digits == 0) {
    // "0x" without digits: the 'x' goes back and the field is the zero.
    in.unget(text[--stored]);
    digits = 1, base = 16;
  }
  if (digits == 0) {
    if (stored > 0) in.unget(static_cast<unsigned char>(text[stored - 1]));
    return kMatchingFailure;
  }
  if (sp.type & kSuppress) return kSuppressed;
  text[stored] = 0;
  if (base == 0) base = 10;
  SizeBits size = size_of(sp.type);
  uint64_t value;
  if (size == kSize64)
    value = (sp.type & BTK_FMT_SIGNED) ? static_cast<uint64_t>(crt::_strtoi64(text, nullptr, base))
                                       : crt::_strtoui64(text, nullptr, base);
  else
    value = (sp.type & BTK_FMT_SIGNED) ? static_cast<uint64_t>(crt::strtol(text, nullptr, base))
                                       : crt::strtoul(text, nullptr, base);
  store_integer(sp.target, size, value);
  return kAssigned;
}

// 'L' (and "ll") store the caller's long double, 'l' a double, no size a float.
void store_float(const Spec& sp, double value) {
  if (sp.type & BTK_FMT_INT64) *static_cast<long double*>(sp.target) = value;
  else if (sp.type & BTK_FMT_INT32) *static_cast<double*>(sp.target) = value;
  else *static_cast<float*>(sp.target) = static_cast<float>(value);
}

int btk_scanf_read_float(Source& in, const Spec& sp) {
  char text[kFloatField + 32];
  char collected[kFloatField];  // what was read and stored, for giving back
  int n_collected = 0;
  int length = 0;               // sign and significant digits in `text`
  int sign_length = 0;
  int budget = sp.width > 0 ? sp.width : INT_MAX;
  int64_t scale = 0;            // the power of ten of the digits' last place
  int digits = 0;
  bool point = false;
  auto take = [&](int c) {
    collected[n_collected++] = static_cast<char>(c);
    in.step(), --budget;
  };
  auto room = [&] { return budget > 0 && n_collected < kFloatField; };
  int c = in.peek();
  if (c == '+' || c == '-') {
    if (c == '-') text[length++] = '-', sign_length = 1;
    take(c);
    c = room() ? in.peek() : kEnd;
  } else if (c == 'n' || c == 'N') {
    const char* nan = "nan";
    int matched = 0;
    while (matched < 3 && room() && (c = in.peek()) != kEnd && (c | 0x20) == nan[matched]) take(c), ++matched;
    if (matched < 3) {
      while (n_collected > 0) in.unget(static_cast<unsigned char>(collected[--n_collected]));
      return kMatchingFailure;
    }
    if (sp.type & kSuppress) return kSuppressed;
    store_float(sp, __builtin_inf());
    return kAssigned;
  }
  for (; c != kEnd; c = room() ? in.peek() : kEnd) {
    if (c >= '0' && c <= '9') {
      ++digits;
      if (c == '0' && length == sign_length) {
        // A leading zero: not stored, not counted against the field's limit.
        in.step(), --budget;
        if (point) --scale;
        continue;
      }
      text[length++] = static_cast<char>(c);
      if (point) --scale;
      take(c);
    } else if (c == '.' && !point) {
      point = true;
      take(c);
    } else {
      break;
    }
  }
  if (digits == 0) {
    while (n_collected > 0) in.unget(static_cast<unsigned char>(collected[--n_collected]));
    return kMatchingFailure;
  }
  // The exponent, given back whole when no digit follows its letter.
  int64_t exponent = 0;
  if ((c == 'e' || c == 'E') && room()) {
    int mark = n_collected;
    take(c);
    bool negative = false;
    c = room() ? in.peek() : kEnd;
    if (c == '+' || c == '-') negative = c == '-', take(c), c = room() ? in.peek() : kEnd;
    int exponent_digits = 0;
    for (; c >= '0' && c <= '9'; c = room() ? in.peek() : kEnd) {
      if (exponent < 1000000000) exponent = exponent * 10 + (c - '0');  // saturates far beyond any double
      ++exponent_digits;
      take(c);
    }
    if (exponent_digits == 0) {
      while (n_collected > mark) in.unget(static_cast<unsigned char>(collected[--n_collected]));
    }
    if (negative) exponent = -exponent;
  }
  if (sp.type & kSuppress) return kSuppressed;
  if (length == sign_length) text[length++] = '0';
  int64_t e = exponent + scale;
  if (e > 999999999) e = 999999999;
  if (e < -999999999) e = -999999999;
  text[length++] = 'e';
  char* p = text + length;
  if (e < 0) *p++ = '-', e = -e;
  char digits_back[12];
  int nd = 0;
  do digits_back[nd++] = static_cast<char>('0' + e % 10), e /= 10;
  while (e);
  while (nd) *p++ = digits_back[--nd];
  *p = 0;
  store_float(sp, crt::strtod(text, nullptr));
  return kAssigned;
}

// One UTF-8 character of the input into one or two UTF-16 units: the units stored, or
// kInputFailure for an invalid or cut-short sequence. `first` is already consumed.
int read_utf8_char(Source& in, int first, char16_t* units, char* bytes, int* n_bytes) {
  bytes[0] = static_cast<char>(first);
  int n = 1;
  int len;
  while ((len = btk_utf8_char_len(bytes, static_cast<size_t>(n))) == -2) {
    int c = in.get();
    if (c == kEnd) break;
    bytes[n++] = static_cast<char>(c);
  }
  *n_bytes = n;
  if (len <= 0) return kInputFailure;
  if (len == 1) {
    units[0] = static_cast<unsigned char>(first);
    return 1;
  }
  utf8_to_utf16_char(units, 2, bytes, len);
  return len == 4 ? 2 : 1;
}

// Gives the bytes of a character read back to the input, last first.
void give_back(Source& in, const char* bytes, int n_bytes) {
  while (n_bytes > 0) in.unget(static_cast<unsigned char>(bytes[--n_bytes]));
}

int btk_scanf_read_string(Source& in, const Spec& sp) {
  int limit = sp.width > 0 ? sp.width : INT_MAX;
  bool keep = !(sp.type & kSuppress);
  if (!is_wide(sp)) {
    char* out = static_cast<char*>(sp.target);
    for (int c; limit > 0 && (c = in.peek()) != kEnd && !is_space(c); --limit) {
      if (keep) *out++ = static_cast<char>(c);
      in.step();
    }
    if (keep) *out = 0;
    return keep ? kAssigned : kSuppressed;
  }
  // The width counts the UTF-16 units stored: a surrogate pair that does not fit whole ends
  // the field before it.
  char16_t* out = static_cast<char16_t*>(sp.target);
  int result = keep ? kAssigned : kSuppressed;
  for (int c; limit > 0 && (c = in.peek()) != kEnd;) {
    if (is_space(c) && c != 0xA0) break;
    in.step();
    char16_t units[2];
    char bytes[4];
    int n_bytes;
    int n = read_utf8_char(in, c, units, bytes, &n_bytes);
    if (n < 0) {
      result = kInputFailure;
      break;
    }
    if (n > limit || btk_rtl_lazy_iswspace(units[0])) {
      give_back(in, bytes, n_bytes);
      break;
    }
    if (keep) {
      for (int i = 0; i < n; ++i) *out++ = units[i];
    }
    limit -= n;
  }
  if (keep) *out = 0;
  return result;
}

int btk_scanf_read_chars(Source& in, const Spec& sp) {
  int limit = sp.width > 0 ? sp.width : 1;
  bool keep = !(sp.type & kSuppress);
  int read = 0;
  if (!is_wide(sp)) {
    char* out = static_cast<char*>(sp.target);
    for (int c; read < limit && (c = in.peek()) != kEnd; ++read) {
      if (keep) *out++ = static_cast<char>(c);
      in.step();
    }
  } else {
    // The width counts UTF-16 units: a character whose pair does not fit ends the field before
    // it, and is a matching failure when it comes first.
    char16_t* out = static_cast<char16_t*>(sp.target);
    for (int c; read < limit && (c = in.get()) != kEnd;) {
      char16_t units[2];
      char bytes[4];
      int n_bytes;
      int n = read_utf8_char(in, c, units, bytes, &n_bytes);
      if (n < 0) return kInputFailure;
      if (n > limit - read) {
        give_back(in, bytes, n_bytes);
        if (read == 0) return kMatchingFailure;
        break;
      }
      if (keep) {
        for (int i = 0; i < n; ++i) *out++ = units[i];
      }
      read += n;
    }
  }
  if (read == 0) return kInputFailure;
  return keep ? kAssigned : kSuppressed;
}

int btk_scanf_read_set(Source& in, const Spec& sp, const bool* set) {
  int limit = sp.width > 0 ? sp.width : INT_MAX;
  bool keep = !(sp.type & kSuppress);
  if (!is_wide(sp)) {
    char* out = static_cast<char*>(sp.target);
    int read = 0;
    for (int c; read < limit && (c = in.peek()) != kEnd && set[c]; ++read) {
      if (keep) *out++ = static_cast<char>(c);
      in.step();
    }
    if (read == 0) return kMatchingFailure;
    if (keep) *out = 0;
    return keep ? kAssigned : kSuppressed;
  }
  // Wide: the bytes of the set, decoded from UTF-8 once the run is known.
  std::string run;
  for (int c; static_cast<int>(run.size()) < limit && (c = in.peek()) != kEnd && set[c];) {
    run.push_back(static_cast<char>(c));
    in.step();
  }
  if (run.empty()) return kMatchingFailure;
  if (!keep) return kSuppressed;
  char16_t* out = static_cast<char16_t*>(sp.target);
  int result = kAssigned;
  for (size_t i = 0; i < run.size();) {
    int len = btk_utf8_char_len(run.data() + i, run.size() - i);
    if (len == 0) len = 1;  // a NUL byte of the input
    if (len < 0) {
      result = kInputFailure;
      break;
    }
    if (len == 1) {
      *out++ = static_cast<unsigned char>(run[i]);
    } else {
      utf8_to_utf16_char(out, 2, run.data() + i, len);
      out += len == 4 ? 2 : 1;
    }
    i += static_cast<size_t>(len);
  }
  *out = 0;
  return result;
}

// Stores the count of consumed characters for 'n'.
void btk_scanf_store_integer(const Spec& sp, int count) {
  store_integer(sp.target, size_of(sp.type), static_cast<uint64_t>(static_cast<int64_t>(count)));
}

int run(Source& in, const char* p, va_list args) {
  Arguments arguments(args);
  int assigned = 0;
  int sequence = 0;
  auto ended = [&] { return assigned ? assigned : -1; };
  for (;;) {
    int f = static_cast<unsigned char>(*p);
    if (f == 0) return assigned;
    if (f != '%') {
      if (f < 0x80 && is_space(f)) {
        ++p;
        in.skip_space();
        continue;
      }
      int n = 1;
      if (f >= 0x80) {
        n = btk_mbtowc(nullptr, p, 4);
        if (n < 0) return assigned;
      }
      for (int i = 0; i < n; ++i, ++p) {
        int c = in.peek();
        if (c == kEnd) return ended();
        if (c != static_cast<unsigned char>(*p)) return assigned;
        in.step();
      }
      continue;
    }
    Spec sp;
    p = btk_scanf_parse_spec(p + 1, &sp);
    if (sp.conversion == 0) return -1;
    if (sp.position == 0 || sp.position > kMaxPosition) return assigned;
    bool set[256];
    if (sp.conversion == '[') p = parse_set(p, set);
    if (!(sp.type & (kSuppress | BTK_FMT_PERCENT))) {
      int position = sp.position > 0 ? sp.position : sequence + 1;
      if (position > kMaxPosition) return assigned;
      sp.target = arguments.at(position);
      ++sequence;
    }
    if (sp.type & BTK_FMT_COUNT) {
      if (!(sp.type & kSuppress)) btk_scanf_store_integer(sp, in.consumed());
      continue;
    }
    if (!(sp.type & kNoSkip)) in.skip_space();
    int c = in.peek();
    if (c == kEnd) return ended();
    int result;
    uint32_t category = sp.type & BTK_FMT_CATEGORIES;
    switch (category) {
      case BTK_FMT_PERCENT:
        if (c != '%') return assigned;
        in.step();
        continue;
      case BTK_FMT_FLOAT: result = btk_scanf_read_float(in, sp); break;
      case BTK_FMT_STRING: result = btk_scanf_read_string(in, sp); break;
      case BTK_FMT_CHAR: result = btk_scanf_read_chars(in, sp); break;
      case BTK_FMT_SCANSET: result = btk_scanf_read_set(in, sp, set); break;
      default: result = btk_scanf_read_integer(in, sp); break;
    }
    if (result == kInputFailure) return ended();
    if (result < 0) return assigned;
    assigned += result;
  }
}

}  // namespace

int btk_utf8_char_len(const char* text, size_t n) {
  if (n == 0 || text[0] == 0) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length > 0) {
    // A cut-short sequence is incomplete when its bytes begin a valid one: try it completed.
    char whole[4];
    size_t have = n < static_cast<size_t>(length) ? n : static_cast<size_t>(length);
    std::memcpy(whole, text, have);
    for (size_t i = have; i < static_cast<size_t>(length); ++i) whole[i] = static_cast<char>(lead == 0xF4 || lead == 0xED ? 0x80 : 0xBF);
    char16_t units[2];
    if (utf8_to_utf16_char(units, 2, whole, length) == length) return have < static_cast<size_t>(length) ? -2 : length;
  }
  errno = EILSEQ;
  return -1;
}

int btk_vscanf_low(btkPrintfStream* source, const btkPrintfStreamOps* ops, const char* format, va_list args,
                   int* consumed) {
  Source in(source, ops);
  int result = run(in, format, args);
  in.sync();
  if (consumed) *consumed = in.before;
  return result;
}

int btk_sscanf(const char* text, const char* format, ...) {
  char* base = const_cast<char*>(text);
  btkPrintfStream stream{nullptr, base, base, base + std::strlen(text)};
  va_list args;
  va_start(args, format);
  int n = btk_vscanf_low(&stream, &btk_string_stream_ops, format, args, nullptr);
  va_end(args);
  return n;
}
