// Case-insensitive comparison and character counting of UTF-8 text: the library's
// utf8_stricmp against ICU's u_strCaseCompare after converting both strings with
// u_strFromUTF8 (what a caller holding UTF-8 would do with ICU), and btk_mbsnccnt against
// u_countChar32 (on the UTF-16 form, converted beforehand, and with the conversion).
// Texts of 64 bytes and 4 KiB: ASCII-heavy English with a few accented letters, the two sides
// differing in the case of every other word so the whole text is compared; and Greek and
// Cyrillic, where every letter is two bytes and the case differences need Unicode's folding.
// Repetitions run interleaved in random order; the ratio is taken of the medians.
#include <benchmark/benchmark.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <climits>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "baselib/unicode/mbstring.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8collate.h"

namespace {

// Used as the second index of the Pair cache, so the values must stay 0 to 2.
enum Script { ASCII, GREEK, CYRILLIC };

// Words up to `size` bytes; `upper` puts every other word in upper case.
std::string text(size_t size, Script script, bool upper) {
  // Sixteen words, taken by i % 16; only a to z are shifted to upper case, so the bytes of the
  // accented letters stay as written.
  static const char* const english[] = {"the", "quick", "brown", "fox", "jumps", "over", "the", "lazy",
                                        "dog", "caf\xC3\xA9", "na\xC3\xAFve", "r\xC3\xA9sum\xC3\xA9", "host",
                                        "port", "path", "status"};
  // Lower and upper forms of Greek words (the upper form of each lower word).
  static const char* const greek_lower[] = {"\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1", "\xCE\xB2\xCE\xB7\xCF\x84\xCE\xB1",
                                            "\xCE\xB3\xCE\xAC\xCE\xBC\xCE\xBC\xCE\xB1",
                                            "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82"};
  // Kept index-aligned with greek_lower, because the checks after the timed loops need the two
  // texts to compare equal, ignoring case.
  static const char* const greek_upper[] = {"\xCE\x91\xCE\x9B\xCE\xA6\xCE\x91", "\xCE\x92\xCE\x97\xCE\xA4\xCE\x91",
                                            "\xCE\x93\xCE\x86\xCE\x9C\xCE\x9C\xCE\x91",
                                            "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3"};
  // Same index alignment as the Greek pair of arrays: each lower word has its counterpart in
  // cyrillic_upper.
  static const char* const cyrillic_lower[] = {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                               "\xD0\xBC\xD0\xB8\xD1\x80",
                                               "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82",
                                               "\xD0\xB4\xD0\xBE\xD0\xBC"};
  static const char* const cyrillic_upper[] = {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
                                               "\xD0\x9C\xD0\x98\xD0\xA0",
                                               "\xD0\xA2\xD0\x95\xD0\x9A\xD0\xA1\xD0\xA2",
                                               "\xD0\x94\xD0\x9E\xD0\x9C"};
  std::string out;
  // i counts words; when upper is set, odd i takes the upper form, so every other word differs in
  // case between a and b.
  for (size_t i = 0;; ++i) {
    std::string word;
    if (script == GREEK) {
      // Both arrays are indexed by i % 4, so a and b hold the same word at each position.
      word = (upper && i % 2) ? greek_upper[i % 4] : greek_lower[i % 4];
    } else if (script == CYRILLIC) {
      word = (upper && i % 2) ? cyrillic_upper[i % 4] : cyrillic_lower[i % 4];
    } else {
      word = english[i % 16];
      if (upper && i % 2)
        for (char& c : word)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    // Stops before the word that, with its trailing space, would pass size, so the text is at most
    // size bytes and ends with a space.
    if (out.size() + word.size() + 1 > size) break;
    out += word;
    out += ' ';
  }
  return out;
}

struct Pair {
  std::string a, b;
};

const Pair& pair(size_t size, Script script) {
  // Indexed by size > 64 (0 for 64, 1 for 4096) and by script.
  static Pair cache[2][3];
  Pair& p = cache[size > 64][script];
  // An empty a marks an entry not yet built; both texts are built then and reused afterwards.
  if (p.a.empty()) p = {text(size, script, false), text(size, script, true)};
  return p;
}

std::u16string to_utf16(const char* s, int32_t length) {
  // length + 1 units: UTF-16 never needs more units than UTF-8 has bytes, and the extra unit
  // leaves room for a terminator; the string is then trimmed to the n units written.
  std::u16string out(static_cast<size_t>(length) + 1, u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, s, length, &err);
  out.resize(static_cast<size_t>(n));
  return out;
}

void BM_btk_stricmp(benchmark::State& state, Script script) {
  const Pair& p = pair(static_cast<size_t>(state.range(0)), script);
  for (auto _ : state) benchmark::DoNotOptimize(utf8_stricmp(p.a.c_str(), p.b.c_str()));
  // Checked once after the timed loop, so the check adds no time; a nonzero result marks the run
  // as an error.
  if (utf8_stricmp(p.a.c_str(), p.b.c_str()) != 0) state.SkipWithError("the texts should compare equal");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.a.size()));
}

