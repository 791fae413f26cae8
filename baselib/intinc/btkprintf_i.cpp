// The printf engine: the format parser (a state machine over nine character classes), the
// gathering of argument slots for numbered and plain references, the order of output, and the
// front ends. One engine, instantiated over a caller's buffer and over a stream sink.
//
// A call keeps everything in its own frame. Specifications and argument slots live in blocks of
// eight on the stack: the first block of each in the call's record, further blocks taken with
// the compiler's alloca (__builtin_alloca: no system header above compat) in the engine's own
// frame (so they live until the call returns) as a format asks for
// them. Arguments are read from the va_list strictly in slot order; `fetched` counts the slots
// read, `highest` is the highest numbered position referred to. A specification that refers to
// a slot not yet read waits in the batch until the argument list has been read that far.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "baselib/base/btkabort.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/intinc/btkprintf_internal.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkstreams.h"

namespace {

const char SOURCE_PATH[] = "baselib/intinc/btkprintf_i";

constexpr int BLOCK_SIZE = 8;
constexpr int MAX_SLOTS = 1024;
constexpr int MAX_BATCH = 1024;
// Widths and precisions are 16-bit values. A larger one is clamped rather than allowed to wrap
// into a negative value, which would read as a width waiting for a numbered argument.
constexpr int MAX_FIELD = 32767;

// --- Fatal errors ----------------------------------------------------------------------------

enum btkFmtFault { FAULT_INVALID, FAULT_COMBINATION, FAULT_REDEFINITION, FAULT_STAR_TYPE };

const char* const FAULT_TEXT[4][2] = {  // buffer form, stream form
    {"btk_vsnprintf: invalid specification", "btk_printf_stream_low: invalid specification"},
    {"btk_vsnprintf: invalid modifier & specifier combination",
     "btk_printf_stream_low: invalid modifier & specifier combination"},
    {"btk_vsnprintf: redefinition of specifier", "btk_printf_stream_low: redefinition of specifier"},
    {"btk_vsnprintf: incorrect type of argument for variable width or precision",
     "btk_printf_stream_low: incorrect type of argument for variable width or precision"},
};
constexpr int LINE_INVALID = 465;
constexpr int LINE_COMBINATION = 231;
constexpr int LINE_REDEFINITION = 254;
constexpr int LINE_STAR_POSITION = 358;
constexpr int LINE_STAR = 419;

// --- The state machine -----------------------------------------------------------------------

enum btkFmtCharClass : uint8_t { CLASS_ZERO, CLASS_DIGIT, CLASS_DOLLAR, CLASS_SIZE, CLASS_CONVERSION, CLASS_POINT, CLASS_STAR, CLASS_FLAG, CLASS_OTHER };

struct btkFmtClassTable {
  uint8_t of[256];
  constexpr btkFmtClassTable() : of() {
    for (int i = 0; i < 256; ++i) of[i] = CLASS_OTHER;
    of['0'] = CLASS_ZERO;
    for (int i = '1'; i <= '9'; ++i) of[i] = CLASS_DIGIT;
    of['$'] = CLASS_DOLLAR;
    for (const char* s = "ILNPUhjltwz"; *s; ++s) of[static_cast<unsigned char>(*s)] = CLASS_SIZE;
    for (const char* s = "CDEFGOSXcdefginopsux"; *s; ++s) of[static_cast<unsigned char>(*s)] = CLASS_CONVERSION;
    of['.'] = CLASS_POINT;
    of['*'] = CLASS_STAR;
    for (const char* s = " #+-"; *s; ++s) of[static_cast<unsigned char>(*s)] = CLASS_FLAG;
  }
};
constexpr btkFmtClassTable CHAR_CLASS;

enum btkFmtAction : uint8_t {
  DO_SKIP, DO_NUMBER, DO_SIZE, DO_CONVERT, DO_SKIP_STAR_WIDTH, DO_STAR_WIDTH, DO_SKIP_STAR_PRECISION, DO_STAR_PRECISION,
  DO_POSITION, DO_STAR_POSITION_WIDTH, DO_STAR_POSITION_PRECISION, DO_WIDTH_SIZE, DO_WIDTH_CONVERT, DO_WIDTH_SKIP,
  DO_PRECISION, DO_FLAG,
};

constexpr int STATE_DONE = 13;
constexpr int STATE_BAD = 14;

// High four bits the action, low four the next state.
constexpr uint8_t E(btkFmtAction a, int next) { return static_cast<uint8_t>(a << 4 | next); }
constexpr uint8_t X = STATE_BAD;

// clang-format off
constexpr uint8_t TRANSITIONS[13][9] = {
  // '0'                 '1'-'9'             '$'                               size                     conversion                       '.'                       '*'            flag                other
  {E(DO_FLAG, 1),      E(DO_NUMBER, 2),    X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       E(DO_SKIP, 5),            E(DO_SKIP, 6), E(DO_FLAG, 1),      X},  // 0 start
  {E(DO_FLAG, 1),      E(DO_NUMBER, 12),   X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       E(DO_SKIP, 5),            E(DO_SKIP, 6), E(DO_FLAG, 1),      X},  // 1 flags
  {X,                  X,                  E(DO_POSITION, 11),               E(DO_WIDTH_SIZE, 4),     E(DO_WIDTH_CONVERT, STATE_DONE), E(DO_WIDTH_SKIP, 5),      X,             X,                  X},  // 2 leading number
  {X,                  X,                  X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       E(DO_SKIP, 5),            X,             X,                  X},  // 3 width given
  {X,                  X,                  X,                                X,                       E(DO_CONVERT, STATE_DONE),       X,                        X,             X,                  X},  // 4 size given
  {E(DO_PRECISION, 8), E(DO_PRECISION, 8), X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       X,                        E(DO_SKIP, 7), E(DO_PRECISION, 8), X},  // 5 point
  {X,                  E(DO_NUMBER, 9),    X,                                E(DO_STAR_WIDTH, 3),     E(DO_STAR_WIDTH, 3),             E(DO_SKIP_STAR_WIDTH, 5), X,             X,                  X},  // 6 star
  {X,                  E(DO_NUMBER, 10),   X,                                E(DO_STAR_PRECISION, 8), E(DO_STAR_PRECISION, 8),         X,                        X,             X,                  X},  // 7 point star
  {X,                  X,                  X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       X,                        X,             X,                  X},  // 8 precision given
  {X,                  X,                  E(DO_STAR_POSITION_WIDTH, 3),     X,                       X,                               X,                        X,             X,                  X},  // 9 star digits
  {X,                  X,                  E(DO_STAR_POSITION_PRECISION, 8), X,                       X,                               X,                        X,             X,                  X},  // 10 point star digits
  {E(DO_FLAG, 1),      E(DO_NUMBER, 12),   X,                                E(DO_SIZE, 4),           E(DO_CONVERT, STATE_DONE),       E(DO_SKIP, 5),            E(DO_SKIP, 6), E(DO_FLAG, 1),      X},  // 11 after "n$"
  {X,                  X,                  X,                                E(DO_WIDTH_SIZE, 4),     E(DO_WIDTH_CONVERT, STATE_DONE), E(DO_WIDTH_SKIP, 5),      X,             X,                  X},  // 12 flags and number
};
// clang-format on

// --- Conversions -----------------------------------------------------------------------------

struct btkFmtConversion {
  uint32_t bits;
  int renamed;  // 0: keeps its letter
  int base;
  bool unsigned_conv;  // clears the sign
};

[[gnu::always_inline]] inline btkFmtConversion conversion_of(int c) {
  switch (c) {
    case 'c': return {BTK_FMT_CHAR, 0, 0, false};
    case 'C': return {BTK_FMT_CHAR | BTK_FMT_WIDE, 0, 0, false};
    case 'd':
    case 'i': return {BTK_FMT_INTEGER | BTK_FMT_SIGNED, 0, 10, false};
    case 'D': return {BTK_FMT_INTEGER | BTK_FMT_SIGNED | BTK_FMT_INT32, 'd', 10, false};
    case 'u': return {BTK_FMT_INTEGER, 0, 10, true};
    case 'o': return {BTK_FMT_INTEGER, 0, 8, true};
    case 'O': return {BTK_FMT_INTEGER | BTK_FMT_INT32, 'o', 8, true};
    case 'x':
    case 'X': return {BTK_FMT_INTEGER, 0, 16, true};
    case 'p': return {BTK_FMT_INTEGER | BTK_FMT_PREFIX | BTK_FMT_POINTER_SIZE, 'x', 16, true};
    case 's': return {BTK_FMT_STRING, 0, 0, false};
    case 'S': return {BTK_FMT_STRING | BTK_FMT_WIDE, 0, 0, false};
    case 'n': return {BTK_FMT_COUNT, 0, 0, false};
    default: return {BTK_FMT_FLOAT, 0, 0, false};  // e E f F g G
  }
}

constexpr uint32_t LAYOUT_FLAGS = BTK_FMT_LEFT | BTK_FMT_ZERO | BTK_FMT_PREFIX | BTK_FMT_ALT;

int clamp_field(int64_t v) { return v > MAX_FIELD ? MAX_FIELD : static_cast<int>(v); }

// A width from an argument: a negative one left-justifies with its magnitude.
void set_width(int* width, uint32_t* flags, int v) {
  int64_t w = v;
  if (w < 0) {
    *flags |= BTK_FMT_LEFT;
    w = -w;
  }
  *width = clamp_field(w);
}

int precision_from(int v) { return v < 0 ? -1 : clamp_field(v); }

// A slot's value as an int, whatever it holds.
int slot_int(const btkPrintfArg& a) {
  int64_t bits;
  std::memcpy(&bits, &a.value, sizeof bits);
  return static_cast<int32_t>(bits);
}

[[gnu::always_inline]] inline void read_slot(btkPrintfArg& a, va_list* args) {
  uint32_t t = a.type;
  if (t & BTK_FMT_FLOAT) {
    // Here a long double is wider than a double: "L" and "ll" take what the compiler passes.
    a.value.d = (t & BTK_FMT_INT64) ? static_cast<double>(va_arg(*args, long double)) : va_arg(*args, double);
  } else if (t & (BTK_FMT_STRING | BTK_FMT_COUNT)) {
    a.value.p = va_arg(*args, const void*);
  } else if (t & BTK_FMT_CHAR) {
    unsigned v = va_arg(*args, unsigned);
    a.value.i = (t & BTK_FMT_WIDE) ? (v & 0xFFFF) : (v & 0xFF);
  } else if ((t & BTK_FMT_INTEGER) && (t & BTK_FMT_INT64) && !(t & BTK_FMT_INT32)) {
    a.value.i = va_arg(*args, long long);
  } else {
    a.value.i = va_arg(*args, int);
  }
}

// After a dismissed redefinition the specification prints its slot as the slot was typed.
void adopt_slot_type(btkPrintfSpec& s, uint32_t type) {
  s.flags = (type & ~LAYOUT_FLAGS) | (s.flags & LAYOUT_FLAGS);
  if ((type & BTK_FMT_INTEGER) && s.base == 0) s.base = 10;
  if ((type & BTK_FMT_FLOAT) && !std::strchr("eEfFgG", s.conversion)) s.conversion = 'f';
}

// --- One call --------------------------------------------------------------------------------

struct btkFmtCall {
  va_list args;
  int form;  // 0 buffer, 1 stream: which messages
  int count = 0;
  const char* pending;
  int batch = 0;    // specifications in the batch
  int printed = 0;  // of which printed
  int fetched = 0;
  int highest = 0;
  int spec_capacity = BLOCK_SIZE;
  int slot_capacity = BLOCK_SIZE;
  btkPrintfSpec* spec_blocks[MAX_BATCH / BLOCK_SIZE];
  btkPrintfArg* slot_blocks[MAX_SLOTS / BLOCK_SIZE];
  btkPrintfSpec first_specs[BLOCK_SIZE];
  // A slot's type means something only below `fetched` or `highest`: the slots past both are
  // typed as they are first referred to (refer_to, bind), so none need clearing here.
  btkPrintfArg first_slots[BLOCK_SIZE];
  char conversion_buffer[BTK_FMT_CONVERSION_BUFFER];

