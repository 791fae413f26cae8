// The format ring: the translation table, the per-thread ring of result buffers, and the
// formatting loop. Each item goes through compat's Microsoft-shaped single-item sprintf, which
// is bounded by the item buffer's capacity: an item that does not fit grows the buffer and is
// formatted again, so no width, precision or string length can overrun it.
#include "baselib/srcrtl/btkvsprintf.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baselib/base/btkabort.h"
#include "baselib/memory/memmgr.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "compat/crt/msformat.h"

constexpr btkFormatSpec btk_format_specs[BTK_FORMAT_SPEC_ROWS] = {
    {"I64d", nullptr, 8}, {"I64i", nullptr, 8}, {"I64o", nullptr, 8}, {"I64u", nullptr, 8}, {"I64x", nullptr, 8},
    {"ld", nullptr, 1},   {"li", nullptr, 1},   {"lo", nullptr, 1},   {"lu", nullptr, 1},   {"lx", nullptr, 1},
    {"lld", "I64d", 8},   {"lli", "I64i", 8},   {"llo", "I64o", 8},   {"llu", "I64u", 8},   {"llx", "I64x", 8},
    {"hd", nullptr, 1},   {"hi", nullptr, 1},   {"ho", nullptr, 1},   {"hu", nullptr, 1},   {"hx", nullptr, 1},
    {"pd", "s", 6},       {"pf", "s", 7},       {"d", nullptr, 1},    {"f", nullptr, 2},    {"lf", nullptr, 2},
    {"s", nullptr, 3},    {"ws", "s", 4},       {"S", "s", 4},        {"e", nullptr, 2},    {"le", nullptr, 2},
    {"g", nullptr, 2},    {"lg", nullptr, 2},   {"c", nullptr, 1},    {"i", nullptr, 1},    {"o", nullptr, 1},
    {"u", nullptr, 1},    {"x", nullptr, 1},    {"p", nullptr, 9},
};

