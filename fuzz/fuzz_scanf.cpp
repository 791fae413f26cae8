// The scan engine (baselib/intinc/btkscanf.h). The input: the format up to the first NUL, then
// the text it reads.
//
// Every argument is a pointer to one target buffer, large enough for whatever a field can
// store there (a wide string of the whole text and its terminator), so that a crash is always
// the engine's. The argument list holds as many pointers as a format can refer to (positions up
// to 1024) and is laid out as the x86-64 calling convention passes the overflow of a va_list.
//
// Each format runs twice: over the text as a string, and over a source that shows the same
// text three bytes at a time through Fill. Both must assign, consume and store the same.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/intinc/btkscanf.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kPositions = 1024;

// With both register offsets at their ends every argument comes from the overflow area.
void make_list(void** words, void* target, va_list list) {
  for (size_t i = 0; i < kPositions + 8; ++i) words[i] = target;
  VaListRecord record{6 * 8, 6 * 8 + 8 * 16, words, nullptr};
  std::memcpy(list, &record, sizeof record);
}

// Shows one more piece of the text on every Fill; `base` stays at its start, so that the engine
// can step back over anything it read.
struct Pieces {
  btkPrintfStream stream;
  char* limit;
};

int pieces_fill(btkPrintfStream* s) {
  auto* p = reinterpret_cast<Pieces*>(s);
  if (s->end >= p->limit) return -1;
  const long n = std::min<long>(3, p->limit - s->end);
  s->end += n;
  return static_cast<int>(n);
}
int pieces_unget(int, btkPrintfStream*) { return -1; }
int pieces_write(btkPrintfStream*, const char*, unsigned) { return 0; }
int pieces_flush(btkPrintfStream*) { return 0; }
const btkPrintfStreamOps kPiecesOps{pieces_write, pieces_flush, pieces_unget, pieces_fill};

int string_fill(btkPrintfStream*) { return -1; }
const btkPrintfStreamOps kStringOps{pieces_write, pieces_flush, pieces_unget, string_fill};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (nul == nullptr) return 0;
  const std::string format(reinterpret_cast<const char*>(data), static_cast<size_t>(nul - data));
  std::string text(reinterpret_cast<const char*>(nul + 1), static_cast<size_t>(data + size - nul - 1));

  const size_t target_size = 2 * (text.size() + 2) + 16;
  std::vector<uint64_t> target_a(target_size / 8 + 1, 0), target_b(target_size / 8 + 1, 0);
  static void* words[kPositions + 8];
  va_list list;

  make_list(words, target_a.data(), list);
  btkPrintfStream whole{nullptr, text.data(), text.data(), text.data() + text.size()};
  int consumed_a = -1;
  const int a = btk_vscanf_low(&whole, &kStringOps, format.c_str(), list, &consumed_a);

  make_list(words, target_b.data(), list);
  Pieces pieces{{nullptr, text.data(), text.data(), text.data()}, text.data() + text.size()};
  int consumed_b = -1;
  const int b = btk_vscanf_low(&pieces.stream, &kPiecesOps, format.c_str(), list, &consumed_b);

  FUZZ_CHECK(a == b);
  FUZZ_CHECK(consumed_a == consumed_b);
  FUZZ_CHECK(consumed_a >= 0 && static_cast<size_t>(consumed_a) <= text.size());
  FUZZ_CHECK(whole.current == text.data() + consumed_a);
  FUZZ_CHECK(a >= -1);
  FUZZ_CHECK(target_a == target_b);
  return 0;
}
