// The red-black tree of the directory cache, its cell pool, and the binary search with an
// insertion point.
//
// The tree is the textbook one with null leaves (counted black). Deleting a node whose place
// no child takes puts a black stand-in leaf there for the rebalancing, so that the fix-up can
// walk from it like from any node, and takes it out again afterwards. The pool's blocks sit in
// an extensible array; a cell is found by its block's storage and its index.
#include "pfa/dircache/dircache_index.h"

#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"

namespace {

// The extensible array of pool blocks grows five entries at a time.
constexpr int BLOCK_ARRAY_GROWTH = 5;

// Null leaves count as black, so the insert and delete fix-ups can ask for the colour of an absent
// uncle or nephew without checking for null.
int colour_of(const dir_cache_node* node) { return node == nullptr ? RBTREE_BLACK : node->colour; }

// Puts `with` where `node` hangs (or at the root); the caller links `with` below.
void replace_in_parent(rbtree* tree, dir_cache_node* node, dir_cache_node* with) {
  // A null parent means `node` is the root, so the tree's root pointer is the link that gets
  // rewritten.
  dir_cache_node* parent = node->parent;
  if (parent == nullptr)
    tree->root = with;
  else if (parent->left == node)
    parent->left = with;
  else
    parent->right = with;
}

// A child link; `near` and `far` name the two sides of a node as seen from one of them, so
// that each step below is written once for both mirror images.
using Link = dir_cache_node* dir_cache_node::*;
// LEFT and RIGHT are member pointers, so `x->*near` picks a side at run time; a fix-up step is
// written for a parent on the left and mirrored by swapping the two.
constexpr Link LEFT = &dir_cache_node::left;
constexpr Link RIGHT = &dir_cache_node::right;

// Rotates `x` down to its `near` side: its `far` child takes its place (a left rotation when
// near is left).
void rotate(rbtree* tree, dir_cache_node* x, Link near, Link far) {
  // Traced with near LEFT and far RIGHT: y is x's right child, y's left subtree becomes x's right,
  // y takes x's place under x's parent, and x becomes y's left child.
  dir_cache_node* y = x->*far;
  x->*far = y->*near;
  if (y->*near != nullptr) (y->*near)->parent = x;
  y->parent = x->parent;
  replace_in_parent(tree, x, y);
  y->*near = x;
  x->parent = y;
}

// Null in gives null back; otherwise this is the smallest key of the subtree.
dir_cache_node* leftmost(dir_cache_node* node) {
  if (node != nullptr)
    while (node->left != nullptr) node = node->left;
  return node;
}

// Adds a block of `capacity` cells to the pool; null without memory.
rbtree_block* add_block(rbtree* tree, int capacity, int cell_size) {
  // The cells come from the tree's block pool. A new block starts with no cells handed out and an
  // empty free list (-1).
  auto* cells = static_cast<char*>(
      memmgr_getmem_in_pool(memmgr_block_pool(tree), static_cast<size_t>(capacity) * cell_size));
  if (cells == nullptr) return nullptr;
  const rbtree_block block{capacity, 0, cells, -1};
  // If the block cannot be recorded, its cells are released so that none are left unreachable.
  rbtree_block* added = xar_append(&tree->blocks, 1, &block);
  if (added == nullptr) memmgr_freemem(cells);
  return added;
}

// The pool's one way of handing out a cell; `reuse` takes freed cells first.
void* take_cell(rbtree* tree, int largest_block, int cell_size, int* index, bool reuse) {
  // A freed cell's first int holds the index of the next free cell in its block, ending at -1. The
  // caller gets the block's storage and a cell index, and the cell lies at storage plus index
  // times cell_size.
  const int count = xar_count(&tree->blocks);
  if (reuse && tree->has_freed_cells) {
    for (int b = count - 1; b >= 0; --b) {
      rbtree_block& block = tree->blocks[b];
      if (block.free_head < 0) continue;
      *index = block.free_head;
      std::memcpy(&block.free_head, block.cells + static_cast<size_t>(*index) * cell_size, sizeof(int));
      return block.cells;
    }
    // No block had a free cell, so the flag is cleared and later calls skip this scan until a cell
    // is put back.
    tree->has_freed_cells = 0;
  }
  // Only the last block can have cells that were never handed out; earlier blocks were full before
  // a newer one was added.
  rbtree_block* last = count > 0 ? &tree->blocks[count - 1] : nullptr;
  if (last != nullptr && last->count < last->capacity) {
    *index = last->count++;
    return last->cells;
  }
  int capacity = RBTREE_FIRST_BLOCK;
  // Each new block doubles the last one up to largest_block. With a last block of 16 cells and
  // largest_block 64, the next blocks hold 32, then 64, then 64.
  if (last != nullptr) capacity = last->capacity > largest_block / 2 ? largest_block : 2 * last->capacity;
  rbtree_block* block = add_block(tree, capacity, cell_size);
  if (block == nullptr) return nullptr;
  block->count = 1;
  *index = 0;
  return block->cells;
}

}  // namespace

