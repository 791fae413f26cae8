// Formatting into a caller's buffer: the library's btk_vsnprintf against the C library's
// vsnprintf, on the mix the system prints (integers of each size, hexadecimal bytes of an
// adapter address, strings, padding), each call through its va_list form.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "bench/ratio_reporter.h"
#include "baselib/intinc/btkprintf.h"

namespace {

using Formatter = int (*)(char* buffer, int size, const char* format, va_list args);

int with_library(char* buffer, int size, const char* format, va_list args) {
  return btk_vsnprintf(buffer, size, format, args);
}
int with_glibc(char* buffer, int size, const char* format, va_list args) {
  return std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
}

int format_with(Formatter f, char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = f(buffer, size, format, args);
  va_end(args);
  return n;
}

// One round of the mix; "%lld" is spelled the same in both dialects, the rest of the mix too.
int mix(Formatter f, char* buffer, int size, int i) {
  int n = 0;
  n += format_with(f, buffer, size, "%d", i);
  n += format_with(f, buffer, size, "%02X-%02X-%02X-%02X-%02X-%02X", 0x00, 0x1B, i & 0xFF, 0x3C, 0xA4, 0x5F);
  n += format_with(f, buffer, size, "%s: %s\n", "btk_socket_cleanup", "WinSock error: UNKNOWN");
  n += format_with(f, buffer, size, "%-20s|%8d|%08x|", "thread pool", -i, static_cast<unsigned>(i) * 2654435761u);
  n += format_with(f, buffer, size, "%u bytes in %d blocks (%5.1s)", 1u << 20, i % 977, "k");
  n += format_with(f, buffer, size, "%lld %llu", -1234567890123LL * i, 987654321098765ULL);
  n += format_with(f, buffer, size, "[%*d] [%-*.*s]", 6, i, 10, 3, "abcdef");
  n += format_with(f, buffer, size, "plain literal text of a message with no conversions at all\n");
  return n;
}

void run(benchmark::State& state, Formatter f) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mix(f, buffer, sizeof buffer, ++i));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

void BM_btk_vsnprintf(benchmark::State& state) { run(state, with_library); }
void BM_glibc_vsnprintf(benchmark::State& state) { run(state, with_glibc); }

BENCHMARK(BM_btk_vsnprintf);
BENCHMARK(BM_glibc_vsnprintf);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_btk_vsnprintf", "BM_glibc_vsnprintf"}});
  benchmark::Shutdown();
  return 0;
}
