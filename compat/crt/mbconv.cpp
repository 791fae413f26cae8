// Every conversion goes one character at a time through the LC_CTYPE code page's table;
// mbrtowc and wcrtomb carry the only cross-call state (pending bytes or a pending surrogate).
#include "compat/crt/mbconv.h"

#include <errno.h>

#include <cstring>

#include "compat/crt/locale.h"
#include "compat/crt/locale_state.h"
#include "compat/text/utf16.h"

namespace crt {
namespace {

using codepage::Table;

// Results in size_t's top values, as the restarting functions return them: FAIL for invalid text,
// PARTIAL for a sequence still cut short, and PENDING_UNIT when a stored low surrogate is handed
// out without reading any bytes.
constexpr size_t FAIL = static_cast<size_t>(-1);
constexpr size_t PARTIAL = static_cast<size_t>(-2);
constexpr size_t PENDING_UNIT = static_cast<size_t>(-3);

// Values of mbstate_t::_State; 0 means no surrogate is pending, though _Byte may still count
// pending bytes.
enum : uint16_t { STATE_LOW_TO_RETURN = 1, STATE_HIGH_TO_WRITE = 2 };

const Table& ctype_table() { return *locale_state::current(CRT_LC_CTYPE).table; }

// Joins the bytes parked in st with the new ones and decodes from the start of that buffer, so r
// also counts the parked bytes and the result subtracts them. Example in UTF-8, with the euro sign
// E2 82 AC fed one byte per call: the first two calls park E2, then E2 82 (_Byte 1, then 2), and
// return PARTIAL; the third decodes 3 bytes and returns 3 - 2 = 1.
size_t mbrtowc_in(const Table& t, char16_t* out, const unsigned char* s, size_t n,
                  mbstate_t* st) {
  if (st->_State == STATE_LOW_TO_RETURN) {
    if (out) *out = static_cast<char16_t>(st->_Wchar);
    *st = mbstate_t{};
    return PENDING_UNIT;
  }
  // Any other _State value, such as a high surrogate parked by wcrtomb, means nothing here, so it
  // is dropped rather than read as pending bytes.
  if (st->_State != 0) *st = mbstate_t{};
  if (n == 0) return PARTIAL;
  unsigned char buf[4];
  const size_t have = st->_Byte;
  // Pending bytes are packed into _Wchar low byte first, byte i in bits 8*i, the same way the
  // incomplete case below stores them.
  for (size_t i = 0; i < have; ++i) buf[i] = static_cast<unsigned char>(st->_Wchar >> (8 * i));
  // Never looks at more than four bytes in all, nor at more than the caller allows.
  const size_t take = n < 4 - have ? n : 4 - have;
  memcpy(buf + have, s, take);
  char16_t units[2];
  int count = 0;
  const int r = codepage::decode(t, buf, have + take, units, &count);
  if (r == codepage::DECODE_INCOMPLETE) {
    st->_Wchar = 0;
    for (size_t i = 0; i < have + take; ++i) st->_Wchar |= static_cast<uint32_t>(buf[i]) << (8 * i);
    st->_Byte = static_cast<uint16_t>(have + take);
    return PARTIAL;
  }
  *st = mbstate_t{};
  if (r < 0) {
    errno = EILSEQ;
    return FAIL;
  }
  if (out) *out = units[0];
  if (count == 2) {
    // The low surrogate waits in the state for the next call, which returns it with PENDING_UNIT.
    st->_State = STATE_LOW_TO_RETURN;
    st->_Wchar = units[1];
  }
  // A decoded NUL answers 0 rather than its length, as the restarting functions require.
  return units[0] == 0 ? 0 : static_cast<size_t>(r) - have;
}

// -1 (EILSEQ) or the bytes written; a high surrogate is parked in the state (0 bytes).
int wcrtomb_in(const Table& t, char* out, char16_t unit, mbstate_t* st) {
  uint32_t cp = unit;
  // Only this function's UTF-8 branch parks a high surrogate. The unit must then be its low half,
  // and the two combine into one code point: D83D DE00 gives U+1F600, which is four UTF-8 bytes.
  if (st->_State == STATE_HIGH_TO_WRITE) {
    const uint32_t high = st->_Wchar;
    *st = mbstate_t{};
    if (!compat_utf16_is_low_surrogate(unit)) {
      errno = EILSEQ;
      return -1;
    }
    cp = compat_utf16_combine(high, unit);
  } else {
    *st = mbstate_t{};
    // Only UTF-8 can write characters beyond the BMP; in other pages a high surrogate goes
    // straight to encode like any other unit.
    if (compat_utf16_is_high_surrogate(unit) && t.utf8) {
      st->_State = STATE_HIGH_TO_WRITE;
      st->_Wchar = unit;
      return 0;
    }
  }
  const int n = codepage::encode(t, cp, out);
  if (n < 0) errno = EILSEQ;
  return n;
}

// The bytes before the terminator that a character may use (at most 4).
size_t bounded(const unsigned char* p) {
  size_t n = 0;
  while (n < 4 && p[n] != 0) ++n;
  return n;
}

}  // namespace

int mblen(const char* text, size_t n) {
  if (text == nullptr || n == 0 || *text == '\0') return 0;
  char16_t units[2];
  int count = 0;
  const int r = codepage::decode(ctype_table(), reinterpret_cast<const unsigned char*>(text), n,
                                 units, &count);
  // Any negative decode result becomes -1 with EILSEQ.
  if (r < 0) {
    errno = EILSEQ;
    return -1;
  }
  return r;
}

int mbtowc(char16_t* out, const char* text, size_t n) {
  if (text == nullptr || n == 0) return 0;
  if (*text == '\0') {
    if (out) *out = 0;
    return 0;
  }
  char16_t units[2];
  int count = 0;
  const int r = codepage::decode(ctype_table(), reinterpret_cast<const unsigned char*>(text), n,
                                 units, &count);
  // A character that needs two units cannot be stored in one char16_t; with a null out it is still
  // measured, as mblen would measure it.
  if (r < 0 || (count == 2 && out != nullptr)) {
    errno = EILSEQ;
    return -1;
  }
  if (out) *out = units[0];
  return r;
}

int wctomb(char* out, char16_t unit) {
  if (out == nullptr) return 0;
  const int n = codepage::encode(ctype_table(), unit, out);
  if (n < 0) errno = EILSEQ;
  return n;
}

wint_t btowc(int c) {
  if (c == -1) return CRT_WEOF;
  const unsigned char byte = static_cast<unsigned char>(c);
  char16_t units[2];
  int count = 0;
  // The byte must be consumed alone and yield one unit; a lead byte is incomplete by itself and
  // gives CRT_WEOF here.
  if (codepage::decode(ctype_table(), &byte, 1, units, &count) != 1 || count != 1) return CRT_WEOF;
  return units[0];
}

void mbtowc_each_byte(wint_t units[256]) {
  const Table& t = ctype_table();
  // NUL gets CRT_WEOF because mbtowc answers 0 for it, not 1.
  units[0] = CRT_WEOF;  // mbtowc answers 0 for NUL
  for (int b = 1; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    char16_t read[2];
    int count = 0;
    units[b] = codepage::decode(t, &byte, 1, read, &count) == 1 ? read[0] : CRT_WEOF;
  }
}

int wctob(wint_t unit) {
  char bytes[4];
  // Only a unit that encodes to exactly one byte has a byte answer.
  if (unit == CRT_WEOF || codepage::encode(ctype_table(), unit, bytes) != 1) return -1;
  return static_cast<unsigned char>(bytes[0]);
}

size_t mbrtowc(char16_t* out, const char* text, size_t n, mbstate_t* state) {
  // Each function keeps its own internal state per thread, so pending bytes left by mbrlen never
  // mix with those of mbrtowc.
  static thread_local mbstate_t internal{};
  if (state == nullptr) state = &internal;
  // A null text is the reset call: one NUL byte is decoded with no output, which clears the state
  // and returns 0.
  if (text == nullptr) {
    out = nullptr;
    text = "";
    n = 1;
  }
  return mbrtowc_in(ctype_table(), out, reinterpret_cast<const unsigned char*>(text), n, state);
}

size_t mbrlen(const char* text, size_t n, mbstate_t* state) {
  static thread_local mbstate_t internal{};
  return mbrtowc(nullptr, text, n, state ? state : &internal);
}

size_t wcrtomb(char* out, char16_t unit, mbstate_t* state) {
  static thread_local mbstate_t internal{};
  if (state == nullptr) state = &internal;
  char scratch[4];
  // A null out is the matching reset for writing: unit 0 is encoded into scratch, and the result
  // says how many bytes that took.
  if (out == nullptr) {
    out = scratch;
    unit = 0;
  }
  const int n = wcrtomb_in(ctype_table(), out, unit, state);
  return n < 0 ? FAIL : static_cast<size_t>(n);
}

size_t mbsrtowcs(char16_t* out, const char** src, size_t len, mbstate_t* state) {
  static thread_local mbstate_t internal{};
  if (state == nullptr) state = &internal;
  if (src == nullptr || *src == nullptr) {
    errno = EINVAL;
    return FAIL;
  }
  const Table& t = ctype_table();
  const auto* p = reinterpret_cast<const unsigned char*>(*src);
  size_t count = 0;
  for (;;) {
    if (out && count >= len) break;
    // A low surrogate left in the state by an earlier call is delivered first, and it uses no
    // bytes.
    if (state->_State == STATE_LOW_TO_RETURN) {
      if (out) out[count] = static_cast<char16_t>(state->_Wchar);
      ++count;
      *state = mbstate_t{};
      continue;
    }
    if (*p == 0) {
      // Bytes still pending at the terminator are a character cut short.
      if (state->_Byte != 0) {
        errno = EILSEQ;
        return FAIL;
      }
      if (out) {
        out[count] = 0;
        *src = nullptr;
      }
      *state = mbstate_t{};
      return count;
    }
    // Decoding goes through a copy of the state, so a pair that does not fit leaves both the state
    // and the position where they were, and the next call resumes from there.
    mbstate_t next = *state;
    char16_t unit;
    // bounded keeps the decoder before the terminator; a character cut short by the terminator
    // comes back PARTIAL and is reported as EILSEQ.
    const size_t r = mbrtowc_in(t, &unit, p, bounded(p), &next);
    if (r == FAIL || r == PARTIAL) {
      errno = EILSEQ;
      if (out) *src = reinterpret_cast<const char*>(p);
      return FAIL;
    }
    const size_t units = next._State == STATE_LOW_TO_RETURN ? 2 : 1;
    // Example: with len 1 and a four-byte UTF-8 character next, 0 + 2 > 1, so the loop stops with
    // *src at that character and 0 counted.
    if (out && count + units > len) break;  // a pair is never split
    if (out) {
      out[count] = unit;
      if (units == 2) out[count + 1] = static_cast<char16_t>(next._Wchar);
    }
    count += units;
    *state = mbstate_t{};
    p += r;
  }
  if (out) *src = reinterpret_cast<const char*>(p);
  return count;
}

size_t wcsrtombs(char* out, const char16_t** src, size_t len, mbstate_t* state) {
  static thread_local mbstate_t internal{};
  if (state == nullptr) state = &internal;
  if (src == nullptr || *src == nullptr) {
    errno = EINVAL;
    return FAIL;
  }
  const Table& t = ctype_table();
  const char16_t* p = *src;
  size_t count = 0;
  for (;; ++p) {
    if (*p == 0) {
      // A high surrogate with no low half before the terminator cannot be written.
      if (state->_State == STATE_HIGH_TO_WRITE) {
        errno = EILSEQ;
        if (out) *src = p;
        return FAIL;
      }
      if (out) {
        // The terminator is written only when there is room, and it is not counted in the result.
        if (count >= len) break;
        out[count] = '\0';
        *src = nullptr;
      }
      return count;
    }
    mbstate_t next = *state;
    char bytes[4];
    // The copied state is committed only when the bytes fit. A parked high surrogate gives n of 0
    // and moves past its unit; if its low half then does not fit, *src stops at the low half and
    // the high half stays in the state.
    const int n = wcrtomb_in(t, bytes, *p, &next);
    if (n < 0) {
      if (out) *src = p;
      return FAIL;
    }
    if (out) {
      if (count + static_cast<size_t>(n) > len) break;
      memcpy(out + count, bytes, static_cast<size_t>(n));
    }
    count += static_cast<size_t>(n);
    *state = next;
  }
  if (out) *src = p;
  return count;
}

size_t mbstowcs(char16_t* out, const char* src, size_t n) {
  // A fresh state for each call, so nothing carries over between calls.
  mbstate_t state{};
  const char* p = src;
  return mbsrtowcs(out, &p, n, &state);
}

size_t wcstombs(char* out, const char16_t* src, size_t n) {
  mbstate_t state{};
  const char16_t* p = src;
  return wcsrtombs(out, &p, n, &state);
}

int _ismbblead(unsigned int c) {
  const Table& t = ctype_table();
  // c is masked to its low byte before the look-up; single-byte and UTF-8 tables answer 0 through
  // the dbcs test.
  return t.dbcs && t.lead[c & 0xFF] ? 0x04 : 0;
}

int isleadbyte(int c) {
  const Table& t = ctype_table();
  return t.dbcs && t.lead[static_cast<unsigned char>(c)] ? 0x8000 : 0;
}

}  // namespace crt
