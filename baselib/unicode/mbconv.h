// The internal encoding and its conversions to and from UTF-16.
//
// Narrow text is UTF-8 while Unicode is on. Three shapes of conversion:
// - runtime shape (btk_wcstombs, btk_mbstowcs): the runtime's wcstombs/mbstowcs contract;
// - length-limited shape with a status (btk_wcstombs_n, btk_mbstowcs_n);
// - allocating shape (btk_wcs_to_new_mbs, btk_mbs_to_new_wcs and their _n forms), one block
//   of the memory manager of exactly the result's size plus the terminator.
// All of them pass raw-byte runs through: SOH (0x01), 0 to 17 elements in 0x20..0x9F, STX
// (0x02), each element mapped to the element of the same value, so bytes 0x80..0x9F that are
// not UTF-8 survive a round trip. A SOH that does not open such a run (an element out of range,
// an 18th element, or the end of the source before STX) is an ordinary character.
//
// The source of every conversion ends at its terminator or after `src_len` elements, whichever
// comes first, and nothing past either is read. -1 and 0x7FFFFFFF as `src_len` mean "up to the
// terminator"; as an output size they mean "an output the caller trusts to be large enough".
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/text/utf16.h"

// Step results (shared with the code-page conversions): 0 or more success, UTF_STEP_SHORT (-7)
// output too small, UTF_STEP_INVALID (-42) invalid character, and UTF_STEP_NO_MEMORY for a
// chunk that could not be allocated.
inline constexpr int UTF_STEP_SHORT = -7;
inline constexpr int UTF_STEP_INVALID = -42;
inline constexpr int UTF_STEP_NO_MEMORY = -12;

// --- One character outside ASCII ------------------------------------------------------------------
// Steps over compat/text's codec for the loops that count in ints and step results. Callers deal
// with bytes, units and code points below 0x80 themselves: the decoders refuse such a byte, and
// the encoders write such a value as two bytes. Each answers a positive count of elements
// handled, UTF_STEP_SHORT when the output is too small or UTF_STEP_INVALID for an invalid or
// incomplete character; a sequence is read byte by byte and the first byte that cannot continue
// it ends the reading, so nothing past a NUL or past `n` is ever looked at.

namespace mbconv_detail {

inline int decode(const char* text, int n, char32_t* code) {
  if (static_cast<unsigned char>(text[0]) < 0x80 || n < 2) return UTF_STEP_INVALID;
  size_t length;
  if (compat_utf8_decode(text, static_cast<size_t>(n), *code, length) != compat_utf8_status::OK)
    return UTF_STEP_INVALID;
  return static_cast<int>(length);
}

inline int encode(char* out, char32_t code, int out_size) {
  const size_t length = code < 0x800 ? 2 : compat_utf8_size(code);
  if (out_size < 0 || static_cast<size_t>(out_size) < length) return UTF_STEP_SHORT;
  return static_cast<int>(compat_utf8_encode_in(code, length, out));
}

}  // namespace mbconv_detail

// Decodes the character at `text` (within `n` bytes) into one UTF-16 unit, or a surrogate pair
// for a four-byte sequence; returns the bytes used (2, 3 or 4). UTF_STEP_SHORT only when a
// valid four-byte sequence meets `out_units` below 2 (one-unit characters do not test the room).
inline int utf8_to_utf16_char(char16_t* out, int out_units, const char* text, int n) {
  char32_t code;
  const int length = mbconv_detail::decode(text, n, &code);
  if (length < 0) return length;
  if (code >= 0x10000 && out_units < 2) return UTF_STEP_SHORT;
  compat_utf16_encode(code, out);
  return length;
}
// The same; a NUL among the continuation bytes makes the sequence invalid before any byte after
// it is read (which the reading rule above already guarantees).
inline int utf8_to_utf16_char_nz(char16_t* out, int out_units, const char* text, int n) {
  return utf8_to_utf16_char(out, out_units, text, n);
}

// The same rules, the code point into one 32-bit value (never UTF_STEP_SHORT).
inline int utf8_to_utf32_char(int32_t* out, const char* text, int n) {
  char32_t code;
  const int length = mbconv_detail::decode(text, n, &code);
  if (length > 0) *out = static_cast<int32_t>(code);
  return length;
}
inline int utf8_to_utf32_char_nz(int32_t* out, const char* text, int n) { return utf8_to_utf32_char(out, text, n); }

// Encodes the character at `units` (`n_units` available): a unit that is not a surrogate as 3
// bytes from 0x800 and 2 bytes below; a high surrogate followed by a low one as 4 bytes. A low
// surrogate first, or a high one at the end or before anything but a low one, is invalid; the
// room is tested after the validity.
inline int utf16_to_utf8_char(char* out, int out_size, const char16_t* units, int n_units) {
  char32_t code = units[0];
  if (compat_utf16_is_surrogate(code) && (n_units < 2 || compat_utf16_decode(units, 2, code) != 2))
    return UTF_STEP_INVALID;
  return mbconv_detail::encode(out, code, out_size);
}
inline int utf16_to_utf8_char_alt(char* out, int out_size, const char16_t* units, int n_units) {
  return utf16_to_utf8_char(out, out_size, units, n_units);
}

