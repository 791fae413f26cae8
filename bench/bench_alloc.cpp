// Small-block allocation through the library's hooks (what operator new does) against the C
// library's malloc/free, on the same pattern: a batch of mixed small sizes, freed in a
// different order than allocated.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ratio_reporter.h"
#include "baselib/memory/alloc_hooks.h"

namespace {

constexpr int batch = 64;
constexpr size_t sizes[8] = {8, 16, 24, 40, 64, 100, 160, 256};

template <typename Allocate, typename Release>
void run_batches(benchmark::State& state, Allocate allocate, Release release) {
  void* blocks[batch];
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) blocks[i] = allocate(sizes[i % 8]);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < batch; i += 2) release(blocks[i]);
    for (int i = 1; i < batch; i += 2) release(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_hooks(benchmark::State& state) {
  run_batches(state, [](size_t n) { return btk_malloc_hook(n); }, [](void* p) { btk_free_hook(p); });
}
void BM_glibc(benchmark::State& state) {
  run_batches(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
// glibc with the same zero fill the library guarantees.
void BM_glibc_calloc(benchmark::State& state) {
  run_batches(state, [](size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_hooks);
BENCHMARK(BM_glibc);
BENCHMARK(BM_glibc_calloc);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_hooks", "BM_glibc"}, {"BM_hooks", "BM_glibc_calloc"}});
  benchmark::Shutdown();
  return 0;
}
