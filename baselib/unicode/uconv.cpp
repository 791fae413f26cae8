// The streaming converter (see uconv.h): its scanners over bytes and over units, the pivoted
// conversion between two converters, byte-order marks and the C interface.
//
// How a piece is read (encodings other than the UTF ones): bytes that need no handling of
// their own are handed to ICU in stretches; a euro byte, a SOH and a '=' end the stretch (unless
// ICU holds a partial character, which they then continue). A raw-byte run or an escape that
// the end of a piece leaves undecided is held; the next call scans the held bytes joined with
// the start of its input, so where the pieces are cut never changes the text. Units that do not
// fit the output are queued and written first by the next call.
#include "baselib/unicode/uconv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/text/utf16.h"

namespace {

// A scanner's answer when the input ends inside a run or an escape that more input decides.
constexpr int NEED_MORE = -1;
// The longest stretch handed to ICU in one call.
constexpr ptrdiff_t kStretchLimit = 2048;

// The end of the units from `p` that are whole characters (no lone surrogate, no pair that
// `end` cuts): eight at a time while none of them is a surrogate.
const char16_t* valid_utf16_end(const char16_t* p, const char16_t* end) {
  for (;;) {
    while (end - p >= 8) {
      unsigned surrogates = 0;
      for (int i = 0; i < 8; ++i) surrogates |= compat_utf16_is_surrogate(p[i]) ? 1u : 0u;
      if (surrogates != 0) break;
      p += 8;
    }
    if (p == end) return p;
    if (!compat_utf16_is_surrogate(*p)) {
      ++p;
    } else if (compat_utf16_is_high_surrogate(*p) && end - p >= 2 && compat_utf16_is_low_surrogate(p[1])) {
      p += 2;
    } else {
      return p;
    }
  }
}

// Longest undecided construct: "=%%%", 24 triples, "%" (the "=" would decide it).
constexpr int HOLD_LIMIT = 4 + 3 * UCONV_ESCAPE_MAX_UNITS + 2;
static_assert(HOLD_LIMIT <= 80);

int8_t alphabet_value(uint8_t c) {
  static const auto table = [] {
    struct T {
      int8_t v[256];
    } t{};
    for (int8_t& v : t.v) v = -1;
    for (int i = 0; i < 64; ++i) t.v[static_cast<uint8_t>(UCONV_ESCAPE_ALPHABET[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table.v[c];
}

bool in_run(unsigned v) { return v >= 0x20 && v <= 0x9F; }

// Where a run that opens at p could end: the position after its body (at most 17 elements).
template <typename T>
const T* run_body_end(const T* p, const T* end) {
  const T* q = p + 1;
  while (q < end && q - p <= RAW_RUN_MAX_BODY && in_run(*q)) ++q;
  return q;
}

enum class EscapeScan { DECIDED, MISMATCH, UNDECIDED };

// Reads the escape that opens at p ('='). DECIDED: *next after "%=" and the decoded units in
// `units` (a held high surrogate and a second one or a non-surrogate after it give U+FFFD in
// place of the later unit; a high one still held at the end gives U+FFFD).
EscapeScan read_escape(const uint8_t* p, const uint8_t* end, const uint8_t** next, char16_t* units, int* count) {
  const uint8_t* q = p + 1;
  for (int i = 0; i < 3; ++i, ++q) {
    if (q == end) return EscapeScan::UNDECIDED;
    if (*q != '%') return EscapeScan::MISMATCH;
  }
  char16_t raw[UCONV_ESCAPE_MAX_UNITS];
  int triples = 0;
  for (;;) {
    if (q == end) return EscapeScan::UNDECIDED;
    if (*q == '%') {
      if (triples == 0) return EscapeScan::MISMATCH;
      if (++q == end) return EscapeScan::UNDECIDED;
      if (*q != '=') return EscapeScan::MISMATCH;
      *next = q + 1;
      break;
    }
    if (triples == UCONV_ESCAPE_MAX_UNITS) return EscapeScan::MISMATCH;
    int a = alphabet_value(*q);
    if (a < 0) return EscapeScan::MISMATCH;
    int bc[2];
    for (int i = 1; i <= 2; ++i) {
      if (q + i == end) return EscapeScan::UNDECIDED;
      bc[i - 1] = alphabet_value(q[i]);
      if (bc[i - 1] < 0 || bc[i - 1] > 31) return EscapeScan::MISMATCH;
    }
    raw[triples++] = static_cast<char16_t>((a << 10) | (bc[0] << 5) | bc[1]);
    q += 3;
  }
  int n = 0;
  char16_t high = 0;
  for (int i = 0; i < triples; ++i) {
    char16_t u = raw[i];
    if (high != 0 && compat_utf16_is_low_surrogate(u)) {
      units[n++] = high;
      units[n++] = u;
      high = 0;
    } else if (high != 0) {
      units[n++] = 0xFFFD;
    } else if (compat_utf16_is_high_surrogate(u)) {
      high = u;
    } else {
      units[n++] = u;
    }
  }
  if (high != 0) units[n++] = 0xFFFD;
  *count = n;
  return EscapeScan::DECIDED;
}

// Marks in moved[0..0x7F] the ASCII values that ICU's table writes or reads as another (a few
// of ICU's IBM tables swap the controls 0x1A, 0x1C and 0x7F); true when there are none.
bool find_moved_ascii(UConverter* cnv, bool* moved) {
  UChar units[128];
  char bytes[256];
  for (int i = 0; i < 128; ++i) {
    units[i] = static_cast<UChar>(i);
    bytes[i] = static_cast<char>(i);
  }
  const UChar* s = units;
  char* o = bytes + 128;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUnicode(cnv, &o, bytes + sizeof bytes, &s, units + 128, nullptr, true, &err);
  ucnv_resetFromUnicode(cnv);
  const bool written = U_SUCCESS(err) && o - bytes == 256;
  UChar read[128];
  UChar* r = read;
  const char* b = bytes;
  err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &r, read + 128, &b, bytes + 128, nullptr, true, &err);
  ucnv_resetToUnicode(cnv);
  const bool was_read = U_SUCCESS(err) && r - read == 128;
  bool none = true;
  for (int i = 0; i < 128; ++i) {
    moved[i] = !written || bytes[128 + i] != static_cast<char>(i) || !was_read || read[i] != i;
    none = none && !moved[i];
  }
  return none;
}

}  // namespace

// The caller's output and offsets, and how positions of the bytes scanned map to offsets.
struct btkUConverter::Sink {
  char16_t* out;
  char16_t* end;
  int32_t* offsets;         // null: none wanted
  const uint8_t* origin;    // the byte whose offset is 0
  const uint8_t* first_own; // bytes before it come from an earlier call: offset -1

  int32_t offset_of(const uint8_t* p) const { return p < first_own ? -1 : static_cast<int32_t>(p - origin); }
};

btkUConverter::btkUConverter(int id, bool escape) : id_(id), escape_(escape) {
  if (!btk_uconv_valid_id(id)) return;
  id_ = btk_uconv_resolve_id(id);
  const EncodingEntry* row = id_ >= 0 && id_ < UNI_ENCODING_COUNT ? &uni_encoding_table[id_] : nullptr;
  UConverter* cnv = nullptr;
  UErrorCode err = U_ZERO_ERROR;
  if (!btk_uconv_cache_take(&cnv, id_, &err)) return;
  to_ctx_ = static_cast<uconvToUContext*>(memmgr_getmem(sizeof(uconvToUContext)));
  from_ctx_ = static_cast<uconvFromUContext*>(memmgr_getmem(sizeof(uconvFromUContext)));
  if (to_ctx_ == nullptr || from_ctx_ == nullptr) {
    btk_uconv_cache_return(cnv, id_);
    return;
  }
  *to_ctx_ = {{0xFFFD}, 1, nullptr};
  *from_ctx_ = {{0x1A}, 1, nullptr, id_};
  static const char utf_subs[4][4] = {{'\xFD', '\xFF'}, {'\xFF', '\xFD'}, {'\xFD', '\xFF', 0, 0}, {0, 0, '\xFF', '\xFD'}};
  bool utf16_32 = id_ >= 2 && id_ <= 5;
  if (utf16_32) {
    std::memcpy(from_ctx_->sub_bytes, utf_subs[id_ - 2], 4);
    from_ctx_->sub_count = id_ <= 3 ? 2 : 4;
  }
  UConverterToUCallback to_cb = utf16_32 ? uconv_to_u_substitute : uconv_to_u_widen;
  UConverterFromUCallback from_cb = escape && id_ != 1 && !utf16_32 ? uconv_from_u_escape : uconv_from_u_replace;
  ucnv_setToUCallBack(cnv, to_cb, to_ctx_, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(cnv, from_cb, from_ctx_, nullptr, nullptr, &err);
  if (U_FAILURE(err)) {
    btk_uconv_cache_return(cnv, id_);
    return;
  }
  plain_icu_to_u_ = id_ >= 1 && id_ <= 5;
  plain_icu_from_u_ = utf16_32;
  if (row != nullptr && !plain_icu_to_u_) {
    euro_byte_ = row->euro_byte;
    // 0xA4 stands for the euro too, but only where the encoding reads it as U+00A4.
    if (!row->multibyte && row->name != nullptr) {
      UChar unit = 0;
      UChar* o = &unit;
      const char byte = '\xA4';
      const char* s = &byte;
      UErrorCode e = U_ZERO_ERROR;
      ucnv_toUnicode(cnv, &o, o + 1, &s, s + 1, nullptr, true, &e);
      ucnv_resetToUnicode(cnv);
      if (U_SUCCESS(e) && o == &unit + 1 && unit == 0xA4) second_euro_byte_ = 0xA4;
    }
  }
  // ASCII is read and written as the bytes of the same value, as the Windows code pages have
  // it, also where ICU's table moves a few controls: the scans handle those themselves.
  ascii_as_is_ = plain_icu_from_u_ || find_moved_ascii(cnv, ascii_moved_);
  if (plain_icu_from_u_) std::fill(std::begin(ascii_moved_), std::end(ascii_moved_), false);
  for (int b = 0; b < 256; ++b)
    special_[b] = b == RAW_RUN_OPEN || b == '=' || (b >= 0x80 && (b == euro_byte_ || b == second_euro_byte_)) ||
                  (b < 0x80 && ascii_moved_[b]);
  cnv_ = cnv;
}

btkUConverter::~btkUConverter() {
  if (cnv_ != nullptr) {
    ucnv_reset(cnv_);
    btk_uconv_cache_return(cnv_, id_);
  }
  memmgr_freemem(to_ctx_);
  memmgr_freemem(from_ctx_);
}

btkObject* btkUConverter::Clone() {
  auto* copy = new (std::nothrow) btkUConverter(id_, escape_);
  if (copy != nullptr && !copy->ok()) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

void btkUConverter::Reset() {
  held_count_ = units_read_ = units_write_ = to_u_carry_ = from_u_carry_ = 0;
  run_read_ = run_write_ = held_unit_count_ = 0;
  pivot_rest_read_ = pivot_rest_count_ = 0;
  icu_to_u_cut_ = icu_from_u_cut_ = from_stretch_open_ = false;
  if (cnv_ != nullptr) {
    ucnv_resetToUnicode(cnv_);
    ucnv_resetFromUnicode(cnv_);
  }
}

int btkUConverter::PendingBytes() const {
  if (held_count_ > 0) return held_count_;
  if (cnv_ == nullptr) return 0;
  UErrorCode err = U_ZERO_ERROR;
  int n = ucnv_toUCountPending(cnv_, &err);
  return U_SUCCESS(err) && n > 0 ? n : 0;
}

int btkUConverter::PendingUnits() const {
  if (held_unit_count_ > 0) return held_unit_count_;
  if (cnv_ == nullptr) return 0;
  UErrorCode err = U_ZERO_ERROR;
  int n = ucnv_fromUCountPending(cnv_, &err);
  return U_SUCCESS(err) && n > 0 ? n : 0;
}

// --- To Unicode ---------------------------------------------------------------------------------

bool btkUConverter::QueueUnit(char16_t unit, int32_t offset) {
  if (units_write_ == static_cast<int>(sizeof units_ / sizeof units_[0])) return false;
  units_[units_write_] = unit;
  unit_offsets_[units_write_++] = offset;
  return true;
}

bool btkUConverter::DrainUnits(Sink& sink) {
  while (units_read_ < units_write_ && sink.out < sink.end) {
    *sink.out++ = units_[units_read_++];
    if (sink.offsets != nullptr) *sink.offsets++ = -1;
  }
  if (units_read_ < units_write_) return false;
  units_read_ = units_write_ = 0;
  return true;
}

int btkUConverter::IcuToUnicode(Sink& sink, const uint8_t** src, const uint8_t* end, int, bool flush) {
  UErrorCode err = U_ZERO_ERROR;
  char16_t* start = sink.out;
  const char* s = reinterpret_cast<const char*>(*src);
  const uint8_t* from = *src;
  // The bytes of a partial character ICU holds; they lie just before `from` when this call's
  // scan gave them.
  int pending = 0;
  if (sink.offsets != nullptr) pending = std::max(ucnv_toUCountPending(cnv_, &err), 0), err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv_, &sink.out, sink.end, &s, reinterpret_cast<const char*>(end), sink.offsets, flush, &err);
  if (sink.offsets != nullptr) {
    // ICU counts from the bytes it was given; what it replays (held or from an earlier call)
    // it does not always mark with -1. Units before the first of the given bytes belong to the
    // held character: its first byte's offset when this call's input holds it, else -1.
    int32_t held = pending > 0 && from - sink.first_own >= pending ? sink.offset_of(from - pending) : -1;
    for (char16_t* o = start; o < sink.out; ++o, ++sink.offsets) {
      if (*sink.offsets >= 0 && *sink.offsets < end - from) {
        *sink.offsets = sink.offset_of(from + *sink.offsets);
        held = -1;
      } else {
        *sink.offsets = held;
      }
    }
  }
  *src = reinterpret_cast<const uint8_t*>(s);
  icu_to_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
  return icu_to_u_cut_ ? BTK_E_BUFFER_OVERFLOW : uconv_status_from_icu(err);
}

// Scans [*src, end); `at_end` when nothing follows in this call. On return *src is past what
// was consumed. NEED_MORE: *src is at a run or an escape that only more input decides.
int btkUConverter::ScanToUnicode(Sink& sink, const uint8_t** src, const uint8_t* end, int, bool at_end, bool flush) {
  const uint8_t* p = *src;
  const uint8_t* stretch = p;
  auto emit = [&](char16_t unit, const uint8_t* at) {
    if (units_write_ == 0 && sink.out < sink.end) {
      *sink.out++ = unit;
      if (sink.offsets != nullptr) *sink.offsets++ = sink.offset_of(at);
    } else {
      QueueUnit(unit, -1);
    }
  };
  while (p < end) {
    // A long stretch goes to ICU in parts, so that a small output never makes the scan run
    // ahead over the whole input again and again.
    const uint8_t* stop = end - p > kStretchLimit ? p + kStretchLimit : end;
    while (p < stop && !special_[*p]) ++p;
    if (p == stop && p < end) {
      int r = IcuToUnicode(sink, &stretch, p, 0, false);
      if (r == BTK_E_BUFFER_OVERFLOW) to_u_carry_ = static_cast<int>(p - stretch);
      if (r != BTK_OK) {
        *src = stretch;
        return r;
      }
      continue;
    }
    if (p == end) break;
    uint8_t b = *p;
    if (stretch < p) {
      int r = IcuToUnicode(sink, &stretch, p, 0, false);
      if (r == BTK_E_BUFFER_OVERFLOW) to_u_carry_ = static_cast<int>(p - stretch);
      if (r != BTK_OK) {
        *src = stretch;
        return r;
      }
    }
    UErrorCode err = U_ZERO_ERROR;
    if (ucnv_toUCountPending(cnv_, &err) > 0) {
      if (b >= 0x80 || b == RAW_RUN_OPEN || b == '=') {
        // ICU holds a partial character: the byte continues it.
        stretch = p++;
        continue;
      }
      // A control never continues a character: the partial one ends here, as ICU ends it before
      // a byte that cannot follow (its bytes widened).
      const uint8_t* none = p;
      if (const int r = IcuToUnicode(sink, &none, none, 0, true); r != BTK_OK) {
        *src = p;
        return r;
      }
    }
    const uint8_t* at = p;
    if (b >= 0x80) {
      emit(0x20AC, at);
      ++p;
    } else if (b != RAW_RUN_OPEN && b != '=') {
      emit(b, at);  // ASCII that ICU's table moves: read as itself
      ++p;
    } else if (b == RAW_RUN_OPEN) {
      const uint8_t* q = run_body_end(p, end);
      if (q < end && *q == RAW_RUN_CLOSE) {
        for (; p <= q; ++p) emit(*p, at);
      } else if (q == end && (!at_end || !flush)) {
        *src = p;
        return NEED_MORE;
      } else {
        emit(RAW_RUN_OPEN, at);
        ++p;
      }
    } else {
      char16_t units[UCONV_ESCAPE_MAX_UNITS + 1];
      int count = 0;
      const uint8_t* next = nullptr;
      EscapeScan scan = read_escape(p, end, &next, units, &count);
      if (scan == EscapeScan::UNDECIDED && (!at_end || !flush)) {
        *src = p;
        return NEED_MORE;
      }
      if (scan == EscapeScan::DECIDED) {
        for (int i = 0; i < count; ++i) emit(units[i], at);
        p = next;
      } else {
        emit('=', at);
        ++p;
      }
    }
    stretch = p;
    if (units_write_ > 0) {
      *src = p;
      return BTK_E_BUFFER_OVERFLOW;
    }
  }
  int r = BTK_OK;
  if (stretch < end || (at_end && flush)) r = IcuToUnicode(sink, &stretch, end, 0, at_end && flush);
  if (r == BTK_E_BUFFER_OVERFLOW) to_u_carry_ = static_cast<int>(end - stretch);
  *src = stretch;
  return r;
}

int btkUConverter::ToUnicode(char16_t** out, char16_t* out_end, const char** src, const char* src_end, bool flush) {
  return ToUnicodeWithOffsets(out, out_end, src, src_end, nullptr, flush);
}

int btkUConverter::ToUnicodeWithOffsets(char16_t** out, char16_t* out_end, const char** src, const char* src_end,
                                        int32_t* offsets, bool flush) {
  if (cnv_ == nullptr) return BTK_E_NOT_INITIALIZED;
  if (plain_icu_to_u_) {
    UErrorCode err = U_ZERO_ERROR;
    // UTF-8 without offsets: once ICU holds nothing (units that did not fit go out first, and no
    // bytes of a partial character may wait), valid characters are read here, many at a time,
    // exactly as ICU reads them. ICU goes on at the first character that is not valid, not whole
    // or too long for the room left; a full output leaves the rest in the input.
    if (id_ == UNI_ENC_UTF8 && offsets == nullptr) {
      if (icu_to_u_cut_) {
        const char* none = *src;
        ucnv_toUnicode(cnv_, out, out_end, &none, none, nullptr, false, &err);
        icu_to_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(err)) return uconv_status_from_icu(err);
      }
      if (ucnv_toUCountPending(cnv_, &err) == 0) {
        utf8_to_utf16_step(src, src_end, out, out_end);
        if (*out == out_end && *src < src_end) return BTK_E_BUFFER_OVERFLOW;
      }
      err = U_ZERO_ERROR;
    }
    ucnv_toUnicode(cnv_, out, out_end, src, src_end, offsets, flush, &err);
    icu_to_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
    return uconv_status_from_icu(err);
  }
  const auto* begin = reinterpret_cast<const uint8_t*>(*src);
  const auto* end = reinterpret_cast<const uint8_t*>(src_end);
  const uint8_t* p = begin;
  Sink sink{*out, out_end, offsets, begin, begin};
  int status = BTK_OK;
  auto finish = [&](int r) {
    *out = sink.out;
    *src = reinterpret_cast<const char*>(p);
    return r;
  };
  if (!DrainUnits(sink)) return finish(BTK_E_BUFFER_OVERFLOW);
  if (icu_to_u_cut_) {
    const uint8_t* none = p;
    status = IcuToUnicode(sink, &none, none, 0, false);
    if (status != BTK_OK) return finish(status);
  }
  // Bytes handed to ICU that it left when the output filled go to ICU again, never to the scan:
  // held bytes first, then the input.
  while (to_u_carry_ > 0) {
    const uint8_t* q;
    if (held_count_ > 0) {
      q = held_;
      Sink held_sink{sink.out, sink.end, sink.offsets, held_, held_ + held_count_};
      status = IcuToUnicode(held_sink, &q, held_ + std::min(to_u_carry_, held_count_), 0, false);
      sink.out = held_sink.out;
      sink.offsets = held_sink.offsets;
      int used = static_cast<int>(q - held_);
      held_count_ -= used;
      std::memmove(held_, q, static_cast<size_t>(held_count_));
      to_u_carry_ -= used;
    } else {
      if (p == end) break;
      q = p;
      status = IcuToUnicode(sink, &q, p + std::min<ptrdiff_t>(to_u_carry_, end - p), 0, false);
      to_u_carry_ -= static_cast<int>(q - p);
      p = q;
    }
    if (status != BTK_OK) return finish(status);
  }
  // Held bytes are scanned joined with the start of this call's input.
  while (held_count_ > 0) {
    uint8_t joined[2 * 80];
    int n = held_count_;
    int k = static_cast<int>(std::min<ptrdiff_t>(end - p, 80));
    std::memcpy(joined, held_, static_cast<size_t>(n));
    std::memcpy(joined + n, p, static_cast<size_t>(k));
    bool all = p + k == end;
    held_count_ = 0;
    Sink joined_sink{sink.out, sink.end, sink.offsets, joined + n - (p - begin), joined + n};
    const uint8_t* q = joined;
    status = ScanToUnicode(joined_sink, &q, joined + n + k, 0, all, flush);
    sink.out = joined_sink.out;
    sink.offsets = joined_sink.offsets;
    int used = static_cast<int>(q - joined);
    if (status == NEED_MORE) {
      held_count_ = n + k - used;
      std::memmove(held_, q, static_cast<size_t>(held_count_));
      p += k;
      if (all) return finish(BTK_OK);
      continue;
    }
    if (used < n) {
      held_count_ = n - used;
      std::memmove(held_, q, static_cast<size_t>(held_count_));
    } else {
      p += used - n;
    }
    if (status != BTK_OK || (all && used == n + k)) return finish(status);
  }
  status = ScanToUnicode(sink, &p, end, 0, true, flush);
  if (status == NEED_MORE) {
    held_count_ = static_cast<int>(end - p);
    std::memcpy(held_, p, static_cast<size_t>(held_count_));
    p = end;
    status = BTK_OK;
  }
  return finish(status);
}

// --- From Unicode -------------------------------------------------------------------------------

bool btkUConverter::DrainBytes(char** out, char* out_end) {
  while (run_read_ < run_write_ && *out < out_end) *(*out)++ = run_bytes_[run_read_++];
  if (run_read_ < run_write_) return false;
  run_read_ = run_write_ = 0;
  return true;
}

int btkUConverter::IcuFromUnicode(char** out, char* out_end, const char16_t** src, const char16_t* end, bool flush) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUnicode(cnv_, out, out_end, src, end, nullptr, flush, &err);
  icu_from_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
  return icu_from_u_cut_ ? BTK_E_BUFFER_OVERFLOW : uconv_status_from_icu(err);
}

int btkUConverter::FromUnicode(char** out, char* out_end, const char16_t** src, const char16_t* src_end, bool flush) {
  if (cnv_ == nullptr) return BTK_E_NOT_INITIALIZED;
  if (plain_icu_from_u_) {
    UErrorCode err = U_ZERO_ERROR;
    // UTF-16LE (this machine's own units): once ICU holds nothing (bytes that did not fit go out
    // first, and no lead surrogate may wait), the units up to the first lone surrogate, a pair
    // cut by the end or a unit the output cannot take whole go out as they are. ICU writes the
    // rest exactly as it would have; a full output leaves the rest in the input.
    if (std::endian::native == std::endian::little && id_ == UNI_ENC_UTF16LE) {
      if (icu_from_u_cut_) {
        const char16_t* none = *src;
        if (const int r = IcuFromUnicode(out, out_end, &none, none, false); r != BTK_OK) return r;
      }
      if (ucnv_fromUCountPending(cnv_, &err) == 0) {
        const char16_t* const from = *src;
        const char16_t* const limit = from + std::min(src_end - from, (out_end - *out) / 2);
        const char16_t* p = valid_utf16_end(from, limit);
        std::memcpy(*out, from, static_cast<size_t>(p - from) * sizeof *p);
        *out += (p - from) * 2;
        *src = p;
        if (*out == out_end && p < src_end) return BTK_E_BUFFER_OVERFLOW;
      }
      err = U_ZERO_ERROR;
    }
    ucnv_fromUnicode(cnv_, out, out_end, src, src_end, nullptr, flush, &err);
    icu_from_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
    return uconv_status_from_icu(err);
  }
  // UTF-8 from a converter that holds nothing: valid characters up to the next SOH are written
  // here, many at a time, exactly as ICU writes them; the way below takes over at a SOH, at a
  // character that is not valid (or cut at the end of the input) and at a character that does
  // not fit whole, holding nothing that it would not have held.
  if (id_ == UNI_ENC_UTF8 && run_read_ == run_write_ && !icu_from_u_cut_ && from_u_carry_ == 0 &&
      held_unit_count_ == 0 && !from_stretch_open_) {
    UErrorCode err = U_ZERO_ERROR;
    if (ucnv_fromUCountPending(cnv_, &err) == 0) {
      const char16_t* stop = *src;
      while (stop < src_end && *stop != RAW_RUN_OPEN) ++stop;
      utf16_to_utf8_step(src, stop, out, out_end);
      if (*out == out_end && *src < src_end) return BTK_E_BUFFER_OVERFLOW;
    }
  }
  if (!DrainBytes(out, out_end)) return BTK_E_BUFFER_OVERFLOW;
  if (icu_from_u_cut_) {
    const char16_t* none = *src;
    int r = IcuFromUnicode(out, out_end, &none, none, false);
    if (r != BTK_OK) return r;
  }
  // Scans [*p, end): ASCII written directly while no stretch is open, other units in stretches
  // through ICU, runs byte per unit. A stretch stays open (ASCII included) until a SOH or the
  // flush, across calls too, so that where the pieces are cut never decides whether ICU or the
  // scan writes an ASCII unit (a few of ICU's IBM tables move three controls around).
  auto scan = [&](const char16_t** from, const char16_t* end, bool at_end) -> int {
    const char16_t* p = *from;
    const char16_t* stretch = from_stretch_open_ ? p : nullptr;
    UErrorCode err = U_ZERO_ERROR;
    bool icu_pending = ucnv_fromUCountPending(cnv_, &err) > 0;
    char* o = *out;
    int status = BTK_OK;
    while (p < end) {
      char16_t u = *p;
      // SOH and the ASCII that ICU's table moves end a stretch: the scan writes them.
      const bool own = u == RAW_RUN_OPEN || (u < 0x80 && ascii_moved_[u]);
      if (stretch != nullptr) {
        if (!own && p - stretch < kStretchLimit) {
          ++p;
          continue;
        }
        *out = o;
        status = IcuFromUnicode(out, out_end, &stretch, p, false);
        o = *out;
        if (status == BTK_E_BUFFER_OVERFLOW) from_u_carry_ = static_cast<int>(p - stretch);
        if (status != BTK_OK) {
          p = stretch;
          break;
        }
        if (!own) {
          stretch = p;  // the limit: the stretch goes on
          continue;
        }
        stretch = nullptr;
        err = U_ZERO_ERROR;
        icu_pending = ucnv_fromUCountPending(cnv_, &err) > 0;
      }
      if (icu_pending && own && u != RAW_RUN_OPEN) {
        // The control does not complete the surrogate ICU holds: ICU writes that one (its
        // escape) now, as it would before the control.
        const char16_t* none = p;
        *out = o;
        status = IcuFromUnicode(out, out_end, &none, none, true);
        o = *out;
        if (status != BTK_OK) break;
        icu_pending = false;
      }
      if (icu_pending || (u >= 0x80)) {
        stretch = p++;
        continue;
      }
      if (u != RAW_RUN_OPEN) {
        if (o == out_end) {
          status = BTK_E_BUFFER_OVERFLOW;
          break;
        }
        *o++ = static_cast<char>(u);
        ++p;
        continue;
      }
      const char16_t* q = run_body_end(p, end);
      if (q < end && *q == RAW_RUN_CLOSE) {
        for (; p <= q; ++p) {
          if (o < out_end && run_write_ == 0)
            *o++ = static_cast<char>(*p);
          else
            run_bytes_[run_write_++] = static_cast<char>(*p);
        }
        if (run_write_ > 0) {
          status = BTK_E_BUFFER_OVERFLOW;
          break;
        }
      } else if (q == end && (!at_end || !flush)) {
        status = NEED_MORE;
        break;
      } else {
        if (o == out_end) {
          status = BTK_E_BUFFER_OVERFLOW;
          break;
        }
        *o++ = static_cast<char>(RAW_RUN_OPEN);
        ++p;
      }
    }
    *out = o;
    from_stretch_open_ = stretch != nullptr;
    if (status == BTK_OK && (stretch != nullptr || (at_end && flush))) {
      if (stretch == nullptr) stretch = end;
      status = IcuFromUnicode(out, out_end, &stretch, end, at_end && flush);
      if (status == BTK_E_BUFFER_OVERFLOW) from_u_carry_ = static_cast<int>(end - stretch);
      p = stretch;
      from_stretch_open_ = status == BTK_E_BUFFER_OVERFLOW || (from_stretch_open_ && !(at_end && flush));
    }
    *from = p;
    return status;
  };
  const char16_t* p = *src;
  int status = BTK_OK;
  // Units handed to ICU that it left when the output filled go to ICU again.
  while (from_u_carry_ > 0) {
    const char16_t* q;
    if (held_unit_count_ > 0) {
      q = held_units_;
      status = IcuFromUnicode(out, out_end, &q, held_units_ + std::min(from_u_carry_, held_unit_count_), false);
      int used = static_cast<int>(q - held_units_);
      held_unit_count_ -= used;
      std::memmove(held_units_, q, sizeof(char16_t) * static_cast<size_t>(held_unit_count_));
      from_u_carry_ -= used;
    } else {
      if (p == src_end) break;
      q = p;
      status = IcuFromUnicode(out, out_end, &q, p + std::min<ptrdiff_t>(from_u_carry_, src_end - p), false);
      from_u_carry_ -= static_cast<int>(q - p);
      p = q;
    }
    if (status != BTK_OK) {
      *src = p;
      return status;
    }
  }
  while (held_unit_count_ > 0) {
    char16_t joined[2 * 20];
    int n = held_unit_count_;
    int k = static_cast<int>(std::min<ptrdiff_t>(src_end - p, 20));
    std::memcpy(joined, held_units_, sizeof(char16_t) * static_cast<size_t>(n));
    std::memcpy(joined + n, p, sizeof(char16_t) * static_cast<size_t>(k));
    bool all = p + k == src_end;
    held_unit_count_ = 0;
    const char16_t* q = joined;
    status = scan(&q, joined + n + k, all);
    int used = static_cast<int>(q - joined);
    if (status == NEED_MORE) {
      held_unit_count_ = n + k - used;
      std::memmove(held_units_, q, sizeof(char16_t) * static_cast<size_t>(held_unit_count_));
      p += k;
      if (all) {
        *src = p;
        return BTK_OK;
      }
      continue;
    }
    if (used < n) {
      held_unit_count_ = n - used;
      std::memmove(held_units_, q, sizeof(char16_t) * static_cast<size_t>(held_unit_count_));
    } else {
      p += used - n;
    }
    if (status != BTK_OK || (all && used == n + k)) {
      *src = p;
      return status;
    }
  }
  status = scan(&p, src_end, true);
  if (status == NEED_MORE) {
    held_unit_count_ = static_cast<int>(src_end - p);
    std::memcpy(held_units_, p, sizeof(char16_t) * static_cast<size_t>(held_unit_count_));
    p = src_end;
    status = BTK_OK;
  }
  *src = p;
  return status;
}

// --- Pivoted conversion -------------------------------------------------------------------------

int uconv_convert(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                  const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                  char16_t* pivot_end, bool reset, bool flush, bool terminate) {
  if (target == nullptr || source == nullptr || out == nullptr || src == nullptr || *src == nullptr)
    return BTK_E_BAD_ARGUMENT;
  char16_t own[512];
  char16_t* own_read = own;
  char16_t* own_write = own;
  if (pivot_start == nullptr || pivot_read == nullptr || pivot_write == nullptr || pivot_end <= pivot_start) {
    pivot_start = own;
    pivot_read = &own_read;
    pivot_write = &own_write;
    pivot_end = own + 512;
  }
  if (src_end == nullptr) src_end = *src + std::strlen(*src);
  if (reset) {
    target->Reset();
    source->Reset();
    *pivot_read = *pivot_write = pivot_start;
  }
  if (target->pivot_rest_read_ < target->pivot_rest_count_) {
    const char16_t* r = target->pivot_rest_ + target->pivot_rest_read_;
    int status = target->FromUnicode(out, out_end, &r, target->pivot_rest_ + target->pivot_rest_count_, false);
    target->pivot_rest_read_ = static_cast<int>(r - target->pivot_rest_);
    if (status != BTK_OK) return status;
    target->pivot_rest_read_ = target->pivot_rest_count_ = 0;
  }
  int status = btkUConverter::ConvertThrough(target, out, out_end, source, src, src_end, pivot_start, pivot_read,
                                             pivot_write, pivot_end, flush, terminate);
  if (pivot_start == own && own_read < own_write) {
    // The own pivot ends with this call: what it holds waits in the target.
    std::copy(own_read, own_write, target->pivot_rest_);
    target->pivot_rest_read_ = 0;
    target->pivot_rest_count_ = static_cast<int>(own_write - own_read);
  }
  return status;
}

int btkUConverter::ConvertThrough(btkUConverter* target, char** out, char* out_end, btkUConverter* source,
                                  const char** src, const char* src_end, char16_t* pivot_start, char16_t** pivot_read,
                                  char16_t** pivot_write, char16_t* pivot_end, bool flush, bool terminate) {
  int status = BTK_OK;
  if (btkUConverter::ConvertPlain(target, out, out_end, source, src, src_end, pivot_start, pivot_read, pivot_write,
                                  pivot_end, flush, &status)) {
    if (status == BTK_OK && flush && terminate) {
      if (*out >= out_end) return BTK_E_BUFFER_OVERFLOW;
      **out = 0;
    }
    return status;
  }
  if (*pivot_read < *pivot_write) {
    const char16_t* r = *pivot_read;
    status = target->FromUnicode(out, out_end, &r, *pivot_write, false);
    *pivot_read = const_cast<char16_t*>(r);
    if (status != BTK_OK) return status;
  }
  for (;;) {
    *pivot_read = *pivot_write = pivot_start;
    int to_status = source->ToUnicode(pivot_write, pivot_end, src, src_end, flush);
    bool empty = *pivot_write == pivot_start;
    bool last = flush && *src == src_end && to_status != BTK_E_BUFFER_OVERFLOW;
    if (!empty || last) {
      const char16_t* r = *pivot_read;
      status = target->FromUnicode(out, out_end, &r, *pivot_write, last);
      *pivot_read = const_cast<char16_t*>(r);
      if (status != BTK_OK) return status;
    }
    if (to_status == BTK_E_BUFFER_OVERFLOW && !empty) continue;
    if (to_status != BTK_OK || empty) {
      status = to_status;
      break;
    }
  }
  if (status == BTK_OK && flush && terminate) {
    if (*out >= out_end) return BTK_E_BUFFER_OVERFLOW;
    **out = 0;
  }
  return status;
}

// Text without a byte that the source's scan handles itself and without a SOH (so without a
// raw-byte run for the target) converts as ICU converts it, when nothing is held on either
// side and the target writes ASCII as it stands: ICU then does the whole conversion (it goes
// from UTF-8 to a single-byte encoding without a pivot at all).
bool btkUConverter::ConvertPlain(btkUConverter* target, char** out, char* out_end, btkUConverter* source,
                                 const char** src, const char* src_end, char16_t* pivot_start, char16_t** pivot_read,
                                 char16_t** pivot_write, char16_t* pivot_end, bool flush, int* status) {
  if (target->cnv_ == nullptr || source->cnv_ == nullptr || !target->ascii_as_is_) return false;
  if (*pivot_read != *pivot_write || (source->id_ >= 2 && source->id_ <= 5)) return false;
  // ICU goes from UTF-8 to UTF-16 and UTF-32 through its pivot: the way through this library's
  // own reading of UTF-8 is faster.
  if (source->id_ == UNI_ENC_UTF8 && target->plain_icu_from_u_) return false;
  if (source->held_count_ || source->units_write_ || source->to_u_carry_ || source->icu_to_u_cut_) return false;
  if (target->held_unit_count_ || target->run_write_ || target->from_u_carry_ || target->icu_from_u_cut_) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(*src);
  const auto* end = reinterpret_cast<const uint8_t*>(src_end);
  if (source->plain_icu_to_u_) {
    if (std::memchr(p, RAW_RUN_OPEN, static_cast<size_t>(end - p)) != nullptr) return false;
  } else {
    for (; p < end; ++p)
      if (source->special_[*p]) return false;
  }
  UErrorCode err = U_ZERO_ERROR;
  *pivot_read = *pivot_write = pivot_start;
  ucnv_convertEx(target->cnv_, source->cnv_, out, out_end, src, src_end, pivot_start, pivot_read, pivot_write,
                 pivot_end, false, flush, &err);
  // A full output leaves bytes in the target's overflow and may leave units of the last
  // character decoded in the source's, behind what the pivot holds: both go out first next time.
  target->icu_from_u_cut_ = source->icu_to_u_cut_ = err == U_BUFFER_OVERFLOW_ERROR;
  *status = uconv_status_from_icu(err);
  return true;
}

// --- C interface --------------------------------------------------------------------------------

extern "C" {

int btk_uconv_open(btkUConverter** out, int id, int escape) {
  if (out == nullptr) return BTK_E_BAD_ARGUMENT;
  *out = nullptr;
  if (!btk_uconv_valid_id(id)) return BTK_E_BAD_ARGUMENT;
  auto* cnv = new (std::nothrow) btkUConverter(id, escape != 0);
  if (cnv == nullptr) return BTK_E_OUT_OF_MEMORY;
  if (!cnv->ok()) {
    delete cnv;
    return BTK_E_CONVERTER_NOT_OPENED;
  }
  *out = cnv;
  return BTK_OK;
}

int btk_uconv_reset(btkUConverter* cnv) {
  if (cnv != nullptr) cnv->Reset();
  return BTK_OK;
}

int btk_uconv_to_unicode(btkUConverter* cnv, char16_t** out, char16_t* out_end, const char** src, const char* src_end,
                         int32_t* offsets, int flush) {
  if (cnv == nullptr) return BTK_E_BAD_ARGUMENT;
  return cnv->ToUnicodeWithOffsets(out, out_end, src, src_end, offsets, flush != 0);
}

int btk_uconv_from_unicode(btkUConverter* cnv, char** out, char* out_end, const char16_t** src,
                           const char16_t* src_end, int flush) {
  if (cnv == nullptr) return BTK_E_BAD_ARGUMENT;
  return cnv->FromUnicode(out, out_end, src, src_end, flush != 0);
}

int btk_uconv_pending_bytes(btkUConverter* cnv) { return cnv == nullptr ? 0 : cnv->PendingBytes(); }

int btk_uconv_pending_units(btkUConverter* cnv) { return cnv == nullptr ? 0 : cnv->PendingUnits(); }

int btk_uconv_convert(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                      const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                      char16_t* pivot_end, int reset, int flush, int terminate) {
  return uconv_convert(target, out, out_end, source, src, src_end, pivot_start, pivot_read, pivot_write, pivot_end,
                       reset != 0, flush != 0, terminate != 0);
}

void btk_uconv_release(btkUConverter** p) {
  if (p == nullptr) return;
  if (*p != nullptr) (*p)->Release();
  *p = nullptr;
}

namespace {
struct Bom {
  unsigned char bytes[4];
  unsigned length;
};
constexpr Bom kBoms[6] = {{{}, 0},
                          {{0xEF, 0xBB, 0xBF}, 3},
                          {{0xFF, 0xFE}, 2},
                          {{0xFE, 0xFF}, 2},
                          {{0xFF, 0xFE, 0, 0}, 4},
                          {{0, 0, 0xFE, 0xFF}, 4}};
}  // namespace

unsigned btk_detect_bom(int* kind, const unsigned char* p, unsigned len) {
  if (p == nullptr || len < 2) return 0;
  int found = 0;
  if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) found = 1;
  else if (p[0] == 0xFE && p[1] == 0xFF) found = 3;
  else if (p[0] == 0xFF && p[1] == 0xFE) found = len >= 4 && p[2] == 0 && p[3] == 0 ? 4 : 2;
  else if (len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) found = 5;
  if (found == 0) return 0;
  if (kind != nullptr) *kind = found;
  return kBoms[found].length;
}

unsigned btk_write_bom(unsigned char* buf, unsigned len, unsigned kind) {
  if (buf == nullptr || kind < 1 || kind > 5 || len < kBoms[kind].length) return 0;
  std::memcpy(buf, kBoms[kind].bytes, kBoms[kind].length);
  return kBoms[kind].length;
}

const char* btk_encoding_name(int id) {
  if (!btk_uconv_valid_id(id)) return nullptr;
  if (id == UNI_ENC_INTERNAL && btk_unicode_enabled()) return "UTF8";
  id = btk_uconv_resolve_id(id);
  return id >= 0 && id < UNI_ENCODING_COUNT ? uni_encoding_table[id].name : nullptr;
}

}  // extern "C"
