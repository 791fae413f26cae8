// Wide classes come from ICU once per unit asked; the narrow tables of a code page are built
// on first use and kept, so the narrow tests are a table lookup.
#include "compat/crt/ctype.h"

#include <unicode/uchar.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "compat/crt/ctype_tables.h"
#include "compat/crt/locale.h"
#include "compat/crt/locale_state.h"

namespace crt {
namespace ctype_tables {
namespace {

// The alphabetic bit is one of the three bits of _ALPHA, alongside _UPPER and _LOWER, so a letter
// without case still answers iswalpha.
constexpr int ALPHA_BIT = 0x100;

// The classes of the runtime's "C" table for an ASCII byte, without the alphabetic bit.
int ascii_mask(unsigned c) {
  int m = 0;
  if (c < 0x20 || c == 0x7F) m |= _CONTROL;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) m |= _SPACE;
  if (c == 0x20) m |= _BLANK;  // the runtime's table gives tab no _BLANK
  if (c >= '0' && c <= '9') m |= _DIGIT | _HEX;
  if (c >= 'A' && c <= 'Z') m |= _UPPER;
  if (c >= 'a' && c <= 'z') m |= _LOWER;
  if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) m |= _HEX;
  // Printable ASCII that is neither digit nor letter is punctuation, '$' and '+' included; the
  // range leaves out the space and DEL.
  if (c > 0x20 && c < 0x7F && !(m & (_DIGIT | _UPPER | _LOWER))) m |= _PUNCT;
  return m;
}

bool is_symbol_or_punct(char16_t u) {
  constexpr uint32_t CATEGORIES = U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(u) & CATEGORIES) != 0;
}

// Tables keyed by code page number, built once and never freed, so references that narrow() hands
// out stay valid for the life of the process; the mutex guards the map.
struct Cache {
  std::mutex lock;
  std::map<uint32_t, std::unique_ptr<Narrow>> tables;
};
Cache& cache() {
  static Cache c;
  return c;
}

// Starts from identity case maps and empty masks, so a byte not handled below (undecodable, or
// 0x80 and up in "C" or UTF-8) has no class and maps to itself.
std::unique_ptr<Narrow> build(const codepage::Table& t) {
  auto n = std::make_unique<Narrow>();
  for (int b = 0; b < 256; ++b) {
    n->lower[b] = n->upper[b] = static_cast<unsigned char>(b);
    n->mask[b] = 0;
  }
  // Code page 0 gets the ASCII classes without the alphabetic bit (isalpha still answers through
  // _UPPER and _LOWER); UTF-8 takes the wide mask, which adds that bit.
  if (t.codepage == 0 || t.utf8) {
    for (int b = 0; b < 0x80; ++b) {
      n->mask[b] = static_cast<uint16_t>(ascii_mask(b));
      if (t.utf8) n->mask[b] = static_cast<uint16_t>(wide_mask(static_cast<char16_t>(b)));
      if (b >= 'A' && b <= 'Z') n->lower[b] = static_cast<unsigned char>(b + 32);
      if (b >= 'a' && b <= 'z') n->upper[b] = static_cast<unsigned char>(b - 32);
    }
    return n;
  }
  for (int b = 0; b < 256; ++b) {
    // A lead byte is no character of its own: it carries only _LEADBYTE, and its case maps stay
    // the identity.
    if (t.lead[b]) {
      n->mask[b] = _LEADBYTE;
      continue;
    }
    const char16_t u = t.single[b];
    if (u == codepage::NO_UNIT) continue;
    n->mask[b] = static_cast<uint16_t>(wide_mask(u));
    // The byte of the case-mapped unit, or b itself when the mapping leaves the BMP, changes
    // nothing, or t.from gives more than 0xFF; where 'É' and 'é' are each one byte, lower of the
    // 'É' byte is the 'é' byte.
    auto one_byte = [&](UChar32 mapped) -> int {
      if (mapped > 0xFFFF || mapped == u) return b;
      const uint16_t bytes = t.from(static_cast<char16_t>(mapped));
      return bytes <= 0xFF ? bytes : b;
    };
    n->lower[b] = static_cast<unsigned char>(one_byte(u_tolower(u)));
    n->upper[b] = static_cast<unsigned char>(one_byte(u_toupper(u)));
  }
  return n;
}

}  // namespace

// ASCII takes the C classes plus the alphabetic bit for letters; above that, each ICU property
// sets its bit on its own, so a unit can carry several bits.
int wide_mask(char16_t u) {
  if (u < 0x80) {
    int m = ascii_mask(u);
    if (m & (_UPPER | _LOWER)) m |= ALPHA_BIT;
    return m;
  }
  int m = 0;
  if (u_isupper(u)) m |= _UPPER;
  if (u_islower(u)) m |= _LOWER;
  if (u_isdigit(u)) m |= _DIGIT;
  if (u_isspace(u)) m |= _SPACE;
  if (is_symbol_or_punct(u)) m |= _PUNCT;
  if (u_iscntrl(u)) m |= _CONTROL;
  if (u_isblank(u)) m |= _BLANK;
  if (u_isxdigit(u)) m |= _HEX;
  if (u_isalpha(u)) m |= ALPHA_BIT;
  return m;
}

