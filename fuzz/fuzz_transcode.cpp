// The transcoding layer's read path: any bytes as a file in any encoding of the table (asked for
// by name or left to the mark sniff), read through pfa_read_file in reads of random sizes,
// as blocks and lines mixed, from a stream with positioning or without (standard input), with
// Unicode on or off, converted or passed through.
//
// The input: byte 0 picks the encoding, byte 1 the switches (bit 0 unknown encoding, bit 1 no
// positioning, bit 2 PFA_ALWAYS_TRANSCODE, bit 3 Unicode off), bytes 2..5 seed the read sizes
// and modes; the rest is the file.
//
// Checked besides crashes: the pieces read are the bytes after the mark converted whole, by one
// file converter into UTF-16 and one caller converter out of it, each in a single call; for the
// UTF-16 and UTF-32 forms read into UTF-8 that is also ICU's own conversion. Every piece keeps to
// its read's rules (a line is terminated and ends with its newline, a U+0000 or a full buffer).
#include <unicode/ucnv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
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

constexpr int kEncodings[] = {1, 2, 3, 4, 5, 11, 12, 15, 17, 18, 25, 30, 35, 36, 37, 45, 46, 47, 48, 49, 55, 0, -1};
constexpr int kType = PfaSandbox;

// The file in memory; `positioned` false answers no position, as standard input.
struct MemoryFile {
  const char* data;
  int size;
  int at;
};
MemoryFile* file_of(pfa_stream* s) { return static_cast<MemoryFile*>(s->handle); }

int mem_read(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  MemoryFile* f = file_of(s);
  const int n = std::min(size, f->size - f->at);
  std::memcpy(buffer, f->data + f->at, static_cast<size_t>(std::max(n, 0)));
  f->at += std::max(n, 0);
  *static_cast<int*>(count) = std::max(n, 0);
  return n > 0 ? 0 : 5;
}

int mem_fgets(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  MemoryFile* f = file_of(s);
  char* out = static_cast<char*>(buffer);
  int n = 0;
  while (n < size - 1 && f->at < f->size) {
    out[n] = f->data[f->at++];
    if (out[n++] == '\n') break;
  }
  if (size > 0) out[n] = '\0';
  *static_cast<int*>(count) = n;
  return n > 0 ? 0 : 5;
}

int mem_tell(pfa*, pfa_stream* s, void* position) {
  *static_cast<int32_t*>(position) = file_of(s)->at;
  return 0;
}

int mem_seek(pfa*, pfa_stream* s, void* position) {
  const int32_t at = *static_cast<int32_t*>(position);
  if (at < 0 || at > file_of(s)->size) return 1;
  file_of(s)->at = at;
  return 0;
}

void register_types() {
  for (int type : {kType, kType - 1}) {
    if (pfaloc_get_func_low(PfaReadFile, PLM_CALL_FLPPI, type, nullptr) == 1) continue;
    pfa_loc_register_setup(type, 1);
    pfa_loc_register_method(type, PfaReadFile, &mem_read);
    pfa_loc_register_method(type, PfaFgets, &mem_fgets);
    if (type == kType) {
      pfa_loc_register_method(type, PfaGetFilePosition, &mem_tell);
      pfa_loc_register_method(type, PfaSetFilePosition, &mem_seek);
    }
    pfa_loc_register_setup(0, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 20000) return 0;
  fuzz_transcode_start();
  register_types();
  const int encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  const unsigned flags = data[1];
  const int requested = (flags & 1) != 0 ? PFA_ENC_UNKNOWN : encoding;
  const bool positioned = (flags & 2) == 0;
  std::mt19937 random(static_cast<unsigned>(data[2] | data[3] << 8 | data[4] << 16 | data[5] << 24));
  const std::string file(reinterpret_cast<const char*>(data) + 6, size - 6);

  const unsigned char saved_unicode = uni_unicode_disabled;
  uni_unicode_disabled = (flags & 8) != 0 ? 1 : 0;
  crt::_putenv((flags & 4) != 0 ? "PFA_ALWAYS_TRANSCODE=1" : "PFA_ALWAYS_TRANSCODE=");
  pfa_transcode_switches_reset();

  int mark = 0;
  const int settled = fuzz_settle_encoding(requested, file, &mark);
  const bool converted = fuzz_layer_converts(settled, (flags & 4) != 0);
  const std::string text = file.substr(static_cast<size_t>(mark));
  const std::string expected = fuzz_read_text(requested, file, (flags & 4) != 0);
  if (converted && settled >= 2 && settled <= 5 && uni_unicode_disabled == 0) {
    // ICU alone, with its default substitution (one U+FFFD per illegal sequence).
    UErrorCode err = U_ZERO_ERROR;
    std::string icu(text.size() * 2 + 16, '\0');
    const int32_t n = ucnv_convert("UTF-8", uni_encoding_table[settled].name, icu.data(), static_cast<int32_t>(icu.size()),
                                   text.data(), static_cast<int32_t>(text.size()), &err);
    FUZZ_CHECK(U_SUCCESS(err));
    icu.resize(static_cast<size_t>(n));
    // A U+0001 may open a raw-byte run, which the caller's converter passes on as bytes.
    if (icu.find('\x01') == std::string::npos) FUZZ_CHECK(icu == expected);
  }

  MemoryFile memory{file.data(), static_cast<int>(file.size()), 0};
  pfa* p = fuzz_stream_open(&memory, positioned ? kType : kType - 1, requested);

  std::string got;
  std::vector<char> buffer;
  for (int reads = 0; reads < 200000; ++reads) {
    const bool line = random() % 2 == 0;
    const int room = static_cast<int>(1 + (random() % 4 == 0 ? random() % 3000 : random() % 12)) + (line ? 1 : 0);
    buffer.assign(static_cast<size_t>(room) + 1, '\x7f');
    int count = -1;
    const int status = pfa_read_file(&count, p, room, buffer.data(), line ? '\n' : '\0');
    FUZZ_CHECK(buffer[static_cast<size_t>(room)] == '\x7f');
    if (status == 5) {
      FUZZ_CHECK(count == 0);
      break;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(count >= 0 && count <= (line ? room - 1 : room));
    if (line) {
      FUZZ_CHECK(buffer[static_cast<size_t>(count)] == '\0');
      const char last = count > 0 ? buffer[static_cast<size_t>(count) - 1] : '\n';
      // Ended by its newline, a converted U+0000, the room, or the end of the file.
      FUZZ_CHECK(last == '\n' || (converted && last == '\0') || count == room - 1 || memory.at == memory.size);
    }
    FUZZ_CHECK(count > 0 || (line && room == 1));
    got.append(buffer.data(), static_cast<size_t>(count));
  }
  if (got != expected) {
    std::fprintf(stderr, "encoding %d requested %d flags %u: %zu bytes read, %zu expected\n", settled, requested, flags,
                 got.size(), expected.size());
  }
  FUZZ_CHECK(got == expected);

  fuzz_stream_close(p);
  uni_unicode_disabled = saved_unicode;
  return 0;
}
