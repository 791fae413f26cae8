// Extensible arrays, plain-array insert and delete, and the pointer sort: the growth rule, the
// limits, every fatal and refused path, and random runs against std::vector and std::sort.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/tests/child.h"
#include "baselib/tests/guarded.h"
#include "baselib/xar/arr.h"
#include "baselib/xar/qsort.h"
#include "baselib/xar/xar.h"
#include "baselib/memory/memory_seams.h"

namespace {

// Exercises the extensible arrays, the plain-array insert and delete, and the pointer quicksort.
// Each array keeps an XarHeader just before its data; the helpers reach that header and ask the
// manager for the block's size, so the tests can check layout, growth points and the zeroed slack
// after the last element. A test whose expected outcome is a fatal report runs its body in a child
// process and checks both the child's exact output and that SIGSEGV killed it. Tests that swap the
// system allocator, hooks or environment also run in children, so the change stays out of the
// other tests. Random runs compare an array against a byte vector and the sort against std::sort,
// and an inconsistent comparator runs next to guard pages and sentinels.
XarHeader* header(void* data) { return static_cast<XarHeader*>(data) - 1; }
// The manager's size for the block that starts at the header, so the header is counted in it.
size_t block_size(void* data) { return memmgr_block_size(header(data)); }
// The bytes left for elements. For example, the 408-byte block holding 100 four-byte elements
// gives 400, which is the capacity Growth130AddsAQuarterOfTheCapacity asserts.
size_t capacity(void* data) { return block_size(data) - sizeof(XarHeader); }

// Builds an array of exactly values.size() four-byte elements with the given growth step, then
// fills it in order.
int* int_array(std::vector<int> values, int growth = 1) {
  auto* h = static_cast<int*>(xar_create(static_cast<int>(values.size()), sizeof(int), growth));
  std::copy(values.begin(), values.end(), h);
  return h;
}

// Copies only the current elements, reading the count through the handle, so slack bytes never
// appear in comparisons.
std::vector<int> contents(int* h) { return std::vector<int>(h, h + xar_count(&h)); }

// Every byte from the last element to the end of the block.
bool slack_is_zero(void* data) {
  const auto* p = static_cast<const unsigned char*>(data);
  // The scan starts at count times element_size. With three four-byte elements in a 16-byte
  // capacity, it checks bytes 12 to 15.
  for (size_t i = static_cast<size_t>(xar_count(&data)) * header(data)->element_size; i < capacity(data); ++i)
    if (p[i] != 0) return false;
  return true;
}

// Joins the values with commas, e.g. "1,2,3", so child processes can print an array for exact
// output comparison.
std::string values_text(int* h) {
  std::string text;
  for (int v : contents(h)) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

// ----- creation ------------------------------------------------------------------------------

TEST(Xar, AllocWithCountAndGrowthZeroIsNoArray) {
  // Count 0 with growth 0 gives no array. Growth 0 with count 1 is a fatal invalid request, as
  // BadRequestsAndSizes checks.
  EXPECT_EQ(xar_alloc(nullptr, 0, 4, 0), nullptr);
  EXPECT_EQ(xar_create(0, 4, 0), nullptr);
}

TEST(Xar, AllocLaysOutTheHeaderAndZeroedRoom) {
  struct Case {
    int count, size, growth;
    size_t block;  // the manager's rounded block, header included
  };
  // Worked rows: 5 x 3 = 15 element bytes plus the 8-byte header make 23, which rounds up to 24.
  // Count 0 still gets room for one element, so 0 x 4 gives 16. One 65535-byte element plus the
  // header gives 65543, which rounds to 65544.
  for (Case c : {Case{0, 4, 5, 16}, Case{5, 3, 1, 24}, Case{1, 1, 7, 16}, Case{100, 4, 2, 408},
                 Case{0, 65535, 1, 65544}, Case{256000, 8, 1, 2048008}}) {
    void* h = xar_create(c.count, c.size, c.growth);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(header(h)->count, c.count);
    EXPECT_EQ(header(h)->element_size, c.size);
    EXPECT_EQ(header(h)->growth, c.growth);
    EXPECT_EQ(header(h)->marker, 'I');
    EXPECT_EQ(block_size(h), c.block) << c.count << "x" << c.size;
    EXPECT_GE(capacity(h), static_cast<size_t>(std::max(c.count, 1) * c.size));  // room for one at least
    // xar_create puts the block in the main pool. xar_alloc with an explicit pool uses that pool,
    // as the next test shows.
    EXPECT_EQ(memmgr_block_pool(header(h)), memmgr_state.main_pool);
    // Every byte up to the capacity is zero, not just the counted elements.
    EXPECT_TRUE(std::all_of(static_cast<char*>(h), static_cast<char*>(h) + capacity(h), [](char b) { return b == 0; }));
    xar_free(&h);
    // xar_free takes the handle's address and sets the handle to null.
    EXPECT_EQ(h, nullptr);
  }
}

TEST(Xar, AllocInAPool) {
  void* h = xar_alloc(memmgr_state.default_pool, 3, 4, 1);
  EXPECT_EQ(memmgr_block_pool(header(h)), memmgr_state.default_pool);
  // The extension may reallocate. The next check shows the block stays in the pool it was created
  // in.
  EXPECT_NE(xar_extend(&h, 10), nullptr);
  EXPECT_EQ(memmgr_block_pool(header(h)), memmgr_state.default_pool);
  xar_free(&h);
}

TEST(Xar, GrowthFrom138UpIsStoredAs120) {
  struct Case {
    int given, stored;
  };
  // Growth values up to 137 are stored as given. Every value from 138 up is stored as 120.
  for (Case c : {Case{1, 1}, Case{127, 127}, Case{128, 128}, Case{137, 137}, Case{138, 120}, Case{200, 120},
                 Case{255, 120}, Case{1000, 120}}) {
    void* h = xar_create(1, 4, c.given);
    EXPECT_EQ(header(h)->growth, c.stored) << c.given;
    xar_free(&h);
  }
}

TEST(Xar, MaxCount) {
  struct Case {
    int size, count;
  };
  // Every listed count keeps count times size at or below 2,047,984 bytes: for example 3 x 682661
  // = 2,047,983 and 65535 x 31 = 2,031,585. A zero or negative size yields 0.
  for (Case c :
       {Case{1, 2047984}, Case{3, 682661}, Case{4, 511996}, Case{8, 255998}, Case{65535, 31}, Case{0, 0}, Case{-4, 0}})
    EXPECT_EQ(xar_max_count(c.size), c.count) << c.size;
}

// ----- growth --------------------------------------------------------------------------------

TEST(Xar, FourByteElementsWithGrowthThreeReallocateAt3To49) {
  // One row for each reallocation seen while appending.
  struct Growth {
    int at_count;
    size_t block;  // after the reallocation
    int growth;    // the step of the next one
  };
  // Worked trace: the first 16-byte block holds two ints, so the third append grows it. The new
  // 32-byte block gives 24 bytes, or six ints, so the next growth comes at count 7. The 48-byte
  // block gives 40 bytes, or ten ints, so the next comes at 11.
  const std::vector<Growth> expected = {{3, 32, 4},   {7, 48, 5},    {11, 72, 6},   {17, 96, 7},
                                        {23, 128, 8}, {31, 160, 10}, {39, 200, 12}, {49, 248, 14}};
  void* h = xar_create(0, 4, 3);
  EXPECT_EQ(block_size(h), 16u);
  std::vector<Growth> seen;
  // Appends one element at a time and stores its count in it, so the final check shows the order
  // survived every move.
  for (int count = 1; count <= 55; ++count) {
    auto before = reinterpret_cast<uintptr_t>(h);  // a number: the block may be freed
    size_t before_block = block_size(h);
    auto* added = static_cast<int*>(xar_extend(&h, 1));
    // The returned pointer is the new last element, index count - 1 of the possibly moved array.
    ASSERT_EQ(added, static_cast<int*>(h) + count - 1);
    *added = count;
    // A change of address or of block size marks a reallocation. It is recorded together with the
    // step the header holds afterwards.
    if (reinterpret_cast<uintptr_t>(h) != before || block_size(h) != before_block)
      seen.push_back({count, block_size(h), header(h)->growth});
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].at_count, expected[i].at_count) << i;
    EXPECT_EQ(seen[i].block, expected[i].block) << i;
    EXPECT_EQ(seen[i].growth, expected[i].growth) << i;
  }
  for (int i = 0; i < 55; ++i) EXPECT_EQ(static_cast<int*>(h)[i], i + 1);
  // Growth and moves never leave non-zero bytes past the 55th element.
  EXPECT_TRUE(slack_is_zero(h));
  xar_free(&h);
}

