// The streaming converter (baselib/unicode/uconv.h) and the narrow-string conversions over it
// (convpair.h). The first input byte chooses the encoding, the escape flag and the output size;
// the second where the input is cut; the rest is the text. Checked: bytes read in two pieces
// into small outputs give the text read whole; that text written in two pieces gives the
// bytes written whole; the narrow conversion of every output size is a terminated prefix of
// the whole result, never longer than its output, and measuring agrees with it. The pivoted
// conversion (uconv_convert, without a pivot of the caller's) fed random pieces of the input
// into random small outputs writes what it writes in one whole call. Where this library reads
// or writes without ICU (UTF-8 read without offsets, UTF-8 and UTF-16LE written), the result is
// ICU's own.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/unicode/convpair.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr int kIds[] = {11, 37, 47, 1, 17, 30, 45, 46, 48, 50, 55, 2, 0, 36, 25, 4};

std::u16string read(int id, bool escape, const std::string& bytes, size_t cut, size_t out_size,
                    bool with_offsets = true) {
  btkUConverter* cnv = nullptr;
  FUZZ_CHECK(btk_uconv_open(&cnv, id, escape) == BTK_OK);
  std::u16string text;
  std::vector<char16_t> out(out_size);
  std::vector<int32_t> offsets(out_size);
  size_t starts[2] = {0, cut}, ends[2] = {cut, bytes.size()};
  for (int piece = 0; piece < 2; ++piece) {
    const char* p = bytes.data() + starts[piece];
    const char* end = bytes.data() + ends[piece];
    for (int rounds = 0;; ++rounds) {
      FUZZ_CHECK(rounds < 1000000);
      char16_t* o = out.data();
      int r = btk_uconv_to_unicode(cnv, &o, out.data() + out_size, &p, end, with_offsets ? offsets.data() : nullptr,
                                   piece == 1);
      FUZZ_CHECK(r == BTK_OK || r == BTK_E_BUFFER_OVERFLOW || id <= 5);
      FUZZ_CHECK(o >= out.data() && o <= out.data() + out_size && p <= end);
      for (char16_t* u = out.data(); with_offsets && u < o; ++u) {
        int32_t off = offsets[static_cast<size_t>(u - out.data())];
        FUZZ_CHECK(off >= -1 && off < end - bytes.data());
      }
      text.append(out.data(), o);
      if (r != BTK_E_BUFFER_OVERFLOW && (p == end || r != BTK_OK)) break;
    }
  }
  btk_uconv_release(&cnv);
  return text;
}

std::string write(int id, bool escape, const std::u16string& text, size_t cut, size_t out_size) {
  btkUConverter* cnv = nullptr;
  FUZZ_CHECK(btk_uconv_open(&cnv, id, escape) == BTK_OK);
  std::string bytes;
  std::vector<char> out(out_size);
  size_t starts[2] = {0, cut}, ends[2] = {cut, text.size()};
  for (int piece = 0; piece < 2; ++piece) {
    const char16_t* p = text.data() + starts[piece];
    const char16_t* end = text.data() + ends[piece];
    for (int rounds = 0;; ++rounds) {
      FUZZ_CHECK(rounds < 1000000);
      char* o = out.data();
      int r = btk_uconv_from_unicode(cnv, &o, out.data() + out_size, &p, end, piece == 1);
      FUZZ_CHECK(r == BTK_OK || r == BTK_E_BUFFER_OVERFLOW);
      bytes.append(out.data(), o);
      if (r != BTK_E_BUFFER_OVERFLOW && p == end) break;
    }
  }
  btk_uconv_release(&cnv);
  return bytes;
}