  btkFmtCall(const char* format, va_list a, int f) : form(f), pending(format) {
    va_copy(args, a);
    spec_blocks[0] = first_specs;
    slot_blocks[0] = first_slots;
  }
  ~btkFmtCall() { va_end(args); }
  btkFmtCall(const btkFmtCall&) = delete;
  btkFmtCall& operator=(const btkFmtCall&) = delete;

  btkPrintfSpec& spec(int i) { return spec_blocks[static_cast<unsigned>(i) / BLOCK_SIZE][static_cast<unsigned>(i) % BLOCK_SIZE]; }
  btkPrintfArg& slot(int i) { return slot_blocks[static_cast<unsigned>(i) / BLOCK_SIZE][static_cast<unsigned>(i) % BLOCK_SIZE]; }

  void fault(btkFmtFault f, int line) { btk_abort(FAULT_TEXT[f][form], SOURCE_PATH, line); }

  // Positions up to n are referred to: the slots not yet read from `highest` on become untyped.
  void refer_to(int n) {
    for (int i = highest > fetched ? highest : fetched; i < n; ++i) slot(i).type = 0;
    if (n > highest) highest = n;
  }

  // The next slot in order, for a '*': read now as an int.
  int take_star_slot() {
    btkPrintfArg& a = slot(fetched);
    if (fetched < highest && a.type != 0 && a.type != BTK_FMT_STAR_ARG) {
      // Dismissed: the slot keeps its type, so that its numbered reference still prints what
      // it was given; the width is its value as an int.
      fault(FAULT_STAR_TYPE, LINE_STAR);
    } else {
      a.type = BTK_FMT_STAR_ARG;
    }
    read_slot(a, &args);
    ++fetched;
    return slot_int(a);
  }

