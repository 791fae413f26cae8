// Code-page tables and the conversions over them (see cp_tables.h).
#include "baselib/unicode/cp_tables.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>

#include "baselib/memory/alloc_hooks.h"
#include "baselib/unicode/mbconv_walk.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/unicode_seams.h"
#include "compat/crt/codepage.h"
#include "compat/crt/codepage_icu.h"
#include "compat/crt/mbconv.h"
#include "compat/text/utf16.h"

CodePageRow* uni_cp_by_bytes = nullptr;
CodePageRow* uni_cp_by_unit = nullptr;
int uni_cp_count = 0;
unsigned char uni_cp_multibyte = 0;
unsigned char uni_cp_euro_byte = 0;
uint16_t uni_cp_a4_unit = 0xA4;

// --- The build ----------------------------------------------------------------------------------

namespace {

constexpr unsigned char kDefaultEuroByte = 0x80;

// The runtime's unit for `bytes`, when its mbtowc takes exactly those bytes as one character.
bool runtime_unit(const unsigned char* bytes, int n, char16_t* unit) {
  return crt::mbtowc(unit, reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)) == n;
}

// The euro byte the runtime's wctomb gives (*found), else 0x80.
unsigned char runtime_euro_byte(bool* found) {
  char bytes[8];
  *found = crt::wctomb(bytes, 0x20AC) == 1;
  return *found ? static_cast<unsigned char>(bytes[0]) : kDefaultEuroByte;
}

bool bytes_before(const CodePageRow& a, const CodePageRow& b) {
  for (int i = 0; i < 4; ++i)
    if (a.bytes[i] != b.bytes[i]) return static_cast<signed char>(a.bytes[i]) < static_cast<signed char>(b.bytes[i]);
  return false;
}

bool unit_before(const CodePageRow& a, const CodePageRow& b) { return a.unit < b.unit; }

// Rows with no two alike under `before` have one sorted order only, so any way of reaching it
// gives what std::sort gives. The rows come from ICU in code-point order, which is already the
// order by unit, and the bytes of a single-byte page are put in place by value; anything else
// is sorted.
bool in_strict_order(const CodePageRow* rows, int count, bool (*before)(const CodePageRow&, const CodePageRow&)) {
  for (int i = 1; i < count; ++i)
    if (!before(rows[i - 1], rows[i])) return false;
  return true;
}

void sort_by_unit(CodePageRow* rows, int count) {
  if (!in_strict_order(rows, count, unit_before)) std::sort(rows, rows + count, unit_before);
}

// True when every row is a single byte and no byte repeats: the rows are then placed by byte.
bool place_single_bytes(CodePageRow* rows, int count) {
  if (count > 256) return false;
  int16_t at[256];
  std::fill(std::begin(at), std::end(at), int16_t{-1});
  for (int i = 0; i < count; ++i) {
    const CodePageRow& row = rows[i];
    const int key = row.bytes[0] ^ 0x80;  // signed byte order
    if (row.bytes[1] != 0 || row.bytes[2] != 0 || row.bytes[3] != 0 || at[key] >= 0) return false;
    at[key] = static_cast<int16_t>(i);
  }
  CodePageRow placed[256];
  int n = 0;
  for (int16_t i : at)
    if (i >= 0) placed[n++] = rows[i];
  std::memcpy(rows, placed, static_cast<size_t>(count) * sizeof(CodePageRow));
  return true;
}

void sort_by_bytes(CodePageRow* rows, int count) {
  if (!place_single_bytes(rows, count)) std::sort(rows, rows + count, bytes_before);
}

// A code point's bytes in the page; count 0 when ICU did not convert it.
struct PageBytes {
  unsigned char bytes[8];
  int32_t count;
};

// The bytes of one code point in one ICU conversion: the general way, for any page.
PageBytes bytes_of(UConverter* converter, UChar32 c) {
  char16_t units[2];
  auto n_units = static_cast<int32_t>(compat_utf16_encode(static_cast<char32_t>(c), units));
  PageBytes got{};
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(converter, reinterpret_cast<char*>(got.bytes), sizeof got.bytes, units, n_units, &err);
  got.count = U_FAILURE(err) ? 0 : n;
  return got;
}

