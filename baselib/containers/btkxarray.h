// The untyped engines under every btk container: an array of fixed-size elements held as raw
// bytes in one block, with a capacity that starts at 64 elements, doubles when it must grow and
// falls back to the smallest 64 x 2^k that holds the count when elements are removed.
//
// btkXArrayImpl copies elements as bytes (memmove), so it suits trivially copyable elements.
// btkClassXArrayImpl moves and copies them one at a time through CopyElement/DestroyElement, for
// elements that must be constructed and destroyed. Both keep a sort order (1 ascending, -1
// descending) that only BinarySearch reads.
//
// Limits: an array holds at most UINT32_MAX elements, and its block at most the largest request
// the memory manager serves. A request past either, a position outside the array, or a failed
// allocation is a fatal error (btk_abort); when a hook dismisses it the operation returns false
// and leaves the array as it was.
#pragma once

#include <cstddef>
#include <cstdint>

// Compares a key (or an element used as one) with an element: negative, 0 or positive.
using btkComparator = int (*)(const void* key, const void* element);

class btkXArrayImpl {
 public:
  explicit btkXArrayImpl(size_t element_size);
  // The capacity is at least 64 whatever is asked; it need not be a power of two.
  btkXArrayImpl(unsigned capacity, size_t element_size);
  virtual ~btkXArrayImpl();

  btkXArrayImpl(const btkXArrayImpl&) = delete;
  btkXArrayImpl& operator=(const btkXArrayImpl&) = delete;

  // Copies n elements from `source` to `position` (0 to Count()), moving the tail up. The source
  // may lie inside this array.
  virtual bool Insert(unsigned position, const void* source, unsigned n);
  // Removes n elements from `position`; the range must lie within the array.
  virtual bool Remove(unsigned position, unsigned n);
  // Overwrites the element at `position` (below Count()) with a copy of `source`.
  virtual bool Set(unsigned position, const void* source);
  // Ends the life of every element; the count is left for the caller to reset.
  virtual void DestroyElements();
  // Makes room for n more elements.
  virtual bool Grow(unsigned n);

  bool Append(const void* source) { return Insert(count_, source, 1); }
  // Destroys every element and returns the block to 64 elements.
  void Clear();
  // Bisection with `comparator`(key, element), its sign reversed under sort order -1. An
  // empty array answers false at position 0; otherwise `position` receives the index found or
  // the index at which the key would be inserted (`position` may be null).
  bool BinarySearch(const void* key, btkComparator comparator, unsigned* position) const;

  unsigned Count() const { return count_; }
  unsigned Capacity() const { return capacity_; }
  size_t ElementSize() const { return element_size_; }
  int SortOrder() const { return sort_order_; }
  void SetSortOrder(int order) { sort_order_ = order < 0 ? -1 : 1; }
  void* Data() const { return data_; }
  void* ElementAt(size_t position) const { return data_ + position * element_size_; }

 protected:
  // Whether a block of `capacity` elements may exist; reports the refusal when it may not.
  bool CapacityAllowed(uint64_t capacity, int line) const;
  // Whether [position, position + n) lies within the first `limit` elements; reports it when not.
  bool RangeAllowed(uint64_t position, uint64_t n, uint64_t limit, const char* who, int line) const;
  // The byte offset of `source` within the block, or -1 when it points elsewhere.
  int64_t OffsetInside(const void* source) const;

  size_t element_size_;
  char* data_;
  uint32_t capacity_;
  uint32_t count_;
  int sort_order_;
};

// Elements that are copy-constructed and destroyed, never copied as bytes. A class that
// implements the two hooks calls DestroyElements in its own destructor: by the time the
// engine's destructor runs, the hooks are out of reach.
class btkClassXArrayImpl : public btkXArrayImpl {
 public:
  explicit btkClassXArrayImpl(size_t element_size);
  btkClassXArrayImpl(unsigned capacity, size_t element_size);

  bool Insert(unsigned position, const void* source, unsigned n) override;
  bool Remove(unsigned position, unsigned n) override;
  bool Set(unsigned position, const void* source) override;
  void DestroyElements() override;
  bool Grow(unsigned n) override;

  // Copy-constructs `source` into the raw storage at `destination`.
  virtual void CopyElement(void* destination, const void* source) = 0;
  virtual void DestroyElement(void* element) = 0;

 private:
  // Moves every element into a new block of `capacity` elements; false when none is to be had.
  bool MoveTo(uint64_t capacity, bool fatal);
  void MoveElement(void* destination, void* source);
};