// The tree starts with one block of full-size cells. If either allocation fails, whatever was made
// is freed and null is returned.
rbtree* rbtree_new() {
  auto* tree = static_cast<rbtree*>(memmgr_getmem(sizeof(rbtree)));
  if (tree == nullptr) return nullptr;
  *tree = rbtree{nullptr, nullptr, 0};
  tree->blocks = static_cast<rbtree_block*>(
      xar_alloc(memmgr_block_pool(tree), 0, sizeof(rbtree_block), BLOCK_ARRAY_GROWTH));
  if (tree->blocks == nullptr || add_block(tree, RBTREE_FIRST_BLOCK, RBTREE_CELL_SIZE) == nullptr) {
    rbtree_free(&tree);
    return nullptr;
  }
  return tree;
}

// A null pointer, or a pointer to null, is ignored. Afterwards *tree is null, so a second call
// does nothing.
void rbtree_free(rbtree** tree) {
  if (tree == nullptr || *tree == nullptr) return;
  const int count = xar_count(&(*tree)->blocks);
  for (int b = 0; b < count; ++b) memmgr_freemem((*tree)->blocks[b].cells);
  xar_free(&(*tree)->blocks);
  memmgr_freemem(*tree);
  *tree = nullptr;
}

int rbtree_bst_insert(rbtree* tree, dir_cache_node** slot, int key, rbtree_compare_fn compare) {
  dir_cache_node* parent = nullptr;
  dir_cache_node* at = tree->root;
  int r = 0;
  while (at != nullptr) {
    // compare takes the stored key first: a positive answer means the stored key is larger, so the
    // search goes left.
    r = compare(at->key, key);
    if (r == 0) {
      // When the key is already present, nothing is inserted and a null *slot receives the
      // existing node.
      if (*slot == nullptr) *slot = at;
      return 0;
    }
    parent = at;
    at = r > 0 ? at->left : at->right;
  }
  dir_cache_node* node = *slot;
  if (node == nullptr) {
    // The node is taken only when the caller supplied no cell.
    node = reinterpret_cast<dir_cache_node*>(rbtree_node_get16(tree));
    if (node == nullptr) return 0;
    *slot = node;
  }
  node->left = node->right = nullptr;
  node->parent = parent;
  node->key = key;
  if (parent == nullptr)
    tree->root = node;
  else if (r > 0)
    parent->left = node;
  else
    parent->right = node;
  return 1;
}