// 2 bytes below 0x800, 3 up to 0xFFFF, 4 up to U+10FFFF; surrogates and values above U+10FFFF
// (negative ones too) are invalid.
inline int codepoint_to_utf8(char* out, int32_t code_point, int out_size) {
  if (code_point < 0 || code_point > 0x10FFFF || compat_utf16_is_surrogate(static_cast<char32_t>(code_point)))
    return UTF_STEP_INVALID;
  return mbconv_detail::encode(out, static_cast<char32_t>(code_point), out_size);
}

// The base-library status of a step result: 0, BTK_E_BUFFER_OVERFLOW (68) for UTF_STEP_SHORT,
// BTK_E_OUT_OF_MEMORY (112) for UTF_STEP_NO_MEMORY, BTK_E_INVALID_CHARACTER (368) otherwise.
int mbconv_status(int step);

// Raw-byte run markers and the longest run body.
inline constexpr unsigned RAW_RUN_OPEN = 0x01;
inline constexpr unsigned RAW_RUN_CLOSE = 0x02;
inline constexpr int RAW_RUN_MAX_BODY = 17;

// The growing output of the allocating forms: a first chunk of 512 elements inside the record
// (short text needs no heap block), then chunks from the memory manager, each twice the size
// of the one before, listed in a table of `kEntries` pointers. A chain never writes past its
// last entry: when every entry is in use, Next answers null, as when memory runs out.
template <typename T>
class ChunkChain {
 public:
  static constexpr size_t kFirstSize = 512;
  static constexpr int kEntries = 16;

  // `entries` (at most kEntries) limits the table, so that running out can be shown small.
  explicit ChunkChain(int entries = kEntries);
  ~ChunkChain() { Release(); }
  ChunkChain(const ChunkChain&) = delete;
  ChunkChain& operator=(const ChunkChain&) = delete;

  // The free part of the current chunk.
  T* cursor() const { return current_ + used_; }
  T* chunk_end() const { return current_ + size_; }
  // Records that the current chunk is written up to `p`.
  void advance_to(T* p) { used_ = static_cast<size_t>(p - current_); }
  // Moves to the next chunk (allocating it when it is new), twice the current size; null when
  // the table is full or the allocation failed (the chain then stays on its current chunk).
  T* Next();
  // Elements written over all chunks.
  size_t length() const { return before_ + used_; }
  // Copies the written elements, chunk after chunk, to `out` (room for length()).
  void CopyTo(T* out) const;
  // Frees every allocated chunk (never the inline one) and starts over empty.
  void Release();

 private:
  T first_[kFirstSize];
  T* list_[kEntries + 1];  // the entry after the last used one is null
  int entries_;
  int index_ = 0;          // position of the current chunk in list_
  int last_allocated_ = 0;
  T* current_;
  size_t size_ = kFirstSize;
  size_t used_ = 0;        // elements written in the current chunk
  size_t before_ = 0;      // elements written in the chunks before it
};

extern template class ChunkChain<char>;
extern template class ChunkChain<char16_t>;

// --- Stretch converters -------------------------------------------------------------------------
// Each converts the stretch [*src, end) (raw-byte runs are the callers' business) and answers a
// step result: on success the element count of the last character handled (0 for an empty
// stretch). On failure the cursors stay just before the character that failed.
// measure: adds to *count the elements the stretch needs; at an invalid character *count holds
//   the length of the text before it.
// step: converts while source and output last; a character that does not fit whole is not
//   written (UTF_STEP_SHORT).
// fill: as step, but keeps one element of the output free for a terminator.
// chain: into a chunk chain, a character split over two chunks when needed; UTF_STEP_NO_MEMORY
//   when a chunk cannot be had.
int utf8_to_utf16_measure(const char* src, const char* end, size_t* count);
int utf8_to_utf16_step(const char** src, const char* end, char16_t** out, char16_t* out_end);
int utf8_to_utf16_fill(const char** src, const char* end, char16_t** out, char16_t* out_end);
int utf8_to_utf16_chain(const char** src, const char* end, ChunkChain<char16_t>* chain);
int utf16_to_utf8_measure(const char16_t* src, const char16_t* end, size_t* count);
int utf16_to_utf8_step(const char16_t** src, const char16_t* end, char** out, char* out_end);
int utf16_to_utf8_fill(const char16_t** src, const char16_t* end, char** out, char* out_end);
int utf16_to_utf8_chain(const char16_t** src, const char16_t* end, ChunkChain<char>* chain);

