// Encoding-to-encoding conversion of narrow strings (see convpair.h): the two converter pairs
// over ICU and the walk they share with the plain copy.
#include "baselib/unicode/convpair.h"

#include <algorithm>
#include <cstring>

#include "baselib/base/btkstatus.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/mbconv_walk.h"
#include "baselib/unicode/uni_tables.h"

namespace {

constexpr int kPivotUnits = 512;
// The most bytes one pivot of units can give: an escape of 9 bytes per unit, and what ICU held
// over from the round before.
constexpr int kRoundBytes = kPivotUnits * 9 + 64;

// The substitution bytes of a mode.
void set_substitution(uconvFromUContext* ctx, int mode) {
  if (mode == -2) {
    std::memcpy(ctx->sub_bytes, "\x01o\x02", 3);
    ctx->sub_count = 3;
  } else if (mode != 0 && mode != -1) {
    ctx->sub_bytes[0] = static_cast<char>(mode);
    ctx->sub_count = 1;
  }
}

// One pivot's worth of the source, the first half of a conversion step: into [*pw, pivot_end).
// ICU's code, with a full pivot reported as success and in *pivot_full.
UErrorCode fill_pivot(btkConvPair* pair, const char** src, const char* end, UChar** pw, UChar* pivot_end,
                      bool* pivot_full) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(pair->source, pw, pivot_end, src, end, nullptr, true, &err);
  *pivot_full = err == U_BUFFER_OVERFLOW_ERROR;
  return *pivot_full ? U_ZERO_ERROR : err;
}

UErrorCode fill_pivot(btkUtf8ConvPair*, const char** src, const char* end, UChar** pw, UChar* pivot_end,
                      bool* pivot_full) {
  char16_t* o = *pw;
  int r = utf8_to_utf16_step(src, end, &o, pivot_end);
  *pw = o;
  *pivot_full = r == UTF_STEP_SHORT;
  return r >= 0 || r == UTF_STEP_SHORT ? U_ZERO_ERROR : U_INVALID_CHAR_FOUND;
}

// Writes the pivot into [*out, out_end). An output with less room than a round can give is
// written through a scratch area, of which the whole characters that fit are kept (the bytes
// of one character share an offset); the conversion ends when the output fills.
UErrorCode write_pivot(UConverter* target, char** out, char* out_end, const UChar* pivot, const UChar* pivot_end,
                       bool flush) {
  UErrorCode err = U_ZERO_ERROR;
  if (out_end - *out >= kRoundBytes) {
    ucnv_fromUnicode(target, out, out_end, &pivot, pivot_end, nullptr, flush, &err);
    return err;
  }
  char scratch[kRoundBytes];
  int32_t offsets[kRoundBytes];
  char* o = scratch;
  ucnv_fromUnicode(target, &o, scratch + kRoundBytes, &pivot, pivot_end, offsets, flush, &err);
  ptrdiff_t n = o - scratch;
  ptrdiff_t room = out_end - *out;
  if (n <= room) {
    std::memcpy(*out, scratch, static_cast<size_t>(n));
    *out += n;
    return err;
  }
  ptrdiff_t k = room;
  while (k > 0 && offsets[k - 1] == offsets[k]) --k;
  std::memcpy(*out, scratch, static_cast<size_t>(k));
  *out += k;
  return U_BUFFER_OVERFLOW_ERROR;
}

// The rounds of a stretch: the pivot filled from the source, then `write(pivot, end, flush)`
// (an ICU code), until the source is used up or a step fails; the code goes to the pair.
template <typename Pair, typename Write>
bool pivot_rounds(Pair* pair, const char** src, const char* src_end, Write write) {
  UChar pivot[kPivotUnits];
  for (;;) {
    UChar* pw = pivot;
    bool pivot_full = false;
    UErrorCode first = fill_pivot(pair, src, src_end, &pw, pivot + kPivotUnits, &pivot_full);
    bool last = *src == src_end && !pivot_full && U_SUCCESS(first);
    if (pw > pivot || last) {
      UErrorCode err = write(pivot, pw, last);
      if (U_FAILURE(err)) {
        pair->status = err;
        return false;
      }
    }
    if (U_FAILURE(first)) {
      pair->status = first;
      return false;
    }
    if (last || pw == pivot) break;
  }
  pair->status = U_ZERO_ERROR;
  return true;
}

