// The streaming converter's pivoted conversion (uconv_convert) against ICU's ucnv_convertEx in
// the same binary, on 1 MiB: UTF-8 to windows-1252 (English with accented letters, dashes and
// euro signs) and Shift-JIS to UTF-8 (Japanese with ASCII between words). Both sides convert
// the whole text in one call into an output large enough for it, with pivots of their own.
// Repetitions run interleaved in random order; the ratio is taken of the medians.
#include <benchmark/benchmark.h>

#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"

namespace {

// 1 MiB, 1048576 bytes of source text.
constexpr size_t kSize = 1 << 20;
// Converter ids passed to btk_uconv_open; ICU is given the charsets by name instead.
constexpr int CP1252 = 37;
constexpr int SJIS = 47;

std::string repeat_to_size(const char* const* words, int count) {
  std::string out;
  // Cycles through the words, a space after each, until the text reaches kSize; it can overshoot
  // by at most one word and its space, which the resize cuts off.
  for (int i = 0; out.size() < kSize; ++i) {
    out += words[i % count];
    out += ' ';
  }
  out.resize(kSize);
  // Never end inside a character: cut back to an ASCII byte.
  while (!out.empty() && static_cast<unsigned char>(out.back()) >= 0x80) out.pop_back();
  return out;
}

const std::string& utf8_text() {
  static const char* const words[] = {"the", "caf\xC3\xA9", "na\xC3\xAFve", "r\xC3\xA9sum\xC3\xA9", "costs",
                                      "\xE2\x82\xAC" "5", "\xE2\x80\x93", "Gr\xC3\xBC\xC3\x9F" "e", "host", "port"};
  // Built once on first use, so generation falls outside every timed loop and both sides read the
  // same bytes.
  static const std::string text = repeat_to_size(words, 10);
  return text;
}

const std::string& sjis_text() {
  // The Japanese words are written in UTF-8 and converted to SJIS with ICU, so the source text is
  // what ICU produces.
  static const std::string text = [] {
    static const char* const words[] = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
                                        "abc", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", "42"};
    std::string utf8 = repeat_to_size(words, 5);
    UErrorCode err = U_ZERO_ERROR;
    // Twice the UTF-8 length is given as room; ucnv_convert returns the length it wrote, which the
    // resize keeps.
    std::string out(utf8.size() * 2, '\0');
    int32_t n = ucnv_convert("SJIS", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &err);
    // On an ICU error the text is left empty.
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
    return out;
  }();
  return text;
}

void ours(benchmark::State& state, int target_id, int source_id, const std::string& text) {
  btk_unicode_init_cell();
  btkUConverter *target = nullptr, *source = nullptr;
  // A nonzero return from either open skips the benchmark.
  if (btk_uconv_open(&target, target_id, 0) != 0 || btk_uconv_open(&source, source_id, 0) != 0) {
    state.SkipWithError("no converter");
    return;
  }
  // Three output bytes per input byte plus 16, so one call holds the whole text: 1048576 input
  // bytes get 3145744.
  std::vector<char> out(text.size() * 3 + 16);
  for (auto _ : state) {
    // The pointers are reset on each iteration because the conversion advances them past what it
    // consumed and wrote.
    char* o = out.data();
    const char* s = text.data();
    int r = uconv_convert(target, &o, out.data() + out.size(), source, &s, text.data() + text.size(), nullptr,
                          nullptr, nullptr, nullptr, true, true, true);
    if (r != 0) state.SkipWithError("conversion failed");
    // Keeps the final output pointer live so the conversion cannot be dropped.
    benchmark::DoNotOptimize(o);
  }
  // Throughput counts input bytes, not output bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  btk_uconv_release(&target);
  btk_uconv_release(&source);
}

void icu(benchmark::State& state, const char* target_name, const char* source_name, const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* target = ucnv_open(target_name, &err);
  // ICU calls do nothing once err holds a failure, so one check after both opens covers either
  // open failing.
  UConverter* source = ucnv_open(source_name, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("no converter");
    return;
  }
  std::vector<char> out(text.size() * 3 + 16);
  for (auto _ : state) {
    char* o = out.data();
    const char* s = text.data();
    // Cleared on each iteration, since a failure left in err would make every later ICU call
    // return at once.
    err = U_ZERO_ERROR;
    // Null pivot pointers make ICU use its own pivot buffer; the two trues reset the converters
    // first and flush at the end of input, so each iteration is a complete conversion.
    ucnv_convertEx(target, source, &o, out.data() + out.size(), &s, text.data() + text.size(), nullptr, nullptr,
                   nullptr, nullptr, true, true, &err);
    if (U_FAILURE(err)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  ucnv_close(target);
  ucnv_close(source);
}

// Each pair feeds the same cached text to both sides, target first, then source.
void BM_uconv_utf8_to_1252(benchmark::State& state) { ours(state, CP1252, UNI_ENC_UTF8, utf8_text()); }
void BM_icu_utf8_to_1252(benchmark::State& state) { icu(state, "windows-1252", "UTF-8", utf8_text()); }
void BM_uconv_sjis_to_utf8(benchmark::State& state) { ours(state, UNI_ENC_UTF8, SJIS, sjis_text()); }
void BM_icu_sjis_to_utf8(benchmark::State& state) { icu(state, "UTF-8", "SJIS", sjis_text()); }

BENCHMARK(BM_uconv_utf8_to_1252);
BENCHMARK(BM_icu_utf8_to_1252);
BENCHMARK(BM_uconv_sjis_to_utf8);
BENCHMARK(BM_icu_sjis_to_utf8);

}  // namespace

int main(int argc, char** argv) {
  // Each pair prints the library's median time over ICU's.
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_uconv_utf8_to_1252", "BM_icu_utf8_to_1252"},
                                      {"BM_uconv_sjis_to_utf8", "BM_icu_sjis_to_utf8"}});
}