  // '*m$': true when slot m - 1 is already read and its value is in `*value`.
  bool star_position(btkPrintfSpec& s, int m, int* value) {
    btkPrintfArg& a = slot(m - 1);
    if (m <= fetched) {
      if (a.type != BTK_FMT_STAR_ARG) fault(FAULT_STAR_TYPE, LINE_STAR_POSITION);
      *value = slot_int(a);
      return true;
    }
    if (s.needs < m) s.needs = m;
    if (m > highest) refer_to(m);
    if (a.type != 0 && a.type != BTK_FMT_STAR_ARG)
      fault(FAULT_STAR_TYPE, LINE_STAR_POSITION);  // dismissed: used as an int when printed
    else
      a.type = BTK_FMT_STAR_ARG;
    return false;
  }

  // The convert action's binding of the specification to its slot. A slot a numbered reference
  // has typed but not yet read is held to its category too: retyping it would have the other
  // reference print, say, an int as a string pointer.
  [[gnu::always_inline]] void bind(btkPrintfSpec& s) {
    if (s.position < 0) s.position = fetched;
    btkPrintfArg& a = slot(s.position);
    bool typed = s.position < fetched || (s.position < highest && a.type != 0);
    if (typed && (a.type & BTK_FMT_CATEGORIES) != (s.flags & BTK_FMT_CATEGORIES)) {
      fault(FAULT_REDEFINITION, LINE_REDEFINITION);
      adopt_slot_type(s, a.type);
    } else if (s.position >= fetched) {
      a.type = s.flags;
    }
    if (s.position == fetched) {
      read_slot(a, &args);
      ++fetched;
    }
    s.arg = &a;
  }
};

// What a step of the state machine must find in place before it runs: the number of slots it
// may touch, or -1 when it refers beyond the engine's range.
[[gnu::always_inline]] inline int slots_needed(btkFmtAction action, int number, const btkFmtCall& c, const btkPrintfSpec& s) {
  switch (action) {
    case DO_POSITION:
    case DO_STAR_POSITION_WIDTH:
    case DO_STAR_POSITION_PRECISION:
      return number <= MAX_SLOTS ? number : -1;
    case DO_SKIP_STAR_WIDTH:
    case DO_STAR_WIDTH:
    case DO_SKIP_STAR_PRECISION:
    case DO_STAR_PRECISION:
      return c.fetched < MAX_SLOTS ? c.fetched + 1 : -1;
    case DO_CONVERT:
    case DO_WIDTH_CONVERT: {
      int n = (s.position >= 0 ? s.position : c.fetched) + 1;
      return n <= MAX_SLOTS ? n : -1;
    }
    default:
      return 0;
  }
}

// The precision action at a point; returns the position after what it consumed.
const char* parse_precision(const char* p, btkPrintfSpec& s, uint32_t* type) {
  int c = static_cast<unsigned char>(*p);
  if (c == ' ' || c == '#') return p;  // read again by the next state, which refuses it
  if (c == '-') {
    ++p;
    if (*p < '0' || *p > '9') return p;
    *type |= BTK_FMT_LEFT;
    c = static_cast<unsigned char>(*p);
  } else if (c == '+') {
    for (++p; *p >= '0' && *p <= '9'; ++p) {
    }
    return p;
  }
  int v;
  p = btk_fmt_parse_number(c, p, &v);
  s.precision = precision_from(v);
  return p;
}

[[gnu::always_inline]] inline void apply_flag(int c, btkPrintfSpec& s, uint32_t* type) {
  switch (c) {
    case ' ': if (s.sign == 0) s.sign = ' '; break;
    case '+': s.sign = '+'; break;
    case '#': *type |= BTK_FMT_ALT; break;
    case '-': *type |= BTK_FMT_LEFT; break;
    default: *type |= BTK_FMT_ZERO; break;  // '0'
  }
}

// The convert action.
[[gnu::always_inline]] inline void convert(int c, btkPrintfSpec& s, uint32_t type, btkFmtCall& call) {
  btkFmtConversion conv = conversion_of(c);
  if ((type & BTK_FMT_CATEGORIES) && !(type & conv.bits & BTK_FMT_CATEGORIES))
    call.fault(FAULT_COMBINATION, LINE_COMBINATION);  // dismissed: the conversion's category wins
  s.flags = conv.bits | (type & BTK_FMT_PROPERTIES);
  if (c == 'p') s.flags = (s.flags & ~BTK_FMT_SIZE_BITS) | BTK_FMT_POINTER_SIZE;  // any modifier
  s.conversion = conv.renamed ? conv.renamed : c;
  s.base = conv.base;
  if (conv.unsigned_conv) s.sign = 0;
  if (conv.bits & BTK_FMT_FLOAT) {
    if (s.precision < 0) s.precision = 6;
    else if (s.precision == 0 && (c == 'g' || c == 'G')) s.precision = 1;
  }
  call.bind(s);
}

// The end of the literal text at `p`: the next '%' or the NUL. Bytes of 0x80 and above step
// over whole multibyte characters (in a code page a trail byte may look like anything); a byte
// that starts no character passes through as it is.
// The length of the multibyte character at `p` by the mbtowc cell; 1 for a byte that starts none
// and for a sequence that would take in a '%': a '%' always starts a specification.
int character_length(const char* p) {
  int n = btk_mbtowc(nullptr, p, 4);
  if (n <= 1) return 1;
  return std::memchr(p + 1, '%', static_cast<size_t>(n - 1)) == nullptr ? n : 1;
}

#if defined(__SSE2__)
// One pass finds the first '%', NUL or byte of 0x80 and above, sixteen bytes at a time. The
// blocks read are aligned, so none crosses into a page the string does not reach; the bytes of
// the last block beyond the terminator are read but never used, which the sanitizers cannot
// tell from an overrun.
// The bytes of the aligned block at `at` that stop a literal run, one bit each.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread, gnu::always_inline]] inline unsigned stops(const char* at) {
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
}

