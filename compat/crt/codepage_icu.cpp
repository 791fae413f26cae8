// ICU's answers about a code page (see codepage_icu.h). The bytes of a single-byte page and the
// characters of its round-trip set are each converted in one call: the tables are built while
// the process starts, where one ICU call per byte would be most of its time.
#include "compat/crt/codepage_icu.h"

#include <unicode/ucnv_err.h>

#include <cstdio>
#include <cstdlib>

#include "compat/text/ascii_internal.h"

namespace crt::codepage {
namespace {

// One character from ICU.
enum class Step { ok, truncated, invalid };
// Converts the n bytes with flush set. Truncated means they are a valid but unfinished prefix,
// such as a lead byte on its own. Ok means every byte was consumed into exactly one unit.
Step icu_to_unicode(UConverter* cnv, const char* bytes, size_t n, char16_t* out) {
  // The reset keeps a byte left pending by an earlier call from joining this one.
  ucnv_resetToUnicode(cnv);
  UChar buf[4];
  UChar* target = buf;
  const char* src = bytes;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, buf + 4, &src, bytes + n, nullptr, true, &err);
  if (err == U_TRUNCATED_CHAR_FOUND) return Step::truncated;
  // A sequence that yields two units is invalid here, because a table slot holds one unit.
  if (U_FAILURE(err) || src != bytes + n || target == buf || target - buf > 1) return Step::invalid;
  *out = buf[0];
  return Step::ok;
}

}  // namespace

UConverter* open_windows_converter(uint32_t codepage) {
  char name[32];
  // Written the way recorded_windows_page parses it: decimal, with no leading zeros.
  snprintf(name, sizeof name, "windows-%u", codepage);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  // U_SUCCESS also accepts warnings, so a converter opened with only a warning is kept.
  if (U_SUCCESS(err)) return cnv;
  if (cnv != nullptr) ucnv_close(cnv);
  return nullptr;
}

bool ready_byte_converter(UConverter* cnv) {
  // Only one- and two-byte encodings pass. build() has already taken UTF-8 aside before calling
  // this.
  if (ucnv_getMinCharSize(cnv) != 1 || ucnv_getMaxCharSize(cnv) > 2) return false;
  const UConverterType type = ucnv_getType(cnv);
  if (type != UCNV_SBCS && type != UCNV_DBCS && type != UCNV_MBCS) return false;
  UErrorCode err = U_ZERO_ERROR;
  // The same err is passed to both setters, so a failure in either makes the function return
  // false.
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // With fallback off, a unit that is not a round trip gets no byte.
  ucnv_setFallback(cnv, false);
  return U_SUCCESS(err);
}

int32_t to_unicode_skipping(UConverter* cnv, const char* bytes, size_t n, UChar* units, size_t room,
                            int32_t* offsets) {
  UConverterToUCallback old_action = nullptr;
  const void* old_context = nullptr;
  UErrorCode err = U_ZERO_ERROR;
  // The skip callback is in place only for this one call. The previous callback is restored
  // afterwards whether or not the conversion failed, so later read_byte calls still stop on an
  // unmapped byte.
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SKIP, nullptr, &old_action, &old_context, &err);
  if (U_FAILURE(err)) return -1;
  ucnv_resetToUnicode(cnv);
  const char* src = bytes;
  UChar* target = units;
  ucnv_toUnicode(cnv, &target, units + room, &src, bytes + n, offsets, true, &err);
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, old_action, old_context, nullptr, nullptr, &ignored);
  ucnv_resetToUnicode(cnv);
  // A count is returned only when all input was consumed. A target too small leaves input behind,
  // and the function returns -1.
  return U_SUCCESS(err) && src == bytes + n ? static_cast<int32_t>(target - units) : -1;
}

// The unit-to-byte mirror of to_unicode_skipping. A unit with no round trip is skipped, so it adds
// no bytes and no offset.
int32_t from_unicode_skipping(UConverter* cnv, const UChar* units, size_t n, char* bytes, size_t room,
                              int32_t* offsets) {
  UConverterFromUCallback old_action = nullptr;
  const void* old_context = nullptr;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, &old_action, &old_context, &err);
  if (U_FAILURE(err)) return -1;
  ucnv_resetFromUnicode(cnv);
  const UChar* src = units;
  char* target = bytes;
  ucnv_fromUnicode(cnv, &target, bytes + room, &src, units + n, offsets, true, &err);
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, old_action, old_context, nullptr, nullptr, &ignored);
  ucnv_resetFromUnicode(cnv);
  return U_SUCCESS(err) && src == units + n ? static_cast<int32_t>(target - bytes) : -1;
}

