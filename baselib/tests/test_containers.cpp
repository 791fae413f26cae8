// The containers: the growth and shrinking rule of the array engines, insertion and removal by
// bytes and element by element, bisection in both orders, sets and maps kept sorted and unique,
// iterators that remove as they walk, the comparators, and the fatal refusal of impossible
// sizes and positions. Random runs check against std::vector, std::set, std::map and
// std::lower_bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "baselib/tests/abort_hook.h"
#include "baselib/base/btkstate.h"
#include "baselib/containers/btkcontainers.h"
#include "baselib/tests/child.h"

// Only the addresses of string buffers go into their set.
class btkStrBuf;

namespace {

// Returns -1, 0 or 1 as the difference of two comparisons, not as x - y, so INT_MIN against 1
// cannot overflow. For x = 3 and y = 7 this gives 0 - 1 = -1.
int compare_ints(const void* a, const void* b) {
  int x = *static_cast<const int*>(a);
  int y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

// The same order with the extremes of int as results, as a comparator is free to answer: the
// reversal of a descending search must not overflow on them.
int compare_ints_extreme(const void* a, const void* b) {
  // The direction comes from compare_ints, so a result of -1 becomes INT_MIN and 1 becomes
  // INT_MAX. Negating INT_MIN has no int result, which is the case a descending search has to
  // survive.
  int c = compare_ints(a, b);
  return c < 0 ? INT_MIN : c > 0 ? INT_MAX : 0;
}

// strcmp and memcmp promise only the sign of their result, so it is reduced to -1, 0 or 1 before
// being compared with the tables' expected values.
int sign(int c) { return (c > 0) - (c < 0); }

// Copies Count() elements, starting at Data(), into a vector. gtest can then compare whole arrays
// at once and print both sides when they differ.
template <typename A>
std::vector<int> contents(const A& a) {
  return std::vector<int>(a.Data(), a.Data() + a.Count());
}

// The rule the engines follow, written out independently: doubling to hold the count, and
// falling back to the smallest 64 x 2^k that holds it when that is smaller.
uint64_t grown_capacity(uint64_t capacity, uint64_t needed) {
  while (capacity < needed) capacity *= 2;
  // Starting from 64, a needed count of 300 doubles through 128 and 256 to 512. A count at or
  // below the capacity returns the capacity unchanged.
  return capacity;
}
// Worked examples: capacity 512 with count 129 gives fitted 64, then 128, then 256, so the result
// is 256. Capacity 100 with count 99 gives fitted 128, and min keeps 100, because shrinking must
// never enlarge the block.
uint64_t shrunk_capacity(uint64_t capacity, uint64_t count) {
  uint64_t fitted = 64;
  while (fitted < count) fitted *= 2;
  return std::min(fitted, capacity);
}

// ----- growth and shrinking ------------------------------------------------------------------

TEST(XArrayCapacity, ElementSizeFourStartsAtSixtyFourDoublesOnTheSixtyFifthAndReturns) {
  // The untyped engine takes the element size in bytes. A fresh one has capacity 64, count 0 and
  // sort order 1, which is ascending.
  btkXArrayImpl a(4);
  EXPECT_EQ(a.Capacity(), 64u);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.ElementSize(), 4u);
  EXPECT_EQ(a.SortOrder(), 1);
  // The first 64 appends fit in the starting block, so the capacity must not move yet.
  for (int32_t i = 0; i < 64; ++i) ASSERT_TRUE(a.Append(&i));
  EXPECT_EQ(a.Capacity(), 64u);
  int32_t last = 64;
  ASSERT_TRUE(a.Append(&last));
  EXPECT_EQ(a.Capacity(), 128u);
  EXPECT_EQ(a.Count(), 65u);
  // Removing the first element leaves 64, which fits in 64, so the block shrinks back. The loop
  // below then sees every value shifted down one place, holding 1 through 64.
  ASSERT_TRUE(a.Remove(0, 1));
  EXPECT_EQ(a.Capacity(), 64u);
  EXPECT_EQ(a.Count(), 64u);
  for (unsigned i = 0; i < 64; ++i)
    EXPECT_EQ(*static_cast<int32_t*>(a.ElementAt(i)), static_cast<int32_t>(i + 1));
}

TEST(XArrayCapacity, RemovalShrinksToTheSmallestPowerMultipleOfSixtyFourThatHoldsTheCount) {
  struct Case {
    int filled;
    unsigned grown;  // capacity once filled
    int kept;
    unsigned after;  // capacity once cut down to `kept`
  };
  // A worked row, {300, 512, 129, 256}: 300 appends grow the capacity 64, 128, 256, 512. Cutting
  // down to 129 needs the smallest 64 x 2^k at or above 129, which is 256.
  const Case cases[] = {
      {64, 64, 0, 64},      {65, 128, 65, 128},   {65, 128, 64, 64},    {65, 128, 1, 64},
      {300, 512, 257, 512}, {300, 512, 256, 256}, {300, 512, 129, 256}, {300, 512, 128, 128},
      {300, 512, 0, 64},    {1000, 1024, 513, 1024}, {1000, 1024, 500, 512},
  };
  for (const Case& c : cases) {
    btkXArray<int> a;
    for (int i = 0; i < c.filled; ++i) a.Append(i);
    EXPECT_EQ(a.Capacity(), c.grown) << c.filled;
    // Removes the tail, from index kept to the end, so the survivors are exactly 0 through kept-1.
    ASSERT_TRUE(a.Remove(static_cast<unsigned>(c.kept), static_cast<unsigned>(c.filled - c.kept)));
    EXPECT_EQ(a.Count(), static_cast<unsigned>(c.kept));
    EXPECT_EQ(a.Capacity(), c.after) << c.filled << " -> " << c.kept;
    std::vector<int> expected(static_cast<size_t>(c.kept));
    for (int i = 0; i < c.kept; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(contents(a), expected);
  }
}

TEST(XArrayCapacity, AGivenCapacityIsKeptAboveTheFloorAndDoublesFromThere) {
  struct Case {
    unsigned asked;
    unsigned capacity;
    unsigned after_one_more;  // once filled to capacity and given one more
  };
  // Asked sizes below 64 are raised to 64. Larger ones are kept exactly, even when they are not a
  // power multiple, and the first growth doubles them: 100 becomes 200.
  const Case cases[] = {{0, 64, 128}, {10, 64, 128}, {64, 64, 128}, {100, 100, 200}, {1000, 1000, 2000}};
  for (const Case& c : cases) {
    btkXArray<void*> a(c.asked);
    EXPECT_EQ(a.Capacity(), c.capacity) << c.asked;
    // The loop runs capacity + 1 times, so the last append is the first one that does not fit.
    for (unsigned i = 0; i <= c.capacity; ++i) a.Append(static_cast<void*>(nullptr));
    EXPECT_EQ(a.Capacity(), c.after_one_more) << c.asked;
  }
}

TEST(XArrayCapacity, AnUnevenCapacityShrinksOnlyToASmallerPowerMultiple) {
  btkXArray<int> a(100);
  for (int i = 0; i < 100; ++i) a.Append(i);
  // For 99 elements, shrunk_capacity gives min(128, 100) = 100. After removing 35 more, 64 are
  // left; fitted is 64, which is below 100, so the block drops.
  a.Remove(0, 1);  // 99 needs 128, which is not smaller than 100
  EXPECT_EQ(a.Capacity(), 100u);
  a.Remove(0, 35);
  EXPECT_EQ(a.Capacity(), 64u);
}

TEST(XArrayCapacity, ClearEmptiesAndReturnsToSixtyFour) {
  btkXArray<int> a;
  for (int i = 0; i < 1000; ++i) a.Append(i);
  // Clear resets the capacity to 64 even after growth to 1024, and the array stays usable for
  // further appends.
  a.Clear();
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Capacity(), 64u);
  a.Append(7);
  EXPECT_EQ(contents(a), std::vector<int>{7});
}

// ----- insertion, removal, replacement -------------------------------------------------------

TEST(XArrayEdit, InsertRemoveSetAndAppendAgreeWithAVectorAndTheGrowthRule) {
  // The fixed seed makes a failing step repeat. The vector model and the expected capacity are
  // updated alongside every operation, and all three are compared after each step.
  std::mt19937 rng(20240611);
  btkXArray<int> a;
  std::vector<int> model;
  uint64_t capacity = 64;
  int next = 0;
  for (int step = 0; step < 6000; ++step) {
    auto count = static_cast<unsigned>(model.size());
    // Ops 0-39 append, 40-64 insert, 65-94 remove and 95-98 set; the rest clear. On an empty
    // array, the count guards send every op at or above 65 to the Clear branch, which is harmless
    // there.
    int op = static_cast<int>(rng() % 100);
    if (op < 40) {
      int v = next++;
      ASSERT_TRUE(a.Append(v));
      model.push_back(v);
      capacity = grown_capacity(capacity, model.size());
    } else if (op < 65) {
      // The position may equal the count, which inserts at the end. n may be 0, and at most 89
      // values go in.
      unsigned position = static_cast<unsigned>(rng() % (count + 1));
      unsigned n = static_cast<unsigned>(rng() % 90);
      std::vector<int> source(n);
      for (int& v : source) v = next++;
      ASSERT_TRUE(a.Insert(position, source.data(), n));
      model.insert(model.begin() + position, source.begin(), source.end());
      capacity = grown_capacity(capacity, model.size());
    } else if (op < 95 && count > 0) {
      unsigned position = static_cast<unsigned>(rng() % count);
      // n is bounded by the elements after the position and by 120, both inclusive, so zero-length
      // removals also occur.
      unsigned n = static_cast<unsigned>(rng() % (std::min(count - position, 120u) + 1));
      ASSERT_TRUE(a.Remove(position, n));
      model.erase(model.begin() + position, model.begin() + position + n);
      capacity = shrunk_capacity(capacity, model.size());
    } else if (op < 99 && count > 0) {
      unsigned position = static_cast<unsigned>(rng() % count);
      int v = next++;
      ASSERT_TRUE(a.Set(position, &v));
      model[position] = v;
    } else {
      // Clear resets the expected capacity to 64, the same reset the ClearEmpties test checks.
      a.Clear();
      model.clear();
      capacity = 64;
    }
    ASSERT_EQ(a.Count(), model.size()) << "step " << step;
    ASSERT_EQ(a.Capacity(), capacity) << "step " << step;
    ASSERT_EQ(contents(a), model) << "step " << step;
  }
}

TEST(XArrayEdit, InsertAtTheEndEqualsAppendAndZeroElementsChangeNothing) {
  btkXArray<int> a;
  int values[] = {1, 2, 3};
  // Inserting zero elements, and removing zero at position 1 or at position 5 when the count is 5,
  // must all succeed and change nothing. Inserting at position 3 when the count is 3 appends,
  // giving 1,2,3,1,2.
  EXPECT_TRUE(a.Insert(0, values, 0));
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_TRUE(a.Insert(0, values, 3));
  EXPECT_TRUE(a.Insert(3, values, 2));
  EXPECT_TRUE(a.Remove(1, 0));
  EXPECT_TRUE(a.Remove(5, 0));
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 1, 2}));
}