[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] const char* scan_literal(const char* p) {
  for (;;) {
    const unsigned offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 15);
    const char* block = p - offset;
    unsigned mask = stops(block) >> offset << offset;
    while (mask == 0) {
      block += 16;
      mask = stops(block);
    }
    const char* at = block + __builtin_ctz(mask);
    if (static_cast<unsigned char>(*at) < 0x80) return at;
    p = at + character_length(at);
  }
}
#else
const char* scan_literal(const char* p) {
  for (;;) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == '%' || ch == 0) return p;
    if (ch < 0x80) {
      ++p;
      continue;
    }
    p += character_length(p);
  }
}
#endif

// The common shape "%[flags][width][.precision][size]conversion", parsed straight through with
// the state machine's own actions; null for anything else ('*', "n$", flags out of place, an
// invalid character), which the state machine then reads from the '%' again. The sign, width
// and precision of `s` may be written either way; the caller starts it afresh for the machine.
[[gnu::always_inline]] inline const char* parse_common(const char* p, btkPrintfSpec& t, uint32_t* type_out) {
  uint32_t type = 0;
  int ch = static_cast<unsigned char>(*p);
  while (CHAR_CLASS.of[ch] == CLASS_FLAG || ch == '0') {
    apply_flag(ch, t, &type);
    ch = static_cast<unsigned char>(*++p);
  }
  if (CHAR_CLASS.of[ch] == CLASS_DIGIT) {
    int number;
    p = btk_fmt_parse_number(ch, p, &number);
    if (*p == '$') return nullptr;
    set_width(&t.width, &type, number);
    ch = static_cast<unsigned char>(*p);
  }
  if (ch == '.') {
    ch = static_cast<unsigned char>(*++p);
    if (ch >= '0' && ch <= '9') {
      int v;
      p = btk_fmt_parse_number(ch, p, &v);
      t.precision = precision_from(v);
      ch = static_cast<unsigned char>(*p);
    }
  }
  if (CHAR_CLASS.of[ch] == CLASS_SIZE) {
    p = btk_fmt_parse_size_modifier(ch, p, &type);
    ch = static_cast<unsigned char>(*p);
  }
  if (CHAR_CLASS.of[ch] != CLASS_CONVERSION) return nullptr;
  *type_out = type;
  return p;
}

