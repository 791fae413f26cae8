// Collation runs through one ICU collator per thread, locale and strength (ICU collators are
// kept per thread so that no lock is taken per comparison); comparisons by case read the
// narrow case tables of ctype_tables.
#include "compat/crt/collate.h"

#include <errno.h>

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "compat/crt/ctype.h"
#include "compat/crt/ctype_tables.h"
#include "compat/crt/locale.h"
#include "compat/crt/locale_state.h"
#include "compat/text/utf16.h"

namespace crt {
namespace {

using locale_state::Category;

// Clamps a difference to -1, 0 or 1, the only results the collation functions give; strcmp,
// strncmp and _strnicmp may return any magnitude.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Returns this thread's collator for the ICU locale name and case choice, opening it on first use.
// The thread-local map owns it and closes it when the thread ends. A failed open leaves the slot
// empty and returns null, so the next call tries to open it again.
UCollator* collator(const char* icu_locale, bool ignore_case) {
  struct Close {
    void operator()(UCollator* c) const { ucol_close(c); }
  };
  static thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<UCollator, Close>>
      cache;
  auto& slot = cache[{icu_locale, ignore_case}];
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    slot.reset(ucol_open(icu_locale, &err));
    if (U_FAILURE(err)) {
      slot.reset();
      return nullptr;
    }
    // Tertiary strength tells upper from lower case; secondary still tells accents apart but
    // ignores case, which the "i" forms need.
    ucol_setStrength(slot.get(), ignore_case ? UCOL_SECONDARY : UCOL_TERTIARY);
  }
  return slot.get();
}

// Narrow text of `len` bytes (stopping early at a NUL) in the category's code page as UTF-16.
std::u16string widen(const Category& cat, const char* s, size_t len) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < len && p[i] != 0) {
    // At most four bytes, and never a NUL or a byte at or past `len`, are offered to decode; with
    // kUnbounded only the NUL ends the window.
    size_t avail = 0;
    while (i + avail < len && avail < 4 && p[i + avail] != 0) ++avail;
    char16_t units[2];
    int count = 0;
    const int r = codepage::decode(*cat.table, p + i, avail, units, &count);
    // An undecodable sequence gives U+FFFD and consumes only its first byte, so decoding starts
    // again at the next byte: an orphan lead byte followed by 'A' reads as U+FFFD then 'A'.
    if (r < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.append(units, static_cast<size_t>(count));
    i += static_cast<size_t>(r);
  }
  return out;
}