// A source inside the array itself, at the edges of growth and of the gap being opened.
struct AliasCase {
  // In {64, 64, 0, 1}, an insertion at the end of a full array forces growth while the source is
  // still in the old block. In {128, 127, 0, 128}, the source spans the very place where the gap
  // opens.
  int count;       // elements 0..count-1 before the insertion
  unsigned position;
  unsigned source;  // index of the first source element
  unsigned n;
};
const AliasCase alias_cases[] = {
    {64, 64, 0, 1},  {64, 0, 63, 1},  {64, 10, 5, 10}, {64, 10, 20, 5},  {64, 30, 25, 10},
    {10, 5, 0, 10},  {10, 0, 2, 3},   {10, 10, 9, 1},  {100, 50, 40, 20}, {128, 127, 0, 128},
};

// Copies the source range out before inserting, so the model never reads from the range it is
// changing.
std::vector<int> inserted_copy(int count, const AliasCase& c) {
  std::vector<int> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = i;
  std::vector<int> source(v.begin() + c.source, v.begin() + c.source + c.n);
  v.insert(v.begin() + c.position, source.begin(), source.end());
  return v;
}

TEST(XArrayEdit, ASourceInsideTheArrayIsReadAsItWasBeforeTheInsertion) {
  for (const AliasCase& c : alias_cases) {
    btkXArray<int> a;
    for (int i = 0; i < c.count; ++i) a.Append(i);
    // &a[c.source] points into the array's own storage. The n elements must be read as they were
    // before the gap opens and before any growth moves the block.
    ASSERT_TRUE(a.Insert(c.position, &a[c.source], c.n));
    EXPECT_EQ(contents(a), inserted_copy(c.count, c))
        << c.count << " at " << c.position << " from " << c.source << " n " << c.n;
  }
  btkXArray<int> full;
  // Values are multiples of 3, so the element-0 value checked below, which is 0, cannot be
  // mistaken for any other element.
  for (int i = 0; i < 64; ++i) full.Append(i * 3);
  full.Append(full[0]);  // the growth moves the block under the reference
  // The source is element 64, inside the array, and is copied onto index 1 with no growth
  // involved.
  full.Set(1, &full[64]);
  EXPECT_EQ(full[64], 0);
  EXPECT_EQ(full[1], 0);
}