TEST(Xar, GrowthStepRisesByAnEighthPlusOneThenTurnsGeometric) {
  // Each step is the previous one plus its integer eighth plus one: 3 to 4, 8 to 10, 16 to 19, 64
  // to 73. After 120 the stored step is 131, and it stays at 131.
  const std::vector<int> steps = {4,  5,  6,  7,  8,  10, 12, 14, 16, 19,  22,  25,  29,
                                  33, 38, 43, 49, 56, 64, 73, 83, 94, 106, 120, 131, 131};
  // With one-byte elements, capacity in bytes equals capacity in elements, so resizing to room + 1
  // forces exactly one growth.
  void* h = xar_create(0, 1, 3);
  for (int step : steps) {
    size_t room = capacity(h);
    xar_resize(&h, static_cast<int>(room) + 1);  // one past the capacity: one growth
    EXPECT_GT(capacity(h), room);
    EXPECT_EQ(header(h)->growth, step);
  }
  // From 131 on, each growth adds an eighth of the capacity (rounded up by the manager).
  for (int i = 0; i < 5; ++i) {
    size_t room = capacity(h);
    xar_resize(&h, static_cast<int>(room) + 1);
    // Worked example: a room of 1000 gives 1000 + 125 + 8 for the header = 1133, which rounds up
    // to the next multiple of 8, 1136.
    EXPECT_EQ(block_size(h), (room + room / 8 + 8 + 7) / 8 * 8) << room;
  }
  xar_free(&h);
}

TEST(Xar, Growth130AddsAQuarterOfTheCapacity) {
  // Worked trace: 400 + 100 + 8 = 508, rounded to 512, leaves capacity 504. Then 504 + 126 + 8 =
  // 638, rounded to 640, leaves 632. Then 632 + 158 + 8 = 798, rounded to 800, leaves 792.
  const std::vector<size_t> capacities = {400, 504, 632, 792, 992, 1240};
  void* h = xar_create(100, 4, 130);
  for (size_t i = 0; i + 1 < capacities.size(); ++i) {
    ASSERT_EQ(capacity(h), capacities[i]);
    // A count of capacity / 4 + 1 is one four-byte element past full, so each resize triggers
    // exactly one growth.
    xar_resize(&h, static_cast<int>(capacities[i] / 4) + 1);
    EXPECT_EQ(capacity(h), capacities[i + 1]) << i;
    EXPECT_EQ(header(h)->growth, 130);
  }
  xar_free(&h);
}

TEST(Xar, ExtendReturnsTheFirstAddedElementAndByZeroDoesNothing) {
  int* h = int_array({1, 2, 3});
  int* before = h;
  size_t before_block = block_size(h);
  // Extending by zero returns null and touches neither the address nor the block.
  EXPECT_EQ(xar_extend(&h, 0), nullptr);
  EXPECT_EQ(h, before);
  EXPECT_EQ(block_size(h), before_block);
  EXPECT_EQ(contents(h), (std::vector<int>{1, 2, 3}));

  int* added = xar_extend(&h, 4);
  EXPECT_EQ(added, h + 3);
  // The four added elements read as zero because the room was zeroed.
  EXPECT_EQ(contents(h), (std::vector<int>{1, 2, 3, 0, 0, 0, 0}));
  xar_free(&h);

  void* none = nullptr;
  // A null handle extended by zero is accepted. Extending a null handle by one is fatal (see
  // InvalidMarker).
  EXPECT_EQ(xar_extend(&none, 0), nullptr);
}

// ----- shrinking and removal -----------------------------------------------------------------

TEST(Xar, ShrinkOfEverythingLeavesZeroedRoom) {
  int* h = int_array({5, 6, 7, 8});
  size_t before_block = block_size(h);
  // Shrinking by zero removes nothing and returns the last element, index 3. Shrinking by one
  // returns the new last element at index 2. Removing the remaining three returns null.
  EXPECT_EQ(xar_shrink(&h, 0), h + 3);  // nothing removed: the last element
  EXPECT_EQ(xar_shrink(&h, 1), h + 2);
  EXPECT_EQ(xar_shrink(&h, 3), nullptr);
  EXPECT_EQ(xar_count(&h), 0);
  // Shrinking keeps the block. The freed elements are zeroed in place, as the slack check shows.
  EXPECT_EQ(block_size(h), before_block);
  EXPECT_TRUE(slack_is_zero(h));
  EXPECT_EQ(xar_last(&h), nullptr);
  xar_free(&h);
}

TEST(Xar, RemoveShiftsTheRestDownAndZeroesTheVacatedEnd) {
  struct Case {
    int position, n;
    std::vector<int> after;
    int last_index;  // of the returned element, -1 for null
  };
  // Worked rows: removing two from position 1 leaves {10}, with its last element at index 0.
  // Removing zero leaves all three and returns index 2. Removing all three returns null.
  for (const Case& c : {Case{0, 1, {20, 30}, 1}, Case{1, 1, {10, 30}, 1}, Case{2, 1, {10, 20}, 1}, Case{0, 3, {}, -1},
                        Case{1, 2, {10}, 0}, Case{1, 0, {10, 20, 30}, 2}}) {
    int* h = int_array({10, 20, 30});
    int* last = xar_remove(&h, c.position, c.n);
    EXPECT_EQ(contents(h), c.after) << c.position << "+" << c.n;
    EXPECT_EQ(last, c.last_index < 0 ? nullptr : h + c.last_index);
    // The places left behind by the removal read as zero.
    for (int i = xar_count(&h); i < 3; ++i) EXPECT_EQ(h[i], 0);
    xar_free(&h);
  }
}