dir_cache_node* rbtree_insert(rbtree_compare_fn compare, rbtree* tree, dir_cache_node* node, int cell_size) {
  dir_cache_node* slot = node;
  // Passing a non-null slot means the node's own cell is linked in. A duplicate key sends that
  // cell back to the pool and returns null.
  if (!rbtree_bst_insert(tree, &slot, node->key, compare)) {
    rbtree_node_put(tree, cell_size, node);
    return nullptr;
  }
  node->colour = RBTREE_RED;
  dir_cache_node* x = node;
  while (x != tree->root && x->parent->colour == RBTREE_RED) {
    dir_cache_node* parent = x->parent;
    // Red parent with red uncle: both turn black and the grandparent turns red, so the check moves
    // up two levels. Otherwise one or two rotations end the loop.
    dir_cache_node* grand = parent->parent;  // a red parent is never the root
    const Link near = parent == grand->left ? LEFT : RIGHT;
    const Link far = near == LEFT ? RIGHT : LEFT;
    dir_cache_node* uncle = grand->*far;
    if (colour_of(uncle) == RBTREE_RED) {
      parent->colour = uncle->colour = RBTREE_BLACK;
      grand->colour = RBTREE_RED;
      x = grand;
      continue;
    }
    // An inner child is first rotated to the outer position, so the single rotation of the
    // grandparent below restores the order.
    if (x == parent->*far) {
      x = parent;
      rotate(tree, x, near, far);
    }
    x->parent->colour = RBTREE_BLACK;
    grand->colour = RBTREE_RED;
    rotate(tree, grand, far, near);
  }
  tree->root->colour = RBTREE_BLACK;
  return node;
}

// x carries one extra black. The loop pushes it up, or removes it by rotations, until x is the
// root or red; the last line then makes x black.
void rbtree_delete_fixup(dir_cache_node* x, rbtree* tree) {
  while (x != tree->root && x->colour == RBTREE_BLACK) {
    dir_cache_node* parent = x->parent;
    const Link near = x == parent->left ? LEFT : RIGHT;
    const Link far = near == LEFT ? RIGHT : LEFT;
    dir_cache_node* w = parent->*far;  // never null: x's side is a black level short
    if (w->colour == RBTREE_RED) {
      w->colour = RBTREE_BLACK;
      parent->colour = RBTREE_RED;
      // A red sibling is rotated above the parent. x's new sibling is one of the old sibling's
      // children, which are black.
      rotate(tree, parent, near, far);
      w = parent->*far;
    }
    if (colour_of(w->left) == RBTREE_BLACK && colour_of(w->right) == RBTREE_BLACK) {
      w->colour = RBTREE_RED;
      x = parent;
      continue;
    }
    // When the far nephew is black, the near nephew must be red. Rotating the sibling away from x
    // makes that nephew the new sibling, with a red far child.
    if (colour_of(w->*far) == RBTREE_BLACK) {
      (w->*near)->colour = RBTREE_BLACK;
      w->colour = RBTREE_RED;
      rotate(tree, w, far, near);
      w = parent->*far;
    }
    w->colour = parent->colour;
    parent->colour = RBTREE_BLACK;
    (w->*far)->colour = RBTREE_BLACK;
    // This rotation gives x's side the missing black. Setting x to the root ends the loop.
    rotate(tree, parent, near, far);
    x = tree->root;
  }
  x->colour = RBTREE_BLACK;
}

void rbtree_delete(dir_cache_node* node, rbtree* tree) {
  // A node with two children is not unlinked itself: its in-order successor, which has no left
  // child, is unlinked instead and its key moves into `node`. The cell returned to the pool is
  // therefore the successor's, not `node`'s.
  dir_cache_node* unlinked = node->left == nullptr || node->right == nullptr ? node : leftmost(node->right);
  dir_cache_node* child = unlinked->left != nullptr ? unlinked->left : unlinked->right;
  dir_cache_node stand_in{nullptr, nullptr, nullptr, 0, RBTREE_BLACK};
  if (child == nullptr) child = &stand_in;
  child->parent = unlinked->parent;
  replace_in_parent(tree, unlinked, child);
  if (unlinked != node) node->key = unlinked->key;
  // Removing a red node leaves every black height unchanged, so only a black one needs the fix-up.
  if (unlinked->colour == RBTREE_BLACK) rbtree_delete_fixup(child, tree);
  if (child == &stand_in) replace_in_parent(tree, &stand_in, nullptr);
  rbtree_node_put(tree, RBTREE_CELL_SIZE, unlinked);
}

dir_cache_node* rbtree_successor(dir_cache_node* node, rbtree* tree) {
  // A null node starts an in-order walk at the smallest key; null comes back after the largest.
  if (node == nullptr) return leftmost(tree->root);
  if (node->right != nullptr) return leftmost(node->right);
  dir_cache_node* parent = node->parent;
  // The successor is the first ancestor reached from its left subtree.
  while (parent != nullptr && node == parent->right) {
    node = parent;
    parent = parent->parent;
  }
  return parent;
}

