// The ordered index: the red-black tree against std::set with its invariants checked after every
// step, its cell pool, its sideways dump, and bsearch_pos against std::lower_bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "baselib/xar/xar.h"
#include "pfa/dircache/dircache_index.h"

namespace {

// Three-way comparison by two booleans rather than subtraction, so keys near INT_MIN or INT_MAX
// cannot overflow; for example (3, 7) gives 0 - 1 = -1, and equal keys give 0.
int compare_ints(int node_key, int key) { return (node_key > key) - (node_key < key); }

struct TreeHolder {
  // Each test owns one tree, and the destructor frees it through the pointer's address, even when
  // an ASSERT has returned from the test early.
  rbtree* tree = rbtree_new();
  ~TreeHolder() { rbtree_free(&tree); }
};

// Takes a cell from the tree's pool, keys it and inserts it; answers null when the pool gives no
// cell or the key is already present.
dir_cache_node* insert_key(rbtree* tree, int key) {
  dir_cache_node* node = rbtree_take_node(tree);
  if (node == nullptr) return nullptr;
  node->key = key;
  return rbtree_insert(compare_ints, tree, node, RBTREE_CELL_SIZE);
}

// Checks parent links, order bounds and colours below `node`; answers its black height.
int check_subtree(const dir_cache_node* node, const dir_cache_node* parent, const int* low, const int* high) {
  // An empty subtree counts as one black level, so a node with two empty sides compares 1 with 1.
  if (node == nullptr) return 1;
  EXPECT_EQ(parent, node->parent);
  if (low != nullptr) {
    EXPECT_LT(*low, node->key);
  }
  if (high != nullptr) {
    EXPECT_GT(*high, node->key);
  }
  EXPECT_TRUE(node->colour == RBTREE_BLACK || node->colour == RBTREE_RED);
  if (node->colour == RBTREE_RED) {
    EXPECT_TRUE(node->left == nullptr || node->left->colour == RBTREE_BLACK) << "red " << node->key;
    EXPECT_TRUE(node->right == nullptr || node->right->colour == RBTREE_BLACK) << "red " << node->key;
  }
  // The bounds narrow on the way down and are strict: left keys lie between `low` and this key,
  // right keys between this key and `high`, so a duplicate key also fails.
  const int left = check_subtree(node->left, node, low, &node->key);
  const int right = check_subtree(node->right, node, &node->key, high);
  EXPECT_EQ(left, right) << "black heights differ below " << node->key;
  // A black node with two empty children answers 1 + 1 = 2; a red one passes its children's height
  // up unchanged.
  return left + (node->colour == RBTREE_BLACK ? 1 : 0);
}

// The tree's keys in order, walked with rbtree_successor, after checking every invariant.
std::vector<int> checked_keys(rbtree* tree) {
  if (tree->root != nullptr) {
    EXPECT_EQ(nullptr, tree->root->parent);
    EXPECT_EQ(RBTREE_BLACK, tree->root->colour);
  }
  check_subtree(tree->root, nullptr, nullptr, nullptr);
  std::vector<int> keys;
  // Starting rbtree_successor from null yields the smallest key, so the walk gives ascending
  // order.
  for (dir_cache_node* n = rbtree_successor(nullptr, tree); n != nullptr; n = rbtree_successor(n, tree))
    keys.push_back(n->key);
  return keys;
}

TEST(DirCacheIndex, RandomInsertsAndDeletesMatchStdSet) {
  for (unsigned seed : {1u, 2u, 3u}) {
    TreeHolder h;
    ASSERT_NE(nullptr, h.tree);
    std::set<int> reference;
    std::mt19937 rng(seed);
    // With 300 keys over 3000 steps, inserts and deletes of the same key collide often; 4000 keys
    // spread them out.
    const int key_range = seed == 3 ? 4000 : 300;  // dense and sparse key spaces
    for (int step = 0; step < 3000; ++step) {
      const int key = static_cast<int>(rng() % key_range);
      // Three steps in five insert, so the tree tends to grow over the run.
      if (rng() % 5 < 3) {
        dir_cache_node* node = insert_key(h.tree, key);
        const bool fresh = reference.insert(key).second;
        // The tree must refuse exactly the keys std::set already holds.
        ASSERT_EQ(fresh, node != nullptr) << "step " << step;
        if (fresh) {
          ASSERT_EQ(key, node->key);
        }
      } else {
        dir_cache_node* node = rbtree_find(h.tree, key, compare_ints);
        ASSERT_EQ(reference.count(key) == 1, node != nullptr) << "step " << step;
        if (node != nullptr) rbtree_delete(node, h.tree);
        // Erasing an absent key from std::set does nothing, so both branches leave the two sides
        // equal.
        reference.erase(key);
      }
      // The full check after every step is quadratic overall, but it stops at the first step that
      // breaks an invariant.
      ASSERT_EQ(std::vector<int>(reference.begin(), reference.end()), checked_keys(h.tree)) << "step " << step;
    }
  }
}

TEST(DirCacheIndex, AscendingAndDescendingRunsStayBalanced) {
  TreeHolder h;
  // Sorted runs at both ends are the worst order for an unbalanced tree, which would reach a depth
  // of about 2000 here.
  for (int k = 0; k < 2000; ++k) insert_key(h.tree, k);
  for (int k = -1; k > -2000; --k) insert_key(h.tree, k);
  EXPECT_EQ(3999u, checked_keys(h.tree).size());
  // Black height bounds the depth: a red-black tree of n nodes is at most 2 log2(n + 1) deep.
  int depth = 0;
  for (dir_cache_node* n = rbtree_successor(nullptr, h.tree); n != nullptr; n = rbtree_successor(n, h.tree)) {
    int d = 0;
    for (const dir_cache_node* up = n; up != nullptr; up = up->parent) ++d;
    depth = std::max(depth, d);
  }
  // 3999 nodes bound the depth at 2 log2(4000), about 23.9, so 24; `d` counts the nodes from `n`
  // up to the root.
  EXPECT_LE(depth, 24);
  for (int k = -1999; k < 2000; ++k) rbtree_delete(rbtree_find(h.tree, k, compare_ints), h.tree);
  EXPECT_EQ(nullptr, h.tree->root);
}

TEST(DirCacheIndex, DeletingANodeWithTwoChildrenKeepsItWithItsSuccessorsKey) {
  TreeHolder h;
  for (int k : {20, 10, 30, 25, 35}) insert_key(h.tree, k);
  dir_cache_node* twenty = rbtree_find(h.tree, 20, compare_ints);
  ASSERT_NE(nullptr, twenty->left);
  ASSERT_NE(nullptr, twenty->right);
  rbtree_delete(twenty, h.tree);
  // The cell `twenty` stays in the tree and takes its successor's key, 25, so a pointer held to it
  // stays valid.
  EXPECT_EQ(25, twenty->key);
  EXPECT_EQ(twenty, rbtree_find(h.tree, 25, compare_ints));
  EXPECT_EQ((std::vector<int>{10, 25, 30, 35}), checked_keys(h.tree));
}

TEST(DirCacheIndex, DuplicateInsertGivesTheCellBackAndItIsReusedFirst) {
  TreeHolder h;
  dir_cache_node* first = insert_key(h.tree, 7);
  dir_cache_node* cell = rbtree_take_node(h.tree);
  cell->key = 7;
  EXPECT_EQ(nullptr, rbtree_insert(compare_ints, h.tree, cell, RBTREE_CELL_SIZE));
  // The refused cell goes onto the freed chain, and the next take hands that same cell out before
  // any fresh one.
  EXPECT_EQ(1, h.tree->has_freed_cells);
  EXPECT_EQ(cell, rbtree_take_node(h.tree));
  EXPECT_EQ(first, rbtree_find(h.tree, 7, compare_ints));
}

TEST(DirCacheIndex, PlainInsertionTakesAPlainCellAndReportsDuplicates) {
  TreeHolder h;
  dir_cache_node* slot = nullptr;
  // Answers 1 for a new node and 0 for an existing key, setting the slot in both cases.
  EXPECT_EQ(1, rbtree_bst_insert(h.tree, &slot, 5, compare_ints));
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(5, slot->key);
  EXPECT_EQ(slot, h.tree->root);
  dir_cache_node* again = nullptr;
  EXPECT_EQ(0, rbtree_bst_insert(h.tree, &again, 5, compare_ints));
  EXPECT_EQ(slot, again);
  dir_cache_node* six = nullptr;
  EXPECT_EQ(1, rbtree_bst_insert(h.tree, &six, 6, compare_ints));
  EXPECT_EQ(six, slot->right);
  EXPECT_EQ(slot, six->parent);
}

TEST(DirCacheIndex, BlocksDoubleUpToTheLargestBlock) {
  TreeHolder h;
  // Capacities double from 512 and stop at 6553. The first five sum to 14233, so keys 0 through
  // 14233, which is 14234 in all, fill them and put exactly one key into the sixth block.
  const std::vector<int> capacities = {512, 1024, 2048, 4096, 6553, 6553};
  int total = 0;
  for (int c : capacities) total += c;
  for (int k = 0; k <= total - 6553; ++k) ASSERT_NE(nullptr, insert_key(h.tree, k));
  ASSERT_EQ(static_cast<int>(capacities.size()), xar_count(&h.tree->blocks));
  for (size_t b = 0; b < capacities.size(); ++b) EXPECT_EQ(capacities[b], h.tree->blocks[b].capacity) << b;
  EXPECT_EQ(1, h.tree->blocks[5].count);
}

TEST(DirCacheIndex, PutRefusesWhatIsNotAHandedOutCell) {
  TreeHolder h;
  dir_cache_node* a = rbtree_take_node(h.tree);
  rbtree_take_node(h.tree);
  // The first two takes used cells 0 and 1 of the first block.
  char* cells = h.tree->blocks[0].cells;
  dir_cache_node outside{};
  // A misaligned address, a cell past the handed-out count and an address outside every block are
  // each refused with 0 and leave the chain empty.
  EXPECT_EQ(0, rbtree_node_put(h.tree, RBTREE_CELL_SIZE, cells + 4));                      // off a boundary
  EXPECT_EQ(0, rbtree_node_put(h.tree, RBTREE_CELL_SIZE, cells + 2 * RBTREE_CELL_SIZE));  // never handed out
  EXPECT_EQ(0, rbtree_node_put(h.tree, RBTREE_CELL_SIZE, &outside));
  EXPECT_EQ(0, h.tree->has_freed_cells);
  EXPECT_EQ(1, rbtree_node_put(h.tree, RBTREE_CELL_SIZE, a));
  EXPECT_EQ(a, rbtree_take_node(h.tree));
  // The chain is empty again: the next cell is a fresh one and the flag is cleared.
  EXPECT_EQ(reinterpret_cast<dir_cache_node*>(cells + 2 * RBTREE_CELL_SIZE), rbtree_take_node(h.tree));
  EXPECT_EQ(0, h.tree->has_freed_cells);
}

std::string dump_text;
std::vector<std::string> dump_paths;

// Matches the printf-like output callback and appends each line, cut at 511 characters, to
// `dump_text`.
int capture(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  dump_text += line;
  return n;
}

// Keys are indexes into `dump_paths`, so the dump prints the path's text.
void print_path(rbtree_output_fn output, int key) { output("%s", dump_paths[key].c_str()); }

// Orders rows by their path strings, so row i sorts as its letter.
int compare_paths(int node_key, int key) { return dump_paths[node_key].compare(dump_paths[key]); }

TEST(DirCacheIndex, DumpPrintsSidewaysLargerKeysAbove) {
  TreeHolder h;
  dump_paths = {"a", "b", "c"};
  for (int row = 0; row < 3; ++row) {
    dir_cache_node* node = rbtree_take_node(h.tree);
    node->key = row;
    ASSERT_NE(nullptr, rbtree_insert(compare_paths, h.tree, node, RBTREE_CELL_SIZE));
  }
  dump_text.clear();
  // The dump walks right, node, left, so larger keys print above, each with its colour tag; the 0
  // is the starting indent argument.
  rbtree_dump(h.tree->root, print_path, 0, capture);
  // Three ascending inserts rebalance to a black root b with two red children.
  EXPECT_EQ("    [R] c\n"
            "  [B] b\n"
            "    [R] a\n",
            dump_text);

  // A left spine and a right subtree at each level: indents grow by 3 per level.
  for (int row = 3; row < 7; ++row) {
    dump_paths.push_back(std::string(1, static_cast<char>('a' + row)));
    dir_cache_node* node = rbtree_take_node(h.tree);
    node->key = row;
    rbtree_insert(compare_paths, h.tree, node, RBTREE_CELL_SIZE);
  }
  dump_text.clear();
  rbtree_dump(h.tree->root, print_path, 0, capture);
  EXPECT_EQ("          [R] g\n"
            "       [B] f\n"
            "          [R] e\n"
            "    [R] d\n"
            "       [B] c\n"
            "  [B] b\n"
            "    [B] a\n",
            dump_text);
}

// The context must stay null; the comparison returns -1, 0 or 1 with the same overflow-free idiom.
int compare_int_elements(const void* key, const void* element, void* context) {
  EXPECT_EQ(nullptr, context);
  const int a = *static_cast<const int*>(key), b = *static_cast<const int*>(element);
  return (a > b) - (a < b);
}

TEST(DirCacheIndex, BsearchPosCases) {
  const int array[] = {10, 20, 30};
  const struct {
    int count, key, found, position;
  } cases[] = {{3, 25, 0, 2}, {3, 20, 1, 1}, {3, 5, 0, 0}, {3, 35, 0, 3}, {3, 10, 1, 0},
               {3, 30, 1, 2}, {0, 20, 0, 0}, {-1, 20, 0, 0}, {1, 15, 0, 1}};
  for (const auto& c : cases) {
    // The value -7 shows that the position is written on every call, hits included.
    int position = -7;
    EXPECT_EQ(c.found, bsearch_pos(c.count, compare_int_elements, sizeof(int), &c.key, array, &position)) << c.key;
    EXPECT_EQ(c.position, position) << c.count << " " << c.key;
  }
}

TEST(DirCacheIndex, BsearchPosAgreesWithLowerBound) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const int n = static_cast<int>(rng() % 40);
    // Even rounds step keys by 7 over 1000 values. Odd rounds try every key below 12, where values
    // repeat.
    const int range = round % 2 == 0 ? 1000 : 12;  // distinct values, then many duplicates
    std::vector<int> values(n);
    for (int& v : values) v = static_cast<int>(rng() % range);
    std::sort(values.begin(), values.end());
    for (int key = -1; key <= range; key += round % 2 == 0 ? 7 : 1) {
      int position = -1;
      const int found = bsearch_pos(n, compare_int_elements, sizeof(int), &key, values.data(), &position);
      const auto lower = std::lower_bound(values.begin(), values.end(), key);
      const bool present = lower != values.end() && *lower == key;
      ASSERT_EQ(present ? 1 : 0, found) << "key " << key;
      if (found) {
        // With duplicates, a hit only needs to land on some equal value; lower_bound is compared
        // on misses only.
        ASSERT_EQ(key, values[position]);
      } else {
        ASSERT_EQ(lower - values.begin(), position) << "key " << key;
      }
    }
  }
}

}  // namespace