// Where the round trips of the page come from: the record made while building (a recorded
// single-byte page, known by ICU's name of the converter), else ICU's round-trip set, converted
// at once for a single-byte page or one code point at a time.
enum class Asking { recorded_or_icu, icu, icu_one_by_one };

const crt::codepage::SingleBytePage* recorded_page_of(UConverter* converter) {
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter, &err);
  return U_SUCCESS(err) ? crt::codepage::recorded_page_named(name) : nullptr;
}

// The tables of a page with characters of more than one byte (`multibyte`) or not, from the
// record of a single-byte page when there is one (the converter is then not asked and may be
// null), else from ICU's converter as `asking` says.
unsigned char fill_tables(UConverter* converter, bool multibyte, const crt::codepage::SingleBytePage* recorded,
                          bool with_euro, Asking asking) {
  bool runtime_euro = false;
  uni_cp_euro_byte = with_euro ? runtime_euro_byte(&runtime_euro) : 0;
  uni_cp_multibyte = multibyte;
  bool single_byte = !uni_cp_multibyte;
  // The runtime's unit of every byte on its own, asked at once: a single-byte page asks about
  // each of them.
  crt::wint_t byte_units[256];
  crt::mbtowc_each_byte(byte_units);
  auto unit_of = [&byte_units](const unsigned char* bytes, int n, char16_t* unit) {
    if (n != 1) return runtime_unit(bytes, n, unit);
    *unit = byte_units[bytes[0]];
    return *unit != crt::CRT_WEOF;
  };
  if (single_byte) uni_cp_a4_unit = byte_units[0xA4] != crt::CRT_WEOF ? byte_units[0xA4] : 0xA4;

  USet* set = nullptr;
  size_t capacity;
  if (recorded != nullptr) {
    capacity = size_t{recorded->round_trips} + 2;
  } else {
    UErrorCode err = U_ZERO_ERROR;
    set = uset_openEmpty();
    ucnv_getUnicodeSet(converter, set, UCNV_ROUNDTRIP_SET, &err);
    if (U_FAILURE(err)) uset_clear(set);
    capacity = static_cast<size_t>(uset_size(set)) + 2;
  }
  auto* by_bytes = static_cast<CodePageRow*>(btk_malloc_hook(capacity * sizeof(CodePageRow)));
  auto* by_unit = static_cast<CodePageRow*>(btk_malloc_hook(capacity * sizeof(CodePageRow)));
  if (by_bytes == nullptr || by_unit == nullptr) {
    btk_free_hook(by_bytes);
    btk_free_hook(by_unit);
    if (set != nullptr) uset_close(set);
    return uni_cp_euro_byte;
  }
  std::memset(by_bytes, 0, capacity * sizeof(CodePageRow));
  std::memset(by_unit, 0, capacity * sizeof(CodePageRow));

  int count = 0, a4_row = -1, euro_row = -1, euro_unit_row = -1;
  auto append = [&](char16_t unit, const unsigned char* bytes, int n) {
    CodePageRow row{};
    row.unit = unit;
    std::memcpy(row.bytes, bytes, static_cast<size_t>(n));
    by_bytes[count] = by_unit[count] = row;
    return count++;
  };
  // Each code point's bytes, in the set's order; false once the rows counted are full.
  auto take = [&](const unsigned char* bytes, int n) {
    char16_t unit;
    if (n < 1 || n > 4 || !unit_of(bytes, n, &unit)) return true;
    if (count >= static_cast<int>(capacity) - 2) return false;  // the set grew under us: never overrun
    int row = append(unit, bytes, n);
    if (single_byte && bytes[0] == 0xA4) a4_row = row;
    if (uni_cp_euro_byte && n == 1 && bytes[0] == uni_cp_euro_byte) euro_row = row;
    if (uni_cp_euro_byte && unit == 0x20AC) euro_unit_row = row;
    return true;
  };
  crt::codepage::SingleByteRoundTrips at_once;
  if (recorded != nullptr) {
    for (size_t i = 0; i < recorded->round_trips && take(&recorded->round_trip_bytes[i], 1);) ++i;
  } else if (asking != Asking::icu_one_by_one && crt::codepage::single_byte_round_trips(converter, set, &at_once)) {
    for (size_t i = 0; i < at_once.count && take(&at_once.bytes[i], 1);) ++i;
  } else {
    crt::codepage::each_round_trip_code_point(set, [&](UChar32 c) {
      const PageBytes got = bytes_of(converter, c);
      return take(got.bytes, got.count);
    });
  }
  if (set != nullptr) uset_close(set);

  if (single_byte && a4_row < 0) {
    const unsigned char a4 = 0xA4;
    append(uni_cp_a4_unit, &a4, 1);
  }
  if (uni_cp_euro_byte) {
    // The fallback byte 0x80 never takes the place of a real character of the page (0x80 is a
    // letter in some pages); only a C1 control there gives way to the euro.
    if (!runtime_euro && euro_row >= 0 && by_bytes[euro_row].unit > 0x9F) {
      uni_cp_euro_byte = 0;
    } else {
      int k = euro_row >= 0 ? euro_row : append(0x20AC, &uni_cp_euro_byte, 1);
      by_bytes[k].unit = 0x20AC;
      by_unit[k].unit = euro_unit_row < 0 || euro_unit_row == k ? 0x20AC : 0;
    }
  }

  sort_by_bytes(by_bytes, count);
  sort_by_unit(by_unit, count);
  uni_cp_by_bytes = by_bytes;
  uni_cp_by_unit = by_unit;
  uni_cp_count = count;
  return uni_cp_euro_byte;
}

