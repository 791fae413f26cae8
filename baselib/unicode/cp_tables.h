// Conversions between the runtime library's code page and UTF-16 over two sorted tables.
//
// When the runtime's code page is not UTF-8, start-up takes the bytes of every character that
// the page's converter converts both ways and keeps the pairs in two tables, one sorted by the
// character's bytes and one by its UTF-16 unit; afterwards every conversion is a binary search,
// ICU is not called per character and nothing is allocated. For a single-byte Windows page the
// characters and their bytes are ICU's answers recorded while the project was built
// (compat/crt/codepage.h), the converter recognised by ICU's canonical name for it; any other
// page is asked of ICU (all of a single-byte page's characters in one conversion, a multibyte
// page's one by one). Either way the runtime's mbtowc has the last word on every row. The tables serve the locale
// conversion cells of the dispatch table and, while Unicode is disabled on a non-UTF-8 code
// page, the library's four conversion entries (mbconv.h).
//
// The cp_ forms have the contracts of their UTF-8 twins in mbconv.h (raw-byte runs, terminator,
// results, status, errno); each hands over to its twin when the code page is UTF-8. Elements
// below 0x80 are copied directly; every other one is looked up, one unit per character (never
// a surrogate pair). A byte sequence or a unit without a row is an invalid character. Without
// tables (UTF-8, or a converter that would not open) every element from 0x80 up is invalid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baselib/unicode/mbconv.h"

struct UConverter;

// One character: its UTF-16 unit and its 1 to 4 bytes in the code page (the rest 0).
struct __attribute__((packed)) CodePageRow {
  uint16_t unit;
  unsigned char bytes[4];
};
static_assert(sizeof(CodePageRow) == 6);

// Sorted by bytes, compared as signed bytes (0x80..0xFF before 0x00..0x7F): bytes to units.
extern CodePageRow* uni_cp_by_bytes;
// The same rows sorted by unit: units to bytes.
extern CodePageRow* uni_cp_by_unit;
// Rows in each table; 0 while there are none.
extern int uni_cp_count;
// ICU's largest character of the page is above one byte (or the page is UTF-8).
extern unsigned char uni_cp_multibyte;
// The byte standing for U+20AC, 0 when the language's encoding has none.
extern unsigned char uni_cp_euro_byte;
// The runtime's unit for the byte 0xA4 of a single-byte page (U+00A4 when it has none).
extern uint16_t uni_cp_a4_unit;

// Start-up: builds the tables from encoding 0 (the runtime's code page) unless that is UTF-8,
// settling the euro byte of encoding 0 and of the current language's encoding A. Once, before
// any conversion; the tables are never freed. A single-byte Windows page recorded while
// building is built from its record without opening a converter; any other page from the
// converter of encoding 0, which goes back to row 0's slot afterwards.
void cp_build_tables();

// The build for a converter in hand, with the runtime's current locale: `with_euro` when the
// language's encoding has a euro byte. Returns the euro byte chosen (0 without). The converter
// stays the caller's. Tests reach the tables of any code page through it.
unsigned char cp_build_tables_with(UConverter* converter, bool with_euro);
// Frees the tables and clears the build's values (tests only: the tables live for the process).
void cp_discard_tables();

// Lookups (step results): the row whose bytes match the text at p (len bytes there), its unit
// written; the bytes matched (1..4). A lead byte without its trail bytes is invalid.
int cp_lookup_bytes(char16_t* out, const unsigned char* p, unsigned len, const CodePageRow* rows, int count);
// The row of `unit`, its bytes written while `capacity` allows; their number, UTF_STEP_SHORT
// when the capacity ran out before the last one, UTF_STEP_INVALID without a row.
int cp_lookup_unit(unsigned char* out, uint16_t unit, int capacity, const CodePageRow* rows, int count);

// Stretch converters over the tables, with the contracts of their UTF-8 twins (mbconv.h).
int cp_to_utf16_measure(const char* src, const char* end, size_t* count);
int cp_to_utf16_step(const char** src, const char* end, char16_t** out, char16_t* out_end);
int cp_to_utf16_fill(const char** src, const char* end, char16_t** out, char16_t* out_end);
int cp_to_utf16_chain(const char** src, const char* end, ChunkChain<char16_t>* chain);
int utf16_to_cp_measure(const char16_t* src, const char16_t* end, size_t* count);
int utf16_to_cp_step(const char16_t** src, const char16_t* end, char** out, char* out_end);
int utf16_to_cp_fill(const char16_t** src, const char16_t* end, char** out, char* out_end);
int utf16_to_cp_chain(const char16_t** src, const char16_t* end, ChunkChain<char>* chain);

// Public forms: the twins of btk_mbstowcs, btk_wcstombs, btk_mbstowcs_n, btk_wcstombs_n,
// btk_mbs_to_new_wcs_n and btk_wcs_to_new_mbs_n.
int cp_mbstowcs(char16_t* out, const char* src, size_t out_units);
int cp_wcstombs(char* out, const char16_t* src, size_t out_size);
int cp_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len);
int cp_wcstombs_n(char* out, int out_size, int* produced, const char16_t* src, int src_len);
int cp_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len);
int cp_wcs_to_new_mbs_n(char** result, int* produced, const char16_t* src, int src_len);
// The table conversions behind them, always over the tables; `step` is the status record (the
// last step result), the answer its status.
int cp_mbstowcs_n_core(char16_t* out, int out_units, int* produced, const char* src, int src_len, int* step);
int cp_wcstombs_n_core(char* out, int out_size, int* produced, const char16_t* src, int src_len, int* step);
int cp_mbs_to_new_wcs_n_core(char16_t** result, int* produced, const char* src, int src_len, int* step);
int cp_wcs_to_new_mbs_n_core(char** result, int* produced, const char16_t* src, int src_len, int* step);

// The locale conversion cells of the dispatch table: btk_mbstowcs/btk_wcstombs when the
// runtime's code page is UTF-8, else cp_mbstowcs/cp_wcstombs.
int btk_mbstowcs_by_codeset(char16_t* out, const char* src, size_t out_units);
int btk_wcstombs_by_codeset(char* out, const char16_t* src, size_t out_size);
