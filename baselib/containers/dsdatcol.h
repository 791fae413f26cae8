// The ds collections: a small family of element collections with virtual storage operations
// (dsDataCollection), keyed access (dsDataMap), arrays addressed by index (dsArray,
// dsStraightArray), a growable array over one element block (dsXArray) and a position iterator
// (dsArrayIter). The trap stack keeps its traps in a dsXArray.
//
// Elements are copied as bytes, so only trivially copyable types are stored. The element block
// comes from operator new and grows with btk_realloc (both through the library's allocator).
// Keyed insertion, removal and search of dsDataMap are not provided: each is a fatal error.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "baselib/base/btkabort.h"
#include "baselib/memory/alloc_hooks.h"

template <class T>
class dsBaseIter {
 public:
  virtual dsBaseIter* Clone() const = 0;
  virtual ~dsBaseIter() = default;
  virtual void Reset() = 0;
  virtual bool IsDone() const = 0;
  virtual void Next() = 0;
  virtual T* Current() const = 0;
};

template <class T>
class dsDataCollection {
  static_assert(std::is_trivially_copyable_v<T>, "ds collections copy their elements as bytes");

 public:
  // An element block of n elements; null when it cannot be had.
  virtual T* AllocData(int n) { return static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n), std::nothrow)); }
  // The block resized to n elements; null (the block kept) when it cannot be.
  virtual T* ReallocData(T* block, int n) { return static_cast<T*>(btk_realloc(block, sizeof(T) * static_cast<size_t>(n))); }
  virtual void InitData(T*, int) {}
  virtual void FreeData(T** block) {
    ::operator delete(*block);
    *block = nullptr;
  }
  virtual void CopyData(const T* source, T* destination, int n) {
    if (n > 0) std::memcpy(static_cast<void*>(destination), source, sizeof(T) * static_cast<size_t>(n));
  }
  virtual ~dsDataCollection() = default;
  virtual dsBaseIter<T>* NewIterator() = 0;
  virtual int Count() const = 0;
  virtual bool IsEmpty() const { return Count() == 0; }
};

template <class T, class K>
class dsDataMap : public virtual dsDataCollection<T> {
 public:
  virtual T* At(K key) const = 0;
  virtual bool Contains(K key) const = 0;
  virtual bool Add(K, const T&) { return refuse("dsDataMap::Add ()", 297); }
  virtual bool Remove(K) { return refuse("dsDataMap::Remove ()", 301); }
  virtual bool Find(const T&, K*) const { return refuse("dsDataMap::Find ()", 305); }

 private:
  // Fatal; after a dismissed error the operation reports failure.
  static bool refuse(const char* what, int line) {
    btk_abort(what, "baselib/inc/dsdatcol", line);
    return false;
  }
};

template <class T>
class dsArrayIter;

template <class T>
class dsArray : public dsDataMap<T, unsigned> {
 public:
  bool Contains(unsigned key) const override { return key < static_cast<unsigned>(this->Count()); }
  dsBaseIter<T>* NewIterator() override { return new (std::nothrow) dsArrayIter<T>(this, 0); }
};

template <class T>
class dsStraightArray : public dsArray<T> {
 public:
  T* At(unsigned i) const override { return Data() + i; }
  virtual T* Data() const = 0;
};

template <class T>
class dsXArray : public dsStraightArray<T> {
 public:
  // An optional {initial size, growth} pair: the first block holds `initial` elements (at least
  // one growth step), each later step adds `growth` (3 when none or 0 is given).
  dsXArray() = default;
  dsXArray(int initial, int growth) : initial_(initial), growth_(growth > 0 ? growth : 3) {}
  ~dsXArray() override {
    if (block_) this->FreeData(&block_);
  }
  dsXArray(const dsXArray&) = delete;
  dsXArray& operator=(const dsXArray&) = delete;

  T* Data() const override { return block_; }
  int Count() const override { return count_; }

  // Appends a copy of `element`; false (nothing changed) when the block cannot grow.
  bool Append(const T& element) {
    if (count_ == capacity_) {
      int capacity = capacity_ + growth_;
      if (block_ == nullptr && initial_ > capacity) capacity = initial_;
      T* block = block_ ? this->ReallocData(block_, capacity) : this->AllocData(capacity);
      if (block == nullptr) return false;
      this->InitData(block + capacity_, capacity - capacity_);
      block_ = block;
      capacity_ = capacity;
    }
    this->CopyData(&element, block_ + count_, 1);
    ++count_;
    return true;
  }
  // Drops the elements from index n on (nothing when there are n or fewer).
  void Truncate(int n) {
    if (n >= 0 && n < count_) count_ = n;
  }

 private:
  T* block_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int initial_ = 0;
  int growth_ = 3;
};

template <class T>
class dsArrayIter : public dsBaseIter<T> {
 public:
  dsArrayIter(dsArray<T>* array, int position) : position_(position), array_(array) {}
  dsBaseIter<T>* Clone() const override { return new (std::nothrow) dsArrayIter(array_, position_); }
  void Reset() override { position_ = 0; }
  bool IsDone() const override { return position_ >= array_->Count(); }
  void Next() override { ++position_; }
  T* Current() const override { return array_->At(static_cast<unsigned>(position_)); }

 private:
  int position_;
  dsArray<T>* array_;
};