// --- Runtime shape ------------------------------------------------------------------------------
// A null or empty source gives 0 (and an empty output when there is room); a non-null output of
// size 0 gives 0. Without an output: the elements the conversion needs. With one: converts
// whole characters while they fit, writes the terminator when room is left and returns the
// elements written (out_size when the output filled exactly; it is then not terminated). A
// raw-byte run cut by the end of the output is closed with STX and terminated when at least 4
// of its elements fit, else dropped and the terminator written where it began; the result is
// then the terminator's position. An invalid character: -1 with errno EILSEQ, what precedes it
// written and terminated when room is left.
int btk_wcstombs(char* out, const char16_t* src, size_t out_size);
int btk_mbstowcs(char16_t* out, const char* src, size_t out_units);
// The names start-up and the codec's callers use for the same two conversions.
int utf16_to_utf8_str(char* out, const char16_t* src, size_t out_size);
int utf8_to_utf16_str(char16_t* out, const char* src, size_t out_units);

// --- Length-limited shape -----------------------------------------------------------------------
// `src_len` 0, a null or an empty source: *produced 0, an empty output when there is one of
// non-zero size, status 0. A non-null output of size 0 (or a negative size other than -1):
// BTK_E_BAD_ARGUMENT. Without an output: *produced is what the conversion needs (no
// terminator), status 0 or BTK_E_INVALID_CHARACTER (then *produced is the length before the
// invalid character). With an output: always terminated, one element kept for the terminator,
// *produced the elements written; status 0, BTK_E_BUFFER_OVERFLOW when the text was cut (at a
// character boundary: a surrogate pair is never split; a raw-byte run as in the runtime
// shape), BTK_E_INVALID_CHARACTER at an invalid character (what precedes it written).
int btk_wcstombs_n(char* out, int out_size, int* produced, const char16_t* src, int src_len);
int btk_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len);

// --- Allocating shape ---------------------------------------------------------------------------
// Blocks from the memory manager, taken through the library's allocation hook (btk_malloc_hook);
// free them with memmgr_freemem or btk_free_hook.
// A null source gives null; an empty one a new empty string; otherwise the converted text in a
// new block of its exact size plus the terminator. errno: 0 on success; EILSEQ when an invalid
// character stopped the conversion (the text before it is returned); ENOMEM when memory ran out
// (a new empty string is returned then, or null when even that fails).
char* btk_wcs_to_new_mbs(const char16_t* src);
char16_t* btk_mbs_to_new_wcs(const char* src);
// A null `result` measures as the length-limited shape does. A null source stores null and 0;
// an empty one (or src_len 0) a new empty string. Otherwise *result the new block, *produced
// its length; status 0, BTK_E_INVALID_CHARACTER (the text before the invalid character kept) or
// BTK_E_OUT_OF_MEMORY (a new empty string, or null, and *produced 0).
int btk_wcs_to_new_mbs_n(char** result, int* produced, const char16_t* src, int src_len);
int btk_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len);

// A new block of one element holding the terminator (null when memory ran out).
char* btk_new_empty_mbs();
char16_t* btk_new_empty_wcs();

// --- Single characters --------------------------------------------------------------------------
// 0 for a null source or a NUL byte; 1 and the byte itself below 0x80; otherwise the bytes of
// the character, or -1 with errno EILSEQ (invalid) or E2BIG (a four-byte character meeting
// `capacity_units` below 2). A null `out` decodes into scratch room.
int utf8_mbtowc16(char16_t* out, int capacity_units, const char* s, int n);
int utf8_mbtoc32(int32_t* out, const char* s, int n);
// As utf8_mbtoc32, the source ending at its terminator.
int utf8_mbtoc32_nul(int32_t* out, const char* s);

// --- Conversion selection -----------------------------------------------------------------------
// The library's mode-independent entries. Each starts as a trampoline that runs the selection
// through its one-shot entry and then calls through itself again; the selection points them at
// the UTF-8 forms above when Unicode is on or the runtime's code page is UTF-8, else at the
// code-page forms (cp_tables.h).
using btkConvWcstombsN = int (*)(char* out, int out_size, int* produced, const char16_t* src, int src_len);
using btkConvWcsToNewMbsN = int (*)(char** result, int* produced, const char16_t* src, int src_len);
using btkConvMbstowcsN = int (*)(char16_t* out, int out_units, int* produced, const char* src, int src_len);
using btkConvMbsToNewWcsN = int (*)(char16_t** result, int* produced, const char* src, int src_len);
extern btkConvWcstombsN btk_conv_wcstombs_n;
extern btkConvWcsToNewMbsN btk_conv_wcs_to_new_mbs_n;
extern btkConvMbstowcsN btk_conv_mbstowcs_n;
extern btkConvMbsToNewWcsN btk_conv_mbs_to_new_wcs_n;

// Runs the Unicode start-up through its one-shot entry, points the four entries, replaces its
// own one-shot entry by btk_select_converters_done and returns 0. The dispatch table's
// initialiser and a global initialiser call it through the entry.
int btk_select_converters();
int btk_select_converters_done();
extern int (*btk_select_converters_entry)();