// ----- bisection -----------------------------------------------------------------------------

TEST(XArrayBinarySearch, FindsOrGivesTheInsertionPointInEitherOrder) {
  struct Case {
    int order;
    std::vector<int> elements;
    int key;
    bool found;
    unsigned position;
  };
  // When found, position is the key's index; otherwise it is where the key would go to keep the
  // order. In descending order, 35 in {40,30,20,10} goes at 1, after 40.
  const Case cases[] = {
      {1, {}, 5, false, 0},
      {1, {10, 20, 30, 40}, 5, false, 0},
      {1, {10, 20, 30, 40}, 10, true, 0},
      {1, {10, 20, 30, 40}, 25, false, 2},
      {1, {10, 20, 30, 40}, 30, true, 2},
      {1, {10, 20, 30, 40}, 40, true, 3},
      {1, {10, 20, 30, 40}, 45, false, 4},
      {1, {10}, 10, true, 0},
      {1, {10}, 11, false, 1},
      {-1, {}, 5, false, 0},
      {-1, {40, 30, 20, 10}, 45, false, 0},
      {-1, {40, 30, 20, 10}, 40, true, 0},
      {-1, {40, 30, 20, 10}, 35, false, 1},
      {-1, {40, 30, 20, 10}, 20, true, 2},
      {-1, {40, 30, 20, 10}, 5, false, 4},
  };
  // Every case runs with both comparators. Answers of INT_MIN and INT_MAX must place keys exactly
  // as -1 and 1 do.
  for (btkComparator compare : {compare_ints, compare_ints_extreme}) {
    for (const Case& c : cases) {
      btkXArray<int> a;
      a.SetSortOrder(c.order);
      for (int v : c.elements) a.Append(v);
      // The sentinel 12345 shows that position is written even for an empty array or a missing
      // key.
      unsigned position = 12345;
      EXPECT_EQ(a.BinarySearch(&c.key, compare, &position), c.found) << c.order << " key " << c.key;
      EXPECT_EQ(position, c.position) << c.order << " key " << c.key;
    }
  }
}

TEST(XArrayBinarySearch, AgreesWithLowerBoundOnRandomArraysInBothOrders) {
  std::mt19937 rng(77);
  for (int round = 0; round < 400; ++round) {
    std::set<int> chosen;
    // Up to 299 distinct values in -1000..999. Probes cover -1100..1099, so some fall beyond both
    // ends.
    auto size = rng() % 300;
    while (chosen.size() < size) chosen.insert(static_cast<int>(rng() % 2000) - 1000);
    std::vector<int> up(chosen.begin(), chosen.end());
    std::vector<int> down(chosen.rbegin(), chosen.rend());
    btkXArray<int> ascending, descending;
    descending.SetSortOrder(-1);
    for (int v : up) ascending.Append(v);
    for (int v : down) descending.Append(v);
    for (int probe = 0; probe < 30; ++probe) {
      int key = static_cast<int>(rng() % 2200) - 1100;
      auto lb = std::lower_bound(up.begin(), up.end(), key);
      unsigned position;
      EXPECT_EQ(ascending.BinarySearch(&key, compare_ints, &position), lb != up.end() && *lb == key);
      EXPECT_EQ(position, static_cast<unsigned>(lb - up.begin()));
      // With std::greater, lower_bound on the descending copy finds the first element not greater
      // than the key. That is the descending insertion point the engine must report.
      auto lb_down = std::lower_bound(down.begin(), down.end(), key, std::greater<>());
      EXPECT_EQ(descending.BinarySearch(&key, compare_ints, &position),
                lb_down != down.end() && *lb_down == key);
      EXPECT_EQ(position, static_cast<unsigned>(lb_down - down.begin()));
    }
  }
}

// ----- comparators ---------------------------------------------------------------------------

TEST(CompareFunctions, CStringsCompareAsUnsignedBytesLikeStrcmp) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Bytes compare as unsigned: "\x80" sorts after "a" because 0x80 is above 0x61, and a prefix
  // sorts before its extensions.
  const Case cases[] = {
      {"", "", 0},          {"a", "ab", -1},       {"ab", "a", 1},          {"a", "b", -1},
      {"abc", "abd", -1},   {"same", "same", 0},   {"A", "a", -1},          {"\x80", "a", 1},
      {"\xff", "\x7f", 1},  {"z", "\xc3\xa9", -1}, {"\xc3\xa9", "\xc3\xa8", 1}, {"", "\x01", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(btk_compare_cstrings(&c.a, &c.b), c.expected) << c.a << " vs " << c.b;
    // Each table value is also checked against strcmp, which the C standard defines over unsigned
    // char, so the table itself is tested against the library.
    EXPECT_EQ(c.expected, sign(strcmp(c.a, c.b))) << c.a << " vs " << c.b;
  }
  // Equal texts at different addresses are equal keys.
  char one[] = "key";
  char two[] = "key";
  const char* p = one;
  const char* q = two;
  EXPECT_EQ(btk_compare_cstrings(&p, &q), 0);
}

TEST(CompareFunctions, ANullStringSortsFirst) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // A null pointer sorts below every string, the empty one included, and two nulls are equal.
  const Case cases[] = {{nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1}, {nullptr, "a", -1}};
  for (const Case& c : cases) EXPECT_EQ(btk_compare_cstrings(&c.a, &c.b), c.expected);
}