unsigned char build_tables(UConverter* converter, bool with_euro, Asking asking) {
  const bool multibyte = ucnv_getMaxCharSize(converter) > 1;
  const crt::codepage::SingleBytePage* recorded =
      asking == Asking::recorded_or_icu && !multibyte ? recorded_page_of(converter) : nullptr;
  return fill_tables(converter, multibyte, recorded, with_euro, asking);
}

}  // namespace

unsigned char cp_build_tables_with(UConverter* converter, bool with_euro) {
  return build_tables(converter, with_euro, Asking::recorded_or_icu);
}

unsigned char cp_build_tables_from_icu(UConverter* converter, bool with_euro) {
  return build_tables(converter, with_euro, Asking::icu);
}

unsigned char cp_build_tables_per_code_point(UConverter* converter, bool with_euro) {
  return build_tables(converter, with_euro, Asking::icu_one_by_one);
}

bool cp_tables_page_is_recorded(UConverter* converter) { return recorded_page_of(converter) != nullptr; }

void cp_discard_tables() {
  btk_free_hook(uni_cp_by_bytes);
  btk_free_hook(uni_cp_by_unit);
  uni_cp_by_bytes = uni_cp_by_unit = nullptr;
  uni_cp_count = 0;
  uni_cp_multibyte = 0;
  uni_cp_euro_byte = 0;
  uni_cp_a4_unit = 0xA4;
}

void cp_build_tables() {
  if (uni_codeset_is_utf8) {
    uni_cp_multibyte = 1;
    return;
  }
  int encoding_a = uni_current_language_record.encoding_a;
  bool with_euro = encoding_a >= 0 && encoding_a < UNI_ENCODING_COUNT && uni_encoding_table[encoding_a].euro_byte;
  // A single-byte Windows page recorded while building is built from the record alone, without
  // opening its converter: the record holds what that converter would answer (one byte a
  // character, so not multibyte; its round trips).
  if (const crt::codepage::SingleBytePage* page = crt::codepage::recorded_windows_page(uni_encoding_table[0].name)) {
    unsigned char euro = fill_tables(nullptr, false, page, with_euro, Asking::recorded_or_icu);
    if (with_euro) uni_encoding_table[0].euro_byte = uni_encoding_table[encoding_a].euro_byte = euro;
    return;
  }
  UConverter* converter = nullptr;
  UErrorCode err = U_ZERO_ERROR;
  if (!btk_uconv_cache_take(&converter, 0, &err)) {
    if (with_euro) {
      bool found;
      uni_cp_euro_byte = runtime_euro_byte(&found);
      uni_encoding_table[0].euro_byte = uni_encoding_table[encoding_a].euro_byte = uni_cp_euro_byte;
    }
    return;
  }
  unsigned char euro = cp_build_tables_with(converter, with_euro);
  if (with_euro) uni_encoding_table[0].euro_byte = uni_encoding_table[encoding_a].euro_byte = euro;
  btk_uconv_cache_return(converter, 0);
}

