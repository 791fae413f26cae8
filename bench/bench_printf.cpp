// Formatting into a caller's buffer: the library's btk_vsnprintf against the C library's
// vsnprintf, on the mix the system prints (integers of each size, hexadecimal bytes of an
// adapter address, strings, padding) and on each floating conversion alone, over ordinary, large
// (1e50, 1e300) and small (1e-50) doubles, each call through its va_list form.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
[[gnu::noinline]] int mix(Formatter f, char* buffer, int size, int i) {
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

// The hexadecimal bytes of an adapter address alone.
[[gnu::noinline]] int hex_bytes(Formatter f, char* buffer, int size, int i) {
  return format_with(f, buffer, size, "%02X-%02X-%02X-%02X-%02X-%02X", 0x00, 0x1B, i & 0xFF, 0x3C, 0xA4, 0x5F);
}

// Messages that are mostly literal text.
[[gnu::noinline]] int literal_heavy(Formatter f, char* buffer, int size, int i) {
  int n = format_with(f, buffer, size, "plain literal text of a message with no conversions at all\n");
  n += format_with(f, buffer, size, "the adapter list could not be read (error %d); retrying once\n", i & 7);
  n += format_with(f, buffer, size, "%s: the call returned without a result\n", "btk_socket_cleanup");
  return n;
}

using Round = int (*)(Formatter f, char* buffer, int size, int i);

void run(benchmark::State& state, Round round, Formatter f) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(round(f, buffer, sizeof buffer, ++i));
    benchmark::ClobberMemory();
  }
}

void BM_btk_vsnprintf(benchmark::State& state) { run(state, mix, with_library); }
void BM_glibc_vsnprintf(benchmark::State& state) { run(state, mix, with_glibc); }
void BM_btk_hex(benchmark::State& state) { run(state, hex_bytes, with_library); }
void BM_glibc_hex(benchmark::State& state) { run(state, hex_bytes, with_glibc); }
void BM_btk_literal(benchmark::State& state) { run(state, literal_heavy, with_library); }
void BM_glibc_literal(benchmark::State& state) { run(state, literal_heavy, with_glibc); }

BENCHMARK(BM_btk_vsnprintf);
BENCHMARK(BM_glibc_vsnprintf);
BENCHMARK(BM_btk_hex);
BENCHMARK(BM_glibc_hex);
BENCHMARK(BM_btk_literal);
BENCHMARK(BM_glibc_literal);

// One floating format over a spread of values: magnitudes of 10^low to 10^(low + 24) with all
// their bits set, so that neither side meets only short or exact decimals. The ordinary spread is
// 1e-12 to 1e12; the large ones sit around 1e25, 1e50 and 1e300 (integers of 84, 167 and 997
// bits), the small one around 1e-50.
struct FloatValues {
  double v[256];
  explicit FloatValues(int low) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (double& d : v) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      double unit = 1.0 + static_cast<double>(x >> 11) * 0x1p-53;
      d = unit * __builtin_pow(10.0, static_cast<double>(static_cast<int>(x % 25) + low)) * (x & 1 ? -1 : 1);
    }
  }
};
const FloatValues kFloats(-12);
const FloatValues kFloats25(13);
const FloatValues kFloats50(38);
const FloatValues kFloats300(284);
const FloatValues kFloatsTiny(-62);

void run_float(benchmark::State& state, Formatter f, const char* format, const FloatValues& values) {
  char buffer[512];
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_with(f, buffer, sizeof buffer, format, values.v[i++ & 255]));
    benchmark::ClobberMemory();
  }
}

struct FloatCase {
  const char* name;
  const char* format;
  const FloatValues* values;
};
const FloatCase kFloatCases[] = {
    {"g", "%g", &kFloats},                {"g17", "%.17g", &kFloats},          {"f", "%f", &kFloats},
    {"e", "%e", &kFloats},                {"f_1e50", "%f", &kFloats50},        {"e_1e50", "%e", &kFloats50},
    {"g_1e50", "%g", &kFloats50},         {"g17_1e50", "%.17g", &kFloats50},   {"f_1e300", "%f", &kFloats300},
    {"e_1e300", "%e", &kFloats300},       {"g_1e300", "%g", &kFloats300},      {"g17_1e300", "%.17g", &kFloats300},
    {"e_1em50", "%e", &kFloatsTiny},      {"g17_1em50", "%.17g", &kFloatsTiny},  {"g17_1e25", "%.17g", &kFloats25},
    {"e40", "%.40e", &kFloats},           {"f40", "%.40f", &kFloats},          {"e40_1e300", "%.40e", &kFloats300},
};

// Registers each floating case for both sides; the pairs whose ratios are printed.
std::vector<std::pair<std::string, std::string>> register_float_cases() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const FloatCase& c : kFloatCases) {
    std::string ours = std::string("BM_btk_") + c.name, reference = std::string("BM_glibc_") + c.name;
    benchmark::RegisterBenchmark(ours.c_str(),
                                 [c](benchmark::State& state) { run_float(state, with_library, c.format, *c.values); });
    benchmark::RegisterBenchmark(reference.c_str(),
                                 [c](benchmark::State& state) { run_float(state, with_glibc, c.format, *c.values); });
    pairs.emplace_back(ours, reference);
  }
  return pairs;
}

}  // namespace

// Repetitions in random interleaving unless the command line says otherwise: the ratios are of
// medians, which hold on a busy machine.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) {
    args.push_back(repetitions);
    args.push_back(interleave);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_btk_vsnprintf", "BM_glibc_vsnprintf"},
                                                            {"BM_btk_hex", "BM_glibc_hex"},
                                                            {"BM_btk_literal", "BM_glibc_literal"}};
  for (const auto& pair : register_float_cases()) pairs.push_back(pair);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}