template <typename Pair>
bool convert_stretch(Pair* pair, char** out, char* out_end, const char** src, const char* src_end) {
  return pivot_rounds(pair, src, src_end, [&](const UChar* pivot, const UChar* end, bool flush) {
    return write_pivot(pair->target, out, out_end, pivot, end, flush);
  });
}

template <typename Pair>
bool measure_stretch(Pair* pair, int* count, const char** src, const char* src_end) {
  return pivot_rounds(pair, src, src_end, [&](const UChar* pivot, const UChar* end, bool flush) {
    char scratch[1024];
    for (;;) {
      char* o = scratch;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_fromUnicode(pair->target, &o, scratch + sizeof scratch, &pivot, end, nullptr, flush, &err);
      *count += static_cast<int>(o - scratch);
      if (err != U_BUFFER_OVERFLOW_ERROR) return err;
    }
  });
}

size_t length_limit(int src_len) { return src_len < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(src_len); }

// The walk shared by the pairs and the copy. `convert(out, out_end, from, to)` and
// `measure(count, from, to)` handle a stretch that holds a byte of 0x80 or above (and the ASCII
// after it); they answer an ICU code. ASCII before such a byte is copied, raw-byte runs too.
template <typename Convert, typename Measure>
UErrorCode walk(char* out, int out_size, int* produced, const char* src, int src_len, Convert convert,
                Measure measure) {
  auto source = mbconv_walk::source_of(src, length_limit(src_len));
  if (out == nullptr) {
    int count = 0;
    UErrorCode code = U_ZERO_ERROR;
    mbconv_walk::walk(
        source,
        [&](const char** from, const char* to) {
          const char* p = *from;
          while (p < to && static_cast<unsigned char>(*p) < 0x80) ++p;
          count += static_cast<int>(p - *from);
          *from = p;
          if (p < to && U_FAILURE(code = measure(&count, from, to))) return UTF_STEP_INVALID;
          return 0;
        },
        [&](const char*, size_t length) {
          count += static_cast<int>(length);
          return 0;
        });
    if (produced != nullptr) *produced = count;
    return code;
  }
  char* o = out;
  char* limit = out + out_size - 1;  // the last byte is the terminator's
  UErrorCode code = U_ZERO_ERROR;
  mbconv_walk::walk(
      source,
      [&](const char** from, const char* to) {
        const char* p = *from;
        while (p < to && static_cast<unsigned char>(*p) < 0x80) {
          if (o == limit) {
            code = U_BUFFER_OVERFLOW_ERROR;
            *from = p;
            return UTF_STEP_SHORT;
          }
          *o++ = *p++;
        }
        *from = p;
        if (p < to && U_FAILURE(code = convert(&o, limit, from, to))) return UTF_STEP_INVALID;
        return 0;
      },
      [&](const char* open, size_t length) {
        size_t room = static_cast<size_t>(limit - o) + 1;  // with the terminator's byte
        if (length < room) {
          std::memcpy(o, open, length);
          o += length;
          return 0;
        }
        if (room >= 4) {
          std::memcpy(o, open, room - 2);
          o[room - 2] = static_cast<char>(RAW_RUN_CLOSE);
          o += room - 1;
        }
        code = U_BUFFER_OVERFLOW_ERROR;
        return UTF_STEP_SHORT;
      });
  *o = 0;
  if (produced != nullptr) *produced = static_cast<int>(o - out);
  return code;
}

// Steps 1, 2 and 4 around the walk for either pair.
template <typename Pair>
int convert_with(char* out, int out_size, int* produced, const char* src, int src_len, Pair* pair) {
  if (produced != nullptr) *produced = 0;
  if (out != nullptr && out_size <= 0) return BTK_E_BAD_ARGUMENT;
  if (pair == nullptr) return BTK_E_BAD_ARGUMENT;
  if (src == nullptr || *src == 0 || src_len == 0) {
    if (out != nullptr) *out = 0;
    return BTK_OK;
  }
  if (!pair->Open()) {
    if (out != nullptr) *out = 0;
    return uconv_status_from_icu(static_cast<UErrorCode>(pair->status));
  }
  UErrorCode code = walk(
      out, out_size, produced, src, src_len,
      [&](char** o, char* limit, const char** from, const char* to) {
        return pair->Convert(o, limit, from, to) ? U_ZERO_ERROR : static_cast<UErrorCode>(pair->status);
      },
      [&](int* count, const char** from, const char* to) {
        return pair->Measure(count, from, to) ? U_ZERO_ERROR : static_cast<UErrorCode>(pair->status);
      });
  pair->status = code;
  pair->Close();
  return uconv_status_from_icu(code);
}

}  // namespace