TEST(CompareFunctions, UnsignedComparesThirtyTwoBitValuesWithoutSign) {
  struct Case {
    uint32_t a;
    uint32_t b;
    int expected;
  };
  // 0x80000000 must sort above 0x7FFFFFFF, the pair a signed 32-bit comparison would put the other
  // way round.
  const Case cases[] = {{0, 1, -1}, {1, 0, 1}, {5, 5, 0}, {0xFFFFFFFF, 0, 1}, {0x80000000, 0x7FFFFFFF, 1},
                        {0x7FFFFFFF, 0x80000000, -1}, {0xFFFFFFFF, 0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(btk_compare_unsigned(&c.a, &c.b), c.expected) << c.a << " vs " << c.b;
    // Big-endian bytes order as the values do.
    unsigned char x[4], y[4];
    // Byte i takes bits 31-8i down to 24-8i, most significant first, so memcmp over the four bytes
    // gives the numbers' own order. This cross-checks each expected value.
    for (int i = 0; i < 4; ++i) {
      x[i] = static_cast<unsigned char>(c.a >> (24 - 8 * i));
      y[i] = static_cast<unsigned char>(c.b >> (24 - 8 * i));
    }
    EXPECT_EQ(c.expected, sign(memcmp(x, y, 4)));
  }
}

TEST(CompareFunctions, PointersCompareWhole) {
  struct Case {
    uintptr_t a;
    uintptr_t b;
    int expected;
  };
  // The first two differ only above bit 31.
  const Case cases[] = {{0x100000010, 0x200000010, -1}, {0x200000010, 0x100000010, 1},
                        {0x100000010, 0x100000010, 0},  {0x10, 0xFFFFFFFF00000000, -1},
                        {0x1000, 0x0FFF, 1}};
  for (const Case& c : cases) {
    // The pointers are only compared, never dereferenced.
    void* p = reinterpret_cast<void*>(c.a);
    void* q = reinterpret_cast<void*>(c.b);
    EXPECT_EQ(btk_compare_pointers(&p, &q), c.expected) << std::hex << c.a << " vs " << c.b;
  }
}

// ----- sets ----------------------------------------------------------------------------------

TEST(SetOrder, UnsignedSetAgreesWithStdSetInEitherOrder) {
  for (int order : {1, -1}) {
    // Each order gets its own seed. The std::set model is always ascending and is reversed at the
    // end for order -1.
    std::mt19937 rng(order > 0 ? 5 : 6);
    btkSet<uint32_t> set;
    set.SetSortOrder(order);
    std::set<uint32_t> up;
    for (int step = 0; step < 5000; ++step) {
      // Few distinct values so that repeats are common, spread over the whole 32-bit range.
      uint32_t v = static_cast<uint32_t>(rng() % 400) * 0x00A3D70Bu;
      // Add must return true only for a new value, matching insert().second. RemoveValue must
      // return true only when the value was present, matching erase() == 1.
      switch (rng() % 3) {
        case 0:
          ASSERT_EQ(set.Add(v), up.insert(v).second);
          break;
        case 1:
          ASSERT_EQ(set.RemoveValue(v), up.erase(v) == 1);
          break;
        default: {
          unsigned position;
          bool found = set.Find(v, &position);
          ASSERT_EQ(found, up.count(v) == 1);
          if (found) {
            // A successful Find must also report a position that holds the value.
            ASSERT_EQ(set[position], v);
          }
        }
      }
      ASSERT_EQ(set.Count(), up.size());
    }
    std::vector<uint32_t> expected(up.begin(), up.end());
    if (order < 0) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()), expected) << order;
  }
}

TEST(SetOrder, StringBufferSetKeepsPointersThatShareTheirLowHalf) {
  btkSet<btkStrBuf*> set;
  // btkStrBuf is only declared here. The set stores and compares the pointer values, and the test
  // never dereferences them.
  EXPECT_EQ(set.ElementSize(), sizeof(void*));
  std::mt19937_64 rng(9);
  std::set<uintptr_t> model;
  for (int i = 0; i < 3000; ++i) {
    // Eight distinct low halves under many high halves: most pairs agree in their low 32 bits.
    uintptr_t address = ((rng() % 64) << 32) | ((rng() % 8) << 4);
    auto* p = reinterpret_cast<btkStrBuf*>(address);
    if (rng() % 4 == 0) {
      ASSERT_EQ(set.RemoveValue(p), model.erase(address) == 1);
    } else {
      ASSERT_EQ(set.Add(p), model.insert(address).second);
    }
  }
  std::vector<uintptr_t> held;
  for (btkStrBuf* p : set) held.push_back(reinterpret_cast<uintptr_t>(p));
  EXPECT_EQ(held, std::vector<uintptr_t>(model.begin(), model.end()));
  // A comparator that read only the low 32 bits would see at most eight distinct keys. Holding
  // more than eight shows whole pointers are compared.
  EXPECT_GT(model.size(), 8u);
}

TEST(SetOrder, ACustomComparatorOrdersSignedValues) {
  btkSet<int> set(compare_ints);
  // The duplicate 5 and -3 collapse to one each. INT_MIN and INT_MAX land at the ends because
  // compare_ints never subtracts.
  for (int v : {5, -3, 0, INT_MIN, 5, INT_MAX, -3}) set.Add(v);
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{INT_MIN, -3, 0, 5, INT_MAX}));
  EXPECT_EQ(set.Comparator(), &compare_ints);
}

// ----- maps ----------------------------------------------------------------------------------

using StringMap = btkNonOwnerStringMap<intStruct>;

TEST(MapLayout, APairIsAPointerAndAnIntWithItsValueAfterThePointer) {
  // The layout checks hold on a target with 8-byte pointers: the key pointer sits at offset 0 and
  // the 4-byte value at offset 8, in a 16-byte pair.
  static_assert(sizeof(intStruct) == sizeof(int));
  static_assert(sizeof(StringMap::Pair) == 16);
  static_assert(offsetof(StringMap::Pair, value) == 8);
  StringMap map;
  EXPECT_EQ(map.ElementSize(), 16u);
  EXPECT_EQ(map.Comparator(), &btk_compare_cstrings);
  const char* key = "k";
  intStruct value{3};
  // Put takes the addresses of the key pointer and of the value.
  map.Put(&key, &value);
  StringMap::Iter it(&map);
  static_assert(std::is_same_v<decltype(it.Current()), intStruct*>);
  static_assert(std::is_same_v<decltype(it.Key()), const char**>);
  // Current points at the pair's value and Key at its key, 8 bytes apart inside one pair.
  EXPECT_EQ(reinterpret_cast<char*>(it.Current()) - reinterpret_cast<char*>(it.Key()), 8);
  EXPECT_EQ(it.Current()->value, 3);
  EXPECT_STREQ(*it.Key(), "k");
  // Through the untyped btkIterator base, Current and Key must give the same addresses as void*.
  btkIterator& untyped = it;
  EXPECT_EQ(untyped.Current(), static_cast<void*>(it.Current()));
  EXPECT_EQ(untyped.Key(), static_cast<void*>(it.Key()));
}

