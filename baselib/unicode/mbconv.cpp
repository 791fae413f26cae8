// UTF-8 <-> UTF-16 conversions of the internal encoding (see mbconv.h).
//
// The stretch converters take runs of many characters at a time (utf_runs_internal.h) and
// the rest character by character; only what those cannot settle goes through the codec.
#include "baselib/unicode/mbconv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/mbconv_walk.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf_runs_internal.h"
#include "compat/text/utf16.h"

// Maps a step result to a status: any result of zero or more (the bytes of the last character, or
// 0 for an empty source) is BTK_OK, UTF_STEP_SHORT is a buffer overflow, UTF_STEP_NO_MEMORY is out
// of memory, and every other negative result counts as an invalid character.
int mbconv_status(int step) {
  if (step >= 0) return BTK_OK;
  if (step == UTF_STEP_SHORT) return BTK_E_BUFFER_OVERFLOW;
  if (step == UTF_STEP_NO_MEMORY) return BTK_E_OUT_OF_MEMORY;
  return BTK_E_INVALID_CHARACTER;
}

// --- ChunkChain ---------------------------------------------------------------------------------

template <typename T>
ChunkChain<T>::ChunkChain(int entries) : entries_(entries < 1 ? 1 : entries > kEntries ? kEntries : entries) {
  // The entry count is clamped to 1..kEntries, so a request of 0 gives one entry and Next never
  // adds a chunk. Slot 0 is the inline first chunk, and the null in slot 1 ends the list of
  // allocated chunks.
  list_[0] = first_;
  list_[1] = nullptr;
  current_ = first_;
}

template <typename T>
T* ChunkChain<T>::Next() {
  // No chunk is added once the next index would reach the entry limit. Each new chunk is twice the
  // size of the one before, so chunk i holds kFirstSize·2^i elements. A chunk already in the next
  // slot is reused without allocating. Otherwise the new one is allocated and the following slot
  // is nulled to keep the list terminated.
  if (index_ + 1 >= entries_) return nullptr;
  size_t size = size_ * 2;
  T* chunk = list_[index_ + 1];
  if (chunk == nullptr) {
    chunk = static_cast<T*>(btk_malloc_hook(size * sizeof(T)));
    if (chunk == nullptr) return nullptr;
    list_[index_ + 1] = chunk;
    list_[index_ + 2] = nullptr;
    // Release frees slots 1 through this index, so it records the highest chunk ever allocated.
    last_allocated_ = index_ + 1;
  }
  // The units of the chunk being left are added to before_ before used_ is reset; swapping these
  // two steps would lose them.
  before_ += used_;
  ++index_;
  current_ = chunk;
  size_ = size;
  used_ = 0;
  return chunk;
}

template <typename T>
void ChunkChain<T>::CopyTo(T* out) const {
  // Every chunk before the current one is copied whole at its doubled size, so each must have been
  // filled before Next moved on. Only the used part of the current chunk is copied.
  size_t size = kFirstSize;
  for (int i = 0; i < index_; ++i, size *= 2) {
    std::memcpy(out, list_[i], size * sizeof(T));
    out += size;
  }
  std::memcpy(out, current_, used_ * sizeof(T));
}

template <typename T>
void ChunkChain<T>::Release() {
  // Only the allocated chunks 1..last_allocated_ are freed, since chunk 0 is inline. Everything
  // else goes back to its constructed state so the chain can be used again.
  for (int i = 1; i <= last_allocated_; ++i) btk_free_hook(list_[i]);
  list_[1] = nullptr;
  index_ = last_allocated_ = 0;
  current_ = first_;
  size_ = kFirstSize;
  used_ = before_ = 0;
}

// The template members are defined in this file, so the two element types the converters use are
// instantiated here.
template class ChunkChain<char>;
template class ChunkChain<char16_t>;

// --- Scanning -----------------------------------------------------------------------------------

