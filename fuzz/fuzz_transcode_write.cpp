// The transcoding layer's write path: text in the caller's encoding written to a file of any
// encoding of the table, through btk_uconv_convert with a pivot of the caller's (the way
// pfa_write_file converts) and through pfa_write_file itself, in pieces of random sizes, with
// Unicode on or off and PFA_ALWAYS_TRANSCODE on or off.
//
// The input: byte 0 picks the file's encoding, byte 1 the switches (bit 0 Unicode off, bit 1
// PFA_ALWAYS_TRANSCODE, bits 2..3 how pieces are cut: anywhere, mostly small, mostly large,
// whole), bytes 2..5 seed the piece, pivot and output sizes; the rest is the text.
//
// Checked besides crashes: the bytes written are the text converted whole, by one caller
// converter into UTF-16 and one file converter out of it, each in a single call; with Unicode on
// and no raw-byte run in the text that is also one whole conversion by ICU alone, from UTF-8
// (invalid bytes widened) into the file's encoding (with the layer's escape or substitution of
// what the encoding lacks); the file is that text after the mark a new file of its Unicode form
// begins with.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/uconv_reference.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/environ.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_transcode.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_seams.h"
#include "platform/locale/lang_code.h"

namespace {

constexpr int kEncodings[] = {1,  2,  3,  4,  5,  11, 12, 13, 14, 15, 16, 17, 18, 19, 25, 30, 35,
                              36, 37, 38, 39, 45, 46, 47, 48, 49, 50, 55, 0,  -1, -2};
constexpr int kType = PfaSandbox;
constexpr int kPivotUnits = 1025;   // pfa_write_file's pivot and output buffer
constexpr int kOutputBytes = 1025;

// The file in memory, written at its position.
struct MemoryFile {
  std::string bytes;
  size_t at = 0;
};
MemoryFile* file_of(pfa_stream* s) { return static_cast<MemoryFile*>(s->handle); }

int mem_write(pfa*, pfa_stream* s, void* data, int size, int) {
  MemoryFile* f = file_of(s);
  f->bytes.replace(f->at, std::min(f->bytes.size() - f->at, static_cast<size_t>(size)), static_cast<const char*>(data),
                   static_cast<size_t>(size));
  f->at += static_cast<size_t>(size);
  return 0;
}

int mem_tell(pfa*, pfa_stream* s, void* position) {
  *static_cast<int32_t*>(position) = static_cast<int32_t>(file_of(s)->at);
  return 0;
}

int mem_seek(pfa*, pfa_stream* s, void* position) {
  const int32_t at = *static_cast<int32_t*>(position);
  if (at < 0 || static_cast<size_t>(at) > file_of(s)->bytes.size()) return 1;
  file_of(s)->at = static_cast<size_t>(at);
  return 0;
}

int mem_unwind(pfa*, pfa_stream* s) {
  file_of(s)->at = file_of(s)->bytes.size();
  return 0;
}

void register_type() {
  if (pfaloc_get_func_low(PfaWriteFile, PLM_CALL_FLPII, kType, nullptr) == 1) return;
  pfa_loc_register_setup(kType, 1);
  pfa_loc_register_method(kType, PfaWriteFile, &mem_write);
  pfa_loc_register_method(kType, PfaGetFilePosition, &mem_tell);
  pfa_loc_register_method(kType, PfaSetFilePosition, &mem_seek);
  pfa_loc_register_method(kType, PfaUnwindFile, &mem_unwind);
  pfa_loc_register_setup(0, 0);
}

// Piece lengths by the cut mode: anywhere up to 300 bytes, mostly small, mostly large (past the
// output buffer), or the whole text at once.
size_t next_piece(std::mt19937& random, unsigned mode) {
  switch (mode) {
    case 0: return random() % 301;
    case 1: return random() % 8;
    case 2: return random() % 4 == 0 ? random() % 16 : 1000 + random() % 3000;
    default: return SIZE_MAX;
  }
}

// btk_uconv_convert as pfa_write_file drives it: per piece a pivot of the caller's that starts
// empty, passes into outputs of random sizes while input remains or the pass answers 68; at the
// end a flushing pass with no input through a new pivot.
std::string convert_with_pivot(int file_id, int caller_id, const std::string& text, std::mt19937& random,
                               unsigned cut_mode) {
  btkUConverter *target = nullptr, *source = nullptr;
  FUZZ_CHECK(btk_uconv_open(&target, file_id, 1) == 0 && btk_uconv_open(&source, caller_id, 1) == 0);
  const int pivot_units = random() % 2 == 0 ? kPivotUnits : static_cast<int>(2 + random() % 64);
  std::vector<char16_t> pivot(static_cast<size_t>(pivot_units));
  std::vector<char> output(kOutputBytes);
  std::string written;
  auto pass = [&](const char** src, const char* end, char16_t** pivot_read, char16_t** pivot_write, bool flush) {
    const size_t room = random() % 2 == 0 ? output.size() : 1 + random() % 40;
    char* out = output.data();
    const int status = btk_uconv_convert(target, &out, output.data() + room, source, src, end, pivot.data(), pivot_read,
                                         pivot_write, pivot.data() + pivot.size(), 0, flush ? 1 : 0, 0);
    FUZZ_CHECK(status == BTK_OK || status == BTK_E_BUFFER_OVERFLOW);
    written.append(output.data(), out);
    return status;
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = std::min(text.size() - at, next_piece(random, cut_mode));
    const char* src = text.data() + at;
    const char* const end = src + length;
    char16_t *pivot_read = pivot.data(), *pivot_write = pivot.data();
    int status;
    int rounds = 0;
    do {
      FUZZ_CHECK(++rounds < 1000000);
      status = pass(&src, end, &pivot_read, &pivot_write, false);
    } while (src < end || status == BTK_E_BUFFER_OVERFLOW);
    at += length;
  }
  static const char nothing[1] = {0};
  const char* src = nothing;
  char16_t *pivot_read = pivot.data(), *pivot_write = pivot.data();
  for (int rounds = 0; pass(&src, nothing, &pivot_read, &pivot_write, true) == BTK_E_BUFFER_OVERFLOW; ++rounds)
    FUZZ_CHECK(rounds < 1000000);
  btk_uconv_release(&target);
  btk_uconv_release(&source);
  return written;
}

// The text written through pfa_write_file to a new file of `requested`, in pieces.
std::string write_through_layer(int requested, const std::string& text, std::mt19937& random, unsigned cut_mode) {
  MemoryFile memory;
  pfa* p = fuzz_stream_open(&memory, kType, requested);
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = std::min(text.size() - at, next_piece(random, cut_mode));
    const int status = pfa_write_file(p, static_cast<int>(length), text.data() + at);
    // A piece of nothing but the start of a character may answer 9 (nothing to write yet).
    FUZZ_CHECK(status == 0 || (status == PFA_BAD_ARGUMENT && length < 4));
    at += length;
  }
  FUZZ_CHECK(pfa_flush_conversion(p) == 0);
  fuzz_stream_close(p);
  return memory.bytes;
}

