// The platform layer's conversions by language and its message front end: EUC-JP written from
// and read into UTF-16 (unicode_str_to_euc_str, euc_str_to_unicode_str) against glibc iconv's
// EUC-JP-MS on a Japanese text with ASCII and half-width katakana in it, and lang_sprintf against
// the C library's snprintf on the messages the platform prints. The process runs in JAPANESE
// with Unicode off, as a system with EUC-JP text does.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "bench/ratio_reporter.h"
#include "platform/langtext/langconv.h"
#include "platform/langtext/langfmt.h"
#include "platform/locale/lang_code.h"

namespace {

// One line repeated eight times, so each conversion works on a text of several hundred units
// rather than a single short line, and fixed per-call costs weigh less against the per-character
// work.
std::u16string japanese_text() {
  std::u16string one = u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 file_01.txt \uff83\uff7d\uff84 "
                       u"\u6f22\u5b57\u3068\u304b\u306a\u3001ASCII.\n";
  std::u16string text;
  for (int i = 0; i < 8; ++i) text += one;
  return text;
}

// Returns the bytes iconv wrote into out, which is out's size minus what ol has left after the
// call.
std::string iconv_from_utf16(iconv_t cd, const std::u16string& units, std::vector<char>* out) {
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
  // iconv counts bytes, not units, so each UTF-16 unit counts as two.
  size_t il = units.size() * 2;
  char* op = out->data();
  size_t ol = out->size();
  // A call with null input puts the descriptor back in its initial shift state, so every iteration
  // starts alike instead of carrying state from the previous conversion.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv(cd, &in, &il, &op, &ol);
  return std::string(out->data(), out->size() - ol);
}

void BM_Euc_Write_Library(benchmark::State& state) {
  const std::u16string text = japanese_text();
  // Four bytes for each UTF-16 unit, plus one, leaves room for each multibyte EUC-JP form and the
  // terminating null.
  std::vector<char> out(4 * text.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(unicode_str_to_euc_str(text.c_str(), out.data()));
}

void BM_Euc_Write_Iconv(benchmark::State& state) {
  const std::u16string text = japanese_text();
  std::vector<char> out(4 * text.size() + 1);
  // iconv_open takes the target first, so this descriptor writes EUC-JP-MS from UTF-16LE.
  iconv_t cd = iconv_open("EUC-JP-MS", "UTF-16LE");
  for (auto _ : state) benchmark::DoNotOptimize(iconv_from_utf16(cd, text, &out));
  iconv_close(cd);
}

void BM_Euc_Read_Library(benchmark::State& state) {
  std::vector<char> euc(4 * japanese_text().size() + 1);
  // The input is made once by the library's own writer, so both readers parse the very same bytes.
  unicode_str_to_euc_str(japanese_text().c_str(), euc.data());
  std::vector<char16_t> out(euc.size());
  for (auto _ : state) benchmark::DoNotOptimize(euc_str_to_unicode_str(out.data(), euc.data()));
}

void BM_Euc_Read_Iconv(benchmark::State& state) {
  std::vector<char> euc(4 * japanese_text().size() + 1);
  unicode_str_to_euc_str(japanese_text().c_str(), euc.data());
  // Each EUC-JP byte yields at most one UTF-16 unit of two bytes, so twice the input size is
  // enough.
  std::vector<char> out(euc.size() * 2);
  iconv_t cd = iconv_open("UTF-16LE", "EUC-JP-MS");
  for (auto _ : state) {
    char* in = euc.data();
    // The length stops at the null the writer put, so iconv neither converts the terminator nor
    // reads the unused tail of the buffer.
    size_t il = std::char_traits<char>::length(euc.data());
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &in, &il, &op, &ol));
  }
  iconv_close(cd);
}

void BM_Message_Library(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    // ++i gives each pass a different number to format, and i & 7 keeps the second message's
    // number to one digit.
    benchmark::DoNotOptimize(lang_sprintf(buffer, "%s:Error - %d\n", "unicode_str_to_euc_str", ++i));
    benchmark::DoNotOptimize(lang_sprintf(buffer, "Status - expected: %d, actual: %d\n", 0, i & 7));
    benchmark::DoNotOptimize(
        lang_sprintf(buffer, "\n%s: File \"%s\" could not be opened.\n", "langLoadExtTbl", "zem_i18n.res"));
  }
}

void BM_Message_Glibc(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    // snprintf is given the buffer size while lang_sprintf is not, so every message here must fit
    // in 256 bytes for the two sides to do the same work.
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%s:Error - %d\n", "unicode_str_to_euc_str", ++i));
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "Status - expected: %d, actual: %d\n", 0, i & 7));
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "\n%s: File \"%s\" could not be opened.\n",
                                           "langLoadExtTbl", "zem_i18n.res"));
  }
}

BENCHMARK(BM_Euc_Write_Library);
BENCHMARK(BM_Euc_Write_Iconv);
BENCHMARK(BM_Euc_Read_Library);
BENCHMARK(BM_Euc_Read_Iconv);
BENCHMARK(BM_Message_Library);
BENCHMARK(BM_Message_Glibc);

}  // namespace

int main(int argc, char** argv) {
  // Both settings are process-wide and are made before run_interleaved_with_ratios starts any
  // benchmark, so every repetition of every pair runs under them.
  uni_unicode_disabled = 1;
  lang_set_language(JAPANESE);
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_Euc_Write_Library", "BM_Euc_Write_Iconv"},
                                      {"BM_Euc_Read_Library", "BM_Euc_Read_Iconv"},
                                      {"BM_Message_Library", "BM_Message_Glibc"}});
}