TEST(MapPut, AnEqualKeyReplacesThePairAndLeavesTheCount) {
  StringMap map;
  char first[] = "name";
  char second[] = "name";  // equal text, another address
  const char* k1 = first;
  const char* k2 = second;
  const char* other = "another";
  intStruct one{1}, two{2}, three{3};
  EXPECT_TRUE(map.Put(&k1, &one));
  EXPECT_TRUE(map.Put(&other, &three));
  ASSERT_EQ(map.Count(), 2u);
  // k2 has the same text as k1 at another address, so this Put replaces the "name" pair instead of
  // adding a third.
  EXPECT_TRUE(map.Put(&k2, &two));
  ASSERT_EQ(map.Count(), 2u);
  unsigned position;
  ASSERT_TRUE(map.BinarySearch(&k1, btk_compare_cstrings, &position));
  EXPECT_EQ(position, 1u);  // "another" < "name"
  EXPECT_EQ(map.KeyAt(position), k2);  // the whole pair was replaced, key pointer included
  EXPECT_EQ(map.ValueAt(position).value, 2);
  // Find with k1 reaches the pair now keyed by k2, because keys compare by text. A missing key
  // gives nullptr.
  EXPECT_EQ(map.Find(&k1)->value, 2);
  const char* absent = "zzz";
  EXPECT_EQ(map.Find(&absent), nullptr);
}

TEST(MapPut, KeysStaySortedAndUniqueAgainstStdMap) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string s;
    // Each name spells i in base 7, least significant digit first, and stops after the top digit.
    // 13 gives byte 0xE9 for digit 6, then 'b' for digit 1. Distinct i give distinct names.
    for (int n = i; ; n /= 7) {
      s += static_cast<char>(n % 7 == 6 ? '\xe9' : 'a' + n % 7);  // one letter above 0x7F
      if (n < 7) break;
    }
    names.push_back(s);
  }
  std::mt19937 rng(31);
  StringMap map;
  // std::string compares bytes as unsigned char, the same order as btk_compare_cstrings, so the
  // model's order matches the map's.
  std::map<std::string, int> model;
  for (int step = 0; step < 8000; ++step) {
    const std::string& name = names[rng() % names.size()];
    // The key points into names, which outlives the map, so the stored key pointers stay valid
    // while the map is in use.
    const char* key = name.c_str();
    switch (rng() % 4) {
      case 0:
      case 1: {
        intStruct v{step};
        ASSERT_TRUE(map.Put(&key, &v));
        model[name] = step;
        break;
      }
      case 2:
        ASSERT_EQ(map.RemoveKey(&key), model.erase(name) == 1);
        break;
      default: {
        intStruct* v = map.Find(&key);
        auto m = model.find(name);
        ASSERT_EQ(v != nullptr, m != model.end());
        if (v) {
          ASSERT_EQ(v->value, m->second);
        }
      }
    }
    ASSERT_EQ(map.Count(), model.size());
  }
  std::vector<std::pair<std::string, int>> held;
  // Walking the map must give the pairs in the model's ascending key order, with the latest value
  // for each key.
  for (StringMap::Iter it(&map); !it.IsDone(); it.Next()) held.emplace_back(*it.Key(), it.Current()->value);
  EXPECT_EQ(held, (std::vector<std::pair<std::string, int>>(model.begin(), model.end())));
  map.Clear();
  EXPECT_EQ(map.Count(), 0u);
  // As for arrays, Clear on a map returns the capacity to 64.
  EXPECT_EQ(map.Capacity(), 64u);
}

// A value that counts its own lives, to see that the map constructs and destroys each pair
// exactly once whatever it does.
struct Counted {
  static int live;
  int id;
  explicit Counted(int i) : id(i) { ++live; }
  Counted(const Counted& other) : id(other.id) { ++live; }
  // Assignment is defaulted and counts nothing. Only construction and destruction move live, so
  // live equals the number of existing objects.
  Counted& operator=(const Counted&) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;

TEST(MapPut, AClassMapEndsTheLifeOfEveryPairItMade) {
  ASSERT_EQ(Counted::live, 0);
  {
    btkClassMap<const char*, Counted> map(btk_compare_cstrings);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("k" + std::to_string(i));
    // The second round Puts the same 200 keys again, so pairs are replaced, not added. Key 199
    // ends with id 199 + 1000 = 1199.
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < 200; ++i) {
        const char* key = names[static_cast<size_t>(i)].c_str();
        // v is a local that is destroyed at the end of each iteration, so its own count nets to
        // zero.
        Counted v(i + round * 1000);
        map.Put(&key, &v);
      }
    EXPECT_EQ(Counted::live, 200);
    for (int i = 0; i < 150; ++i) {
      const char* key = names[static_cast<size_t>(i)].c_str();
      map.RemoveKey(&key);
    }
    // 150 of the 200 keys were removed, so 50 pairs remain alive.
    EXPECT_EQ(Counted::live, 50);
    const char* key = names[199].c_str();
    EXPECT_EQ(map.Find(&key)->id, 1199);
    map.Clear();
    EXPECT_EQ(Counted::live, 0);
    for (int i = 0; i < 70; ++i) {
      const char* k = names[static_cast<size_t>(i)].c_str();
      Counted v(i);
      map.Put(&k, &v);
    }
    EXPECT_EQ(Counted::live, 70);
  }
  // Leaving the scope destroys the map, which must end the 70 pairs still held.
  EXPECT_EQ(Counted::live, 0);
}

// ----- iterators -----------------------------------------------------------------------------

