// UTF-8 <-> UTF-16 conversion of the internal encoding (btk_mbstowcs_n, btk_wcstombs_n) against
// ICU's u_strFromUTF8 and u_strToUTF8, on 1 KiB and 1 MiB of text of each script alone (ASCII,
// Latin-1 letters among ASCII, Greek, CJK, emoji) and of mixed text: mostly ASCII, with Latin,
// Greek, CJK and emoji. Both sides get the text's length and an output large enough.
// Repetitions run interleaved in random order; the ratio is taken of the medians.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "baselib/unicode/mbconv.h"

namespace {

// The lines each text is made of, by script.
const std::vector<const char*>& lines_of(const std::string& script) {
  static const std::vector<const char*> ascii = {
      "The quick brown fox jumps over the lazy dog; 0123456789.\n",
      "host=alpha port=8080 path=/var/lib/morvik/data.bin size=4096 mode=rw\n"};
  static const std::vector<const char*> latin1 = {
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, na\xC3\xAFve caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.\n",
      "\xC3\x80 bient\xC3\xB4t, \xC3\xA7" "a d\xC3\xA9j\xC3\xA0 \xC3\xA9t\xC3\xA9 \xC3\xA9" "crit \xC3\xA0 "
      "M\xC3\xBCnchen, Z\xC3\xBCrich, S\xC3\xA3o Paulo.\n"};
  static const std::vector<const char*> greek = {
      "\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1\xCE\xB2\xCE\xB7\xCF\x84\xCE\xB1 \xCE\x93\xCE\x86\xCE\x9C\xCE\x9C"
      "\xCE\x91 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9"
      "\xCE\xBA\xCE\xAC \xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xBF.\n"};
  static const std::vector<const char*> cjk = {
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x81\xA8\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
      "\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA8"
      "\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x82\n"};
  static const std::vector<const char*> emoji = {
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80\xF0\x9F\x91\x8D\xF0\x9F\x8C\x8D\xF0\x9F\x90\xB1"
      "\xF0\x9F\x8D\x95\xF0\x9F\x8E\xB5 \xF0\x9F\x98\x82\xF0\x9F\x94\xA5\xF0\x9F\x92\xAF\n"};
  static const std::vector<const char*> mixed = {
      "The quick brown fox jumps over the lazy dog; 0123456789.\n",
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, na\xC3\xAFve caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.\n",
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x81\xA8\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
      "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 (CJK)\n",
      "Status: ok \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 \xCE\xB1\xCE\xB2\xCE\xB3 done.\n",
      "host=alpha port=8080 path=/var/lib/morvik/data.bin size=4096 mode=rw\n",
  };
  if (script == "ascii") return ascii;
  if (script == "latin1") return latin1;
  if (script == "greek") return greek;
  if (script == "cjk") return cjk;
  if (script == "emoji") return emoji;
  // Any other name, "mixed" included, gets the mixed lines.
  return mixed;
}

// Whole lines of the script up to `size` bytes of UTF-8.
std::string script_text(const std::string& script, size_t size) {
  const auto& lines = lines_of(script);
  std::string text;
  // Takes lines in turn and stops before the first one that would pass size, so the text holds
  // only whole lines; for ascii at 1024, the 57- and 69-byte lines fit eight times (1008 bytes)
  // and the next 57 would make 1065.
  for (size_t i = 0;; ++i) {
    const char* line = lines[i % lines.size()];
    if (text.size() + std::char_traits<char>::length(line) > size) break;
    text += line;
  }
  return text;
}

// A script's text in both forms, so each direction converts from a prepared source.
struct Texts {
  std::string narrow;
  std::u16string wide;
};

const Texts& texts(const std::string& script, size_t size) {
  // Keyed by script and size; an entry is built on first request and reused by later runs and
  // repetitions, which keeps generation out of the timing.
  static std::map<std::pair<std::string, size_t>, Texts> cache;
  Texts& t = cache[{script, size}];
  // operator[] has just default-constructed a missing entry, and its empty narrow text marks it as
  // not yet built.
  if (t.narrow.empty()) {
    t.narrow = script_text(script, size);
    // UTF-16 never needs more units than UTF-8 has bytes (1 byte gives 1 unit, 2 or 3 bytes give
    // 1, 4 bytes give 2), so this size is enough; the string is then trimmed to the n units
    // written.
    t.wide.resize(t.narrow.size());
    int32_t n = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(t.wide.data(), static_cast<int32_t>(t.wide.size()), &n, t.narrow.data(),
                  static_cast<int32_t>(t.narrow.size()), &err);
    t.wide.resize(static_cast<size_t>(n));
  }
  return t;
}

// Converts the text of the benchmark's size, UTF-8 to UTF-16 when `Out` is a UTF-16 unit, with
// `convert(out, out_size, src, src_len)`; the bytes processed are those of the UTF-8 text.
template <typename Out, typename Convert>
void run(benchmark::State& state, const std::string& script, Convert convert) {
  // The size given by Arg at registration, 1024 or 1048576.
  const Texts& t = texts(script, static_cast<size_t>(state.range(0)));
  // One element per UTF-8 byte plus one is enough either way: UTF-16 needs no more units than
  // that, and converting wide back gives the narrow text's length again.
  std::vector<Out> out(t.narrow.size() + 1);
  for (auto _ : state) {
    // A two-byte Out selects the UTF-8 to UTF-16 direction, converting narrow; otherwise wide is
    // converted back to UTF-8.
    if constexpr (sizeof(Out) == 2)
      benchmark::DoNotOptimize(convert(out.data(), static_cast<int>(out.size()), t.narrow.data(),
                                       static_cast<int>(t.narrow.size())));
    else
      benchmark::DoNotOptimize(convert(out.data(), static_cast<int>(out.size()), t.wide.data(),
                                       static_cast<int>(t.wide.size())));
    // Makes the writes to out observable so the conversion is kept.
    benchmark::ClobberMemory();
  }
  // Both directions count the UTF-8 bytes, so throughputs compare on one measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.narrow.size()));
}

void BM_btk_utf8_to_utf16(benchmark::State& state, const char* script) {
  // Each lambda adapts one library's call to run's convert signature and returns the count
  // written, which DoNotOptimize keeps live.
  run<char16_t>(state, script, [](char16_t* out, int size, const char* src, int len) {
    int produced = 0;
    btk_mbstowcs_n(out, size, &produced, src, len);
    return produced;
  });
}

void BM_icu_utf8_to_utf16(benchmark::State& state, const char* script) {
  run<UChar>(state, script, [](UChar* out, int size, const char* src, int len) {
    int32_t produced = 0;
    // err is cleared on every call, so one failure cannot stop later conversions.
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out, size, &produced, src, len, &err);
    return produced;
  });
}