// --- Lookups ------------------------------------------------------------------------------------

int cp_lookup_bytes(char16_t* out, const unsigned char* p, unsigned len, const CodePageRow* rows, int count) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int middle = (low + high + 1) / 2;
    const CodePageRow& row = rows[middle];
    int order = 0;
    unsigned i = 0;
    for (; i < 4; ++i) {
      if (i > 0 && row.bytes[i] == 0) break;  // the row ends: it matches with i bytes
      if (i >= len || (i > 0 && p[i] == 0)) return UTF_STEP_INVALID;  // a lead byte without its trail
      order = static_cast<signed char>(p[i]) - static_cast<signed char>(row.bytes[i]);
      if (order != 0) break;
    }
    if (order == 0) {
      *out = row.unit;
      return static_cast<int>(i);
    }
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return UTF_STEP_INVALID;
}

int cp_lookup_unit(unsigned char* out, uint16_t unit, int capacity, const CodePageRow* rows, int count) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int middle = (low + high + 1) / 2;
    const CodePageRow& row = rows[middle];
    if (row.unit == unit) {
      int n = 1;
      while (n < 4 && row.bytes[n] != 0) ++n;
      for (int i = 0; i < n && i < capacity; ++i) out[i] = row.bytes[i];
      return n <= capacity ? n : UTF_STEP_SHORT;
    }
    if (unit < row.unit)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return UTF_STEP_INVALID;
}

// --- Stretch converters -------------------------------------------------------------------------

namespace {

template <int keep>
int cp_to_utf16_convert(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  auto* s = reinterpret_cast<const unsigned char*>(*src);
  auto* e = reinterpret_cast<const unsigned char*>(end);
  char16_t* o = *out;
  char16_t* limit = out_end - keep;
  int r = 0;
  for (; s < e; ++o, s += r) {
    if (o >= limit) {  // full: short, unless the next character is invalid (as with UTF-8)
      char16_t unit;
      bool invalid = *s >= 0x80 && cp_lookup_bytes(&unit, s, static_cast<unsigned>(e - s), uni_cp_by_bytes, uni_cp_count) < 0;
      r = invalid ? UTF_STEP_INVALID : UTF_STEP_SHORT;
      break;
    }
    if (*s < 0x80) {
      *o = *s;
      r = 1;
      continue;
    }
    r = cp_lookup_bytes(o, s, static_cast<unsigned>(e - s), uni_cp_by_bytes, uni_cp_count);
    if (r < 0) break;
  }
  *src = reinterpret_cast<const char*>(s);
  *out = o;
  return r;
}

template <int keep>
int utf16_to_cp_convert(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  const char16_t* s = *src;
  auto* o = reinterpret_cast<unsigned char*>(*out);
  auto* limit = reinterpret_cast<unsigned char*>(out_end) - keep;
  int r = 0;
  for (; s < end; ++s, o += r) {
    if (*s < 0x80) {
      if (o >= limit) {
        r = UTF_STEP_SHORT;
        break;
      }
      *o = static_cast<unsigned char>(*s);
      r = 1;
      continue;
    }
    r = cp_lookup_unit(o, *s, static_cast<int>(std::min<ptrdiff_t>(limit - o, 4)), uni_cp_by_unit, uni_cp_count);
    if (r < 0) break;
  }
  *src = s;
  *out = reinterpret_cast<char*>(o);
  return r;
}

}  // namespace

int cp_to_utf16_measure(const char* src, const char* end, size_t* count) {
  auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* e = reinterpret_cast<const unsigned char*>(end);
  int r = 0;
  for (; s < e; s += r, ++*count) {
    char16_t unit;
    r = *s < 0x80 ? 1 : cp_lookup_bytes(&unit, s, static_cast<unsigned>(e - s), uni_cp_by_bytes, uni_cp_count);
    if (r < 0) break;
  }
  return r;
}

int cp_to_utf16_step(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  return cp_to_utf16_convert<0>(src, end, out, out_end);
}

int cp_to_utf16_fill(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  return cp_to_utf16_convert<1>(src, end, out, out_end);
}

int cp_to_utf16_chain(const char** src, const char* end, ChunkChain<char16_t>* chain) {
  return mbconv_walk::chain_by_steps<char, char16_t, cp_to_utf16_step>(src, end, chain);
}