namespace mbconv_walk {

// The text ends at the first NUL or after max bytes. The open position is the first RAW_RUN_OPEN
// before that end, or the end when there is none.
Source<char> source_of(const char* src, size_t max) {
  const char* end = src + strnlen(src, max);
  return {src, end, find_open(src, end)};
}

#if UTF_RUNS_SSE2
// One pass finds both the terminator and the first SOH before it. Sixteen-byte loads at
// sixteen-byte boundaries never cross a page, so looking at the units that share a load with
// the terminator cannot fault; they are never used. The sanitizers would see those units as
// read, hence the exemption.
__attribute__((no_sanitize("address", "thread"))) Source<char16_t> source_of(const char16_t* src, size_t max) {
  // SIZE_MAX marks that no SOH has been seen yet. scalar_step records the first SOH and returns
  // false at the terminator.
  size_t n = 0, open = SIZE_MAX;
  auto scalar_step = [&] {
    if (src[n] == RAW_RUN_OPEN && open == SIZE_MAX) open = n;
    return src[n] != 0;
  };
  // A unit at an odd address can never reach a sixteen-byte boundary, so such text is scanned one
  // unit at a time throughout.
  if (reinterpret_cast<uintptr_t>(src) & 1) {
    while (n < max && scalar_step()) ++n;
  } else {
    while (n < max && (reinterpret_cast<uintptr_t>(src + n) & 15) && scalar_step()) ++n;
    // The scalar loop stops on an unaligned terminator, so the vector loop runs only from an
    // aligned unit that has not been examined yet, which may itself be the terminator.
    if (n < max && (reinterpret_cast<uintptr_t>(src + n) & 15) == 0) {
      const __m128i zero = _mm_setzero_si128(), soh = _mm_set1_epi16(RAW_RUN_OPEN);
      for (;; n += 8) {
        __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + n));
        // movemask gives two bits per 16-bit lane, so ctz/2 is the lane. A zero in lane 3 sets
        // bits 6 and 7, ctz is 6, and the terminator is at n+3.
        unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        unsigned opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, soh)));
        // An SOH counts only if it precedes the terminator within this load, because the lanes
        // after the terminator lie beyond the text.
        if (opens && open == SIZE_MAX && (zeros == 0 || __builtin_ctz(opens) < __builtin_ctz(zeros)))
          open = n + static_cast<size_t>(__builtin_ctz(opens)) / 2;
        if (zeros) {
          n += static_cast<size_t>(__builtin_ctz(zeros)) / 2;
          break;
        }
        // When at most 8 units remain before max, this load has covered the limit without a
        // terminator, so the text is max units long.
        if (max - n <= 8) {
          n = max;
          break;
        }
      }
      // A terminator found in a lane past max would leave n beyond max, so n is clamped back to
      // max.
      if (n > max) n = max;
    }
  }
  const char16_t* end = src + n;
  // An SOH seen in a lane at or past n is outside the text and is discarded by the open < n test.
  return {src, end, open < n ? src + open : end};
}
#else
Source<char16_t> source_of(const char16_t* src, size_t max) {
  size_t n = 0;
  while (n < max && src[n] != 0) ++n;
  return {src, src + n, find_open(src, src + n)};
}
#endif

const char* find_open(const char* p, const char* end) {
  const void* hit = std::memchr(p, RAW_RUN_OPEN, static_cast<size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

// Eight units are compared per unaligned load, and the tail is scanned singly. end is returned
// when there is no SOH.
const char16_t* find_open(const char16_t* p, const char16_t* end) {
#if UTF_RUNS_SSE2
  const __m128i open = _mm_set1_epi16(RAW_RUN_OPEN);
  for (; end - p >= 8; p += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, open)));
    if (mask) return p + __builtin_ctz(mask) / 2;
  }
#endif
  while (p < end && *p != RAW_RUN_OPEN) ++p;
  return p;
}

}  // namespace mbconv_walk

// --- Stretch converters -------------------------------------------------------------------------

