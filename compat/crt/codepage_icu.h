// What the code-page tables ask ICU, written once: the runtime's tables (codepage.cpp), the
// base library's code-page rows and the generator that records ICU's answers for the
// single-byte Windows pages while the project is built (compat/generators/single_byte_pages.cpp)
// all ask through these functions, so a recorded answer is what the asking would give.
// Stateless; every converter stays its caller's.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "compat/crt/codepage.h"
#include "compat/text/utf16.h"

namespace crt::codepage {

// ICU's converter "windows-N", or null when ICU has none by that name.
UConverter* open_windows_converter(uint32_t codepage);

// Readies a converter that is not UTF-8 for the runtime's tables: true when its characters
// are one or two bytes of a single-byte or multibyte page, with stop callbacks both ways and
// fallbacks off; false (the converter untouched or half set, to be closed) for anything else
// (UTF-7, UTF-16, four-byte pages such as GB 18030, US-ASCII and Latin-1 as built-in types).
bool ready_byte_converter(UConverter* cnv);

// One conversion of all `n` bytes into `units` (room for `room`), unconvertible bytes skipped,
// offsets[i] naming the byte that units[i] came from. The converter's callback is put back and
// its direction left reset. The units written, or -1 when ICU failed (too little room included).
int32_t to_unicode_skipping(UConverter* cnv, const char* bytes, size_t n, UChar* units, size_t room,
                            int32_t* offsets);
// The same from `n` units to bytes, unconvertible units skipped; offsets name units.
int32_t from_unicode_skipping(UConverter* cnv, const UChar* units, size_t n, char* bytes, size_t room,
                              int32_t* offsets);

// byte -> unit of one byte on its own into t.single[b] (NO_UNIT when none); a byte that ICU
// reads as the start of a longer character marks a lead byte (t.lead, t.dbcs).
void read_byte(UConverter* cnv, Table& t, int b);

// byte -> unit of every byte of a page whose characters are all one byte, in one conversion;
// any byte the one conversion leaves unsure is read again on its own (read_byte).
void read_single_bytes_at_once(UConverter* cnv, Table& t);

// Hands each code point of a round-trip set to `visit` in the set's order, surrogates, strings
// and values above U+10FFFF left out, until `visit` answers false.
template <class Visit>
void each_round_trip_code_point(const USet* set, Visit visit) {
  for (int32_t item = 0, items = uset_getItemCount(set); item < items; ++item) {
    UChar32 first, last;
    UErrorCode item_err = U_ZERO_ERROR;
    if (uset_getItem(set, item, &first, &last, nullptr, 0, &item_err) != 0) continue;  // a string
    for (UChar32 c = first; c <= last && c <= 0x10FFFF; ++c)
      if (!compat_utf16_is_surrogate(static_cast<char32_t>(c)) && !visit(c)) return;
  }
}

// A single-byte page has no more round trips than bytes.
inline constexpr size_t SINGLE_BYTE_MOST = 256;

// The round trips of a single-byte page: each code point of the set, in the set's order, with
// the byte ICU writes for it.
struct SingleByteRoundTrips {
  size_t count = 0;
  char32_t code_points[SINGLE_BYTE_MOST];
  unsigned char bytes[SINGLE_BYTE_MOST];
};

// The byte of every code point of `set` (the converter's round-trip set) in one conversion,
// the offsets telling which code point each byte came from. Answers only when every code
// point gave exactly one byte of its own, which is what one conversion per code point gives
// for a page without mappings of several characters; false otherwise (and for a converter
// whose characters can be longer than a byte), leaving the asking to the caller.
bool single_byte_round_trips(UConverter* cnv, const USet* set, SingleByteRoundTrips* out);

// Every N for which ICU knows a converter by the name "windows-N" (as a name or an alias).
std::set<uint32_t> icu_windows_pages();

}  // namespace crt::codepage