void BM_btk_utf16_to_utf8(benchmark::State& state, const char* script) {
  run<char>(state, script, [](char* out, int size, const char16_t* src, int len) {
    int produced = 0;
    btk_wcstombs_n(out, size, &produced, src, len);
    return produced;
  });
}

void BM_icu_utf16_to_utf8(benchmark::State& state, const char* script) {
  run<char>(state, script, [](char* out, int size, const UChar* src, int len) {
    int32_t produced = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out, size, &produced, src, len, &err);
    return produced;
  });
}

// The two sizes each benchmark is registered with, 1 KiB and 1 MiB.
constexpr int64_t kSmall = 1024, kLarge = 1 << 20;
const char* const kScripts[] = {"ascii", "latin1", "greek", "cjk", "emoji", "mixed"};
using Bench = void (*)(benchmark::State&, const char*);
// Names are paired with functions so main can register each one once per script.
const std::pair<const char*, Bench> kBenchmarks[] = {{"BM_btk_utf8_to_utf16", BM_btk_utf8_to_utf16},
                                                     {"BM_icu_utf8_to_utf16", BM_icu_utf8_to_utf16},
                                                     {"BM_btk_utf16_to_utf8", BM_btk_utf16_to_utf8},
                                                     {"BM_icu_utf16_to_utf8", BM_icu_utf16_to_utf8}};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* script : kScripts) {
    // Registered at runtime with the script as an extra argument, which yields names like
    // BM_btk_utf8_to_utf16/greek, with /1024 or /1048576 added by each Arg.
    for (const auto& [name, bench] : kBenchmarks)
      benchmark::RegisterBenchmark((std::string(name) + "/" + script).c_str(), bench, script)
          ->Arg(kSmall)
          ->Arg(kLarge);
    for (const char* direction : {"utf8_to_utf16", "utf16_to_utf8"})
      for (int64_t size : {kSmall, kLarge}) {
        // Built to match the registered names exactly, for example BM_btk_utf8_to_utf16/cjk/1024
        // against BM_icu_utf8_to_utf16/cjk/1024; a name that matched no run would just print no
        // ratio.
        const std::string suffix = std::string(direction) + "/" + script + "/" + std::to_string(size);
        pairs.push_back({"BM_btk_" + suffix, "BM_icu_" + suffix});
      }
  }
  // Ratios are of processor time for every pair.
  return run_interleaved_with_ratios(argc, argv, pairs);
}