// Equal, or the first difference shown on standard error.
bool same(const std::string& got, const std::string& expected, const char* what) {
  if (got == expected) return true;
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  std::fprintf(stderr, "%s: %zu bytes, %zu expected, first difference at %zu\n", what, got.size(), expected.size(), at);
  for (const std::string* s : {&got, &expected}) {
    std::fprintf(stderr, "  ");
    for (size_t i = at > 8 ? at - 8 : 0; i < s->size() && i < at + 16; ++i)
      std::fprintf(stderr, "%s%02x", i == at ? "|" : " ", static_cast<unsigned char>((*s)[i]));
    std::fprintf(stderr, "\n");
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 20000) return 0;
  fuzz_transcode_start();
  register_type();
  const int requested = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  const unsigned flags = data[1];
  const unsigned cut_mode = (flags >> 2) & 3;
  const uint32_t seed = static_cast<uint32_t>(data[2] | data[3] << 8 | data[4] << 16 | data[5] << 24);
  const std::string text(reinterpret_cast<const char*>(data) + 6, size - 6);

  const unsigned char saved_unicode = uni_unicode_disabled;
  uni_unicode_disabled = (flags & 1) != 0 ? 1 : 0;
  crt::_putenv((flags & 2) != 0 ? "PFA_ALWAYS_TRANSCODE=1" : "PFA_ALWAYS_TRANSCODE=");
  pfa_transcode_switches_reset();

  const bool converted = fuzz_layer_converts(requested, (flags & 2) != 0);
  const int file_id = pfa_normalize_encoding(requested);
  const int caller_id = pfa_normalize_encoding(pfa_internal_encoding());
  const std::string expected = converted ? fuzz_convert_whole(caller_id, file_id, text) : text;
  if (converted && uni_unicode_disabled == 0 && text.find('\x01') == std::string::npos &&
      !uconv_reference::icu_moves_ascii(file_id, text))
    FUZZ_CHECK(same(expected, uconv_reference::icu_from_utf8(file_id, text), "whole against ICU"));

  std::mt19937 random(seed);
  if (converted) FUZZ_CHECK(same(convert_with_pivot(file_id, caller_id, text, random, cut_mode), expected, "pivot"));

  unsigned char mark[4];
  const unsigned mark_length = btk_write_bom(mark, sizeof mark, static_cast<unsigned>(requested));
  const std::string file = write_through_layer(requested, text, random, cut_mode);
  const std::string file_expected = std::string(reinterpret_cast<const char*>(mark), text.empty() ? 0 : mark_length) + expected;
  FUZZ_CHECK(same(file, file_expected, "pfa_write_file"));

  uni_unicode_disabled = saved_unicode;
  return 0;
}