struct WalkCase {
  int size;
  const char* rule;  // which elements the walk removes
  std::function<bool(int)> removes;
};
// Sizes 65, 130 and 300 sit across the 64-element block sizes, so removals during a walk also
// shrink the block under the iterator.
const WalkCase walk_cases[] = {
    {0, "all", [](int) { return true; }},        {1, "all", [](int) { return true; }},
    {1, "none", [](int) { return false; }},      {65, "all", [](int) { return true; }},
    {65, "first", [](int v) { return v == 0; }}, {65, "last", [](int v) { return v == 64; }},
    {130, "even", [](int v) { return v % 2 == 0; }}, {300, "below 200", [](int v) { return v < 200; }},
    {300, "every third", [](int v) { return v % 3 == 1; }},
};

TEST(IterRemoval, RemovingWhileWalkingAnArrayVisitsEveryElementOnce) {
  for (const WalkCase& c : walk_cases) {
    btkXArray<int> a;
    std::vector<int> kept;
    for (int i = 0; i < c.size; ++i) {
      a.Append(i);
      if (!c.removes(i)) kept.push_back(i);
    }
    std::vector<int> visited;
    btkXArray<int>::Iter it(&a);
    for (; !it.IsDone(); it.Next()) {
      visited.push_back(*it.Current());
      // A plain array has no keys, so Key answers nullptr.
      EXPECT_EQ(it.Key(), nullptr);
      // The loop still calls Next after Remove. Remove must leave the iterator so that Next lands
      // on the element that moved into the freed place, neither skipping it nor visiting one
      // twice.
      if (c.removes(*it.Current())) it.Remove();
    }
    std::vector<int> all(static_cast<size_t>(c.size));
    for (int i = 0; i < c.size; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(visited, all) << c.size << " " << c.rule;
    EXPECT_EQ(contents(a), kept) << c.size << " " << c.rule;
    // With UINT64_MAX as the bound, shrunk_capacity is simply the smallest 64 x 2^k holding the
    // survivors. Size 300 under "every third" keeps 200, which gives 256.
    EXPECT_EQ(a.Capacity(), shrunk_capacity(UINT64_MAX, kept.size())) << c.size << " " << c.rule;
  }
}

TEST(IterRemoval, RemovingWhileWalkingAMapVisitsEveryPairOnce) {
  for (const WalkCase& c : walk_cases) {
    std::vector<std::string> names;
    for (int i = 0; i < c.size; ++i) {
      char name[16];
      // Zero padding makes text order equal number order, so the map's order follows the insertion
      // index.
      snprintf(name, sizeof name, "%05d", i);  // text order is number order
      names.push_back(name);
    }
    StringMap map;
    std::vector<int> kept;
    for (int i = 0; i < c.size; ++i) {
      const char* key = names[static_cast<size_t>(i)].c_str();
      intStruct v{i};
      map.Put(&key, &v);
      if (!c.removes(i)) kept.push_back(i);
    }
    std::vector<int> visited;
    for (StringMap::Iter it(&map); !it.IsDone(); it.Next()) {
      EXPECT_EQ(std::string(*it.Key()), names[static_cast<size_t>(it.Current()->value)]);
      visited.push_back(it.Current()->value);
      if (c.removes(it.Current()->value)) it.Remove();
    }
    EXPECT_EQ(visited.size(), static_cast<size_t>(c.size)) << c.rule;
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
    std::vector<int> left;
    // ValueAt reads the pairs left after the walk, in stored order.
    for (unsigned i = 0; i < map.Count(); ++i) left.push_back(map.ValueAt(i).value);
    EXPECT_EQ(left, kept) << c.size << " " << c.rule;
  }
}

TEST(IterRemoval, NextAfterRemoveStaysOnTheElementThatMovedUp) {
  btkXArray<int> a;
  for (int v : {10, 20, 30, 40}) a.Append(v);
  btkXArray<int>::Iter it(&a);
  // After Next the iterator is at position 1, on 20. Remove leaves 10,30,40 with 30 now at
  // position 1.
  it.Next();
  EXPECT_EQ(*it.Current(), 20);
  it.Remove();
  EXPECT_EQ(*it.Current(), 30);  // already in the place
  it.Next();
  EXPECT_EQ(*it.Current(), 30);  // and Next does not skip it
  EXPECT_EQ(it.Position(), 1u);
  it.Remove();
  // The first Remove takes 30, the second takes 40. Position 1 then equals the count of 1, so the
  // walk is done.
  it.Remove();  // two removals without Next take the two that moved up in turn
  EXPECT_TRUE(it.IsDone());
  EXPECT_EQ(contents(a), std::vector<int>{10});
  // Reset returns the walk to position 0 over what remains.
  it.Reset();
  EXPECT_FALSE(it.IsDone());
  EXPECT_EQ(*it.Current(), 10);
}

TEST(IterRemoval, AWalkThatIsDoneAnswersNullAndRemovesNothing) {
  // An iterator over no container is done from the start, and Next and Remove do nothing.
  btkXArray<int>::Iter none(nullptr);
  EXPECT_TRUE(none.IsDone());
  EXPECT_EQ(none.Current(), nullptr);
  none.Next();
  none.Remove();
  EXPECT_TRUE(none.IsDone());

  StringMap map;
  const char* key = "only";
  intStruct v{1};
  map.Put(&key, &v);
  StringMap::Iter it(&map);
  it.Next();
  EXPECT_TRUE(it.IsDone());
  EXPECT_EQ(it.Current(), nullptr);
  EXPECT_EQ(it.Key(), nullptr);
  // The walk is past its only pair, so Remove must leave the count at 1.
  it.Remove();
  EXPECT_EQ(map.Count(), 1u);
}

TEST(IterRemoval, SetIteratorWalksInOrder) {
  btkSet<uint32_t> set;
  // The repeated 7 is kept once. The expected order puts 0xF0000000 last, which is an unsigned
  // order.
  for (uint32_t v : {7u, 0xF0000000u, 3u, 7u, 100u}) set.Add(v);
  std::vector<uint32_t> seen;
  for (btkSet<uint32_t>::Iter it(&set); !it.IsDone(); it.Next()) seen.push_back(*it.Current());
  EXPECT_EQ(seen, (std::vector<uint32_t>{3, 7, 100, 0xF0000000u}));
}

// ----- the class engine, element by element --------------------------------------------------

constexpr uint32_t ALIVE = 0xA11CE;
constexpr uint32_t DEAD = 0xDEAD;

struct Tracked {
  int id;
  uint32_t state;  // ALIVE while constructed; the engine's fresh storage holds anything else
};

// Counts the hooks and checks that no element is built over a live one or destroyed twice.
class CountingEngine : public btkClassXArrayImpl {
 public:
  CountingEngine() : btkClassXArrayImpl(sizeof(Tracked)) {}
  // Each case expects live back at 0 once the engine leaves scope. That expectation rests on this
  // call passing whatever is still held through DestroyElement.
  ~CountingEngine() override { DestroyElements(); }

  void CopyElement(void* destination, const void* source) override {
    auto* d = static_cast<Tracked*>(destination);
    auto* s = static_cast<const Tracked*>(source);
    // Building over an element still ALIVE would mean a slot was constructed twice without being
    // destroyed in between.
    EXPECT_NE(d->state, ALIVE) << "built over a live element";
    EXPECT_EQ(s->state, ALIVE) << "copied from a dead element";
    d->id = s->id;
    d->state = ALIVE;
    ++copies;
    ++live;
  }
  void DestroyElement(void* element) override {
    auto* e = static_cast<Tracked*>(element);
    EXPECT_EQ(e->state, ALIVE) << "destroyed twice";
    // Marking DEAD lets a second destruction of the same slot fail the ALIVE check above.
    e->state = DEAD;
    ++destroys;
    --live;
  }

  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (unsigned i = 0; i < Count(); ++i) ids.push_back(static_cast<const Tracked*>(ElementAt(i))->id);
    return ids;
  }

  int copies = 0;
  int destroys = 0;
  // live is static so it can be read after the engine is gone. Each case resets it to 0.
  static int live;
};
int CountingEngine::live = 0;