bool btkConvPair::Open() {
  set_substitution(&ctx, mode);
  UErrorCode err = U_ZERO_ERROR;
  bool ok = btk_uconv_take_pair(&target, target_id, &source, source_id, mode, &ctx, &err);
  status = err;
  return ok;
}

void btkConvPair::Close() {
  if (U_FAILURE(static_cast<UErrorCode>(status))) {
    if (source != nullptr) ucnv_resetToUnicode(source);
    if (target != nullptr) ucnv_resetFromUnicode(target);
  }
  btk_uconv_return_pair(target, target_id, source, source_id);
  target = source = nullptr;
}

bool btkConvPair::Measure(int* count, const char** src, const char* src_end) {
  return measure_stretch(this, count, src, src_end);
}

bool btkConvPair::Convert(char** out, char* out_end, const char** src, const char* src_end) {
  return convert_stretch(this, out, out_end, src, src_end);
}

bool btkUtf8ConvPair::Open() {
  set_substitution(&ctx, mode);
  UErrorCode err = U_ZERO_ERROR;
  bool ok = btk_uconv_take_from_unicode(&target, target_id, mode, &ctx, &err);
  status = err;
  return ok;
}

void btkUtf8ConvPair::Close() {
  if (U_FAILURE(static_cast<UErrorCode>(status)) && target != nullptr) ucnv_resetFromUnicode(target);
  btk_uconv_cache_return(target, target_id);
  target = nullptr;
}

bool btkUtf8ConvPair::Measure(int* count, const char** src, const char* src_end) {
  return measure_stretch(this, count, src, src_end);
}

bool btkUtf8ConvPair::Convert(char** out, char* out_end, const char** src, const char* src_end) {
  return convert_stretch(this, out, out_end, src, src_end);
}

int btk_encoding_to_encoding(char* out, int out_size, int* produced, const char* src, int src_len, btkConvPair* pair) {
  return convert_with(out, out_size, produced, src, src_len, pair);
}

int btk_utf8_to_encoding(char* out, int out_size, int* produced, const char* src, int src_len,
                         btkUtf8ConvPair* pair) {
  return convert_with(out, out_size, produced, src, src_len, pair);
}

int btk_narrow_copy(char* out, int out_size, int* produced, const char* src, int src_len) {
  if (produced != nullptr) *produced = 0;
  if (out != nullptr && out_size <= 0) return BTK_E_BAD_ARGUMENT;
  if (src == nullptr || *src == 0 || src_len == 0) {
    if (out != nullptr) *out = 0;
    return BTK_OK;
  }
  auto copy = [](char** o, char* limit, const char** from, const char* to) {
    size_t n = std::min(static_cast<size_t>(to - *from), static_cast<size_t>(limit - *o));
    std::memcpy(*o, *from, n);
    *o += n;
    *from += n;
    return *from == to ? U_ZERO_ERROR : U_BUFFER_OVERFLOW_ERROR;
  };
  auto count = [](int* count, const char** from, const char* to) {
    *count += static_cast<int>(to - *from);
    *from = to;
    return U_ZERO_ERROR;
  };
  return uconv_status_from_icu(walk(out, out_size, produced, src, src_len, copy, count));
}

int btk_mbs_convert(char* out, int out_size, int* produced, const char* src, int src_len, int mode, int* lost) {
  int ignored = 0;
  int* flag = lost != nullptr ? lost : &ignored;
  *flag = 0;
  if (btk_unicode_enabled()) {
    if (uni_codeset_is_utf8) return btk_narrow_copy(out, out_size, produced, src, src_len);
    btkUtf8ConvPair pair;
    pair.ctx.error_flag = flag;
    pair.ctx.encoding_id = 0;
    pair.mode = mode;
    pair.target_id = 0;
    return btk_utf8_to_encoding(out, out_size, produced, src, src_len, &pair);
  }
  if (uni_current_language_record.native_codepage) return btk_narrow_copy(out, out_size, produced, src, src_len);
  btkConvPair pair;
  pair.ctx.error_flag = flag;
  pair.ctx.encoding_id = 0;
  pair.mode = mode;
  pair.target_id = 0;
  pair.source_id = UNI_ENC_NATIVE;
  return btk_encoding_to_encoding(out, out_size, produced, src, src_len, &pair);
}