namespace {

// The element count is clamped to INT_MAX because the single-character codec takes int lengths.
inline int remaining(const void* from, const void* to, size_t element) {
  size_t n = static_cast<size_t>(static_cast<const char*>(to) - static_cast<const char*>(from)) / element;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// When the output is full: UTF_STEP_SHORT, unless the next character is invalid, which is
// reported as such, so that an output of the measured size gives the same answer as measuring.
int utf8_short_or_invalid(const char* s, const char* end) {
  // An ASCII byte is always valid, so the answer is SHORT. Otherwise the character is decoded into
  // two units of scratch room, which any valid character fits, so a negative result can only mean
  // invalid.
  char16_t scratch[2];
  return static_cast<unsigned char>(*s) >= 0x80 && utf8_to_utf16_char(scratch, 2, s, remaining(s, end, 1)) < 0
             ? UTF_STEP_INVALID
             : UTF_STEP_SHORT;
}

// Four bytes of scratch hold any UTF-8 character, so a failure here means the unit or pair is
// invalid.
int utf16_short_or_invalid(const char16_t* s, const char16_t* end) {
  char scratch[4];
  return *s >= 0x80 && utf16_to_utf8_char(scratch, 4, s, remaining(s, end, sizeof *s)) < 0 ? UTF_STEP_INVALID
                                                                                            : UTF_STEP_SHORT;
}

// UTF-8 to UTF-16 into [*out, out_end - keep). While a window fits in the source and the
// output, runs convert (utf_runs_internal.h); whatever they do not settle, and the end of the
// text or of the output, goes character by character: inline when the character is valid and
// fits (a byte never gives more than one unit), else one step of the codec, which also tells a
// full output from an invalid character.
template <int keep>
int utf8_to_utf16_convert(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  // The last `keep` units of the output are never written. r holds the last step result: the bytes
  // of the last character, 0 when the source is empty, or the negative result that stopped the
  // loop.
  const auto* s = reinterpret_cast<const unsigned char*>(*src);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  char16_t* o = *out;
  char16_t* limit = out_end - keep;
  int r = 0;
  while (s < e) {
    // A run is tried only when both the source window and the output room are large enough. A run
    // result of 0 means it settled nothing, and the current character is then taken singly.
    if (e - s >= utf_runs::kUtf8Window && limit - o >= utf_runs::kUtf16Room) {
      if (const int last = utf_runs::utf8_to_utf16_run(s, e, o, limit)) {
        r = last;
        continue;
      }
    }
    const unsigned char c = s[0];
    // One bound covers both source and output, because each inline case reads n bytes and writes
    // at most n units: four bytes give two.
    const ptrdiff_t left = std::min(e - s, limit - o);
    if (c < 0x80 && left >= 1) {
      *o++ = c;
      ++s, r = 1;
    } else if (compat_utf8_is_lead2(c) && left >= 2 && compat_utf8_is_continuation(s[1])) {
      *o++ = static_cast<char16_t>(compat_utf8_value2(c, s[1]));
      s += 2, r = 2;
    } else if (compat_utf8_is_lead3(c) && left >= 3 && compat_utf8_second_of3_ok(c, s[1]) &&
               compat_utf8_is_continuation(s[2])) {
      *o++ = static_cast<char16_t>(compat_utf8_value3(c, s[1], s[2]));
      s += 3, r = 3;
    } else if (compat_utf8_is_lead4(c) && left >= 4 && compat_utf8_second_of4_ok(c, s[1]) &&
               compat_utf8_is_continuation(s[2]) && compat_utf8_is_continuation(s[3])) {
      // A four-byte character becomes a surrogate pair. For example, F0 9F 98 80 is U+1F600 and is
      // written as D83D DE00.
      compat_utf16_encode(compat_utf8_value4(c, s[1], s[2], s[3]), o);
      s += 4, o += 2, r = 4;
    } else {
      const auto* text = reinterpret_cast<const char*>(s);
      // With the output full, the helper tells a character that would not fit from an invalid one,
      // matching what measuring reports.
      if (o >= limit) {
        r = utf8_short_or_invalid(text, end);
        break;
      }
      // The codec returns the bytes it consumed. Four bytes means a supplementary character, which
      // takes two units.
      r = utf8_to_utf16_char(o, remaining(o, limit, sizeof *o), text, remaining(text, end, 1));
      // On failure s and o are not advanced, so *src points at the failing character.
      if (r < 0) break;
      o += r == 4 ? 2 : 1;
      s += r;
    }
  }
  *src = reinterpret_cast<const char*>(s);
  *out = o;
  return r;
}

// UTF-16 to UTF-8 into [*out, out_end - keep) in the same way.
template <int keep>
int utf16_to_utf8_convert(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  const char16_t* s = *src;
  char* o = *out;
  // keep works as in the UTF-8 direction.
  char* limit = out_end - keep;
  int r = 0;
  while (s < end) {
    if (end - s >= utf_runs::kUtf16Window && limit - o >= utf_runs::kUtf8Room) {
      if (const int last = utf_runs::utf16_to_utf8_run(s, end, o, limit)) {
        r = last;
        continue;
      }
    }
    const char16_t c = *s;
    const ptrdiff_t room = limit - o;
    // One byte below 0x80, two below 0x800, three for any other non-surrogate unit, and four for a
    // valid high/low pair, which consumes two units. Lone surrogates and a pair cut off by the end
    // go to the codec.
    if (c < 0x80 && room >= 1) {
      *o++ = static_cast<char>(c);
      ++s, r = 1;
    } else if (c >= 0x80 && c < 0x800 && room >= 2) {
      compat_utf8_encode_in(c, 2, o);
      ++s, o += 2, r = 2;
    } else if (c >= 0x800 && !compat_utf16_is_surrogate(c) && room >= 3) {
      compat_utf8_encode_in(c, 3, o);
      ++s, o += 3, r = 3;
    } else if (compat_utf16_is_high_surrogate(c) && end - s >= 2 && compat_utf16_is_low_surrogate(s[1]) &&
               room >= 4) {
      compat_utf8_encode_in(compat_utf16_combine(c, s[1]), 4, o);
      s += 2, o += 4, r = 4;
    } else {
      if (o >= limit) {
        r = utf16_short_or_invalid(s, end);
        break;
      }
      r = utf16_to_utf8_char(o, remaining(o, limit, 1), s, remaining(s, end, sizeof *s));
      if (r < 0) break;
      s += r == 4 ? 2 : 1;
      o += r;
    }
  }
  *src = s;
  *out = o;
  return r;
}

}  // namespace

// The total is added to the caller's *count rather than starting from zero. Measuring stops at the
// first invalid character, so the count covers only the text before it.
int utf8_to_utf16_measure(const char* src, const char* end, size_t* count) {
  size_t n = *count;
  int r = 0;
  while (src < end) {
#if UTF_RUNS_SSE2
    // A movemask of zero means none of the 16 bytes has its high bit set, so all of them are ASCII
    // and count one unit each.
    while (end - src >= 16 && !_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))))
      src += 16, n += 16, r = 1;