std::vector<Tracked> tracked(int first, int n) {
  std::vector<Tracked> v;
  for (int i = 0; i < n; ++i) v.push_back({first + i, ALIVE});
  return v;
}

TEST(ClassXArrayCounts, EveryMoveIsOneCopyAndOneDestroy) {
  enum Op { INSERT, REMOVE, SET, SET_SELF, CLEAR };
  struct Case {
    int count;  // elements 0..count-1 first
    Op op;
    unsigned position;
    unsigned n;
    int copies;
    int destroys;
    unsigned capacity;
  };
  // Each move costs one copy and one destroy. Tracing {65, REMOVE, 0, 1}: 1 destroy for the
  // removed element, 64 copies and 64 destroys for the shift down, then 64 more of each to move
  // into the 64 block, totalling 128 copies and 129 destroys. {5, SET, ...} destroys the old
  // element and copies the new one.
  const Case cases[] = {
      {5, INSERT, 5, 3, 3, 0, 64},           // at the end: only the new ones
      {5, INSERT, 0, 1, 5 + 1, 5, 64},       // the five move up one by one
      {64, INSERT, 64, 1, 64 + 1, 64, 128},  // growth moves all 64
      {64, INSERT, 0, 1, 64 + 64 + 1, 64 + 64, 128},
      {5, REMOVE, 1, 3, 1, 3 + 1, 64},
      {66, REMOVE, 65, 1, 0, 1, 128},              // 65 left still need 128
      {65, REMOVE, 0, 1, 64 + 64, 1 + 64 + 64, 64},  // shift down, then into the smaller block
      {300, REMOVE, 0, 200, 100 + 100, 200 + 100 + 100, 128},
      {5, SET, 2, 1, 1, 1, 64},
      {5, SET_SELF, 2, 1, 0, 0, 64},
      {70, CLEAR, 0, 0, 0, 70, 64},
  };
  for (const Case& c : cases) {
    CountingEngine::live = 0;
    {
      CountingEngine e;
      std::vector<Tracked> initial = tracked(0, c.count);
      for (const Tracked& t : initial) ASSERT_TRUE(e.Append(&t));
      // The counters are zeroed after setup, so only the operation under test is counted.
      e.copies = e.destroys = 0;
      std::vector<int> expected = e.Ids();
      std::vector<Tracked> source = tracked(1000, static_cast<int>(c.n));
      switch (c.op) {
        case INSERT:
          ASSERT_TRUE(e.Insert(c.position, source.data(), c.n));
          for (unsigned i = 0; i < c.n; ++i)
            expected.insert(expected.begin() + c.position + i, 1000 + static_cast<int>(i));
          break;
        case REMOVE:
          ASSERT_TRUE(e.Remove(c.position, c.n));
          expected.erase(expected.begin() + c.position, expected.begin() + c.position + c.n);
          break;
        case SET:
          ASSERT_TRUE(e.Set(c.position, source.data()));
          expected[c.position] = 1000;
          break;
        case SET_SELF:
          // Setting an element from itself is expected to cost no copy and no destroy.
          ASSERT_TRUE(e.Set(c.position, e.ElementAt(c.position)));
          break;
        case CLEAR:
          e.Clear();
          expected.clear();
          break;
      }
      const char* names[] = {"insert", "remove", "set", "set self", "clear"};
      std::string what = std::string(names[c.op]) + " on " + std::to_string(c.count);
      EXPECT_EQ(e.copies, c.copies) << what;
      EXPECT_EQ(e.destroys, c.destroys) << what;
      EXPECT_EQ(e.Capacity(), c.capacity) << what;
      EXPECT_EQ(e.Ids(), expected) << what;
      // live equal to the count means no element leaked and none was destroyed twice.
      EXPECT_EQ(CountingEngine::live, static_cast<int>(e.Count())) << what;
    }
    EXPECT_EQ(CountingEngine::live, 0);
  }
}

TEST(ClassXArrayCounts, ASourceInsideTheArrayIsCopiedAsItWas) {
  for (const AliasCase& c : alias_cases) {
    CountingEngine::live = 0;
    {
      CountingEngine e;
      std::vector<Tracked> initial = tracked(0, c.count);
      for (const Tracked& t : initial) e.Append(&t);
      // The source points into the engine's own storage. The copied ids must be those from before
      // the insertion, and the hooks must still balance.
      ASSERT_TRUE(e.Insert(c.position, e.ElementAt(c.source), c.n));
      EXPECT_EQ(e.Ids(), inserted_copy(c.count, c))
          << c.count << " at " << c.position << " from " << c.source;
      EXPECT_EQ(CountingEngine::live, static_cast<int>(e.Count()));
    }
    EXPECT_EQ(CountingEngine::live, 0);
  }
}