namespace {

// The rows of the table whose conversion starts with each letter (without regard to case), in
// table order, so that a conversion is looked up among its few candidates only.
constexpr int MAX_ROWS_PER_LETTER = 13;  // the "l" forms
struct btkFormatRowIndex {
  int8_t rows[26][MAX_ROWS_PER_LETTER + 1];  // each list ends with -1
  uint8_t lengths[BTK_FORMAT_SPEC_ROWS];
};

constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

constexpr btkFormatRowIndex build_row_index() {
  btkFormatRowIndex index{};
  for (auto& list : index.rows)
    for (int8_t& row : list) row = -1;
  int counts[26] = {};
  for (int r = 0; r < BTK_FORMAT_SPEC_ROWS; ++r) {
    const char* conversion = btk_format_specs[r].conversion;
    int letter = fold(conversion[0]) - 'a';
    index.rows[letter][counts[letter]++] = static_cast<int8_t>(r);
    uint8_t n = 0;
    while (conversion[n] != 0) ++n;
    index.lengths[r] = n;
  }
  return index;
}
constexpr btkFormatRowIndex ROW_INDEX = build_row_index();

const char SOURCE[] = "btkvsprintf";
constexpr int LINE_INVALID = 264;
constexpr int RING_ENTRIES = 9;
constexpr int INITIAL_BUFFER = 500;

struct btkFormatRingEntry {
  char* result;  // count: the text so far, without terminator
  char* wide;    // the converted wide string
  char* item;    // one formatted item
  int wide_capacity;
  int item_capacity;
};

struct btkFormatRing {
  btkFormatRingEntry entries[RING_ENTRIES];
  int index;
};

// Created once, under the statics lock; read without it on every call.
std::atomic<thrLocalObject*> ring_key{nullptr};

void report_invalid() { btk_abort("Invalid printf specifier!", SOURCE, LINE_INVALID); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

btkFormatRing* thread_ring() {
  thrLocalObject* key = ring_key.load(std::memory_order_acquire);
  if (key == nullptr) {
    thr_statics_lock();
    key = ring_key.load(std::memory_order_relaxed);
    if (key == nullptr) {
      key = thr_local_new();
      ring_key.store(key, std::memory_order_release);
    }
    thr_statics_unlock();
    if (key == nullptr) return nullptr;
  }
  auto* holder = static_cast<btkFormatRing**>(key->GetValue());
  if (holder == nullptr) {
    holder = static_cast<btkFormatRing**>(memmgr_getmem(sizeof(btkFormatRing*)));
    if (holder == nullptr) return nullptr;
    key->SetValue(holder);
  }
  if (*holder == nullptr) {
    auto* ring = static_cast<btkFormatRing*>(memmgr_getmem(sizeof(btkFormatRing)));
    if (ring == nullptr) return nullptr;
    std::memset(ring, 0, sizeof *ring);
    ring->index = -1;
    *holder = ring;
    thr_at_thread_exit(btk_format_ring_free, holder);
  }
  return *holder;
}

// The next entry of the calling thread's ring, its result emptied.
btkFormatRingEntry* next_entry() {
  btkFormatRing* ring = thread_ring();
  if (ring == nullptr) return nullptr;
  ring->index = ring->index >= RING_ENTRIES - 1 ? 0 : ring->index + 1;
  btkFormatRingEntry* e = &ring->entries[ring->index];
  if (e->result == nullptr) {
    e->result = static_cast<char*>(xar_create(0, 1, 300));
    e->wide = static_cast<char*>(xar_create(INITIAL_BUFFER, 1, INITIAL_BUFFER));
    e->item = static_cast<char*>(xar_create(INITIAL_BUFFER, 1, INITIAL_BUFFER));
    if (e->result == nullptr || e->wide == nullptr || e->item == nullptr) return nullptr;
    e->wide_capacity = INITIAL_BUFFER;
    e->item_capacity = INITIAL_BUFFER;
  } else {
    xar_resize(&e->result, 0);
  }
  return e;
}

// The length of the character at `p` by the hook. A byte that starts none is one character, and
// so is a lead byte whose announced length runs into a '%' or the terminator: a '%' always
// starts a conversion, whatever the byte before it announced. `whole` tells whether the
// character's bytes all lie before the terminator.
int char_length(const btkFormatOps* hooks, const char* p, bool* whole = nullptr) {
  int n = hooks != nullptr && hooks->CharLength != nullptr ? hooks->CharLength(p, 4) : 1;
  if (n > 4) n = 4;
  if (whole != nullptr) *whole = true;
  for (int i = 1; i < n; ++i) {
    if (p[i] == 0 || p[i] == '%') {
      if (whole != nullptr) *whole = p[i] != 0;
      return 1;
    }
  }
  return n < 1 ? 1 : n;
}

// Cuts `text` to the whole characters that fit `limit` bytes.
void cut_to_characters(const btkFormatOps* hooks, char* text, size_t limit) {
  size_t at = 0;
  while (text[at] != 0) {
    bool whole;
    size_t n = static_cast<size_t>(char_length(hooks, text + at, &whole));
    if (!whole || at + n > limit) break;
    at += n;
  }
  text[at] = 0;
}

// The precision written in a specification, or -1.
long precision_of(const char* specification) {
  const char* point = std::strchr(specification, '.');
  return point == nullptr ? -1 : std::strtol(point + 1, nullptr, 10);
}

// Replaces the stars of `specification`, from the left, by the next int arguments; false when
// the result would not fit.
bool replace_stars(char* specification, int stars, va_list* args) {
  for (int i = 0; i < stars; ++i) {
    char* star = std::strchr(specification, '*');
    int value = va_arg(*args, int);
    if (star == nullptr) continue;
    char joined[BTK_FORMAT_SPEC_MAX * 2 + 16];
    *star = 0;
    int n = std::snprintf(joined, sizeof joined, "%s%d%s", specification, value, star + 1);
    if (n < 0 || n > BTK_FORMAT_SPEC_MAX) return false;
    std::memcpy(specification, joined, static_cast<size_t>(n) + 1);
  }
  return true;
}

// The runtime writes a three-digit exponent ("e+004"): the leading zero goes, and a field the
// specification asked for keeps its width.
void shorten_exponent(const char* specification, char* item, int* length) {
  if (std::strpbrk(specification, "eEgG") == nullptr) return;
  char* e = std::strchr(item, 'e');
  if (e == nullptr) e = std::strchr(item, 'E');
  if (e == nullptr) return;
  char* digits = e + 1;
  if (*digits == '+' || *digits == '-') ++digits;
  if (digits[0] != '0' || !(digits[1] >= '0' && digits[1] <= '9') || !(digits[2] >= '0' && digits[2] <= '9')) return;
  std::memmove(digits, digits + 1, std::strlen(digits));
  --*length;
  const char* w = specification + 1;
  bool left = *w == '-';
  if (!left && !(*w >= '0' && *w <= '9')) ++w;  // one other flag
  if (*w == '-') ++w;
  long width = std::strtol(w, nullptr, 10);
  if (width > *length) {
    if (left) {
      item[*length] = ' ';
      item[*length + 1] = 0;
    } else {
      std::memmove(item + 1, item, static_cast<size_t>(*length) + 1);
      item[0] = ' ';
    }
    ++*length;
  }
}

// The text of one call on its way into the entry's result: pieces gather on the stack and go
// into the result's array a few hundred bytes at a time, not one array call per piece.
constexpr int STAGE_BYTES = 256;
struct btkFormatOutput {
  btkFormatRingEntry* e;
  int flushed;  // bytes in the result's array
  int staged;   // bytes in `text`
  char text[STAGE_BYTES];
};

bool flush(btkFormatOutput* o) {
  if (o->staged == 0) return true;
  bool ok = xar_append(&o->e->result, o->staged, o->text) != nullptr;
  if (ok) o->flushed += o->staged;
  o->staged = 0;
  return ok;
}

bool append(btkFormatOutput* o, const char* text, int n) {
  if (n <= 0) return true;
  if (static_cast<int64_t>(o->flushed) + o->staged + n + 1 > BTK_FORMAT_RESULT_MAX) return false;
  if (o->staged + n > STAGE_BYTES && !flush(o)) return false;
  if (n > STAGE_BYTES) {
    if (xar_append(&o->e->result, n, text) == nullptr) return false;
    o->flushed += n;
    return true;
  }
  // The C library's copy: for a length it knows to be at most STAGE_BYTES the compiler puts a
  // string instruction inline, which costs more to start than these short pieces take to copy.
  auto bytes = static_cast<size_t>(n);
  asm("" : "+r"(bytes));
  std::memcpy(o->text + o->staged, text, bytes);
  o->staged += n;
  return true;
}

// "%s" and "%d", the most common items, are appended as the runtime would write them without
// going through it; false for any other specification.
bool append_plain_item(btkFormatOutput* e, const char* specification, crt::MsItemKind kind, crt::MsItemValue value,
                       bool* appended) {
  if (specification[0] != '%' || specification[2] != 0) return false;
  if (kind == crt::MS_ITEM_STRING && specification[1] == 's') {
    const char* text = value.s != nullptr ? value.s : "(null)";
    size_t n = std::strlen(text);
    *appended = n < static_cast<size_t>(BTK_FORMAT_RESULT_MAX) && append(e, text, static_cast<int>(n));
    return true;
  }
  if (kind == crt::MS_ITEM_INT32 && (specification[1] == 'd' || specification[1] == 'i')) {
    char digits[12];
    char* at = digits + sizeof digits;
    uint32_t u = value.i32 < 0 ? 0u - static_cast<uint32_t>(value.i32) : static_cast<uint32_t>(value.i32);
    do {
      *--at = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (value.i32 < 0) *--at = '-';
    *appended = append(e, at, static_cast<int>(digits + sizeof digits - at));
    return true;
  }
  return false;
}

// Formats one item into the entry's item buffer, growing it as the item needs; its length, -1
// for a specification the runtime refuses, -2 when the buffer cannot grow.
int format_item(btkFormatRingEntry* e, const char* specification, crt::MsItemKind kind, crt::MsItemValue value) {
  for (;;) {
    int n = crt::ms_format_item(e->item, static_cast<size_t>(e->item_capacity), specification, kind, value);
    if (n < 0) return -1;
    if (n < e->item_capacity) return n;
    if (!btk_format_ring_reserve(&e->item, &e->item_capacity, n)) return -2;
  }
}

enum btkFormatOutcome { ITEM_DONE, ITEM_STOP, ITEM_INVALID };

// Takes the argument of one specification and appends its item to the result.
btkFormatOutcome format_one(btkFormatOutput* out, const btkFormatOps* hooks, const char* specification, int kind, va_list* args) {
  btkFormatRingEntry* e = out->e;
  crt::MsItemValue value{};
  crt::MsItemKind item_kind = crt::MS_ITEM_STRING;
  switch (kind) {
    case BTK_FORMAT_INT32:
      value.i32 = va_arg(*args, int32_t);
      item_kind = crt::MS_ITEM_INT32;
      break;
    case BTK_FORMAT_INT64:
      value.i64 = va_arg(*args, int64_t);
      item_kind = crt::MS_ITEM_INT64;
      break;
    case BTK_FORMAT_POINTER:
      value.p = va_arg(*args, const void*);
      item_kind = crt::MS_ITEM_POINTER;
      break;
    case BTK_FORMAT_DOUBLE:
      value.d = va_arg(*args, double);
      if (std::fabs(value.d) < 1e-30) value.d = 0;
      item_kind = crt::MS_ITEM_DOUBLE;
      break;
    case BTK_FORMAT_STRING:
      value.s = va_arg(*args, const char*);
      break;
    case BTK_FORMAT_WIDE: {
      const char16_t* wide = va_arg(*args, const char16_t*);
      if (wide == nullptr) {
        value.s = nullptr;  // "(null)"
        break;
      }
      size_t units = 0;
      while (wide[units] != 0) ++units;
      if (units > static_cast<size_t>(BTK_FORMAT_RESULT_MAX / 4)) return ITEM_STOP;
      int n = static_cast<int>(units) * 4;
      if (!btk_format_ring_reserve(&e->wide, &e->wide_capacity, n)) return ITEM_STOP;
      e->wide[0] = 0;
      if (hooks == nullptr || hooks->ToMultibyte == nullptr) return ITEM_STOP;
      hooks->ToMultibyte(e->wide, wide, n);
      e->wide[n] = 0;
      if (!btk_format_ring_reserve(&e->item, &e->item_capacity, n)) return ITEM_STOP;
      if (hooks->PostProcess != nullptr) hooks->PostProcess(specification, e->wide);
      // A precision counts bytes: only whole characters are printed, never the first bytes of one.
      long precision = precision_of(specification);
      if (precision >= 0) cut_to_characters(hooks, e->wide, static_cast<size_t>(precision));
      value.s = e->wide;
      break;
    }
    case BTK_FORMAT_NAME_DISPLAY:
    case BTK_FORMAT_NAME: {
      const char* name = va_arg(*args, const char*);
      if (name == nullptr) {
        value.s = nullptr;
        break;
      }
      char buffer[BTK_FORMAT_NAME_BUFFER];
      size_t n = std::strlen(name);
      if (n >= sizeof buffer) n = sizeof buffer - 1;
      std::memcpy(buffer, name, n);
      buffer[n] = 0;
      if (n < std::strlen(name)) cut_to_characters(hooks, buffer, n);
      if (hooks != nullptr && hooks->Display != nullptr) hooks->Display(buffer, kind == BTK_FORMAT_NAME_DISPLAY ? 1 : 0);
      buffer[sizeof buffer - 1] = 0;
      value.s = buffer;
      int length = format_item(e, specification, item_kind, value);
      if (length == -1) return ITEM_INVALID;
      return length >= 0 && append(out, e->item, length) ? ITEM_DONE : ITEM_STOP;
    }
    default:
      return ITEM_INVALID;
  }
  bool appended;
  if (append_plain_item(out, specification, item_kind, value, &appended)) return appended ? ITEM_DONE : ITEM_STOP;
  int length = format_item(e, specification, item_kind, value);
  if (length == -1) return ITEM_INVALID;
  if (length < 0) return ITEM_STOP;
  if (kind == BTK_FORMAT_DOUBLE) shorten_exponent(specification, e->item, &length);
  return append(out, e->item, length) ? ITEM_DONE : ITEM_STOP;
}

// The case of the source's conversion letter carries over to the 64-bit form that replaces it:
// "%llX" is "%I64X".
void keep_letter_case(char* text, size_t length, char source) {
  char& last = text[length - 1];
  if ((last | 0x20) == (source | 0x20)) last = source;
}

}  // namespace

int btk_format_next_spec(const char** position, int* kind, char* specification) {
  const char* p = *position;
  int stars = 0;
  size_t o = 0;
  *kind = BTK_FORMAT_INVALID;
  specification[0] = 0;
  // '%', flags, width, point, precision, stars: everything up to the first letter.
  for (; *p != 0 && !is_letter(*p); ++p) {
    if (o == BTK_FORMAT_SPEC_MAX) {
      *position = p;
      report_invalid();
      return stars;
    }
    if (*p == '*') ++stars;
    specification[o++] = *p;
  }
  specification[o] = 0;
  const char* replacement = nullptr;
  size_t matched = 0;
  int found = BTK_FORMAT_INVALID;
  if (*p == 'S') {
    replacement = "s";
    matched = 1;
    found = BTK_FORMAT_WIDE;
  } else if (*p != 0) {
    // The rows are ASCII letters and digits: folding ASCII case is the whole comparison.
    for (const int8_t* r = ROW_INDEX.rows[fold(*p) - 'a']; *r >= 0; ++r) {
      const btkFormatSpec& row = btk_format_specs[*r];
      size_t n = ROW_INDEX.lengths[*r];
      size_t i = 1;
      while (i < n && fold(p[i]) == row.conversion[i]) ++i;
      if (i == n) {
        replacement = row.replacement;
        matched = n;
        found = row.kind;
        break;
      }
    }
  }
  const char* text = replacement != nullptr ? replacement : p;
  size_t text_length = replacement != nullptr ? std::strlen(replacement) : matched;
  *position = p + matched;
  if (found == BTK_FORMAT_INVALID || o + text_length > BTK_FORMAT_SPEC_MAX) {
    report_invalid();
    return stars;
  }
  std::memcpy(specification + o, text, text_length);
  if (replacement != nullptr && found == BTK_FORMAT_INT64) keep_letter_case(specification + o, text_length, p[matched - 1]);
  specification[o + text_length] = 0;
  *kind = found;
  return stars;
}

int btk_format_ring_reserve(char** buffer, int* capacity, int n) {
  if (n < 0 || n >= xar_max_count(1)) return 0;
  if (*capacity > n) return 1;
  if (xar_extend(reinterpret_cast<void**>(buffer), n + 1 - xar_count(reinterpret_cast<void**>(buffer))) == nullptr)
    return 0;
  *capacity = n + 1;
  return 1;
}

void btk_format_ring_free(void* holder) {
  auto* slot = static_cast<btkFormatRing**>(holder);
  if (slot == nullptr) return;
  if (btkFormatRing* ring = *slot) {
    for (btkFormatRingEntry& e : ring->entries) {
      xar_free(&e.result);
      xar_free(&e.wide);
      xar_free(&e.item);
    }
    memmgr_freemem(ring);
  }
  memmgr_freemem(slot);
}

char* btk_format_ring(char* destination, int length, const char* format, const btkFormatOps* hooks, va_list args) {
  btkFormatRingEntry* e = next_entry();
  if (e == nullptr) return nullptr;
  btkFormatOutput out;
  out.e = e;
  out.flushed = 0;
  out.staged = 0;
  va_list list;
  va_copy(list, args);
  bool invalid = false;
  const char* p = format != nullptr ? format : "";
  while (*p != 0) {
    if (*p != '%') {
      const char* run = p;
      // A byte below 0x80 is a character of its own in every internal encoding.
      for (unsigned char c; (c = static_cast<unsigned char>(*p)) != 0 && c != '%';)
        p += c < 0x80 ? 1 : char_length(hooks, p);
      if (!append(&out, run, static_cast<int>(p - run))) break;
      continue;
    }
    if (p[1] == '%') {
      if (!append(&out, "%", 1)) break;
      p += 2;
      continue;
    }
    char specification[BTK_FORMAT_SPEC_MAX + 1];
    int kind;
    int stars = btk_format_next_spec(&p, &kind, specification);
    if (kind == BTK_FORMAT_INVALID) {
      invalid = true;
      break;
    }
    if (!replace_stars(specification, stars, &list)) {
      report_invalid();
      invalid = true;
      break;
    }
    btkFormatOutcome outcome = format_one(&out, hooks, specification, kind, &list);
    if (outcome == ITEM_INVALID) {
      report_invalid();
      invalid = true;
    }
    if (outcome != ITEM_DONE) break;
  }
  va_end(list);

  // The terminator goes in with the last staged piece; when it finds no room, the last
  // character gives way to it.
  if (out.staged == STAGE_BYTES) flush(&out);
  out.text[out.staged++] = 0;
  bool terminated = flush(&out);
  int count = xar_count(&e->result);
  if (terminated) --count;
  else if (count > 0) e->result[count - 1] = 0;
  if (invalid) return nullptr;
  if (length >= 0 && count > length) e->result[length] = 0;
  if (destination == nullptr) return e->result;
  std::memcpy(destination, e->result, std::strlen(e->result) + 1);
  return destination;
}
