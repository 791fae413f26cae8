// Iterators over the array engines, by position. btkIterator is the abstract interface (a
// virtual base, so that a typed front end and an implementation can share one); btkIterImpl
// walks any array and btkMapIterImpl a map, whose elements are {key, value} pairs.
//
// Removing through an iterator leaves it on the element that moved into the place of the one
// removed: the following Next stays put, so a walk that removes as it goes still visits every
// remaining element once.
#pragma once

#include <cstddef>

#include "baselib/containers/btkxarray.h"

class btkIterator {
 public:
  virtual ~btkIterator() = default;
  virtual void Reset() = 0;
  virtual bool IsDone() const = 0;
  virtual void Next() = 0;
  // The current element (for a map, its value), or null when the walk is done.
  virtual void* Current() const = 0;
  // The current element's key, or null for an array or when the walk is done.
  virtual void* Key() const = 0;
  // Removes the current element from the array; nothing when the walk is done.
  virtual void Remove() = 0;
};

class btkIterImpl : public virtual btkIterator {
 public:
  explicit btkIterImpl(btkXArrayImpl* array = nullptr) : array_(array), position_(0), removed_(false) {}

  void Reset() override;
  bool IsDone() const override;
  void Next() override;
  void* Current() const override;
  void* Key() const override;
  void Remove() override;

  unsigned Position() const { return position_; }

 protected:
  btkXArrayImpl* array_;
  unsigned position_;
  bool removed_;  // the element at the position replaced a removed one: Next stays
};

class btkMapIterImpl : public btkIterImpl {
 public:
  // `value_offset`: the byte offset of the value within a map element.
  btkMapIterImpl(btkXArrayImpl* map, size_t value_offset) : btkIterImpl(map), value_offset_(value_offset) {}

  void* Current() const override;
  void* Key() const override;

 protected:
  size_t value_offset_;
};
