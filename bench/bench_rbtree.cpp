// The directory cache's red-black tree against std::set<int>: inserting 10,000 keys in random
// order and deleting them again in another, each tree reused across iterations (the pool's
// freed cells, malloc's free lists). Repetitions run interleaved in random order; the ratio is
// taken of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pfa/dircache/dircache_index.h"

namespace {

constexpr int KEYS = 10000;

int compare_ints(int node_key, int key) { return (node_key > key) - (node_key < key); }

struct Orders {
  std::vector<int> insert, erase;
  Orders() : insert(KEYS), erase(KEYS) {
    std::iota(insert.begin(), insert.end(), 0);
    erase = insert;
    std::mt19937 rng(42);
    std::shuffle(insert.begin(), insert.end(), rng);
    std::shuffle(erase.begin(), erase.end(), rng);
  }
};

const Orders& orders() {
  static const Orders o;
  return o;
}

void BM_rbtree_insert_delete(benchmark::State& state) {
  const Orders& o = orders();
  rbtree* tree = rbtree_new();
  for (auto _ : state) {
    for (int key : o.insert) {
      dir_cache_node* node = rbtree_take_node(tree);
      node->key = key;
      rbtree_insert(compare_ints, tree, node, RBTREE_CELL_SIZE);
    }
    for (int key : o.erase) rbtree_delete(rbtree_find(tree, key, compare_ints), tree);
    benchmark::DoNotOptimize(tree->root);
  }
  rbtree_free(&tree);
}

void BM_std_set_insert_delete(benchmark::State& state) {
  const Orders& o = orders();
  std::set<int> tree;
  for (auto _ : state) {
    for (int key : o.insert) tree.insert(key);
    for (int key : o.erase) tree.erase(key);
    benchmark::DoNotOptimize(tree.size());
  }
}

BENCHMARK(BM_rbtree_insert_delete);
BENCHMARK(BM_std_set_insert_delete);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv, {{"BM_rbtree_insert_delete", "BM_std_set_insert_delete"}});
}