// --- Output ----------------------------------------------------------------------------------

template <class Sink>
[[gnu::always_inline]] inline void write_literal(btkFmtCall& c, Sink& sink, const char* to) {
  if (to > c.pending) {
    sink.write(c.pending, static_cast<unsigned>(to - c.pending));
    c.count += static_cast<int>(to - c.pending);
  }
  c.pending = to;
}

template <class Sink>
void print_spec(btkFmtCall& c, Sink& sink, btkPrintfSpec& s) {
  write_literal(c, sink, s.start);
  if (s.width < 0) {
    int v = slot_int(c.slot(-s.width - 1));
    set_width(&s.width, &s.flags, v);
  }
  if (s.minimum < 0) {
    s.precision = precision_from(slot_int(c.slot(-s.minimum - 1)));
    s.minimum = 0;
  }
  btkPrintfLayout layout;
  btkFmtLayoutResult result = btk_fmt_layout(&s, c.count, c.conversion_buffer, &layout);
  if (result == BTK_FMT_LAYOUT_PRINTS) {
    c.count += btk_fmt_emit(sink, layout);
    if (layout.to_free) btk_fmt_release(&layout);
  } else if (result == BTK_FMT_LAYOUT_REFUSED) {
    c.fault(FAULT_INVALID, LINE_INVALID);  // dismissed: the item prints nothing, never a part of it
  }
  c.pending = s.stop;
}

