// The directory cache's ordered index: a red-black tree of int keys (the cache's row numbers)
// ordered by a caller's comparison, whose nodes come from a pool of cell blocks owned by the
// tree; and a binary search over sorted arrays that reports the insertion point.
//
// The tree never allocates per node: a caller takes a cell from the tree's pool, fills its key
// and inserts it; a deleted node's cell goes back to the pool and is reused first. Blocks
// double in size from 512 cells up to the caller's largest block and are kept until the tree
// is freed. Nothing here locks: the cache that owns a tree serialises its use.
#pragma once

#include <cstddef>

// A node of the tree: one pool cell. Colour 1 is black, 0 red.
struct dir_cache_node {
  dir_cache_node* parent;
  dir_cache_node* left;
  dir_cache_node* right;
  int key;
  int colour;
};

// The plain binary-tree node (no colour), the cell that rbtree_node_get16 hands out; the same
// layout as the head of dir_cache_node.
struct rbtree_plain_node {
  dir_cache_node* parent;
  dir_cache_node* left;
  dir_cache_node* right;
  int key;
};

inline constexpr int RBTREE_BLACK = 1;
inline constexpr int RBTREE_RED = 0;

// The cell sizes of the two node kinds.
inline constexpr int RBTREE_CELL_SIZE = static_cast<int>(sizeof(dir_cache_node));
inline constexpr int RBTREE_PLAIN_CELL_SIZE = static_cast<int>(sizeof(rbtree_plain_node));

// The first block's capacity in cells, and the largest block the cache asks for.
inline constexpr int RBTREE_FIRST_BLOCK = 512;
inline constexpr int RBTREE_LARGEST_BLOCK = 6553;
// The largest block of plain cells.
inline constexpr int RBTREE_LARGEST_PLAIN_BLOCK = 8192;

// One block of the node pool: `count` cells of `capacity` handed out so far, and the head of
// the chain of freed cells (-1 none); a freed cell's first int holds the next one's index.
struct rbtree_block {
  int capacity;
  int count;
  char* cells;
  int free_head;
};

struct rbtree {
  dir_cache_node* root;
  rbtree_block* blocks;  // an extensible array, growth step 5
  int has_freed_cells;   // some block may have a free chain
};

// compare (node's key, other key): negative, 0 or positive.
using rbtree_compare_fn = int (*)(int node_key, int key);
// The printf-shaped output of the dump, and the printer of one key through it.
using rbtree_output_fn = int (*)(const char* format, ...);
using rbtree_key_printer = void (*)(rbtree_output_fn output, int key);

// A new empty tree with one block of RBTREE_FIRST_BLOCK node cells; null without memory.
rbtree* rbtree_new();
// Frees the tree, its blocks and its record, and nulls *tree (null is fine).
void rbtree_free(rbtree** tree);

// Inserts `node` (a cell of this tree's pool holding its key) and rebalances; the node, or null
// for a key already present, whose cell then goes back to the pool (`cell_size` bytes).
dir_cache_node* rbtree_insert(rbtree_compare_fn compare, rbtree* tree, dir_cache_node* node, int cell_size);
// Unlinks `node` and rebalances. A node with two children stays in the tree carrying its
// in-order successor's key, and the successor's cell is the one given back: a caller's pointer
// to such a node now stands for the successor's key.
void rbtree_delete(dir_cache_node* node, rbtree* tree);
// Restores the colours from `node`, which took the place of an unlinked black cell.
void rbtree_delete_fixup(dir_cache_node* node, rbtree* tree);
// The plain ordered insertion of `key`, walking from the root: 1 inserted, 0 a duplicate. An
// empty slot (*slot null) takes a plain cell from the pool for the new node, and on a duplicate
// receives the node holding the key.
int rbtree_bst_insert(rbtree* tree, dir_cache_node** slot, int key, rbtree_compare_fn compare);
// The in-order successor of `node`, or the first node of the tree for null; null past the end.
dir_cache_node* rbtree_successor(dir_cache_node* node, rbtree* tree);
// The node whose key compares equal to `key`, or null.
dir_cache_node* rbtree_find(rbtree* tree, int key, rbtree_compare_fn compare);

// Takes a cell of `cell_size` bytes: freed cells first, then the last block's unused cells,
// then a new block of twice the last block's capacity, at most `largest_block` cells. Answers
// the storage of the cell's block with the cell's index in *index; null without memory.
void* rbtree_node_get(rbtree* tree, int largest_block, int cell_size, int* index);
// Takes a plain cell, without reusing freed ones; null without memory.
rbtree_plain_node* rbtree_node_get16(rbtree* tree);
// Gives a cell back to its block's free chain: 1, or 0 for a pointer that is not a cell handed
// out by this pool.
int rbtree_node_put(rbtree* tree, int cell_size, void* cell);
// A colour node cell from the pool with blocks of at most RBTREE_LARGEST_BLOCK cells; null
// without memory.
dir_cache_node* rbtree_take_node(rbtree* tree);

// Prints the subtree of `node` sideways, larger keys above: one line per node, indented by 3
// per level from `depth`, " [B] " or " [R] " and then the key through `print_key`.
void rbtree_dump(dir_cache_node* node, rbtree_key_printer print_key, int depth, rbtree_output_fn output);

// Binary search of `key` over `count` sorted elements of `size` bytes. compare (key, element,
// context) answers negative, 0 or positive and is called with a null context. Answers 1 when
// found, with the element's index in *position; else 0 with the insertion point.
using bsearch_compare_fn = int (*)(const void* key, const void* element, void* context);
int bsearch_pos(int count, bsearch_compare_fn compare, int size, const void* key, const void* array, int* position);
