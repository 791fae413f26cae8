// Reading fields from a string: the library's btk_sscanf against the C library's sscanf on what
// the system reads (a hook address with "%p", version numbers with "%d") and on a hexadecimal
// number with a word after it. Inputs cycle through a small table so neither side sees one text.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "baselib/intinc/btkscanf.h"
#include "bench/ratio_reporter.h"

namespace {

const char* const kDecimal[] = {"7", "  42", "-1234", "2026", "99999", "003", "+65535", "-8"};
const char* const kHexWord[] = {"1f adapter", "DEADBEEF eth0", "0x7fff lo", "  a0 wlan-uplink",
                                "ffff x", "0 none", "12345678 bridge0", "c0ffee tap"};
const char* const kPointer[] = {"0x7f3a12345678", "0x55d1c0de1000", "7ffd0000beef", "0x0",
                                "0x1000", "00007f0011223344", "0xdeadbeefcafe", "0x401000"};

template <int (*Scan)(const char*, const char*, ...)>
void decimal(benchmark::State& state) {
  unsigned i = 0;
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Scan(kDecimal[i++ & 7], "%d", &value));
    benchmark::DoNotOptimize(value);
  }
}

template <int (*Scan)(const char*, const char*, ...)>
void hex_word(benchmark::State& state) {
  unsigned i = 0;
  unsigned value = 0;
  char word[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Scan(kHexWord[i++ & 7], "%x %s", &value, word));
    benchmark::DoNotOptimize(value);
    benchmark::ClobberMemory();
  }
}

template <int (*Scan)(const char*, const char*, ...)>
void pointer(benchmark::State& state) {
  unsigned i = 0;
  void* value = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Scan(kPointer[i++ & 7], "%p", &value));
    benchmark::DoNotOptimize(value);
  }
}

int glibc_sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}

void BM_btk_d(benchmark::State& state) { decimal<btk_sscanf>(state); }
void BM_glibc_d(benchmark::State& state) { decimal<glibc_sscanf>(state); }
void BM_btk_x_s(benchmark::State& state) { hex_word<btk_sscanf>(state); }
void BM_glibc_x_s(benchmark::State& state) { hex_word<glibc_sscanf>(state); }
void BM_btk_p(benchmark::State& state) { pointer<btk_sscanf>(state); }
void BM_glibc_p(benchmark::State& state) { pointer<glibc_sscanf>(state); }
BENCHMARK(BM_btk_d);
BENCHMARK(BM_glibc_d);
BENCHMARK(BM_btk_x_s);
BENCHMARK(BM_glibc_x_s);
BENCHMARK(BM_btk_p);
BENCHMARK(BM_glibc_p);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(
      argc, argv, {{"BM_btk_d", "BM_glibc_d"}, {"BM_btk_x_s", "BM_glibc_x_s"}, {"BM_btk_p", "BM_glibc_p"}});
}