void BM_icu_strCaseCompare(benchmark::State& state, Script script) {
  const Pair& p = pair(static_cast<size_t>(state.range(0)), script);
  // One unit per byte plus one, allocated once outside the loop.
  std::vector<UChar> wa(p.a.size() + 1), wb(p.b.size() + 1);
  int result = 0;
  for (auto _ : state) {
    int32_t na = 0, nb = 0;
    // Both conversions run inside the loop, as the cost a caller holding UTF-8 pays with ICU; one
    // err serves all three calls, and ICU calls do nothing once it holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(wa.data(), static_cast<int32_t>(wa.size()), &na, p.a.data(), static_cast<int32_t>(p.a.size()),
                  &err);
    u_strFromUTF8(wb.data(), static_cast<int32_t>(wb.size()), &nb, p.b.data(), static_cast<int32_t>(p.b.size()),
                  &err);
    // Compares with Unicode's default case folding, which the Greek and Cyrillic pairs rely on.
    result = u_strCaseCompare(wa.data(), na, wb.data(), nb, U_FOLD_CASE_DEFAULT, &err);
    benchmark::DoNotOptimize(result);
  }
  // Only the last iteration's result is checked; every iteration compares the same texts.
  if (result != 0) state.SkipWithError("the texts should compare equal");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.a.size()));
}

void BM_btk_mbsnccnt(benchmark::State& state, Script script) {
  const std::string& t = pair(static_cast<size_t>(state.range(0)), script).a;
  for (auto _ : state) benchmark::DoNotOptimize(btk_mbsnccnt(t.c_str(), INT_MAX));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_icu_countChar32(benchmark::State& state, Script script) {
  const std::string& t = pair(static_cast<size_t>(state.range(0)), script).a;
  // Converted once, outside the timed loop, so this variant times counting alone;
  // BM_icu_fromUTF8_countChar32 times conversion and count together.
  std::u16string w = to_utf16(t.data(), static_cast<int32_t>(t.size()));
  for (auto _ : state) benchmark::DoNotOptimize(u_countChar32(w.data(), static_cast<int32_t>(w.size())));
  // Bytes processed are those of the UTF-8 text, though ICU counts the UTF-16 form, so throughputs
  // compare on one measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_icu_fromUTF8_countChar32(benchmark::State& state, Script script) {
  const std::string& t = pair(static_cast<size_t>(state.range(0)), script).a;
  std::vector<UChar> w(t.size() + 1);
  for (auto _ : state) {
    int32_t n = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(w.data(), static_cast<int32_t>(w.size()), &n, t.data(), static_cast<int32_t>(t.size()), &err);
    // Counts only the n units written in this iteration, not the whole buffer.
    benchmark::DoNotOptimize(u_countChar32(w.data(), n));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// pair() maps any size above 64 to its second slot, so these two sizes must stay the only ones
// registered.
constexpr int64_t kSmall = 64, kLarge = 4096;
// The names come out as BM_btk_stricmp/ascii and so on, with /64 or /4096 added by Arg; these are
// the names main pairs up.
BENCHMARK_CAPTURE(BM_btk_stricmp, ascii, ASCII)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_strCaseCompare, ascii, ASCII)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_btk_stricmp, greek, GREEK)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_strCaseCompare, greek, GREEK)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_btk_stricmp, cyrillic, CYRILLIC)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_strCaseCompare, cyrillic, CYRILLIC)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_btk_mbsnccnt, ascii, ASCII)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_countChar32, ascii, ASCII)->Arg(kSmall)->Arg(kLarge);
// The conversion-plus-count variant is registered for ASCII only, matching the extra pair main
// adds for ascii alone.
BENCHMARK_CAPTURE(BM_icu_fromUTF8_countChar32, ascii, ASCII)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_btk_mbsnccnt, greek, GREEK)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_countChar32, greek, GREEK)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_btk_mbsnccnt, cyrillic, CYRILLIC)->Arg(kSmall)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_icu_countChar32, cyrillic, CYRILLIC)->Arg(kSmall)->Arg(kLarge);

}  // namespace

int main(int argc, char** argv) {
  btk_unicode_init_cell();  // the counts take the UTF-8 path only with Unicode on
  std::vector<std::pair<std::string, std::string>> pairs;
  // Pair names are built from the same pieces the registrations produce; a name that matched no
  // run would just print no ratio.
  for (std::string kind : {"ascii", "greek", "cyrillic"})
    for (const char* size : {"/64", "/4096"}) {
      pairs.push_back({"BM_btk_stricmp/" + kind + size, "BM_icu_strCaseCompare/" + kind + size});
      pairs.push_back({"BM_btk_mbsnccnt/" + kind + size, "BM_icu_countChar32/" + kind + size});
      if (kind == "ascii")
        pairs.push_back({"BM_btk_mbsnccnt/" + kind + size, "BM_icu_fromUTF8_countChar32/" + kind + size});
    }
  // Ratios are of processor time for every pair.
  return run_interleaved_with_ratios(argc, argv, pairs);
}