#endif
    if (src == end) break;
    if (static_cast<unsigned char>(*src) < 0x80) {
      ++src, ++n, r = 1;
      continue;
    }
    char16_t pair[2];
    r = utf8_to_utf16_char(pair, 2, src, remaining(src, end, 1));
    if (r < 0) break;
    // A four-byte sequence counts as two units (a surrogate pair), and every shorter one as one.
    n += r == 4 ? 2 : 1;
    src += r;
  }
  *count = n;
  return r;
}

int utf8_to_utf16_step(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  return utf8_to_utf16_convert<0>(src, end, out, out_end);
}

// Fill differs from step only in leaving one unit at the end of the output unwritten.
int utf8_to_utf16_fill(const char** src, const char* end, char16_t** out, char16_t* out_end) {
  return utf8_to_utf16_convert<1>(src, end, out, out_end);
}

// The chain is filled by repeated step calls over its chunks.
int utf8_to_utf16_chain(const char** src, const char* end, ChunkChain<char16_t>* chain) {
  return mbconv_walk::chain_by_steps<char, char16_t, utf8_to_utf16_step>(src, end, chain);
}

int utf16_to_utf8_measure(const char16_t* src, const char16_t* end, size_t* count) {
  size_t n = *count;
  int r = 0;
  // The increment uses the last r, so a pair (r = 4) advances two units. For example, U+00E9 gives
  // r = 2 and one unit.
  for (; src < end; src += r == 4 ? 2 : 1) {
    char16_t c = *src;
    if (c < 0x80) {
      r = 1;
    } else if (c < 0x800) {
      r = 2;
    } else if (!compat_utf16_is_surrogate(c)) {
      r = 3;
    } else if (compat_utf16_is_high_surrogate(c) && end - src >= 2 && compat_utf16_is_low_surrogate(src[1])) {
      r = 4;
    } else {
      r = UTF_STEP_INVALID;
      // The loop breaks before adding, so the invalid unit adds nothing to the count.
      break;
    }
    n += static_cast<size_t>(r);
  }
  *count = n;
  return r;
}