TEST(ClassXArrayCounts, BisectionAndOrderWorkAsForPlainElements) {
  CountingEngine e;
  for (const Tracked& t : tracked(0, 100)) e.Append(&t);
  int key = 42;
  unsigned position;
  // compare_ints reads the first int of each Tracked, which is id because id is the first member.
  // Ids 0 to 99 are ascending, so 42 sits at 42.
  EXPECT_TRUE(e.BinarySearch(&key, compare_ints, &position));  // the id comes first
  EXPECT_EQ(position, 42u);
}

// ----- fatal refusals ------------------------------------------------------------------------

std::string seen_by_hook;
int dismissing_hook(const char* message, const char* path, int line) {
  // Records the message, the path and whether a positive line was given. In every refusal case the
  // call is expected to return false after this hook returns 0.
  seen_by_hook = std::string(message) + "|" + path + "|" + (line > 0 ? "line" : "no line");
  return 0;
}

void name_dismissing_hook() { name_abort_hook(&dismissing_hook); }

struct RefusalCase {
  const char* what;
  // attempt runs in a child process, and its returned text is compared with state.
  std::function<std::string()> attempt;  // returns the state it leaves, as text
  std::string message;
  std::string state;
};

std::string describe(bool result, const btkXArrayImpl& a) {
  return std::string(result ? "true" : "false") + " count " + std::to_string(a.Count()) + " capacity " +
         std::to_string(a.Capacity());
}

// The expected output is the hook's record: message, then PATH, a newline, then the state text.
const std::string TOO_LARGE =
    "btk containers: the array would grow past the largest block that can be allocated";
const std::string PATH = "|baselib/containers/btkxarray.cpp|line";

const RefusalCase refusal_cases[] = {
    {"a count past 32 bits",
     [] {
       btkXArray<char> a;
       a.Append('x');
       char source[1] = {0};
       // A count of 1 plus 0xFFFFFFFF does not fit in 32 bits. The array must keep its element 'x'
       // and its capacity of 64.
       bool r = a.Insert(0, source, 0xFFFFFFFFu);
       return describe(r, a) + " " + a[0];
     },
     TOO_LARGE, "false count 1 capacity 64 x"},
    {"a capacity of 2^32 elements",
     [] {
       btkXArray<char> a;
       char source[1] = {0};
       // The count fits in 32 bits, but doubling from 64 to hold 0x80000001 passes 2^31 and would
       // need 2^32 elements.
       bool r = a.Insert(0, source, 0x80000001u);
       return describe(r, a);
     },
     TOO_LARGE, "false count 0 capacity 64"},
    {"a block past the memory manager's largest",
     [] {
       btkXArrayImpl a(65536);
       char source[1] = {0};
       // 65536 elements of 65536 bytes each make a block of 2^32 bytes.
       bool r = a.Insert(0, source, 65536);
       return describe(r, a);
     },
     TOO_LARGE, "false count 0 capacity 64"},
    {"a class array past 32 bits",
     [] {
       CountingEngine e;
       Tracked t{1, ALIVE};
       e.Append(&t);
       bool r = e.Insert(1, &t, 0xFFFFFFFFu);
       // copies staying at 1, the Append's own, shows that no element was copied before the
       // refusal.
       return describe(r, e) + " copies " + std::to_string(e.copies);
     },
     TOO_LARGE, "false count 1 capacity 64 copies 1"},
    {"insertion past the end",
     [] {
       btkXArray<int> a;
       a.Append(1);
       int v = 2;
       // Positions up to the count are valid, and 1 would append. Position 2 with a count of 1 is
       // past the end.
       bool r = a.Insert(2, &v, 1);
       return describe(r, a);
     },
     "btkXArrayImpl::Insert: position past the end of the array", "false count 1 capacity 64"},
    {"removal past the end",
     [] {
       btkXArray<int> a;
       a.Append(1);
       bool r = a.Remove(1, 1);
       return describe(r, a);
     },
     "btkXArrayImpl::Remove: range outside the array", "false count 1 capacity 64"},
    {"removal of more than there is",
     [] {
       btkXArray<int> a;
       a.Append(1);
       a.Append(2);
       // In 32-bit unsigned arithmetic, 1 + 0xFFFFFFFF wraps to 0. The expected refusal shows the
       // range check is not taken in by the wrap.
       bool r = a.Remove(1, 0xFFFFFFFFu);
       return describe(r, a);
     },
     "btkXArrayImpl::Remove: range outside the array", "false count 2 capacity 64"},
    {"replacement past the end",
     [] {
       btkXArray<int> a;
       int v = 2;
       bool r = a.Set(0, &v);
       return describe(r, a);
     },
     "btkXArrayImpl::Set: position outside the array", "false count 0 capacity 64"},
    {"class removal past the end",
     [] {
       CountingEngine e;
       bool r = e.Remove(0, 1);
       return describe(r, e) + " destroys " + std::to_string(e.destroys);
     },
     "btkClassXArrayImpl::Remove: range outside the array", "false count 0 capacity 64 destroys 0"},
};

TEST(ContainerRefusals, ADismissedRefusalReturnsFalseAndLeavesTheArrayAsItWas) {
  for (const RefusalCase& c : refusal_cases) {
    // Each case runs in its own child process, so naming the hook and any abort leave the test
    // process untouched. The child prints the hook's record and the state, and must exit with 0.
    ChildResult r = run_in_child([&c] {
      name_dismissing_hook();
      std::string state = c.attempt();
      printf("%s\n%s", seen_by_hook.c_str(), state.c_str());
    });
    ASSERT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.message + PATH + "\n" + c.state) << c.what;
  }
}

TEST(ContainerRefusals, WithoutAHookTheRefusalEndsTheProcess) {
  // No hook is named in this child, so the refusal must end the process with status 1 before
  // "returned" is printed. The only output is the message line.
  ChildResult r = run_in_child([] {
    theCTState.nointeract = false;
    btkXArray<char> a;
    char source[1] = {0};
    a.Insert(0, source, 0xFFFFFFFFu);
    printf("returned");
  });
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_EQ(r.out, TOO_LARGE + "\n");
}

}  // namespace
