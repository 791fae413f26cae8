// Byte <-> UTF-16 tables of the code pages a locale can name, built once per code page from
// ICU's Windows converters ("windows-NNNN") and kept for the life of the process, so that the
// runtime's multibyte functions never touch a converter (ICU converters are not shareable
// between threads) and answer in constant time. Internal to compat/crt, save the recorded
// single-byte pages below, which the base library's code-page rows read too.
// ICU's answers for the single-byte pages are fixed once ICU is: they are recorded while the
// project is built, by a generator asking the ICU the programs link (same package, same data),
// and those pages' tables are made from the record without opening a converter. The other
// pages (double-byte, UTF-8) are asked of ICU at run time.
// Choices where Windows and Linux differ:
// - Code page 0 stands for the "C" locale: bytes 0x00-0xFF are U+0000-U+00FF one to one, as the
//   Microsoft runtime maps them there.
// - A code page is usable when ICU opens "windows-N" as a single-byte or double-byte converter
//   (at most two bytes a character) or as UTF-8 (65001); UTF-7, UTF-16 and four-byte pages
//   such as GB 18030 are refused, as the runtime's setlocale refuses them.
// - Control bytes 0x00-0x1F and 0x7F are the controls of the same value in every page, as in
//   Windows (ICU's IBM-derived tables for 932 and the OEM pages rotate 0x1A, 0x1C and 0x7F).
// - Mappings are ICU's round trips only: no best-fit fallback from Unicode, so a character
//   that the page cannot hold exactly is an illegal sequence rather than a look-alike byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace crt::codepage {

inline constexpr char16_t NO_UNIT = 0xFFFF;      // a byte (pair) without a mapping
inline constexpr uint16_t NO_BYTES = 0xFFFF;     // a unit the page cannot hold

struct Table {
  uint32_t codepage = 0;   // 0: the C locale
  int max_bytes = 1;       // MB_CUR_MAX: 1, 2, or 4 for UTF-8
  bool utf8 = false;
  bool dbcs = false;       // has lead bytes
  bool lead[256] = {};
  char16_t single[256] = {};          // byte -> unit (NO_UNIT: lead byte or unmapped)
  std::vector<char16_t> pairs;        // (lead << 8 | trail) -> unit, dbcs only
  // unit -> byte, or lead << 8 | trail (NO_BYTES: none). Kept in blocks of 256 units, only
  // the blocks that hold a unit of the page: a single-byte page touches a handful of them.
  std::unique_ptr<uint16_t[]> from_blocks[256];

  uint16_t from(char16_t unit) const {
    const uint16_t* block = from_blocks[unit >> 8].get();
    return block != nullptr ? block[unit & 0xFF] : NO_BYTES;
  }
  void set_from(char16_t unit, uint16_t bytes);
};

// The table of a code page, or null when the page is not usable. Never freed.
const Table* get(uint32_t codepage);

// ICU's answers about a single-byte Windows page, recorded when the project was built, for
// every such page that ICU has and the tables can use (one byte a character, each character
// of the round-trip set written as one byte of its own).
struct SingleBytePage {
  uint32_t codepage;                    // the N of "windows-N"
  const char* icu_name;                 // ICU's canonical name of the converter (ucnv_getName)
  const char16_t* units;                // 256: each byte read on its own, NO_UNIT when unmapped
  const char16_t* round_trip_units;     // the converter's round-trip set, in code-point order
  const unsigned char* round_trip_bytes;  // the byte ICU writes for each, fallbacks off
  uint16_t round_trips;
  const char* const* aliases;           // ICU's aliases of icu_name (ucnv_getAlias), in its order
  uint16_t alias_count;                 // ucnv_countAliases of icu_name
};

// The record of "windows-N", or null when it is not a recorded page.
const SingleBytePage* recorded_page(uint32_t codepage);
// The record of the converter that ICU opens under `name` when the name is "windows-N" as
// open_windows_converter (codepage_icu.h) writes it, N in decimal without leading zeros; null
// for any other name and for a page not recorded.
const SingleBytePage* recorded_windows_page(const char* name);
// The record of the converter ICU names `icu_name` (ucnv_getName of a converter in hand), or
// null: a converter opened under any alias of a recorded page is known by its canonical name;
// one opened with options (a name with a comma) is not.
const SingleBytePage* recorded_page_named(const char* icu_name);

// Result of decoding one character.
inline constexpr int DECODE_INVALID = -1;     // an illegal or unmapped sequence
inline constexpr int DECODE_INCOMPLETE = -2;  // a valid prefix cut short by the byte count

// Decodes the character at s[0..n) (n > 0) into out[0] (and out[1] for a surrogate pair,
// UTF-8 only); *units gets 1 or 2. Returns the bytes used, or a DECODE_* value.
int decode(const Table& t, const unsigned char* s, size_t n, char16_t out[2], int* units);

// Encodes one code point (a BMP unit, or a supplementary code point for UTF-8) into out
// (room 4). Returns the bytes written, or -1 when the page cannot hold it (surrogate code
// points included).
int encode(const Table& t, uint32_t code_point, char out[4]);

}  // namespace crt::codepage