int utf16_to_utf8_step(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  return utf16_to_utf8_convert<0>(src, end, out, out_end);
}

int utf16_to_utf8_fill(const char16_t** src, const char16_t* end, char** out, char* out_end) {
  return utf16_to_utf8_convert<1>(src, end, out, out_end);
}

int utf16_to_utf8_chain(const char16_t** src, const char16_t* end, ChunkChain<char>* chain) {
  return mbconv_walk::chain_by_steps<char16_t, char, utf16_to_utf8_step>(src, end, chain);
}

// --- The public forms ---------------------------------------------------------------------------

namespace {

using Utf8ToUtf16 = mbconv_walk::Converters<char, char16_t, 1, utf8_to_utf16_measure, utf8_to_utf16_step,
                                            utf8_to_utf16_fill, utf8_to_utf16_chain>;
using Utf16ToUtf8 = mbconv_walk::Converters<char16_t, char, 3, utf16_to_utf8_measure, utf16_to_utf8_step,
                                            utf16_to_utf8_fill, utf16_to_utf8_chain>;

}  // namespace

int btk_wcstombs(char* out, const char16_t* src, size_t out_size) {
  return mbconv_walk::runtime_form<Utf16ToUtf8>(out, src, out_size);
}

int btk_mbstowcs(char16_t* out, const char* src, size_t out_units) {
  return mbconv_walk::runtime_form<Utf8ToUtf16>(out, src, out_units);
}

// The _str names forward to the runtime forms unchanged.
int utf16_to_utf8_str(char* out, const char16_t* src, size_t out_size) { return btk_wcstombs(out, src, out_size); }

int utf8_to_utf16_str(char16_t* out, const char* src, size_t out_units) { return btk_mbstowcs(out, src, out_units); }

int btk_wcstombs_n(char* out, int out_size, int* produced, const char16_t* src, int src_len) {
  // The status record is local and dropped; only the status is returned.
  int step;
  return mbconv_walk::limited_form<Utf16ToUtf8>(out, out_size, produced, src, src_len, &step);
}

int btk_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len) {
  int step;
  return mbconv_walk::limited_form<Utf8ToUtf16>(out, out_units, produced, src, src_len, &step);
}

// This form returns the new string, or null with errno set, rather than a status.
char* btk_wcs_to_new_mbs(const char16_t* src) { return mbconv_walk::allocating_errno_form<Utf16ToUtf8>(src); }

char16_t* btk_mbs_to_new_wcs(const char* src) { return mbconv_walk::allocating_errno_form<Utf8ToUtf16>(src); }

int btk_wcs_to_new_mbs_n(char** result, int* produced, const char16_t* src, int src_len) {
  int step;
  return mbconv_walk::allocating_form<Utf16ToUtf8>(result, produced, src, src_len, &step);
}

int btk_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len) {
  int step;
  return mbconv_walk::allocating_form<Utf8ToUtf16>(result, produced, src, src_len, &step);
}

char* btk_new_empty_mbs() { return mbconv_walk::new_empty<char>(); }

char16_t* btk_new_empty_wcs() { return mbconv_walk::new_empty<char16_t>(); }

// --- Single characters --------------------------------------------------------------------------

namespace {

// -1 with the errno of a codec result.
int codec_failure(int step) {
  // SHORT becomes E2BIG and every other negative result becomes EILSEQ.
  errno = step == UTF_STEP_SHORT ? E2BIG : EILSEQ;
  return -1;
}

}  // namespace