dir_cache_node* rbtree_find(rbtree* tree, int key, rbtree_compare_fn compare) {
  dir_cache_node* at = tree->root;
  while (at != nullptr) {
    const int r = compare(at->key, key);
    if (r == 0) return at;
    at = r > 0 ? at->left : at->right;
  }
  return nullptr;
}

void* rbtree_node_get(rbtree* tree, int largest_block, int cell_size, int* index) {
  return take_cell(tree, largest_block, cell_size, index, true);
}

// Plain cells never come from the free list: reuse is off here.
rbtree_plain_node* rbtree_node_get16(rbtree* tree) {
  int index = 0;
  auto* cells = static_cast<char*>(
      take_cell(tree, RBTREE_LARGEST_PLAIN_BLOCK, RBTREE_PLAIN_CELL_SIZE, &index, false));
  return cells == nullptr ? nullptr
                          : reinterpret_cast<rbtree_plain_node*>(cells + static_cast<size_t>(index) * RBTREE_PLAIN_CELL_SIZE);
}

dir_cache_node* rbtree_take_node(rbtree* tree) {
  int index = 0;
  auto* cells = static_cast<char*>(rbtree_node_get(tree, RBTREE_LARGEST_BLOCK, RBTREE_CELL_SIZE, &index));
  return cells == nullptr ? nullptr
                          : reinterpret_cast<dir_cache_node*>(cells + static_cast<size_t>(index) * RBTREE_CELL_SIZE);
}

int rbtree_node_put(rbtree* tree, int cell_size, void* cell) {
  const auto* at = static_cast<const char*>(cell);
  for (int b = xar_count(&tree->blocks) - 1; b >= 0; --b) {
    rbtree_block& block = tree->blocks[b];
    // The cell must lie inside this block under the given cell_size, sit on a cell boundary and
    // have been handed out; otherwise 0 is returned.
    if (at < block.cells || at >= block.cells + static_cast<size_t>(block.capacity) * cell_size) continue;
    const size_t offset = static_cast<size_t>(at - block.cells);
    const int index = static_cast<int>(offset / cell_size);
    if (offset % cell_size != 0 || index >= block.count) return 0;
    // The freed cell is pushed on its block's free list: the old head is written into its first
    // int.
    std::memcpy(cell, &block.free_head, sizeof(int));
    block.free_head = index;
    tree->has_freed_cells = 1;
    return 1;
  }
  return 0;
}

// The tree is printed on its side: the right subtree first, then the node, then the loop goes on
// down the left spine, indenting 3 columns per level.
void rbtree_dump(dir_cache_node* node, rbtree_key_printer print_key, int depth, rbtree_output_fn output) {
  for (int indent = 3 * depth; node != nullptr; node = node->left, indent += 3, ++depth) {
    rbtree_dump(node->right, print_key, depth + 1, output);
    output("%*s [%c] ", indent, " ", node->colour == RBTREE_BLACK ? 'B' : 'R');
    print_key(output, node->key);
    output("\n");
  }
}

// Returns 1 with *position at a matching element, or 0 with *position at the insertion point; key
// is the comparator's first argument here. For {10,20,30}, key 25 gives 0 and position 2; key 35
// gives position 3; an empty array gives position 0.
int bsearch_pos(int count, bsearch_compare_fn compare, int size, const void* key, const void* array, int* position) {
  int found = 0, at = 0;
  if (count > 0) {
    const auto* elements = static_cast<const char*>(array);
    int lo = 0, hi = count - 1, mid = 0, r = 0;
    while (hi >= lo) {
      mid = (lo + hi) / 2;
      r = compare(key, elements + static_cast<size_t>(mid) * size, nullptr);
      if (r == 0) break;
      if (r < 0)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    // After a miss, mid was last compared: a key above it belongs after mid, a key below it at
    // mid.
    at = r > 0 ? mid + 1 : mid;
    found = r == 0;
  }
  if (position != nullptr) *position = at;
  return found;
}