void read_byte(UConverter* cnv, Table& t, int b) {
  const char byte = static_cast<char>(b);
  char16_t unit;
  // A lead byte and an unmapped byte both leave NO_UNIT here. Truncated also marks the page as
  // double-byte.
  t.single[b] = NO_UNIT;
  switch (icu_to_unicode(cnv, &byte, 1, &unit)) {
    case Step::ok: t.single[b] = unit; break;
    case Step::truncated: t.lead[b] = true; t.dbcs = true; break;
    case Step::invalid: break;
  }
}

// A byte that gave other than one unit is asked for again on its own, and so are its
// neighbours: ICU puts every unit of a mapping of several bytes on its first byte and none on
// the others, so whatever such a mapping touched is read one byte at a time, as the per-byte
// build reads it.
void read_single_bytes_at_once(UConverter* cnv, Table& t) {
  char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  // Room for two units per byte, so one byte that yields a pair does not overflow the call.
  UChar units[512];
  int32_t offsets[512];
  const int32_t n = to_unicode_skipping(cnv, bytes, 256, units, 512, offsets);
  int count[256] = {};
  for (int b = 0; b < 256; ++b) t.single[b] = NO_UNIT;
  for (int32_t i = 0; i < n; ++i) {
    // Units tied to no source byte (offset -1) are ignored.
    if (offsets[i] < 0 || offsets[i] > 255) continue;
    ++count[offsets[i]];
    t.single[offsets[i]] = units[i];
  }
  for (int b = 0; b < 256; ++b) {
    // A byte is trusted only if it and both of its neighbours each gave exactly one unit. For
    // example, if 0x81 gave nothing, then 0x80, 0x81 and 0x82 are each read again.
    const bool unsure = count[b] != 1 || (b > 0 && count[b - 1] != 1) || (b < 255 && count[b + 1] != 1);
    if (unsure) read_byte(cnv, t, b);
  }
}

// Succeeds only when every round-trip code point is written as exactly one byte, and that byte's
// offset is the code point's first unit. For example, U+0041 and U+20AC sit at units 0 and 1, so
// bytes 0 and 1 must have offsets 0 and 1.
bool single_byte_round_trips(UConverter* cnv, const USet* set, SingleByteRoundTrips* out) {
  if (ucnv_getMaxCharSize(cnv) != 1) return false;
  UChar units[2 * SINGLE_BYTE_MOST];
  int32_t first_unit[SINGLE_BYTE_MOST];
  size_t points = 0;
  int32_t n_units = 0;
  bool fits = true;
  each_round_trip_code_point(set, [&](UChar32 c) {
    // The overflow is recorded in fits and checked once the walk is over.
    if (points == SINGLE_BYTE_MOST) return fits = false;
    out->code_points[points] = static_cast<char32_t>(c);
    first_unit[points++] = n_units;
    // A supplementary code point takes two units here, which is why units has room for two per
    // point.
    auto* at = reinterpret_cast<char16_t*>(units + n_units);
    n_units += static_cast<int32_t>(compat_utf16_encode(static_cast<char32_t>(c), at));
    return true;
  });
  if (!fits) return false;
  char bytes[2 * SINGLE_BYTE_MOST];
  int32_t offsets[2 * SINGLE_BYTE_MOST];
  const int32_t written = from_unicode_skipping(cnv, units, static_cast<size_t>(n_units), bytes, sizeof bytes, offsets);
  // One byte per point: a skipped character, or one written as two bytes, makes the counts differ.
  if (written < 0 || static_cast<size_t>(written) != points) return false;
  for (size_t i = 0; i < points; ++i) {
    if (offsets[i] != first_unit[i]) return false;
    out->bytes[i] = static_cast<unsigned char>(bytes[i]);
  }
  out->count = points;
  return true;
}

// Collects the N of every converter name or alias that is "windows-" in any letter case followed
// only by decimal digits. For example, "windows-1252" gives 1252, while "windows-1252x" gives
// nothing. Because the result is a set, a page reached under several aliases appears once, in
// ascending order.
std::set<uint32_t> icu_windows_pages() {
  std::set<uint32_t> pages;
  auto note = [&pages](const char* name) {
    if (name == nullptr || !compat_equal_no_case_n(name, "windows-", 8)) return;
    char* end = nullptr;
    const unsigned long n = std::strtoul(name + 8, &end, 10);
    // Checking end != name + 8 rejects "windows-" with no digits after it.
    if (end != name + 8 && *end == '\0') pages.insert(static_cast<uint32_t>(n));
  };
  for (int32_t i = 0, count = ucnv_countAvailable(); i < count; ++i) {
    const char* name = ucnv_getAvailableName(i);
    note(name);
    UErrorCode err = U_ZERO_ERROR;
    // err is reset for each name, so an alias failure ends only that name's loop.
    for (uint16_t a = 0, aliases = ucnv_countAliases(name, &err); U_SUCCESS(err) && a < aliases; ++a)
      note(ucnv_getAlias(name, a, &err));
  }
  return pages;
}

}  // namespace crt::codepage
