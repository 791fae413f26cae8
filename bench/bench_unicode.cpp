// UTF-8 <-> UTF-16 conversion of the internal encoding (btk_mbstowcs_n, btk_wcstombs_n) against
// ICU's u_strFromUTF8 and u_strToUTF8, on 1 KiB and 1 MiB of mixed text: mostly ASCII, with
// Latin, Greek, CJK and emoji. Both sides get the text's length and an output large enough.
// Repetitions run interleaved in random order; the ratio is taken of the medians.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "baselib/unicode/mbconv.h"

namespace {

// Whole lines of mixed text up to `size` bytes of UTF-8.
std::string mixed_text(size_t size) {
  static const char* const lines[] = {
      "The quick brown fox jumps over the lazy dog; 0123456789.\n",
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, na\xC3\xAFve caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.\n",
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x81\xA8\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
      "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 (CJK)\n",
      "Status: ok \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 \xCE\xB1\xCE\xB2\xCE\xB3 done.\n",
      "host=alpha port=8080 path=/var/lib/morvik/data.bin size=4096 mode=rw\n",
  };
  std::string text;
  for (size_t i = 0;; ++i) {
    const char* line = lines[i % (sizeof lines / sizeof *lines)];
    if (text.size() + std::char_traits<char>::length(line) > size) break;
    text += line;
  }
  return text;
}

struct Texts {
  std::string narrow;
  std::u16string wide;
};

const Texts& texts(size_t size) {
  static Texts small, large;
  Texts& t = size <= 1024 ? small : large;
  if (t.narrow.empty()) {
    t.narrow = mixed_text(size);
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
void run(benchmark::State& state, Convert convert) {
  const Texts& t = texts(static_cast<size_t>(state.range(0)));
  std::vector<Out> out(t.narrow.size() + 1);
  for (auto _ : state) {
    if constexpr (sizeof(Out) == 2)
      benchmark::DoNotOptimize(convert(out.data(), static_cast<int>(out.size()), t.narrow.data(),
                                       static_cast<int>(t.narrow.size())));
    else
      benchmark::DoNotOptimize(convert(out.data(), static_cast<int>(out.size()), t.wide.data(),
                                       static_cast<int>(t.wide.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.narrow.size()));
}

void BM_btk_utf8_to_utf16(benchmark::State& state) {
  run<char16_t>(state, [](char16_t* out, int size, const char* src, int len) {
    int produced = 0;
    btk_mbstowcs_n(out, size, &produced, src, len);
    return produced;
  });
}

void BM_icu_utf8_to_utf16(benchmark::State& state) {
  run<UChar>(state, [](UChar* out, int size, const char* src, int len) {
    int32_t produced = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out, size, &produced, src, len, &err);
    return produced;
  });
}

void BM_btk_utf16_to_utf8(benchmark::State& state) {
  run<char>(state, [](char* out, int size, const char16_t* src, int len) {
    int produced = 0;
    btk_wcstombs_n(out, size, &produced, src, len);
    return produced;
  });
}

void BM_icu_utf16_to_utf8(benchmark::State& state) {
  run<char>(state, [](char* out, int size, const UChar* src, int len) {
    int32_t produced = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out, size, &produced, src, len, &err);
    return produced;
  });
}

constexpr int64_t kSmall = 1024, kLarge = 1 << 20;
BENCHMARK(BM_btk_utf8_to_utf16)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_icu_utf8_to_utf16)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_btk_utf16_to_utf8)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_icu_utf16_to_utf8)->Arg(kSmall)->Arg(kLarge);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_btk_utf8_to_utf16/1024", "BM_icu_utf8_to_utf16/1024"},
                                      {"BM_btk_utf8_to_utf16/1048576", "BM_icu_utf8_to_utf16/1048576"},
                                      {"BM_btk_utf16_to_utf8/1024", "BM_icu_utf16_to_utf8/1024"},
                                      {"BM_btk_utf16_to_utf8/1048576", "BM_icu_utf16_to_utf8/1048576"}});
}