// `text` written by ICU's own converter `name`, each lone surrogate replaced by `sub`.
std::string icu_write(const char* name, const std::string& sub, const std::u16string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  ucnv_setSubstChars(cnv, sub.data(), static_cast<int8_t>(sub.size()), &err);
  std::string bytes(text.size() * 4 + 4, '\0');
  const int32_t n = ucnv_fromUChars(cnv, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &err);
  ucnv_close(cnv);
  FUZZ_CHECK(U_SUCCESS(err));
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

void narrow(int id, int mode, const std::string& src) {
  auto run = [&](char* out, int size, int* produced) {
    btkUtf8ConvPair pair;
    int lost = 0;
    pair.ctx.error_flag = &lost;
    pair.ctx.encoding_id = id;
    pair.mode = mode;
    pair.target_id = id;
    return btk_utf8_to_encoding(out, size, produced, src.c_str(), -1, &pair);
  };
  int measured = 0;
  int measure_status = run(nullptr, 0, &measured);
  std::vector<char> whole(src.size() * 12 + 16);
  int produced = 0;
  int status = run(whole.data(), static_cast<int>(whole.size()), &produced);
  FUZZ_CHECK(status == BTK_OK || status == BTK_E_INVALID_CHARACTER);
  FUZZ_CHECK(whole[static_cast<size_t>(produced)] == 0);
  if (status == BTK_OK) FUZZ_CHECK(measure_status == BTK_OK && measured == produced);
  for (int size = 1; size <= produced && size < 64; ++size) {
    std::vector<char> out(static_cast<size_t>(size));
    int n = -1;
    int r = run(out.data(), size, &n);
    FUZZ_CHECK(n >= 0 && n < size && out[static_cast<size_t>(n)] == 0);
    FUZZ_CHECK(r == BTK_E_BUFFER_OVERFLOW || r == status);
  }
}

// uconv_convert from `id` to UTF-8 over the input cut in pieces and written into outputs of
// sizes from 1 to 16, both chosen by a generator seeded with `seed`; the last piece flushes.
std::string convert_in_pieces(int id, bool escape, const std::string& bytes, uint32_t seed) {
  btkUConverter *target = nullptr, *source = nullptr;
  FUZZ_CHECK(btk_uconv_open(&target, 1, 0) == BTK_OK && btk_uconv_open(&source, id, escape) == BTK_OK);
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string result;
  char out[16];
  size_t start = 0;
  bool reset = true;
  for (;;) {
    const size_t end = std::min(bytes.size(), start + next(24));
    const bool flush = end == bytes.size();
    const char* s = bytes.data() + start;
    for (int rounds = 0;; ++rounds) {
      FUZZ_CHECK(rounds < 1000000);
      char* o = out;
      int r = uconv_convert(target, &o, out + 1 + next(16), source, &s, bytes.data() + end, nullptr, nullptr, nullptr,
                            nullptr, reset, flush, false);
      reset = false;
      FUZZ_CHECK(r == BTK_OK || r == BTK_E_BUFFER_OVERFLOW);
      result.append(out, o);
      if (r == BTK_OK) break;
    }
    FUZZ_CHECK(s == bytes.data() + end);
    if (flush) break;
    start = end;
  }
  btk_uconv_release(&target);
  btk_uconv_release(&source);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  btk_unicode_init_cell();
  int id = kIds[data[0] & 15];
  bool escape = (data[0] & 16) != 0;
  size_t out_size = 1 + (data[0] >> 5) * 3;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (bytes.size() > 4096) return 0;
  size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

  std::u16string whole = read(id, escape, bytes, bytes.size(), 4 * bytes.size() + 64);
  FUZZ_CHECK(read(id, escape, bytes, cut, out_size) == whole);
  size_t text_cut = whole.empty() ? 0 : data[1] % (whole.size() + 1);
  std::string written = write(id, escape, whole, whole.size(), 12 * whole.size() + 64);
  FUZZ_CHECK(write(id, escape, whole, text_cut, out_size) == written);
  // UTF-8 read without offsets and UTF-8 and UTF-16LE written are partly done without ICU: they
  // give what ICU alone reads (with offsets) and writes.
  if (id == UNI_ENC_UTF8) FUZZ_CHECK(read(id, escape, bytes, cut, out_size, false) == whole);
  // (A SOH opens a raw-byte run, which ICU does not know.)
  if (id == UNI_ENC_UTF8 && whole.find(u'\x01') == std::u16string::npos)
    FUZZ_CHECK(written == icu_write("UTF-8", "\x1A", whole));
  if (id == UNI_ENC_UTF16LE) FUZZ_CHECK(written == icu_write("UTF-16LE", "\xFD\xFF", whole));
  // The pivoted conversion to UTF-8 (ICU's own when the text allows) writes what reading and
  // writing do one after the other.
  {
    btkUConverter *target = nullptr, *source = nullptr;
    FUZZ_CHECK(btk_uconv_open(&target, 1, 0) == BTK_OK && btk_uconv_open(&source, id, escape) == BTK_OK);
    std::vector<char> out(4 * whole.size() + 16);
    char* o = out.data();
    const char* s = bytes.data();
    int r = uconv_convert(target, &o, out.data() + out.size(), source, &s, bytes.data() + bytes.size(), nullptr,
                          nullptr, nullptr, nullptr, true, true, false);
    FUZZ_CHECK(r == BTK_OK || id <= 5);
    if (r == BTK_OK) FUZZ_CHECK(std::string(out.data(), o) == write(1, false, whole, whole.size(), 4 * whole.size() + 16));
    btk_uconv_release(&target);
    btk_uconv_release(&source);
    if (r == BTK_OK && id > 5)
      FUZZ_CHECK(convert_in_pieces(id, escape, bytes, data[1] * 2654435761u + static_cast<uint32_t>(size)) ==
                 std::string(out.data(), o));
  }
  int mode = (data[0] & 0x40) ? -1 : (data[0] & 0x80) ? -2 : 63;
  narrow(id, mode, std::string(bytes.c_str()));
  return 0;
}