// Prints the batch in order while the next specification has its arguments.
template <class Sink>
void output_phase(btkFmtCall& c, Sink& sink) {
  while (c.printed < c.batch && c.spec(c.printed).needs <= c.fetched) print_spec(c, sink, c.spec(c.printed++));
  if (c.printed == c.batch) c.batch = c.printed = 0;
}

// --- The engine ------------------------------------------------------------------------------

template <class Sink>
int run_engine(Sink& sink, const char* format, va_list args) {
  if (format == nullptr) format = "";
  btkFmtCall c(format, args, Sink::FORM);
  const char* p = format;
  const char* opened = format;  // the '%' of the specification being parsed
  for (;;) {
    p = scan_literal(p);
    if (*p == 0) break;

    opened = p;
    if (c.batch == c.spec_capacity) {
      if (c.spec_capacity == MAX_BATCH) goto invalid;
      c.spec_blocks[c.spec_capacity / BLOCK_SIZE] = static_cast<btkPrintfSpec*>(__builtin_alloca(sizeof(btkPrintfSpec) * BLOCK_SIZE));
      c.spec_capacity += BLOCK_SIZE;
    }
    btkPrintfSpec& s = c.spec(c.batch);
    s = btkPrintfSpec{p, nullptr, 0, 0, -1, 0, 0, -1, 0, 0, 0, nullptr};
    if (p[1] == '%') {
      s.conversion = '%';
      s.flags = BTK_FMT_PERCENT;
      p += 2;
    } else if (uint32_t common_type; const char* at = parse_common(p + 1, s, &common_type)) {
      // The convert action of the state machine, with the slot it needs in place.
      if (c.fetched >= MAX_SLOTS) goto invalid;
      if (c.slot_capacity <= c.fetched) {
        c.slot_blocks[c.slot_capacity / BLOCK_SIZE] = static_cast<btkPrintfArg*>(__builtin_alloca(sizeof(btkPrintfArg) * BLOCK_SIZE));
        c.slot_capacity += BLOCK_SIZE;
      }
      convert(static_cast<unsigned char>(*at), s, common_type, c);
      p = at + 1;
    } else {
      s = btkPrintfSpec{opened, nullptr, 0, 0, -1, 0, 0, -1, 0, 0, 0, nullptr};
      uint32_t type = 0;
      int number = 0;
      int state = 0;
      ++p;
      while (state != STATE_DONE) {
        int ch = static_cast<unsigned char>(*p);
        uint8_t entry = TRANSITIONS[state][CHAR_CLASS.of[ch]];
        state = entry & 15;
        if (state == STATE_BAD) goto invalid;
        auto action = static_cast<btkFmtAction>(entry >> 4);
        // Only these actions touch slots.
        bool touches = (action >= DO_CONVERT && action <= DO_STAR_POSITION_PRECISION) || action == DO_WIDTH_CONVERT;
        int need = touches ? slots_needed(action, number, c, s) : 0;
        if (need < 0) goto invalid;
        while (c.slot_capacity < need) {
          c.slot_blocks[c.slot_capacity / BLOCK_SIZE] = static_cast<btkPrintfArg*>(__builtin_alloca(sizeof(btkPrintfArg) * BLOCK_SIZE));
          c.slot_capacity += BLOCK_SIZE;
        }
        switch (action) {
          case DO_SKIP:
            ++p;
            break;
          case DO_FLAG:
            apply_flag(ch, s, &type);
            ++p;
            break;
          case DO_NUMBER:
            p = btk_fmt_parse_number(ch, p, &number);
            break;
          case DO_SIZE:
            p = btk_fmt_parse_size_modifier(ch, p, &type);
            break;
          case DO_WIDTH_SIZE:
          case DO_WIDTH_CONVERT:
          case DO_WIDTH_SKIP:
            set_width(&s.width, &type, number);
            if (action == DO_WIDTH_SIZE) {
              p = btk_fmt_parse_size_modifier(ch, p, &type);
            } else if (action == DO_WIDTH_SKIP) {
              ++p;
            } else {
              convert(ch, s, type, c);
              ++p;
            }
            break;
          case DO_CONVERT:
            convert(ch, s, type, c);
            ++p;
            break;
          case DO_SKIP_STAR_WIDTH:
          case DO_STAR_WIDTH:
            set_width(&s.width, &type, c.take_star_slot());
            if (action == DO_SKIP_STAR_WIDTH) ++p;
            break;
          case DO_SKIP_STAR_PRECISION:
          case DO_STAR_PRECISION:
            s.precision = precision_from(c.take_star_slot());
            if (action == DO_SKIP_STAR_PRECISION) ++p;
            break;
          case DO_POSITION:
            if (s.needs < number) s.needs = number;
            c.refer_to(number);
            s.position = number - 1;
            ++p;
            break;
          case DO_STAR_POSITION_WIDTH: {
            int v;
            ++p;
            if (c.star_position(s, number, &v))
              set_width(&s.width, &type, v);
            else
              s.width = -number;
            break;
          }
          case DO_STAR_POSITION_PRECISION: {
            int v;
            ++p;
            if (c.star_position(s, number, &v))
              s.precision = precision_from(v);
            else
              s.minimum = -number;
            break;
          }
          case DO_PRECISION:
            p = parse_precision(p, s, &type);
            break;
        }
      }
    }
    s.stop = p;
    if (c.batch == 0 && s.needs <= c.fetched) {
      print_spec(c, sink, s);  // nothing waits: the batch would print it at once
    } else {
      ++c.batch;
      if (c.spec(c.printed).needs <= c.fetched) output_phase(c, sink);
    }
  }

  // The end: every slot referred to is read, so that the whole batch prints.
  for (; c.fetched < c.highest; ++c.fetched) read_slot(c.slot(c.fetched), &c.args);
  output_phase(c, sink);
  write_literal(c, sink, p);
  sink.finish();
  return c.count;

invalid:
  c.fault(FAULT_INVALID, LINE_INVALID);
  // Dismissed: what has its arguments prints; the literal text before the bad specification
  // too, when nothing before it is left waiting; the rest of the format is dropped.
  output_phase(c, sink);
  if (c.batch == 0) write_literal(c, sink, opened);
  sink.finish();
  return c.count;
}

