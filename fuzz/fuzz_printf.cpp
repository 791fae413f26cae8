// The printf engine (baselib/intinc). The input: the format up to the first NUL; after it, one
// byte for the buffer's size (255: 4096) and then the bytes that pick the cells the arguments
// cycle through (the first 64 of them also fill the floating registers).
//
// Arguments come from a table of cells, never from the input itself, so that whatever the
// format makes the engine read, a crash is the engine's own: every argument word is a pointer
// into an arena of 64-byte cells, each holding text that ends well inside it (48 bytes of text,
// then 16 zero bytes) and 8-aligned, so that it reads as a terminated narrow or UTF-16 string
// and takes a count of any size ("%n" writes at most 8 bytes, never into the zeros). Read as an
// integer, a word is the pointer's value; floating arguments are the words too, or the input's
// bytes in the floating registers. The argument list is laid out as the x86-64 calling
// convention passes it (the va_list points at the table), with room for every argument the
// engine can read: 1024 slots of at most three words each (a long double, aligned).
//
// Each format runs twice on the same arguments: into a buffer of the chosen size and through a
// stream sink. Both must count the same, and the buffer must hold the start of the stream's
// output, terminated. Fatal format errors are dismissed through the library's hook, so that the
// engine's fall-back paths run too.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "baselib/base/btkabort.h"
#include "baselib/intinc/btkprintf.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kArenaSize = 65536;
constexpr size_t kCell = 64;
constexpr size_t kCellText = 48;
constexpr size_t kWords = 3 * 1024 + 8;
constexpr size_t kKeptOutput = 4096;

int dismiss(const char*, const char*, int) { return 0; }

// Names the dismissing hook for this process (a forked fuzzing job is a process of its own).
void name_hook() {
  static pid_t named = 0;
  if (named == getpid()) return;
  named = getpid();
  char variable[64], value[64];
  std::snprintf(variable, sizeof variable, "BTK_ABORT_HOOK:%d", static_cast<int>(named));
  std::snprintf(value, sizeof value, "%p", reinterpret_cast<void*>(&dismiss));
  setenv(variable, value, 1);
}

char* arena() {
  static char* a = static_cast<char*>(std::aligned_alloc(kArenaSize, kArenaSize));
  return a;
}

// Every cell's text again (a count may have written over it): bytes 1..255 in a pattern that
// makes valid and invalid UTF-8 and UTF-16 alike, then the zeros. Built once, copied after.
void fill_arena() {
  static const std::unique_ptr<char[]> pristine = [] {
    std::unique_ptr<char[]> p(new char[kArenaSize]);
    for (size_t i = 0; i < kArenaSize; ++i) {
      const size_t in_cell = i % kCell;
      p[i] = in_cell < kCellText ? static_cast<char>(1 + (i * 37 + i / kCell * 11) % 255) : 0;
    }
    return p;
  }();
  std::memcpy(arena(), pristine.get(), kArenaSize);
}

#if defined(__x86_64__)
struct Arguments {
  alignas(16) uint64_t save_area[6 + 8 * 2];
  alignas(16) uint64_t words[kWords];
};

// The words cycle through kPicks cells chosen by the input (or a fixed spread without one).
constexpr size_t kPicks = 64;

void make_list(Arguments& args, const uint8_t* pick, size_t pick_size, va_list list) {
  uint64_t cells[kPicks];
  for (size_t k = 0; k < kPicks; ++k) {
    const uint32_t v = pick_size > 0 ? pick[k % pick_size] | pick[(k + 1) % pick_size] << 8
                                     : static_cast<uint32_t>(k * 40503u);
    const size_t cell = v % (kArenaSize / kCell);
    const size_t offset = (v >> 10) % (kCellText / 8) * 8;
    cells[k] = reinterpret_cast<uint64_t>(arena() + cell * kCell + offset);
  }
  std::memcpy(args.save_area, cells, 6 * sizeof(uint64_t));
  for (size_t i = 0; i < 8; ++i) {
    // The floating registers: input bytes where there are any, else cell words.
    uint64_t bits = cells[6 + i];
    if (pick_size >= 8 * (i + 1)) std::memcpy(&bits, pick + 8 * i, 8);
    args.save_area[6 + 2 * i] = bits;
    args.save_area[6 + 2 * i + 1] = 0;
  }
  for (size_t k = 0; k < kWords; k += kPicks)
    std::memcpy(args.words + k, cells, std::min(kPicks, kWords - k) * sizeof(uint64_t));
  VaListRecord record{0, 6 * 8, args.words, args.save_area};
  std::memcpy(list, &record, sizeof record);
}
#endif

// The stream sink: counts, and keeps the start of the output to compare with the buffer's.
struct Collected {
  std::string kept;
  size_t total = 0;
  int flushes = 0;
};
Collected* collected = nullptr;  // the run in progress

int collect_write(btkPrintfStream*, const char* data, unsigned length) {
  Collected* c = collected;
  FUZZ_CHECK(c->flushes == 0);
  if (c->kept.size() < kKeptOutput) c->kept.append(data, std::min<size_t>(length, kKeptOutput - c->kept.size()));
  c->total += length;
  return static_cast<int>(length);
}
int collect_flush(btkPrintfStream*) {
  ++collected->flushes;
  return 0;
}
int no_unget(int, btkPrintfStream*) { return -1; }
int no_fill(btkPrintfStream*) { return -1; }
const btkPrintfStreamOps kCollectOps{collect_write, collect_flush, no_unget, no_fill};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  name_hook();
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t format_size = nul ? static_cast<size_t>(nul - data) : size;
  std::unique_ptr<char[]> format(new char[format_size + 1]);
  std::memcpy(format.get(), data, format_size);
  format[format_size] = 0;
  const uint8_t* tail = nul ? nul + 1 : data + size;
  const size_t tail_size = static_cast<size_t>(data + size - tail);
  const int buffer_size = tail_size > 0 ? (tail[0] == 255 ? int{kKeptOutput} : tail[0]) : 64;
  const uint8_t* pick = tail_size > 1 ? tail + 1 : nullptr;
  const size_t pick_size = tail_size > 1 ? tail_size - 1 : 0;

  static Arguments args;
  va_list list;

  fill_arena();
  make_list(args, pick, pick_size, list);
  std::unique_ptr<char[]> buffer(buffer_size > 0 ? new char[static_cast<size_t>(buffer_size)] : nullptr);
  const int n = btk_vsnprintf(buffer.get(), buffer_size, format.get(), list);

  fill_arena();
  make_list(args, pick, pick_size, list);
  Collected c;
  collected = &c;
  btkPrintfStream stream{nullptr, nullptr, nullptr, nullptr};
  const int m = btk_printf_stream_low(&stream, &kCollectOps, format.get(), list);
  collected = nullptr;

  FUZZ_CHECK(n == m && n >= 0 && static_cast<size_t>(n) == c.total && c.flushes == 1);
  if (buffer_size > 0) {
    const size_t held = std::min<size_t>(static_cast<size_t>(n), static_cast<size_t>(buffer_size) - 1);
    FUZZ_CHECK(buffer[held] == 0);
    FUZZ_CHECK(std::memcmp(buffer.get(), c.kept.data(), std::min(held, c.kept.size())) == 0);
  }
#else
  // The argument table is laid out for the x86-64 calling convention only.
  (void)data;
  (void)size;
#endif
  return 0;
}