TEST(Xar, ResizeShrinksOrExtends) {
  int* h = int_array({1, 2, 3, 4});
  xar_resize(&h, 2);
  EXPECT_EQ(contents(h), (std::vector<int>{1, 2}));
  // Growing again shows zeros, not the old 3 and 4, because the shrink zeroed them.
  xar_resize(&h, 5);
  EXPECT_EQ(contents(h), (std::vector<int>{1, 2, 0, 0, 0}));
  xar_resize(&h, 5);
  EXPECT_EQ(xar_count(&h), 5);
  xar_resize(&h, 0);
  EXPECT_EQ(xar_count(&h), 0);
  xar_free(&h);
}

TEST(Xar, NullHandleIsAcceptedSilentlyWhereItMeansNothing) {
  // Runs in a child so that a fatal report would fail only this case. Output "0 1 1 1" means count
  // 0, a null last element, a null result from appending none, and a handle still null after
  // resize to 0 and free.
  ChildResult r = run_in_child([] {
    void* h = nullptr;
    int x = 1;
    printf("%d %d %d ", xar_count(&h), xar_last(&h) == nullptr, xar_append(&h, 0, &x) == nullptr);
    xar_resize(&h, 0);
    xar_free(&h);
    printf("%d", h == nullptr);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0 1 1 1");
}

// ----- append and insert ---------------------------------------------------------------------

TEST(Xar, AppendCopiesOrZeroes) {
  int* h = int_array({1, 2});
  const int more[] = {7, 8, 9};
  int* added = xar_append(&h, 3, more);  // the handle may move: read it after the call
  EXPECT_EQ(added, h + 2);
  // A null source makes the two appended elements zero.
  added = xar_append(&h, 2, nullptr);
  EXPECT_EQ(added, h + 5);
  EXPECT_EQ(xar_append(&h, 0, more), h + 6);  // the last element
  EXPECT_EQ(contents(h), (std::vector<int>{1, 2, 7, 8, 9, 0, 0}));
  xar_free(&h);
}

TEST(Xar, InsertOpensAPlace) {
  struct Case {
    int position;
    std::vector<int> source;  // empty: null source
    int n;
    std::vector<int> after;
  };
  for (const Case& c :
       {Case{0, {8, 9}, 2, {8, 9, 1, 2, 3}}, Case{1, {8}, 1, {1, 8, 2, 3}}, Case{3, {8, 9}, 2, {1, 2, 3, 8, 9}},
        Case{1, {}, 3, {1, 0, 0, 0, 2, 3}}, Case{2, {}, 0, {1, 2, 3}}}) {
    int* h = int_array({1, 2, 3});
    int* at = xar_insert(&h, c.position, c.n, c.source.empty() ? nullptr : c.source.data());
    // The result points to the first opened place even when nothing is inserted.
    EXPECT_EQ(at, h + c.position);
    EXPECT_EQ(contents(h), c.after) << c.position;
    EXPECT_TRUE(slack_is_zero(h));
    xar_free(&h);
  }
}

// A C library realloc that always moves and spoils what it leaves behind, so that reading the
// old location shows.
void* moving_reallocate(void* p, size_t n) {
  void* q = std::malloc(n);
  if (q == nullptr) return nullptr;
  // Copies the smaller of the old usable size and the new size, because the request may shrink or
  // grow the block.
  size_t old = malloc_usable_size(p);
  std::memcpy(q, p, std::min(old, n));
  // Volatile, or the compiler drops the stores as dead before the free.
  std::fill_n(static_cast<volatile unsigned char*>(p), old, 0xEE);
  std::free(p);
  return q;
}
// The C library's malloc and free, paired with the always-moving realloc above.
const memmgr_system_allocator moving = {std::malloc, std::free, moving_reallocate};

TEST(Xar, AppendFromTheSameArrayWarnsAndReadsTheMovedData) {
  struct Case {
    int offset, n;  // source: element `offset` of the array itself
    const char* out;
  };
  // Appending from inside the array prints this warning every time, whether or not the block then
  // moves.
  const char* warning = "xar_append: don't ask for trouble, use xar_replicate (MEMMGR_INFO)\n";
  for (Case c : {Case{0, 4, "1,2,3,4,1,2,3,4"}, Case{2, 2, "1,2,3,4,3,4"}, Case{3, 1, "1,2,3,4,4"}}) {
    ChildResult r = run_in_child([c] {
      memmgr_set_system_allocator(&moving);
      int* h = int_array({1, 2, 3, 4});  // exactly full: appending moves it
      // Four ints fill the 16 bytes exactly, so any append must reallocate.
      ASSERT_EQ(capacity(h), 16u);
      int* old = h;
      // The source points into the block the append moves away from. The expected values show the
      // original elements, not the 0xEE fill left in the old block.
      int* added = xar_append(&h, c.n, old + c.offset);
      printf("moved=%d at_end=%d %s\n", h != old, added == h + 4, values_text(h).c_str());
    });
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.out, warning + std::string("moved=1 at_end=1 ") + c.out + "\n");
  }
  // Without a move the source is read where it is, with the same warning.
  ChildResult r = run_in_child([] {
    int* h = int_array({1, 2});
    xar_extend(&h, 10);
    // Extending by ten and resizing back leaves spare capacity, so the following append of two
    // fits without moving.
    xar_resize(&h, 2);
    int* old = h;
    xar_append(&h, 2, h);
    printf("moved=%d %s\n", h != old, values_text(h).c_str());
  });
  EXPECT_EQ(r.out, warning + std::string("moved=0 1,2,1,2\n"));
}

// ----- the vector model ----------------------------------------------------------------------

TEST(Xar, FollowsAVectorModelThroughRandomOperations) {
  for (int size : {1, 3, 4, 8, 12}) {
    // Seeded by the element size, so every run repeats the same operation sequence.
    std::mt19937 rng(static_cast<unsigned>(size));
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<unsigned char> model;  // the elements' bytes
    // The growth step varies from 1 to 5 with the element size, so the runs cover different growth
    // sequences.
    void* h = xar_create(0, size, 1 + size % 5);
    auto at = [&](int index) { return static_cast<char*>(h) + static_cast<ptrdiff_t>(index) * size; };
    for (int step = 0; step < 3000; ++step) {
      const int count = static_cast<int>(model.size()) / size;
      const int n = below(12);
      std::vector<unsigned char> source(static_cast<size_t>(n * size));
      // Source bytes run from 1 to 255, never zero, so a zeroed insertion, extension or slack byte
      // can be told apart from copied data.
      for (auto& b : source) b = static_cast<unsigned char>(1 + below(255));
      const auto offset = [size](int index) { return static_cast<ptrdiff_t>(index) * size; };
      switch (below(6)) {
        case 0: {
          void* added = xar_extend(&h, n);
          model.resize(model.size() + source.size());
          // Extending by zero returns null. Otherwise the result is the first new element, at the
          // old count.
          EXPECT_EQ(added, n == 0 ? nullptr : at(count));
          break;
        }
        case 1: {
          void* added = xar_append(&h, n, source.data());
          model.insert(model.end(), source.begin(), source.end());
          // Appending nothing returns the current last element, which is null for an empty array.
          EXPECT_EQ(added, n == 0 ? xar_last(&h) : at(count));
          break;
        }
        case 2: {
          int position = below(count + 1);
          // One insert in three passes a null source. The model then inserts zeros to match.
          bool zeroed = below(3) == 0;
          void* inserted = xar_insert(&h, position, n, zeroed ? nullptr : source.data());
          if (zeroed) std::fill(source.begin(), source.end(), 0);
          model.insert(model.begin() + offset(position), source.begin(), source.end());
          EXPECT_EQ(inserted, at(position));
          break;
        }
        case 3: {
          // Removes at most half of the elements, so the array tends to stay populated.
          int removed = below(count + 1) / 2;
          void* last = xar_shrink(&h, removed);
          model.resize(model.size() - static_cast<size_t>(removed * size));
          // The result is the new last element, or null once the array is empty.
          EXPECT_EQ(last, model.empty() ? nullptr : at(count - removed - 1));
          break;
        }
        case 4: {
          int position = below(count + 1);
          // The removal never exceeds count - position, so it stays inside the array.
          int removed = below(count - position + 1);
          void* last = xar_remove(&h, position, removed);
          model.erase(model.begin() + offset(position), model.begin() + offset(position + removed));
          EXPECT_EQ(last, model.empty() ? nullptr : at(count - removed - 1));
          break;
        }
        case 5: {
          // The target runs up to count + 29, so a resize can shrink, keep or grow the array.
          int target = below(count + 30);
          xar_resize(&h, target);
          model.resize(static_cast<size_t>(target * size));
          break;
        }
      }
      // After every operation, count, bytes and zeroed slack must all match the model.
      ASSERT_EQ(static_cast<size_t>(xar_count(&h)) * size, model.size()) << size << " step " << step;
      if (!model.empty()) {
        ASSERT_EQ(std::memcmp(h, model.data(), model.size()), 0) << size << " step " << step;
      }
      ASSERT_TRUE(slack_is_zero(h)) << size << " step " << step;
    }
    xar_free(&h);
  }
}

// ----- plain arrays --------------------------------------------------------------------------

TEST(Arr, InsertMovesTheTailAndCopiesOrZeroes) {
  struct Case {
    std::vector<int> before;
    int position, n;
    std::vector<int> source;  // empty: null source
    std::vector<int> after;
  };
  for (const Case& c : {Case{{1, 2, 3}, 3, 2, {7, 8}, {1, 2, 3, 7, 8}}, Case{{1, 2, 3}, 0, 1, {9}, {9, 1, 2, 3}},
                        Case{{1, 2, 3}, 1, 2, {}, {1, 0, 0, 2, 3}}, Case{{}, 0, 2, {4, 5}, {4, 5}},
                        Case{{1, 2, 3}, 2, 0, {}, {1, 2, 3}}, Case{{1, 2, 3}, 3, 2, {}, {1, 2, 3, 0, 0}}}) {
    int storage[16];
    // Fills the storage with -1 first, so any write past the new count stands out.
    std::fill(std::begin(storage), std::end(storage), -1);
    std::copy(c.before.begin(), c.before.end(), storage);
    int count = static_cast<int>(c.before.size());
    // The caller supplies the room. The count is read and updated through its pointer.
    void* p = arr_insert(storage, sizeof(int), &count, c.position, c.n, c.source.empty() ? nullptr : c.source.data());
    EXPECT_EQ(p, storage + c.position);
    EXPECT_EQ(std::vector<int>(storage, storage + count), c.after) << c.position << "+" << c.n;
    EXPECT_EQ(storage[count], -1);  // nothing written beyond the new count
  }
  // A source in front of the insertion point does not move and may be used.
  int storage[8] = {1, 2, 3, 4};
  int count = 4;
  // Inserting two elements at position 2 from storage[0..1] gives 1,2,1,2,3,4: the source lies
  // before the moved tail and is unchanged.
  arr_insert(storage, sizeof(int), &count, 2, 2, storage);
  EXPECT_EQ(std::vector<int>(storage, storage + count), (std::vector<int>{1, 2, 1, 2, 3, 4}));
}

TEST(Arr, DeleteCopiesOutMovesDownAndLeavesTheTail) {
  struct Case {
    int position, n;
    bool to_destination;
    std::vector<int> storage_after;  // all five places: the vacated tail keeps its bytes
    int count_after;
    std::vector<int> destination;
  };
  // Worked rows: deleting 2 and 3 copies them out, moves 4 and 5 down to places 1 and 2, and sets
  // count to 3, while places 3 and 4 keep their 4 and 5. Deleting only the first element without a
  // destination leaves the last place holding 5.
  for (const Case& c :
       {Case{1, 2, true, {1, 4, 5, 4, 5}, 3, {2, 3}}, Case{0, 5, true, {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 5}},
        Case{4, 1, false, {1, 2, 3, 4, 5}, 4, {}}, Case{5, 0, true, {1, 2, 3, 4, 5}, 5, {}},
        Case{0, 1, false, {2, 3, 4, 5, 5}, 4, {}}}) {
    int storage[5] = {1, 2, 3, 4, 5};
    int out[5] = {0, 0, 0, 0, 0};
    int count = 5;
    void* p = arr_delete(storage, sizeof(int), &count, c.position, c.n, c.to_destination ? out : nullptr);
    // The result points to the deletion position, even for a zero-length delete at the end.
    EXPECT_EQ(p, storage + c.position);
    EXPECT_EQ(count, c.count_after);
    EXPECT_EQ(std::vector<int>(storage, storage + 5), c.storage_after) << c.position << "+" << c.n;
    EXPECT_EQ(std::vector<int>(out, out + c.destination.size()), c.destination);
  }
  // A destination in front of the removed elements is outside the moving part.
  int storage[5] = {1, 2, 3, 4, 5};
  int count = 5;
  arr_delete(storage, sizeof(int), &count, 3, 2, storage);
  // The two elements at position 3 (4 and 5) are copied into storage[0..1]. Nothing follows them
  // to move down, and count 3 leaves 4,5,3.
  EXPECT_EQ(std::vector<int>(storage, storage + count), (std::vector<int>{4, 5, 3}));
}

// ----- fatal paths ---------------------------------------------------------------------------

struct FatalCase {
  const char* what;
  // Runs inside the child and is expected never to return.
  std::function<void()> body;
  // The child's complete expected stdout.
  std::string out;
};

// Each case runs in its own child. "survived" is printed only if the body returns, and then the
// output no longer matches. The child must also have been killed by SIGSEGV.
void expect_fatal(const std::vector<FatalCase>& cases) {
  for (const FatalCase& c : cases) {
    ChildResult r = run_in_child([&c] {
      c.body();
      printf("survived");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// A body that runs `op` on a new array of `count` four-byte elements.
std::function<void()> on_array(int count, void (*op)(void**)) {
  // The array is created inside the child, so nothing before the operation under test is shared.
  return [count, op] {
    void* h = xar_create(count, 4, 1);
    op(&h);
  };
}

void print_crash_hook() {
  printf("crash hook\n");
  // Flushed because the process is killed right after the hook, and buffered output would be lost.
  fflush(stdout);
}

TEST(XarFatal, BadRequestsAndSizes) {
  const char* const invalid_alloc = "xar_alloc:  invalid request\n";
  // Negative, zero or over-16-bit sizes and non-positive growth are invalid creations. A negative
  // resize is reported under xar_shrink's name. Removing or inserting past the end is reported by
  // the plain-array routines.
  expect_fatal({
      {"negative count", [] { xar_create(-1, 4, 1); }, invalid_alloc},
      {"size 0", [] { xar_create(1, 0, 1); }, invalid_alloc},
      {"negative size", [] { xar_create(1, -4, 1); }, invalid_alloc},
      {"size beyond 16 bits", [] { xar_create(1, 0x10000, 1); }, invalid_alloc},
      {"growth 0", [] { xar_create(1, 4, 0); }, invalid_alloc},
      {"negative growth", [] { xar_create(0, 4, -1); }, invalid_alloc},
      {"extend by -1", on_array(1, [](void** h) { xar_extend(h, -1); }), "xar_extend:  invalid request\n"},
      {"shrink by -1", on_array(1, [](void** h) { xar_shrink(h, -1); }), "xar_shrink:  invalid request\n"},
      {"shrink past 0", on_array(2, [](void** h) { xar_shrink(h, 3); }), "xar_shrink:  invalid request\n"},
      {"resize below 0", on_array(2, [](void** h) { xar_resize(h, -1); }), "xar_shrink:  invalid request\n"},
      {"resize to INT_MIN", on_array(2, [](void** h) { xar_resize(h, INT32_MIN); }), "xar_shrink:  invalid request\n"},
      {"remove past the end", on_array(3, [](void** h) { xar_remove(h, 2, 2); }), "arr_delete:  wrong call.\n"},
      {"insert past the end", on_array(3, [](void** h) { xar_insert(h, 4, 1, nullptr); }),
       "arr_insert:  wrong call.\n"},
      {"crash hook",
       [] {
         // The hook's line follows the report, so the manager calls it after printing and before
         // the process ends.
         memmgr_state.crash_hook = print_crash_hook;
         xar_create(-1, 4, 1);
       },
       "xar_alloc:  invalid request\ncrash hook\n"},
  });
}

TEST(XarFatal, TooLargeCreationEndsTheProcess) {
  // Counts above the element limit, and byte sizes beyond what a block can record, even where
  // 32-bit arithmetic would have wrapped to a small block (0x20000000 x 8 = 0).
  expect_fatal({
      {"0x40000001 x 1", [] { xar_create(0x40000001, 1, 1); }, "xar_alloc:  too large\n"},
      {"0x3FFFFFFD x 4", [] { xar_create(0x3FFFFFFD, 4, 1); }, "xar_alloc:  too large\n"},
      {"0x40000000 x 4", [] { xar_create(0x40000000, 4, 1); }, "xar_alloc:  too large\n"},
      {"0x20000000 x 8", [] { xar_create(0x20000000, 8, 1); }, "xar_alloc:  too large\n"},
      {"0x7FFFFFFF x 65535", [] { xar_create(0x7FFFFFFF, 65535, 1); }, "xar_alloc:  too large\n"},
  });
}

// With both of these, every allocation and reallocation fails, while frees still go to the C
// library.
void* refuse(size_t) { return nullptr; }
void* refuse_realloc(void*, size_t) { return nullptr; }
const memmgr_system_allocator refusing = {refuse, std::free, refuse_realloc};
// The manager's own report when the system allocator refuses.
const char* const serious = " Serious error - out of virtual memory.\n";

TEST(XarFatal, TheLargestAllowedArraysReachTheManager) {
  // Refused memory shows that the request passed the array limits and went to the manager.
  for (auto [count, size] : {std::pair{0x40000000, 1}, std::pair{0x3FFFFFFC, 4}, std::pair{0x1FFFFFFE, 8}}) {
    ChildResult r = run_in_child([count, size] {
      // Installed inside the child, so the refusing allocator never reaches other tests.
      memmgr_set_system_allocator(&refusing);
      xar_create(count, size, 1);
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << count << "\n" << r.describe();
    EXPECT_EQ(r.out, serious) << count;
  }
}

TEST(XarFatal, InvalidMarker) {
  struct Op {
    const char* name;
    void (*call)(void**);
  };
  // One entry for every operation that checks the marker.
  const Op ops[] = {
      {"xar_count", [](void** h) { xar_count(h); }},
      {"xar_last", [](void** h) { xar_last(h); }},
      {"xar_extend", [](void** h) { xar_extend(h, 1); }},
      {"xar_append", [](void** h) { xar_append(h, 1, nullptr); }},
      {"xar_insert", [](void** h) { xar_insert(h, 0, 1, nullptr); }},
      {"xar_shrink", [](void** h) { xar_shrink(h, 1); }},
      {"xar_remove", [](void** h) { xar_remove(h, 0, 1); }},
      {"xar_resize", [](void** h) { xar_resize(h, 5); }},
      {"xar_free", [](void** h) { xar_free(h); }},
  };
  std::vector<FatalCase> cases;
  for (const Op& op : ops)
    cases.push_back({op.name,
                     [op] {
                       void* h = xar_create(2, 4, 1);
                       // Creation writes 'I', as AllocLaysOutTheHeaderAndZeroedRoom checks. Any
                       // other marker is rejected.
                       header(h)->marker = 'J';
                       op.call(&h);
                     },
                     std::string(op.name) + ":  invalid xar\n"});
  // A null handle where an array is required.
  cases.push_back({"null extend",
                   [] {
                     void* h = nullptr;
                     xar_extend(&h, 1);
                   },
                   "xar_extend:  invalid xar\n"});
  cases.push_back({"null shrink",
                   [] {
                     void* h = nullptr;
                     xar_shrink(&h, 1);
                   },
                   "xar_shrink:  invalid xar\n"});
  cases.push_back({"null resize",
                   [] {
                     void* h = nullptr;
                     xar_resize(&h, 2);
                   },
                   "xar_resize:  invalid xar\n"});
  expect_fatal(cases);
}

TEST(XarFatal, InsertFromInsideTheArray) {
  std::vector<FatalCase> cases;
  for (int offset : {0, 1, 3})  // element 3 is one past the last: still refused
    cases.push_back({"offset",
                     [offset] {
                       int* h = int_array({1, 2, 3});
                       // A source inside the array, or one past its end, is refused outright
                       // because the insertion may reallocate the block.
                       xar_insert(&h, 0, 1, h + offset);
                     },
                     "xar_insert:  xarray may be relocated\n"});
  expect_fatal(cases);
}

TEST(ArrFatal, WrongCallsAndBadPointers) {
  // Static, so the capture-free inner lambdas can reach them. Each body sets count afresh.
  static int storage[16];
  static int count;
  auto insert = [](int have, int position, int n, const void* source) {
    return [=] {
      count = have;
      arr_insert(storage, sizeof(int), &count, position, n, source);
    };
  };
  auto erase = [](int have, int position, int n, void* destination) {
    return [=] {
      count = have;
      arr_delete(storage, sizeof(int), &count, position, n, destination);
    };
  };
  const std::string wrong_insert = "arr_insert:  wrong call.\n", wrong_delete = "arr_delete:  wrong call.\n";
  const std::string bad_insert = "arr_insert:  bad data pointer.\n", bad_delete = "arr_delete:   bad data pointer.\n";
  // For count 3, position 1 and n 2, a source from storage + 1 up to storage + 4 (the new room
  // ends at count + n = 5) is refused. A delete destination at the position or in the old tail is
  // refused too.
  expect_fatal({
      {"insert count -1", insert(-1, 0, 1, nullptr), wrong_insert},
      {"insert position -1", insert(3, -1, 1, nullptr), wrong_insert},
      {"insert position past count", insert(3, 4, 1, nullptr), wrong_insert},
      {"insert n -1", insert(3, 1, -1, nullptr), wrong_insert},
      {"insert count overflow", insert(3, 1, INT32_MAX, nullptr), wrong_insert},
      {"insert source at p", insert(3, 1, 2, storage + 1), bad_insert},
      {"insert source in tail", insert(3, 1, 2, storage + 2), bad_insert},
      {"insert source in new room", insert(3, 1, 2, storage + 4), bad_insert},
      {"delete count -1", erase(-1, 0, 0, nullptr), wrong_delete},
      {"delete position -1", erase(3, -1, 1, nullptr), wrong_delete},
      {"delete position past count", erase(3, 4, 0, nullptr), wrong_delete},
      {"delete n -1", erase(3, 0, -1, nullptr), wrong_delete},
      {"delete past the end", erase(3, 2, 2, nullptr), wrong_delete},
      {"delete destination at p", erase(3, 1, 1, storage + 1), bad_delete},
      {"delete destination in tail", erase(3, 0, 1, storage + 2), bad_delete},
  });
  // Just outside the guarded regions nothing is reported.
  ChildResult r = run_in_child([] {
    int a[8] = {1, 2, 3};
    int n = 3;
    // a + 5 equals count + n for this call, just past the refused range for a source.
    arr_insert(a, sizeof(int), &n, 1, 2, a + 5);  // past count + n
    n = 3;
    // a + 3 equals the count, just past the refused range for a destination.
    arr_delete(a, sizeof(int), &n, 1, 1, a + 3);  // past the count
    printf("ok");
  });
  EXPECT_EQ(r.out, "ok");
}

// ----- refused growth ------------------------------------------------------------------------

// memmgr_error is observed through its hook.
void print_memory_error(const char* message) { printf("hook: %s\n", message); }

TEST(XarRefused, OutOfMemoryLeavesTheArrayExactlyAsItWas) {
  ChildResult r = run_in_child([] {
    memmgr_state.memory_error_hook = print_memory_error;
    // Three ints take 12 bytes, plus 8 for the header, making 20, which rounds to a 24-byte block
    // with 16 bytes, or four ints. Adding two needs 20 bytes, so every call below must grow the
    // block.
    int* h = int_array({1, 2, 3}, 3);  // capacity 4
    int* before = h;
    const int more[] = {7, 8};
    // From here every allocation is refused until the null reset restores the usual allocator.
    memmgr_set_system_allocator(&refusing);
    void* extended = xar_extend(&h, 2);
    void* appended = xar_append(&h, 2, more);
    void* inserted = xar_insert(&h, 1, 2, more);
    memmgr_set_system_allocator(nullptr);  // the report below allocates
    // After three refusals, the count, the growth step (3), the address, the block (24) and the
    // values are unchanged, and the manager's out-of-memory flag is set.
    printf("results=%d%d%d count=%d growth=%d same=%d block=%zu values=%s flag=%d\n", extended == nullptr,
           appended == nullptr, inserted == nullptr, xar_count(&h), header(h)->growth, h == before, block_size(h),
           values_text(h).c_str(), memmgr_out_of_memory());
    // The same request succeeds once memory is back, and only then does the step advance from 3 to
    // 4.
    xar_extend(&h, 2);  // the same request succeeds once memory is there
    printf("%s growth=%d\n", values_text(h).c_str(), header(h)->growth);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  const std::string refused = std::string(serious) + "xar_extend:  out of memory\nhook: Memory error.\n";
  // One identical report per refused call. All three are reported under xar_extend's name and each
  // ends with the hook's line.
  EXPECT_EQ(r.out, refused + refused + refused +
                       "results=111 count=3 growth=3 same=1 block=24 values=1,2,3 flag=1\n1,2,3,0,0 growth=4\n");
}

TEST(XarRefused, CreationRefusedByTheManagerEndsInItsOwnReport) {
  ChildResult r = run_in_child([] {
    memmgr_set_system_allocator(&refusing);
    xar_create(4, 4, 1);
  });
  // A refused creation is fatal, unlike a refused extension, which only returns null.
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.out, serious);
}

TEST(XarRefused, TooLargeExtensionsAreRefusedWithoutAllocating) {
  // 32-bit products would have wrapped: 0x40000000 x 4 and 0x20000000 x 8 are 0.
  struct Case {
    int size, n;  // extending an array of one element by n
  };
  ChildResult r = run_in_child([] {
    memmgr_state.memory_error_hook = print_memory_error;
    // Worked rows: 1 + 0x40000000 one-byte elements is over 0x40000000. 1 + 0x3FFFFFFC four-byte
    // elements is 0x3FFFFFFD, over the creation bound. 1 + 0x3FFFFFFF is 0x40000000, whose product
    // by 4 wraps in 32 bits.
    for (Case c : {Case{1, 0x40000000}, Case{4, 0x3FFFFFFF}, Case{4, 0x3FFFFFFC}, Case{8, 0x1FFFFFFF},
                   Case{65535, 0x7FFFFFFE}}) {
      void* h = xar_create(1, c.size, 1);
      void* before = h;
      size_t before_block = block_size(h);
      void* added = xar_extend(&h, c.n);
      // "same" requires both the address and the block size to be unchanged.
      printf("null=%d count=%d same=%d\n", added == nullptr, xar_count(&h),
             h == before && block_size(h) == before_block);
    }
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  std::string expected;
  // No manager report appears: the request is refused before allocating, the hook still runs, and
  // the count stays 1.
  for (int i = 0; i < 5; ++i) expected += "xar_extend:  too large\nhook: Memory error.\nnull=1 count=1 same=1\n";
  EXPECT_EQ(r.out, expected);

  // The largest extensions allowed go to the manager (which is made to refuse them here).
  r = run_in_child([] {
    // The totals 0x40000000, 0x3FFFFFFC and 0x1FFFFFFE are exactly the largest creations that
    // reached the manager above.
    for (Case c : {Case{1, 0x3FFFFFFF}, Case{4, 0x3FFFFFFB}, Case{8, 0x1FFFFFFD}}) {
      void* h = xar_create(1, c.size, 1);
      memmgr_set_system_allocator(&refusing);
      void* added = xar_extend(&h, c.n);
      // Restored before printing, which may allocate.
      memmgr_set_system_allocator(nullptr);
      printf("null=%d count=%d\n", added == nullptr, xar_count(&h));
    }
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  expected.clear();
  // The manager's refusal prints its report and the extension's, but no hook line, since this
  // child installs no hook.
  for (int i = 0; i < 3; ++i) expected += serious + std::string("xar_extend:  out of memory\nnull=1 count=1\n");
  EXPECT_EQ(r.out, expected);
}

// ----- the size limit ------------------------------------------------------------------------

void set_grow_xar(const char* value) { btk_putenv((std::string("MEMMGR_GROW_XAR=") + (value ? value : "")).c_str()); }

TEST(XarLimit, AppliesOnlyWithTheSwitchAndWithoutMemmgrGrowXar) {
  struct Case {
    bool limit_switch;
    const char* grow_xar;  // null: unset
    bool limited;
  };
  // With the switch on, the size is limited when the variable is unset, "false", "F" or "fine",
  // and lifted by "true", "yes" or "0". With the switch off, it is never limited.
  for (Case c : {Case{false, nullptr, false}, Case{false, "false", false}, Case{true, nullptr, true},
                 Case{true, "false", true}, Case{true, "F", true}, Case{true, "fine", true}, Case{true, "true", false},
                 Case{true, "yes", false}, Case{true, "0", false}}) {
    ChildResult r = run_in_child([c] {
      set_grow_xar(c.grow_xar);
      memmgr_state.array_size_limit = c.limit_switch;
      void* at_bound = xar_create(255999, 8, 1);  // 2,048,000 bytes with the header
      void* h = xar_create(0, 1, 1);
      // 2,047,992 one-byte elements plus the 8-byte header make 2,048,000 bytes, the same bound as
      // the line above. The next single element passes it.
      void* to_bound = xar_extend(&h, 2047992);
      void* past = xar_extend(&h, 1);
      printf("%d %d %d %d\n", at_bound != nullptr, to_bound != nullptr, past != nullptr, xar_count(&h));
      // When limited, creating past the bound is fatal, whereas the extension past it was only
      // refused.
      xar_create(256000, 8, 1);
      printf("created past the bound\n");
    });
    std::string context = std::string(c.grow_xar ? c.grow_xar : "(unset)") + (c.limit_switch ? " on" : " off");
    if (c.limited) {
      EXPECT_TRUE(r.killed_by(SIGSEGV)) << context << r.describe();
      // The refused extension leaves the count at 2047992, and the creation's report ends the
      // child.
      EXPECT_EQ(r.out, "xar_extend:  too large\n1 1 0 2047992\nxar_alloc:  too large\n") << context;
    } else {
      EXPECT_TRUE(r.exited_with(0)) << context << r.describe();
      EXPECT_EQ(r.out, "1 1 1 2047993\ncreated past the bound\n") << context;
    }
  }
}

TEST(XarLimit, MemmgrGrowXarIsReadOnceOnTheFirstRequestPastTheBound) {
  ChildResult r = run_in_child([] {
    set_grow_xar(nullptr);
    memmgr_state.array_size_limit = true;
    void* h = xar_create(10, 4, 1);  // below the bound: the variable is not read yet
    set_grow_xar("true");
    printf("%d ", xar_extend(&h, 600000) != nullptr);  // read now: lifted
    set_grow_xar("false");
    printf("%d\n", xar_extend(&h, 600000) != nullptr);  // the answer is kept
  });
  EXPECT_EQ(r.out, "1 1\n") << r.describe();

  r = run_in_child([] {
    set_grow_xar(nullptr);
    memmgr_state.array_size_limit = true;
    void* h = xar_create(10, 4, 1);
    // The variable is unset at the first request past the bound, so the limit stays.
    printf("%d\n", xar_extend(&h, 600000) != nullptr);
    set_grow_xar("true");
    printf("%d\n", xar_extend(&h, 600000) != nullptr);
  });
  // Setting "true" afterwards has no effect, because the first answer is kept.
  EXPECT_EQ(r.out, "xar_extend:  too large\n0\nxar_extend:  too large\n0\n") << r.describe();
}

// ----- typed handles -------------------------------------------------------------------------

TEST(Xar, TypedHandlesFollowTheArray) {
  struct Pair {
    int32_t a, b;
  };
  // A typed handle. The calls below take its address and return Pair pointers, not void pointers.
  auto* h = static_cast<Pair*>(xar_create(0, sizeof(Pair), 2));
  // Each extension returns the new element, which is assigned in place.
  for (int i = 0; i < 100; ++i) *xar_extend(&h, 1) = {i, -i};
  Pair extra = {1000, -1000};
  EXPECT_EQ(xar_append(&h, 1, &extra)->a, 1000);
  Pair* inserted = xar_insert(&h, 0, 1, &extra);
  // Inserting at position 0 returns the start of the possibly moved array.
  EXPECT_EQ(inserted, h);
  EXPECT_EQ(xar_count(&h), 102);
  EXPECT_EQ(xar_last(&h)->b, -1000);
  // Worked trace: 102 elements less the inserted first one leave 101, with the last at h + 100,
  // which is the appended extra.
  EXPECT_EQ(xar_remove(&h, 0, 1), h + 100);
  // Shrinking drops the extra, so the new last element is {99, -99}.
  EXPECT_EQ(xar_shrink(&h, 1)->a, 99);
  xar_resize(&h, 50);
  // After the resize the first 50 original elements remain, the last being {49, -49}.
  EXPECT_EQ(h[49].b, -49);
  xar_free(&h);
  EXPECT_EQ(h, nullptr);
}

// ----- sorting -------------------------------------------------------------------------------

int compare_ints(const void* a, const void* b, void*) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  // Returns -1, 0 or 1 by comparison, avoiding the overflow a subtraction of ints could cause.
  return x < y ? -1 : x > y;
}

std::vector<int> keys(const std::vector<void*>& pointers) {
  std::vector<int> k;
  for (void* p : pointers) k.push_back(*static_cast<int*>(p));
  return k;
}

TEST(Qsort, MatchesStdSortOnRandomArrays) {
  std::mt19937 rng(1234);
  for (int key_range : {1, 2, 3, 10, 1000000}) {  // from all keys equal to nearly all distinct
    // n runs from 0, so the empty array is covered.
    for (int n = 0; n <= 200; ++n) {
      std::vector<int> records(static_cast<size_t>(n));
      for (int& r : records) r = static_cast<int>(rng() % static_cast<unsigned>(key_range));
      std::vector<void*> array;
      for (int& r : records) array.push_back(&r);
      std::vector<void*> expected = array;
      std::sort(expected.begin(), expected.end(), [](void* a, void* b) { return compare_ints(a, b, nullptr) < 0; });
      btk_qsort(n, compare_ints, array.data());
      // Keys must match std::sort's order. Equal keys may sit on different pointers, so pointer
      // identity is checked separately below.
      ASSERT_EQ(keys(array), keys(expected)) << n << " keys below " << key_range;
      std::vector<void*> sorted_pointers = array;  // a permutation of the input
      std::sort(sorted_pointers.begin(), sorted_pointers.end());
      std::sort(expected.begin(), expected.end());
      // Sorting both pointer lists shows btk_qsort returned a permutation of its input.
      ASSERT_EQ(sorted_pointers, expected) << n;
    }
  }
}

TEST(Qsort, OrderedReversedAndRepeatedPointers) {
  std::vector<int> records(150);
  // Keys 0 to 6 repeat, so every input has many equal keys.
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<int>(i % 7);
  std::vector<std::vector<void*>> inputs(3);
  for (size_t i = 0; i < records.size(); ++i) {
    inputs[0].push_back(&records[i]);
    // The same records in reverse order.
    inputs[1].push_back(&records[records.size() - 1 - i]);
    inputs[2].push_back(&records[i % 5]);  // the same pointers over and over, the pivot among them
  }
  for (std::vector<void*>& array : inputs) {
    std::vector<int> expected = keys(array);
    std::sort(expected.begin(), expected.end());
    btk_qsort(static_cast<int>(array.size()), compare_ints, array.data());
    EXPECT_EQ(keys(array), expected);
  }
}

TEST(Qsort, RangeSortsOnlyItsPlaceAndPassesTheContext) {
  // Worked trace: places 2 to 19 hold 7..0 and 11..20. Sorted descending, they become 20..11 then
  // 7..0, while 9, 8, -1 and -2 stay at both ends.
  std::vector<int> records = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -1, -2};
  std::vector<void*> array;
  for (int& r : records) array.push_back(&r);
  // The context turns the order around.
  auto descending = [](const void* a, const void* b, void* context) {
    return *static_cast<int*>(context) * compare_ints(a, b, nullptr);
  };
  int direction = -1;
  // The expected output shows both bounds are inclusive.
  btk_qsort_range(2, 19, descending, array.data(), &direction);
  EXPECT_EQ(keys(array),
            (std::vector<int>{9, 8, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2}));
  btk_qsort(1, compare_ints, array.data());
  // One element, or zero elements with a null array, leaves everything unchanged.
  btk_qsort(0, compare_ints, nullptr);
  EXPECT_EQ(*static_cast<int*>(array[0]), 9);
}

// A comparator that contradicts itself must not lead the scans out of the range: the arrays
// lie against an inaccessible page on either side, the elements around a sorted range are
// sentinels that the comparator must never see, and the result is still a permutation.
struct Liar {
  std::mt19937 rng;
  int mode;  // 0 random, 1 always less, 2 always greater, 3 first answer 0 then always less
  int calls = 0;
  // Set once the comparator is handed the sentinel pointer.
  bool saw_sentinel = false;
  const void* sentinel = nullptr;
};

// Records any sight of the sentinel, then answers according to the mode.
int lying(const void* a, const void* b, void* context) {
  auto* liar = static_cast<Liar*>(context);
  if (a == liar->sentinel || b == liar->sentinel) liar->saw_sentinel = true;
  switch (liar->mode) {
    case 0: return static_cast<int>(liar->rng() % 3) - 1;
    case 1: return -1;
    case 2: return 1;
    // Counts calls only in mode 3: the first answer is "equal", every later one "less".
    default: return liar->calls++ == 0 ? 0 : -1;
  }
}

TEST(Qsort, AnInconsistentComparatorStaysInsideTheRange) {
  std::vector<int> records(300);
  int sentinel_record = 0;
  for (int mode = 0; mode < 4; ++mode) {
    for (int n : {10, 11, 17, 64, 300}) {
      // The inaccessible page sits after the array or before it, so a scan running off either end
      // would fault.
      for (auto side : {GuardedArray<void*>::kGuardAfter, GuardedArray<void*>::kGuardBefore}) {
        // Forty seeds for the random mode. The other modes answer deterministically, so one run
        // covers them.
        for (unsigned seed = 0; seed < (mode == 0 ? 40u : 1u); ++seed) {
          // The whole array against the guard, and a range inside sentinels.
          std::vector<void*> input;
          for (int i = 0; i < n; ++i) input.push_back(&records[static_cast<size_t>(i)]);
          GuardedArray<void*> whole(input.data(), input.size(), side);
          ASSERT_TRUE(whole.ok());
          Liar liar{std::mt19937(seed), mode};
          // Sorts the whole array, so a step past either bound touches the guard page.
          btk_qsort_range(0, n - 1, lying, whole.data(), &liar);
          std::vector<void*> got(whole.data(), whole.data() + n), expected = input;
          // The answers follow no order, so only a permutation can be checked.
          std::sort(got.begin(), got.end());
          ASSERT_EQ(got, expected) << "mode " << mode << " n " << n << " seed " << seed;

          std::vector<void*> framed = input;
          framed.insert(framed.begin(), &sentinel_record);
          framed.push_back(&sentinel_record);
          Liar framed_liar{std::mt19937(seed), mode};
          framed_liar.sentinel = &sentinel_record;
          // The range 1..n excludes the sentinels at places 0 and n + 1.
          btk_qsort_range(1, n, lying, framed.data(), &framed_liar);
          EXPECT_FALSE(framed_liar.saw_sentinel) << "mode " << mode << " n " << n << " seed " << seed;
          EXPECT_EQ(framed.front(), &sentinel_record);
          // Both sentinels stay in place, so nothing outside the range was written.
          EXPECT_EQ(framed.back(), &sentinel_record);
        }
      }
    }
  }
}

}  // namespace
