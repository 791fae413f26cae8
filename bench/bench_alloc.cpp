// Small-block allocation through the library's hooks (what operator new does) against the C
// library's malloc/free, on the same pattern: a batch of mixed small sizes, freed in a
// different order than allocated. A third reference replays on malloc/free what the memory
// manager must do besides: a 16-byte header, the zero fill, the 0xFF fill of the freed block
// and three statistics; the ratio against it is what the manager's own path costs on top.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

struct contract_statistics {
  int64_t bytes_in_use, bytes_with_headers, blocks;
};
contract_statistics statistics;

// The memory manager's contract on glibc, without its pools, switches and hooks.
void BM_glibc_contract(benchmark::State& state) {
  run_batches(
      state,
      [](size_t n) {
        size_t r = (n + 7) & ~size_t{7};
        auto* raw = static_cast<unsigned char*>(std::malloc(r + 16));
        auto size_word = static_cast<uint32_t>(r | 2);
        std::memcpy(raw + 12, &size_word, 4);
        std::memset(raw + 16, 0, r);
        statistics.bytes_in_use += static_cast<int64_t>(r);
        statistics.bytes_with_headers += static_cast<int64_t>(r + 16);
        statistics.blocks += 1;
        return static_cast<void*>(raw + 16);
      },
      [](void* p) {
        auto* data = static_cast<unsigned char*>(p);
        uint32_t size_word;
        std::memcpy(&size_word, data - 4, 4);
        size_t r = size_word & ~uint32_t{2};
        std::memset(data - 16, 0xFF, r + 16);
        std::free(data - 16);
        statistics.bytes_in_use -= static_cast<int64_t>(r);
        statistics.bytes_with_headers -= static_cast<int64_t>(r + 16);
        statistics.blocks -= 1;
      });
  benchmark::DoNotOptimize(statistics);
}

BENCHMARK(BM_hooks);
BENCHMARK(BM_glibc);
BENCHMARK(BM_glibc_calloc);
BENCHMARK(BM_glibc_contract);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(
      argc, argv, {{"BM_hooks", "BM_glibc"}, {"BM_hooks", "BM_glibc_calloc"}, {"BM_hooks", "BM_glibc_contract"}});
}
