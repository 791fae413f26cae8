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
//
// Where the format lies in the dialect shared with glibc's sscanf (ASCII literals; '*', a
// width, "hh", "h", "l" or "ll" and one of d i u o x X s c [ n %, no numbered arguments,
// no width on integers, no wide targets, scan sets of ASCII with one '-' at most) and the text has no run of 16 or more digits or
// letters and no "0x" without a hex digit after it, the result and every target are compared
// with glibc's. Integers are read by glibc as 64 bits and the engine's own decisions applied:
// 'l' is 32 bits, a 32-bit field saturates (the runtime's strtol and strtoul) before it is cut
// to 8 or 16 bits.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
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

// One target of the shared dialect: an integer field read by glibc as 64 bits, or anything
// else stored as both store it.
struct Shared {
  bool integer;
  bool is_signed;
  int size;  // bytes the engine stores for an integer
};

// glibc's format for `format`, and the targets in order; false outside the shared dialect.
bool shared_format(const std::string& format, std::string* glibc, std::vector<Shared>* targets) {
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c != '%') {
      glibc->push_back(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      *glibc += "%%";
      i = j + 1;
      continue;
    }
    const bool suppress = j < format.size() && format[j] == '*';
    if (suppress) ++j;
    size_t width_at = j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    const std::string width = format.substr(width_at, j - width_at);
    if (!width.empty() && (width[0] == '0' || width.size() > 3)) return false;
    std::string size;
    if (format.compare(j, 2, "hh") == 0 || format.compare(j, 2, "ll") == 0) size = format.substr(j, 2);
    else if (j < format.size() && (format[j] == 'h' || format[j] == 'l')) size = format.substr(j, 1);
    j += size.size();
    if (j >= format.size()) return false;
    const char conversion = format[j++];
    std::string spec = std::string("%") + (suppress ? "*" : "") + width;
    switch (conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
        if (!width.empty()) return false;
        spec += std::string("ll") + conversion;
        if (!suppress) {
          const int bytes = size == "hh" ? 1 : size == "h" ? 2 : size == "ll" ? 8 : 4;
          targets->push_back({true, conversion == 'd' || conversion == 'i', bytes});
        }
        break;
      }
      case 'n':
        if (suppress || !width.empty()) return false;
        spec += (size == "l" ? "" : size) + "n";
        targets->push_back({false, false, 0});
        break;
      case 's': case 'c':
        if (!size.empty()) return false;
        spec += conversion;
        if (!suppress) targets->push_back({false, false, 0});
        break;
      case '[': {
        if (!size.empty()) return false;
        size_t k = j;
        if (k < format.size() && format[k] == '^') ++k;
        if (k < format.size()) ++k;  // the first member, ']' too
        while (k < format.size() && format[k] != ']') ++k;
        if (k >= format.size()) return false;
        // One '-' at most and ASCII only: glibc chains ranges that the engine does not.
        const std::string set = format.substr(j - 1, k + 1 - (j - 1));
        if (std::count(set.begin(), set.end(), '-') > 1) return false;
        for (char m : set)
          if (static_cast<unsigned char>(m) >= 0x80) return false;
        spec += set;
        j = k + 1;
        if (!suppress) targets->push_back({false, false, 0});
        break;
      }
      default:
        return false;
    }
    *glibc += spec;
    i = j;
  }
  return targets->size() <= 5;
}

bool shared_text(const std::string& text) {
  if (text.size() > 200) return false;
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool word = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    run = word ? run + 1 : 0;
    if (run >= 16) return false;
    if ((c | 0x20) == 'x' && i > 0 && text[i - 1] == '0') {
      const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      const bool hex = (next >= '0' && next <= '9') || ((next | 0x20) >= 'a' && (next | 0x20) <= 'f');
      if (!hex) return false;
    }
  }
  return true;
}

// What the engine stores for an integer field that glibc read as `value` in 64 bits.
uint64_t engine_integer(const Shared& t, uint64_t value) {
  if (t.size == 8) return value;
  uint32_t v32;
  if (t.is_signed) {
    const auto s = static_cast<int64_t>(value);
    v32 = static_cast<uint32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
  } else {
    v32 = value <= UINT32_MAX ? static_cast<uint32_t>(value)
          : value >= ~uint64_t{0} - UINT32_MAX ? static_cast<uint32_t>(value)
                                                : UINT32_MAX;  // -m for a small m; else saturated
  }
  return v32;
}

void compare_with_glibc(const std::string& format, const std::string& text) {
  std::string glibc_format;
  std::vector<Shared> targets;
  if (!shared_format(format, &glibc_format, &targets) || !shared_text(text)) return;
  unsigned char ours[5][256], theirs[5][256];
  std::memset(ours, 0xA5, sizeof ours);
  std::memset(theirs, 0xA5, sizeof theirs);
  const int a = btk_sscanf(text.c_str(), format.c_str(), ours[0], ours[1], ours[2], ours[3], ours[4]);
  const int b = std::sscanf(text.c_str(), glibc_format.c_str(), theirs[0], theirs[1], theirs[2], theirs[3], theirs[4]);
  if (a != b) std::fprintf(stderr, "\"%s\" (glibc \"%s\"): %d against %d\n", format.c_str(), glibc_format.c_str(), a, b);
  FUZZ_CHECK(a == b);
  static const unsigned char untouched[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
  for (size_t i = 0; i < targets.size(); ++i) {
    const Shared& t = targets[i];
    if (t.integer && std::memcmp(theirs[i], untouched, 8) != 0) {
      uint64_t value;
      std::memcpy(&value, theirs[i], 8);
      value = engine_integer(t, value);
      std::memset(theirs[i], 0xA5, 8);
      std::memcpy(theirs[i], &value, static_cast<size_t>(t.size));
    }
    FUZZ_CHECK(std::memcmp(ours[i], theirs[i], 256) == 0);
  }
}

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

  compare_with_glibc(format, text);
  return 0;
}
