// Fixed-size elements from a clump (pool_getmem / memmgr_free_slot) against the C library's
// malloc/free and against the memory manager's header blocks (memmgr_getmem /
// memmgr_freemem), for 32-byte and 200-byte elements: a batch of elements allocated, then
// freed in a different order than allocated.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int batch = 64;

template <typename Allocate, typename Release>
void run_batches(benchmark::State& state, Allocate allocate, Release release) {
  void* elements[batch];
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) elements[i] = allocate();
    benchmark::DoNotOptimize(elements);
    for (int i = 0; i < batch; i += 2) release(elements[i]);
    for (int i = 1; i < batch; i += 2) release(elements[i]);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

template <int Size>
void BM_clump(benchmark::State& state) {
  static MemClump* const clump = memmgr_create_clump(0, memmgr_new_pool(0, 0), Size, 0);
  run_batches(state, [] { return pool_getmem(clump); }, [](void* p) { memmgr_free_slot(p); });
}
// The same slots freed through the manager's general free.
template <int Size>
void BM_clump_freemem(benchmark::State& state) {
  static MemClump* const clump = memmgr_create_clump(0, memmgr_new_pool(0, 0), Size, 0);
  run_batches(state, [] { return pool_getmem(clump); }, [](void* p) { memmgr_freemem(p); });
}
template <int Size>
void BM_blocks(benchmark::State& state) {
  run_batches(state, [] { return memmgr_getmem(Size); }, [](void* p) { memmgr_freemem(p); });
}
template <int Size>
void BM_glibc(benchmark::State& state) {
  run_batches(state, [] { return std::malloc(Size); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_clump<32>);
BENCHMARK(BM_clump_freemem<32>);
BENCHMARK(BM_blocks<32>);
BENCHMARK(BM_glibc<32>);
BENCHMARK(BM_clump<200>);
BENCHMARK(BM_clump_freemem<200>);
BENCHMARK(BM_blocks<200>);
BENCHMARK(BM_glibc<200>);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_clump<32>", "BM_glibc<32>"},
                                      {"BM_clump<32>", "BM_blocks<32>"},
                                      {"BM_clump_freemem<32>", "BM_glibc<32>"},
                                      {"BM_clump<200>", "BM_glibc<200>"},
                                      {"BM_clump<200>", "BM_blocks<200>"},
                                      {"BM_clump_freemem<200>", "BM_glibc<200>"}});
}