int icu_compare(const Category& cat, bool ignore_case, const std::u16string& a,
                const std::u16string& b) {
  // A locale whose collator ICU cannot open is a comparison error with EINVAL, not a fall-back to
  // byte order.
  UCollator* c = collator(cat.entry->icu, ignore_case);
  if (c == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  const UCollationResult r =
      ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                   reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// The length of a comparison that stops only at the terminator.
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// Both strings are decoded under the same bound, so _strncoll compares the first n bytes of each;
// kUnbounded ends each string only at its NUL.
int narrow_collate(const char* a, const char* b, size_t n, bool ignore_case) {
  if (a == nullptr || b == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  const Category& cat = locale_state::current(CRT_LC_COLLATE);
  if (cat.is_c()) {
    // In "C" the case-insensitive forms fold through _strnicmp, which reads LC_CTYPE's byte map,
    // not LC_COLLATE's.
    if (ignore_case) return sign(_strnicmp(a, b, n));
    // strcoll and _stricoll have no bound: a comparison to the terminator, not strncmp with
    // a bound beyond any object.
    return sign(n == kUnbounded ? strcmp(a, b) : strncmp(a, b, n));
  }
  return icu_compare(cat, ignore_case, widen(cat, a, n), widen(cat, b, n));
}

// Folded comparison of at most n bytes with a byte case map.
int fold_compare(const unsigned char* lower, const char* a, const char* b, size_t n) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    const int fa = lower[pa[i]], fb = lower[pb[i]];
    // Ends at the first differing folded byte or at a shared terminator: fa == 0 with fa == fb
    // means both strings ended together.
    if (fa != fb || fa == 0) return fa - fb;
  }
  return 0;
}

const unsigned char* ctype_lower() {
  return ctype_tables::narrow(*locale_state::current(CRT_LC_CTYPE).table).lower;
}

// Case conversion in place of one string (see the header for the rule by page kind).
char* convert_case(char* s, bool to_upper) {
  if (s == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const codepage::Table& t = *locale_state::current(CRT_LC_CTYPE).table;
  const ctype_tables::Narrow& n = ctype_tables::narrow(t);
  const unsigned char* map = to_upper ? n.upper : n.lower;
  auto* p = reinterpret_cast<unsigned char*>(s);
  // With no lead bytes and no UTF-8 each byte is a whole character, so the byte map is enough.
  if (!t.dbcs && !t.utf8) {
    for (; *p; ++p) *p = map[*p];
    return s;
  }
  while (*p) {
    size_t avail = 0;
    while (avail < 4 && p[avail] != 0) ++avail;
    char16_t units[2];
    int count = 0;
    const int r = codepage::decode(t, p, avail, units, &count);
    // An undecodable byte is left as it is and stepped over one byte at a time.
    if (r < 0) {
      ++p;
      continue;
    }
    // Two units are a surrogate pair, combined so that ICU maps the whole supplementary character.
    const UChar32 cp = count == 2 ? static_cast<UChar32>(compat_utf16_combine(units[0], units[1])) : units[0];
    const UChar32 mapped = to_upper ? u_toupper(cp) : u_tolower(cp);
    char bytes[4];
    // Written back only when the mapped character changes and re-encodes to exactly r bytes, so
    // the string never grows or shrinks in place: in UTF-8, U+0131 (two bytes) upper-cases to 'I'
    // (one byte) and is left alone.
    if (mapped != cp && codepage::encode(t, static_cast<uint32_t>(mapped), bytes) == r)
      memcpy(p, bytes, static_cast<size_t>(r));
    p += r;
  }
  return s;
}

int wide_fold_compare(const char16_t* a, const char16_t* b, size_t n) {
  const bool c_locale = locale_state::current(CRT_LC_CTYPE).is_c();
  auto fold = [c_locale](char16_t u) -> int {
    // "C" folds only A-Z, and only to lower case.
    if (c_locale) return u >= 'A' && u <= 'Z' ? u + 32 : u;
    return towlower(u);
  };
  for (size_t i = 0; i < n; ++i) {
    const int fa = fold(a[i]), fb = fold(b[i]);
    if (fa != fb || fa == 0) return fa - fb;
  }
  return 0;
}

size_t wide_length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int wide_collate(const char16_t* a, const char16_t* b, bool ignore_case) {
  if (a == nullptr || b == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  const Category& cat = locale_state::current(CRT_LC_COLLATE);
  if (cat.is_c()) {
    // A count of size_t(-1) lets the fold end only at a difference or a shared terminator.
    if (ignore_case) return sign(wide_fold_compare(a, b, static_cast<size_t>(-1)));
    // Units are compared as unsigned 16-bit values widened to int, so the sign follows unit order.
    for (;; ++a, ++b)
      if (*a != *b || *a == 0) return sign(static_cast<int>(*a) - static_cast<int>(*b));
  }
  // The strings are copied with their lengths so that ICU gets explicit lengths.
  return icu_compare(cat, ignore_case, std::u16string(a, wide_length(a)),
                     std::u16string(b, wide_length(b)));
}

}  // namespace

int strcoll(const char* a, const char* b) { return narrow_collate(a, b, kUnbounded, false); }
int _strncoll(const char* a, const char* b, size_t n) { return narrow_collate(a, b, n, false); }
int _stricoll(const char* a, const char* b) { return narrow_collate(a, b, kUnbounded, true); }
int _strnicoll(const char* a, const char* b, size_t n) { return narrow_collate(a, b, n, true); }

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }

int _strnicmp(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  // Folds with LC_CTYPE's byte map, trail bytes of a double-byte page included; the difference of
  // the folded bytes is returned unclamped.
  return fold_compare(ctype_lower(), a, b, n);
}

char* _strlwr(char* s) { return convert_case(s, false); }
char* _strupr(char* s) { return convert_case(s, true); }

int wcscoll(const char16_t* a, const char16_t* b) { return wide_collate(a, b, false); }
int _wcsicoll(const char16_t* a, const char16_t* b) { return wide_collate(a, b, true); }

int _wcsicmp(const char16_t* a, const char16_t* b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) {
  if (a == nullptr || b == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  return wide_fold_compare(a, b, n);
}

}  // namespace crt