struct btkFmtBufferSink {
  static constexpr int FORM = 0;
  char* position;
  size_t room;
  void write(const char* data, unsigned length) {
    size_t n = length < room ? length : room;
    char* out = position;
    room -= n;
    position += n;
    // Most pieces are a few bytes: two overlapping fixed-size copies are cheaper than a call
    // or a loop, and touch nothing outside the piece.
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(out, data, n);
        return;
      }
      uint64_t head, tail;
      std::memcpy(&head, data, 8);
      std::memcpy(&tail, data + n - 8, 8);
      std::memcpy(out, &head, 8);
      std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, data, 4);
      std::memcpy(&tail, data + n - 4, 4);
      std::memcpy(out, &head, 4);
      std::memcpy(out + n - 4, &tail, 4);
    } else if (n > 0) {
      out[0] = data[0];
      out[n / 2] = data[n / 2];
      out[n - 1] = data[n - 1];
    }
  }
  void finish() {}
};

struct btkFmtStreamSink {
  static constexpr int FORM = 1;
  btkPrintfStream* stream;
  const btkPrintfStreamOps* ops;
  void write(const char* data, unsigned length) { ops->Write(stream, data, length); }
  void finish() { ops->Flush(stream); }
};

}  // namespace

const char* btk_fmt_parse_number(int first, const char* position, int* value) {
  int v = first - '0';
  const char* p = position + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    v = v > (INT_MAX - digit) / 10 ? INT_MAX : v * 10 + digit;
  }
  *value = v;
  return p;
}

