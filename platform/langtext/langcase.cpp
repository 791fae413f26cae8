// Letter case by language, the identifier prefix and the small text tests (see langcase.h).
// The range decisions are atomics: the narrow one and the wide one with Unicode off are written
// once, the wide one in Unicode mode on every call with the same values, so that readers on other
// threads never see a torn state.
#include "platform/langtext/langcase.h"

#include <atomic>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/ctype.h"
#include "compat/crt/mbconv.h"
#include "compat/text/utf16.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langconv.h"
#include "platform/langtext/langtext_internal.h"
#include "platform/langtext/langtext_seams.h"
#include "platform/locale/lang_code.h"

namespace {

// The Latin-1 letter ranges: first, last and the one excluded byte, lower case then upper case.
enum { kLowerFirst, kLowerLast, kLowerExcluded, kUpperFirst, kUpperLast, kUpperExcluded, kBounds };
// Indexed by the enum above. In Unicode mode the same bytes serve as UTF-16 bounds, since Latin-1
// code points equal their byte values. Example: 0xE9 minus kCaseDistance gives 0xC9.
constexpr unsigned char kLatin1Ranges[kBounds] = {0xE0, 0xFE, 0xF7, 0xC0, 0xDE, 0xD7};
constexpr int kCaseDistance = 0x20;

// A language of -1 means the ranges are not decided yet. The language is stored last with release,
// so a reader whose acquire load sees it set also sees the bounds and the active flag stored
// before it.
struct WideRanges {
  std::atomic<char16_t> bounds[kBounds] = {};
  std::atomic<int> active{0};
  std::atomic<int> language{-1};
};
WideRanges wide_ranges;

// Same pattern as WideRanges: latin1 is stored relaxed before language, and language is stored
// with release.
struct NarrowRanges {
  std::atomic<int> language{-1};
  std::atomic<int> latin1{0};
};
NarrowRanges narrow_ranges;

constexpr size_t kExtraIdentMax = 15;
// Zero-initialised, so the list starts empty. It holds at most kExtraIdentMax units plus a
// terminator and is filled only by langtext_seam_set_ident_rules.
char16_t extra_ident_chars[kExtraIdentMax + 1] = {};
int angle_group_switch = 0;

// The local buffer of lang_has_non_ident_chars; a longer name is converted into a block.
constexpr size_t kNameUnits = 260;

bool is_latin1_language(int language) {
  return language == FRENCH || language == GERMAN || language == ITALIAN || language == SPANISH ||
         language == PORTUGUESE;
}

// Maps the bytes of `input` into `output`: ASCII letters from `first`, and when `latin1` the
// Latin-1 range [low, high] without `excluded`, moved by `delta`.
void map_bytes(char* output, const char* input, char first, bool latin1, unsigned low, unsigned high,
               unsigned excluded, int delta) {
  size_t i = 0;
  // Each output byte is written only after the input byte at the same index is read, which is why
  // output may be the same buffer as input.
  for (; input[i] != 0; ++i) {
    auto c = static_cast<unsigned char>(input[i]);
    // first + 25 is the last ASCII letter of the range, 'z' for 'a' and 'Z' for 'A'.
    if (langtext_in_range(c, static_cast<unsigned char>(first), static_cast<unsigned char>(first + 25)) ||
        (latin1 && langtext_in_range(c, low, high) && c != excluded)) {
      c = static_cast<unsigned char>(c + delta);
    }
    output[i] = static_cast<char>(c);
  }
  output[i] = 0;
}

void map_units(const char16_t* input, char16_t* output, char16_t first, int low, int high, int excluded, int delta) {
  // Called on every mapping so the bounds are decided before they are read. In Unicode mode this
  // also rewrites them.
  const bool active = lang_init_latin1_ranges() != 0;
  // low, high and excluded are indices into the bounds, not code values.
  const char16_t lo = wide_ranges.bounds[low].load(std::memory_order_relaxed);
  const char16_t hi = wide_ranges.bounds[high].load(std::memory_order_relaxed);
  const char16_t ex = wide_ranges.bounds[excluded].load(std::memory_order_relaxed);
  size_t i = 0;
  for (; input[i] != 0; ++i) {
    char16_t u = input[i];
    if (langtext_in_range(u, first, first + 25u) || (active && langtext_in_range(u, lo, hi) && u != ex)) {
      u = static_cast<char16_t>(u + delta);
    }
    output[i] = u;
  }
  output[i] = 0;
}

bool has_high_byte(const char* text) {
  for (; *text != 0; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  }
  return false;
}

// The case mapping of a UTF-8 text through UTF-16 into `output`, which is written only when both
// conversions succeeded; false otherwise.
bool convert_case_wide(const char* input, char* output, int upper) {
  char16_t* wide = nullptr;
  // wide starts as null and is freed on the failure path as well as the success path.
  if (btk_mbs_to_new_wcs_n(&wide, nullptr, input, -1) != 0) {
    memmgr_freemem(wide);
    return false;
  }
  // The mapping is done in place, which relies on map_units allowing output to equal input.
  upper ? lang_wide_to_upper(wide, wide) : lang_wide_to_lower(wide, wide);
  char* mapped = nullptr;
  int length = 0;
  const bool converted = btk_wcs_to_new_mbs_n(&mapped, &length, wide, -1) == 0;
  memmgr_freemem(wide);
  // The mapping keeps every character's length, so the result fits where the input stood.
  if (converted) std::memcpy(output, mapped, static_cast<size_t>(length) + 1);
  memmgr_freemem(mapped);
  return converted;
}

// The ASCII identifier characters: letters, digits, '_' and '-'.
constexpr struct AsciiIdent {
  bool is[128] = {};
  // Built at compile time, so each lookup is a single array read.
  constexpr AsciiIdent() {
    for (int c = 0; c < 128; ++c)
      is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
} kAsciiIdent;

// The ASCII table only answers for units below 128. The extra list is checked for every unit that
// the table does not accept.
bool is_ident_unit(char16_t u) { return (u < 128 && kAsciiIdent.is[u]) || lang_is_extra_ident_char(u); }

// The identifier prefix of a text of UTF-16 units, or of ASCII bytes, which are the same units.
template <class Unit>
int ident_length(const Unit* text) {
  // A leading '-' gives 0 even though '-' counts as an identifier character after the first unit.
  if (text == nullptr || text[0] == 0 || text[0] == '-') return 0;
  // When '<' is itself an extra character, it is taken as a plain identifier unit, so groups are
  // not looked for.
  const bool angles = angle_group_switch != 0 && !lang_is_extra_ident_char(u'<');
  size_t i = 0;
  if (!angles) {
    while (text[i] != 0 && is_ident_unit(static_cast<char16_t>(text[i]))) ++i;
    return static_cast<int>(i);
  }
  bool open = false;
  for (; text[i] != 0; ++i) {
    const char16_t u = static_cast<char16_t>(text[i]);
    // Requiring i > 0 means a '<' in the first unit opens no group. It then fails is_ident_unit,
    // and the prefix is 0.
    if (angles && !open && i > 0 && u == '<') {
      open = true;
      continue;
    }
    // Examples: "a<b>" reaches '>' at 3 with the terminator next and returns 4. "a<b>c" returns 3.
    if (angles && open && u == '>') {
      if (text[i + 1] == 0) ++i;
      return static_cast<int>(i);
    }
    if (!is_ident_unit(u)) break;
  }
  // Examples: "a<b c" stops at the space at 3 while the group is open and returns 2. "a<b" ends at
  // 3 and also returns 2.
  return static_cast<int>(open ? i - 1 : i);
}

}  // namespace

void ConvertCase_BothEncodings(const char* input, char* output, int upper) {
  // Text without any byte of 0x80 or above takes the byte-wise path even in Unicode mode. Only its
  // ASCII letters change there, because the Latin-1 ranges are off in Unicode mode.
  if (btk_unicode_enabled() && has_high_byte(input)) {
    if (convert_case_wide(input, output, upper)) return;
    // memmove is used because output may overlap input. When both are the same buffer, nothing
    // needs copying.
    if (output != input) std::memmove(output, input, std::strlen(input) + 1);
    dbg_err_crash("ConvertCase_BothEncodings", "conversion failed");
    return;
  }
  upper ? lang_ascii_upper_copy(output, input) : lang_ascii_lower_copy(output, input);
}

void lang_to_upper(const char* input, char* output) { ConvertCase_BothEncodings(input, output, 1); }
void lang_to_lower(const char* input, char* output) { ConvertCase_BothEncodings(input, output, 0); }

int lang_narrow_uses_latin1() {
  // Concurrent first callers may both decide. They store the same values, so the result does not
  // depend on which one wins.
  if (narrow_ranges.language.load(std::memory_order_acquire) == -1) {
    const int language = lang_get_language();
    narrow_ranges.latin1.store(is_latin1_language(language) ? 1 : 0, std::memory_order_relaxed);
    narrow_ranges.language.store(language, std::memory_order_release);
  }
  return narrow_ranges.latin1.load(std::memory_order_relaxed);
}

void lang_ascii_upper_copy(char* output, const char* input) {
  // In Unicode mode narrow text is UTF-8, so its high bytes are never moved one by one. The short
  // circuit also means the language is not read in that mode.
  const bool latin1 = !btk_unicode_enabled() && lang_narrow_uses_latin1();
  map_bytes(output, input, 'a', latin1, kLatin1Ranges[kLowerFirst], kLatin1Ranges[kLowerLast],
            kLatin1Ranges[kLowerExcluded], -kCaseDistance);
}

void lang_ascii_lower_copy(char* output, const char* input) {
  const bool latin1 = !btk_unicode_enabled() && lang_narrow_uses_latin1();
  map_bytes(output, input, 'A', latin1, kLatin1Ranges[kUpperFirst], kLatin1Ranges[kUpperLast],
            kLatin1Ranges[kUpperExcluded], kCaseDistance);
}

int lang_init_latin1_ranges() {
  // Unicode mode rewrites the bounds and the active flag on every call and leaves the recorded
  // language as it was.
  if (btk_unicode_enabled()) {
    for (int i = 0; i < kBounds; ++i) wide_ranges.bounds[i].store(kLatin1Ranges[i], std::memory_order_relaxed);
    wide_ranges.active.store(1, std::memory_order_relaxed);
    return 1;
  }
  if (wide_ranges.language.load(std::memory_order_acquire) == -1) {
    const int language = lang_get_language();
    int active = 0;
    if (is_latin1_language(language)) {
      active = 1;
      for (int i = 0; i < kBounds; ++i) {
        const char byte[2] = {static_cast<char>(kLatin1Ranges[i]), 0};
        char16_t unit = 0;
        // Each bound byte is converted on its own through the runtime's mbtowc. Any answer other
        // than one byte turns the ranges off, although the remaining bounds are still stored.
        if (crt::mbtowc(&unit, byte, 1) != 1) active = 0;
        wide_ranges.bounds[i].store(unit, std::memory_order_relaxed);
      }
    }
    wide_ranges.active.store(active, std::memory_order_relaxed);
    // The release store pairs with the acquire load above, making the bounds and flag visible
    // before the language.
    wide_ranges.language.store(language, std::memory_order_release);
  }
  return wide_ranges.active.load(std::memory_order_relaxed);
}

int lang_wide_to_upper(const char16_t* input, char16_t* output) {
  map_units(input, output, u'a', kLowerFirst, kLowerLast, kLowerExcluded, -kCaseDistance);
  return 1;
}

int lang_wide_to_lower(const char16_t* input, char16_t* output) {
  map_units(input, output, u'A', kUpperFirst, kUpperLast, kUpperExcluded, kCaseDistance);
  return 1;
}

int lang_ident_length(const char16_t* text) { return ident_length(text); }

int lang_ident_length_ascii(const char* text) { return ident_length(text); }

int lang_is_extra_ident_char(char16_t unit) {
  if (unit == 0) return 0;
  for (const char16_t* p = extra_ident_chars; *p != 0; ++p) {
    if (*p == unit) return 1;
  }
  return 0;
}

int lang_has_non_ident_chars(const char* name) {
  if (name == nullptr) return 0;
  const size_t length = std::strlen(name);
  // Conversion gives at most one unit per byte, so a name of up to kNameUnits - 1 bytes fits here
  // with its terminator. Example: 259 bytes stay local, 260 bytes use a block.
  char16_t local[kNameUnits];
  char16_t* wide = local;
  if (length >= kNameUnits) {
    wide = static_cast<char16_t*>(memmgr_getmem((length + 1) * sizeof(char16_t)));
    // A failed allocation is answered as if the name had non-identifier characters.
    if (wide == nullptr) return 1;
  }
  const bool converted = local_to_wide(wide, name) != nullptr;
  // The unit just after the prefix is non-zero exactly when something follows it. Example: "ab c"
  // has prefix 2 and wide[2] is a space, giving 1.
  const int result = !converted || wide[lang_ident_length(wide)] != 0 ? 1 : 0;
  if (wide != local) memmgr_freemem(wide);
  return result;
}

int lang_str_is_blank(const char* text) {
  if (text == nullptr) return 1;
  for (; *text != 0; ++text) {
    // The cast keeps bytes above 0x7F non-negative, which isspace requires for values other than
    // EOF.
    if (!crt::isspace(static_cast<unsigned char>(*text))) return 0;
  }
  return 1;
}

size_t lang_wcslen(const char16_t* text) { return text == nullptr ? 0 : compat_utf16_length(text); }

void langtext_seam_set_ident_rules(const char16_t* extra, int angle_groups) {
  size_t n = 0;
  // A null list gives an empty list, and a longer list is cut at kExtraIdentMax units.
  for (; extra != nullptr && extra[n] != 0 && n < kExtraIdentMax; ++n) extra_ident_chars[n] = extra[n];
  extra_ident_chars[n] = 0;
  angle_group_switch = angle_groups;
}

// Only the decisions are reset, so the next call decides again. The bounds keep their old values,
// and they are used only while the active flag that the next decision sets is on.
void langtext_seam_reset_case_ranges() {
  wide_ranges.active.store(0);
  wide_ranges.language.store(-1);
  narrow_ranges.language.store(-1);
  narrow_ranges.latin1.store(0);
}