const Narrow& narrow(const codepage::Table& t) {
  // The byte tests run per character: the last page's tables are kept per thread, so the
  // lock is only taken when the page changes.
  static thread_local const codepage::Table* last_page = nullptr;
  static thread_local const Narrow* last_tables = nullptr;
  // The per-thread pointer pair skips the mutex while the same Table object is asked again; a
  // different Table with the same page number still finds the single cached entry under the lock.
  if (last_page == &t) return *last_tables;
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto& slot = c.tables[t.codepage];
  if (!slot) slot = build(t);
  last_page = &t;
  last_tables = slot.get();
  return *slot;
}

}  // namespace ctype_tables

namespace {

const ctype_tables::Narrow& current_narrow() {
  return ctype_tables::narrow(*locale_state::current(CRT_LC_CTYPE).table);
}

bool c_locale() { return locale_state::current(CRT_LC_CTYPE).is_c(); }

}  // namespace

int iswctype(wint_t c, wctype_t mask) {
  // CRT_WEOF is the unit 0xFFFF, so it is answered 0 before any class lookup.
  if (c == CRT_WEOF) return 0;
  return ctype_tables::wide_mask(c) & mask;
}

int iswalpha(wint_t c) { return iswctype(c, _ALPHA); }
int iswupper(wint_t c) { return iswctype(c, _UPPER); }
int iswlower(wint_t c) { return iswctype(c, _LOWER); }
int iswdigit(wint_t c) { return iswctype(c, _DIGIT); }
int iswxdigit(wint_t c) { return iswctype(c, _HEX); }
int iswspace(wint_t c) { return iswctype(c, _SPACE); }
int iswpunct(wint_t c) { return iswctype(c, _PUNCT); }
int iswalnum(wint_t c) { return iswctype(c, _ALPHA | _DIGIT); }
// Print is graph's bits plus _BLANK, so the space is printable and tab, with no _BLANK, is not.
int iswprint(wint_t c) { return iswctype(c, _BLANK | _PUNCT | _ALPHA | _DIGIT); }
int iswgraph(wint_t c) { return iswctype(c, _PUNCT | _ALPHA | _DIGIT); }
int iswcntrl(wint_t c) { return iswctype(c, _CONTROL); }
int iswascii(wint_t c) { return c < 0x80 ? 1 : 0; }

wint_t towupper(wint_t c) {
  if (c == CRT_WEOF) return c;
  if (c_locale()) return c >= 'a' && c <= 'z' ? static_cast<wint_t>(c - 32) : c;
  const UChar32 m = u_toupper(c);
  // A mapping outside the BMP cannot fit a 16-bit wint_t, so the unit comes back unchanged.
  return m <= 0xFFFF ? static_cast<wint_t>(m) : c;
}

wint_t towlower(wint_t c) {
  if (c == CRT_WEOF) return c;
  if (c_locale()) return c >= 'A' && c <= 'Z' ? static_cast<wint_t>(c + 32) : c;
  const UChar32 m = u_tolower(c);
  return m <= 0xFFFF ? static_cast<wint_t>(m) : c;
}

wctype_t wctype(const char* name) {
  static const struct {
    const char* name;
    wctype_t mask;
  } CLASSES[] = {
      {"alnum", _ALPHA | _DIGIT}, {"alpha", _ALPHA},   {"blank", _BLANK},
      {"cntrl", _CONTROL},        {"digit", _DIGIT},   {"graph", _PUNCT | _ALPHA | _DIGIT},
      {"lower", _LOWER},          {"print", _BLANK | _PUNCT | _ALPHA | _DIGIT},
      {"punct", _PUNCT},          {"space", _SPACE},   {"upper", _UPPER},
      {"xdigit", _HEX},
  };
  if (name == nullptr) return 0;
  for (const auto& c : CLASSES)
    if (strcmp(name, c.name) == 0) return c.mask;
  return 0;
}

wctrans_t wctrans(const char* name) {
  if (name == nullptr) return 0;
  if (strcmp(name, "toupper") == 0) return 1;
  if (strcmp(name, "tolower") == 0) return 2;
  return 0;
}

// Any key other than 2, 0 included, maps to upper case.
wint_t towctrans(wint_t c, wctrans_t key) { return key == 2 ? towlower(c) : towupper(c); }

int _isctype(int c, int mask) {
  // Values outside 0..255 have no class, EOF among them, and so does a negative char value passed
  // without conversion to unsigned char.
  if (c < 0 || c > 0xFF) return 0;
  return current_narrow().mask[c] & mask;
}

int isalpha(int c) { return _isctype(c, _ALPHA); }
int isupper(int c) { return _isctype(c, _UPPER); }
int islower(int c) { return _isctype(c, _LOWER); }
int isdigit(int c) { return _isctype(c, _DIGIT); }
int isxdigit(int c) { return _isctype(c, _HEX); }
int isspace(int c) { return _isctype(c, _SPACE); }
int ispunct(int c) { return _isctype(c, _PUNCT); }
int isalnum(int c) { return _isctype(c, _ALPHA | _DIGIT); }
int isprint(int c) { return _isctype(c, _BLANK | _PUNCT | _ALPHA | _DIGIT); }
int isgraph(int c) { return _isctype(c, _PUNCT | _ALPHA | _DIGIT); }
int iscntrl(int c) { return _isctype(c, _CONTROL); }

int tolower(int c) {
  // Values outside 0..255 come back unchanged rather than indexing the table.
  if (c < 0 || c > 0xFF) return c;
  return current_narrow().lower[c];
}

int toupper(int c) {
  if (c < 0 || c > 0xFF) return c;
  return current_narrow().upper[c];
}

}  // namespace crt