// A null pointer, a non-positive length or a NUL first byte gives 0, meaning no character. The
// result is the number of bytes consumed.
int utf8_mbtowc16(char16_t* out, int capacity_units, const char* s, int n) {
  if (s == nullptr || n <= 0 || *s == 0) return 0;
  auto c = static_cast<unsigned char>(*s);
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  }
  char16_t scratch[2];
  // Without an output, the character is decoded into two units of scratch just to validate it and
  // count its bytes. With an output, capacity_units limits it, and a four-byte character needs two
  // units.
  int r = out ? utf8_to_utf16_char(out, capacity_units, s, n) : utf8_to_utf16_char(scratch, 2, s, n);
  return r < 0 ? codec_failure(r) : r;
}

int utf8_mbtoc32(int32_t* out, const char* s, int n) {
  if (s == nullptr || n <= 0 || *s == 0) return 0;
  auto c = static_cast<unsigned char>(*s);
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  }
  int32_t scratch;
  int r = utf8_to_utf32_char(out ? out : &scratch, s, n);
  return r < 0 ? codec_failure(r) : r;
}

// INT_MAX lifts the length limit, so the sequence itself decides how many bytes are read.
int utf8_mbtoc32_nul(int32_t* out, const char* s) { return utf8_mbtoc32(out, s, INT_MAX); }

// --- Conversion selection -----------------------------------------------------------------------

namespace {

// The first_ functions are the initial contents of the four dispatch cells. The first call through
// any cell runs the selection, which rebinds all four, and then calls through the cell again to
// reach the chosen converter.
int first_wcstombs_n(char* out, int out_size, int* produced, const char16_t* src, int src_len) {
  btk_select_converters_entry();
  return btk_conv_wcstombs_n(out, out_size, produced, src, src_len);
}
int first_wcs_to_new_mbs_n(char** result, int* produced, const char16_t* src, int src_len) {
  btk_select_converters_entry();
  return btk_conv_wcs_to_new_mbs_n(result, produced, src, src_len);
}
int first_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len) {
  btk_select_converters_entry();
  return btk_conv_mbstowcs_n(out, out_units, produced, src, src_len);
}
int first_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len) {
  btk_select_converters_entry();
  return btk_conv_mbs_to_new_wcs_n(result, produced, src, src_len);
}

// Stays BTK_E_NOT_INITIALIZED until the selection has run.
int selection_status = BTK_E_NOT_INITIALIZED;

}  // namespace

btkConvWcstombsN btk_conv_wcstombs_n = first_wcstombs_n;
btkConvWcsToNewMbsN btk_conv_wcs_to_new_mbs_n = first_wcs_to_new_mbs_n;
btkConvMbstowcsN btk_conv_mbstowcs_n = first_mbstowcs_n;
btkConvMbsToNewWcsN btk_conv_mbs_to_new_wcs_n = first_mbs_to_new_wcs_n;
// This starts at btk_select_converters and is switched to btk_select_converters_done after the
// first selection, so later calls only report the status.
int (*btk_select_converters_entry)() = btk_select_converters;

int btk_select_converters() {
  // The Unicode cell is initialised before asking whether Unicode is enabled.
  btk_unicode_init_cell();
  // The UTF-8 conversions are chosen when Unicode is enabled or the runtime's code set is UTF-8.
  // Otherwise the code page table forms are chosen.
  if (btk_unicode_enabled() || uni_codeset_is_utf8) {
    btk_conv_wcstombs_n = btk_wcstombs_n;
    btk_conv_wcs_to_new_mbs_n = btk_wcs_to_new_mbs_n;
    btk_conv_mbstowcs_n = btk_mbstowcs_n;
    btk_conv_mbs_to_new_wcs_n = btk_mbs_to_new_wcs_n;
  } else {
    btk_conv_wcstombs_n = cp_wcstombs_n;
    btk_conv_wcs_to_new_mbs_n = cp_wcs_to_new_mbs_n;
    btk_conv_mbstowcs_n = cp_mbstowcs_n;
    btk_conv_mbs_to_new_wcs_n = cp_mbs_to_new_wcs_n;
  }
  // Selecting again would change nothing, so later entries are sent to the status report.
  btk_select_converters_entry = btk_select_converters_done;
  selection_status = BTK_OK;
  return BTK_OK;
}

int btk_select_converters_done() { return selection_status; }