int utf16_to_cp_measure(const char16_t* src, const char16_t* end, size_t* count) {
  int r = 0;
  for (; src < end; ++src) {
    unsigned char bytes[4];
    r = *src < 0x80 ? 1 : cp_lookup_unit(bytes, *src, 4, uni_cp_by_unit, uni_cp_count);
    if (r < 0) break;
    *count += static_cast<size_t>(r);
  }
  return r;
}

int utf16_to_cp_step(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  return utf16_to_cp_convert<0>(src, end, out, out_end);
}

int utf16_to_cp_fill(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  return utf16_to_cp_convert<1>(src, end, out, out_end);
}

int utf16_to_cp_chain(const char16_t** src, const char16_t* end, ChunkChain<char>* chain) {
  return mbconv_walk::chain_by_steps<char16_t, char, utf16_to_cp_step>(src, end, chain);
}

// --- Public forms -------------------------------------------------------------------------------

namespace {

using CpToUtf16 = mbconv_walk::Converters<char, char16_t, 1, cp_to_utf16_measure, cp_to_utf16_step, cp_to_utf16_fill,
                                          cp_to_utf16_chain>;
using Utf16ToCp = mbconv_walk::Converters<char16_t, char, 4, utf16_to_cp_measure, utf16_to_cp_step, utf16_to_cp_fill,
                                          utf16_to_cp_chain>;

}  // namespace

int cp_mbstowcs(char16_t* out, const char* src, size_t out_units) {
  return mbconv_walk::runtime_form<CpToUtf16>(out, src, out_units);
}

int cp_wcstombs(char* out, const char16_t* src, size_t out_size) {
  return mbconv_walk::runtime_form<Utf16ToCp>(out, src, out_size);
}

int cp_mbstowcs_n_core(char16_t* out, int out_units, int* produced, const char* src, int src_len, int* step) {
  return mbconv_walk::limited_form<CpToUtf16>(out, out_units, produced, src, src_len, step);
}

int cp_wcstombs_n_core(char* out, int out_size, int* produced, const char16_t* src, int src_len, int* step) {
  return mbconv_walk::limited_form<Utf16ToCp>(out, out_size, produced, src, src_len, step);
}

int cp_mbs_to_new_wcs_n_core(char16_t** result, int* produced, const char* src, int src_len, int* step) {
  return mbconv_walk::allocating_form<CpToUtf16>(result, produced, src, src_len, step);
}

int cp_wcs_to_new_mbs_n_core(char** result, int* produced, const char16_t* src, int src_len, int* step) {
  return mbconv_walk::allocating_form<Utf16ToCp>(result, produced, src, src_len, step);
}

int cp_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len) {
  if (uni_codeset_is_utf8) return btk_mbstowcs_n(out, out_units, produced, src, src_len);
  int step = 0;
  return cp_mbstowcs_n_core(out, out_units, produced, src, src_len, &step);
}

int cp_wcstombs_n(char* out, int out_size, int* produced, const char16_t* src, int src_len) {
  if (uni_codeset_is_utf8) return btk_wcstombs_n(out, out_size, produced, src, src_len);
  int step = 0;
  return cp_wcstombs_n_core(out, out_size, produced, src, src_len, &step);
}

int cp_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len) {
  if (uni_codeset_is_utf8) return btk_mbs_to_new_wcs_n(result, produced, src, src_len);
  int step = 0;
  return cp_mbs_to_new_wcs_n_core(result, produced, src, src_len, &step);
}

int cp_wcs_to_new_mbs_n(char** result, int* produced, const char16_t* src, int src_len) {
  if (uni_codeset_is_utf8) return btk_wcs_to_new_mbs_n(result, produced, src, src_len);
  int step = 0;
  return cp_wcs_to_new_mbs_n_core(result, produced, src, src_len, &step);
}

int btk_mbstowcs_by_codeset(char16_t* out, const char* src, size_t out_units) {
  return uni_codeset_is_utf8 ? btk_mbstowcs(out, src, out_units) : cp_mbstowcs(out, src, out_units);
}

int btk_wcstombs_by_codeset(char* out, const char16_t* src, size_t out_size) {
  return uni_codeset_is_utf8 ? btk_wcstombs(out, src, out_size) : cp_wcstombs(out, src, out_size);
}