namespace {
// The categories a size modifier admits besides its size: the text ones (characters, strings,
// scan sets) and the numeric ones (counts, floating values, integers).
constexpr uint32_t WITH_TEXT = BTK_FMT_SCANSET | BTK_FMT_CHAR | BTK_FMT_STRING;
constexpr uint32_t WITH_NUMBERS = BTK_FMT_COUNT | BTK_FMT_FLOAT | BTK_FMT_INTEGER;
}  // namespace

const char* btk_fmt_parse_size_modifier(int first, const char* position, unsigned* type) {
  const char* p = position + 1;
  uint32_t bits = 0;
  switch (first) {
    case 'h':
      if (*p == 'h') ++p, bits = BTK_FMT_INTEGER | BTK_FMT_INT8;
      else bits = BTK_FMT_INTEGER | BTK_FMT_INT16;
      break;
    case 'l':
      if (*p == 'l') ++p, bits = WITH_NUMBERS | BTK_FMT_INT64;
      else bits = WITH_TEXT | WITH_NUMBERS | BTK_FMT_INT32;
      break;
    case 'L':
      bits = WITH_NUMBERS | BTK_FMT_INT64;
      break;
    case 'j':
      bits = BTK_FMT_INTEGER | BTK_FMT_INT64;
      break;
    case 't':
    case 'z':
      bits = BTK_FMT_INTEGER | BTK_FMT_POINTER_SIZE;
      break;
    case 'w':
      bits = WITH_TEXT | BTK_FMT_WIDE;
      break;
    case 'I':
      if (p[0] == '3' && p[1] == '2') p += 2, bits = BTK_FMT_INTEGER;
      else if (p[0] == '1' && p[1] == '6') p += 2, bits = BTK_FMT_INTEGER | BTK_FMT_INT16;
      else if (p[0] == '6' && p[1] == '4') p += 2, bits = BTK_FMT_INTEGER | BTK_FMT_INT64;
      else if (p[0] == '8') ++p, bits = BTK_FMT_INTEGER | BTK_FMT_INT8;
      else if (p[0] == '1' || p[0] == '3' || p[0] == '6') ++p, bits = BTK_FMT_INTEGER;
      else bits = BTK_FMT_INTEGER | BTK_FMT_POINTER_SIZE;
      break;
    case 'N':
    case 'P':
      bits = BTK_FMT_STRING | (first == 'N' ? BTK_FMT_N : BTK_FMT_P);
      if (*p == 'l' || *p == 'w') ++p, bits |= BTK_FMT_WIDE;
      break;
    case 'U':
      if (p[0] == '8') ++p, bits = BTK_FMT_STRING | BTK_FMT_U8;
      else if (p[0] == '1' && p[1] == '6') p += 2, bits = WITH_TEXT | BTK_FMT_U16;
      else if (p[0] == '3' && p[1] == '2') p += 2, bits = WITH_TEXT | BTK_FMT_U32;
      else if (p[0] == 'l' || p[0] == 'w') ++p, bits = WITH_TEXT | BTK_FMT_U16;
      else if (p[0] == '1' || p[0] == '3') ++p, bits = (*type & BTK_FMT_CATEGORIES) ? 0u : uint32_t{BTK_FMT_INTEGER};
      else bits = BTK_FMT_STRING | BTK_FMT_U8;
      break;
    default:
      return position;
  }
  *type |= bits;
  return p;
}

int btk_vsnprintf(char* buffer, int size, const char* format, va_list args) {
  btkFmtBufferSink sink{buffer, size < 0 ? SIZE_MAX : size > 0 ? static_cast<size_t>(size) - 1 : 0};
  int n = run_engine(sink, format, args);
  if (size != 0) *sink.position = 0;
  return n;
}

int btk_vsprintf(char* buffer, const char* format, va_list args) { return btk_vsnprintf(buffer, -1, format, args); }

int btk_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = btk_vsnprintf(buffer, -1, format, args);
  va_end(args);
  return n;
}

int btk_printf_stream_low(btkPrintfStream* stream, const btkPrintfStreamOps* ops, const char* format,
                          va_list args) {
  btkFmtStreamSink sink{stream, ops};
  return run_engine(sink, format, args);
}

int btk_vfprintf(FILE* file, const char* format, va_list args) {
  btkPrintfStream stream{file, nullptr, nullptr, nullptr};
  return btk_printf_stream_low(&stream, &btk_file_stream_ops, format, args);
}

// The library's standard output: cell 45 of the dispatch table.
int btk_vprintf(const char* format, va_list args) { return btk_vfprintf(btk_stdout(), format, args); }

int btk_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = btk_vprintf(format, args);
  va_end(args);
  return n;
}
