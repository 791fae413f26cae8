// The typed containers: dynamic arrays (btkXArray), ordered sets (btkSet) and ordered maps
// (btkClassMap, btkNonOwnerStringMap), with their comparators and typed iterators.
//
// Each front end is a thin template over one of the untyped engines (btkxarray.h): it fixes the
// element type and, for sets and maps, the comparator. A map's element is a {key, value} pair
// whose key comes first, so that the map's comparator reads a key and an element alike; keys stay
// sorted and unique. Iterators walk by position (btkiter.h). Nothing here locks: callers that
// share a container across threads hold their own lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "baselib/containers/btkiter.h"
#include "baselib/containers/btkxarray.h"

// ---- comparators: (key or element, element) -> -1, 0 or 1 ----

// The unsigned 32-bit values that a and b point to.
int btk_compare_unsigned(const void* a, const void* b);
// The pointers that a and b point to, compared whole. Sets of pointers use this one rather than
// btk_compare_unsigned: on 64 bits two pointers may agree in their low 32 bits.
int btk_compare_pointers(const void* a, const void* b);
// The strings whose `const char*` a and b point to, byte by byte as unsigned bytes (the order of
// strcmp). A null string sorts before every other, and equals another null.
int btk_compare_cstrings(const void* a, const void* b);

// A map value of one int (the MT-safe statics set counts with it).
struct intStruct {
  int value;
};

// ---- typed iterator interfaces ----
// Each adds typed views of Current and Key beside the untyped ones; the untyped operations stay
// reachable on a const iterator or through btkIterator.

template <typename T>
class btkIterBase : public virtual btkIterator {
 public:
  ~btkIterBase() override = default;
  using btkIterator::Current;
  T* Current() { return static_cast<T*>(std::as_const(*this).Current()); }
};

template <typename K, typename V>
class btkMapIterBase : public virtual btkIterator {
 public:
  ~btkMapIterBase() override = default;
  using btkIterator::Current;
  using btkIterator::Key;
  V* Current() { return static_cast<V*>(std::as_const(*this).Current()); }
  K* Key() { return static_cast<K*>(std::as_const(*this).Key()); }
};

// ---- arrays ----

template <typename T, typename Impl, typename IterImpl>
class btkXArrayBase : public Impl {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks carry operator new's alignment");

 public:
  class Iter : public btkIterBase<T>, public IterImpl {
   public:
    explicit Iter(btkXArrayBase* array) : IterImpl(array) {}
    using btkIterBase<T>::Current;
  };

  btkXArrayBase() : Impl(sizeof(T)) {}
  explicit btkXArrayBase(unsigned capacity) : Impl(capacity, sizeof(T)) {}

  // The engine's untyped forms stay visible beside the typed ones.
  using Impl::Insert;
  using Impl::Set;
  bool Insert(unsigned position, const T* source, unsigned n) { return Impl::Insert(position, source, n); }
  bool Set(unsigned position, const T* source) { return Impl::Set(position, source); }
  bool Append(const T* source) { return Impl::Append(source); }
  // The value may be an element of this array.
  bool Append(const T& value) { return Impl::Append(&value); }

  T* Data() { return static_cast<T*>(Impl::Data()); }
  const T* Data() const { return static_cast<const T*>(Impl::Data()); }
  T& operator[](unsigned i) { return Data()[i]; }
  const T& operator[](unsigned i) const { return Data()[i]; }
  T* begin() { return Data(); }
  T* end() { return Data() + this->Count(); }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + this->Count(); }
};

template <typename T>
class btkXArray : public btkXArrayBase<T, btkXArrayImpl, btkIterImpl> {
  static_assert(std::is_trivially_copyable_v<T>, "the plain engine moves elements as bytes");

 public:
  using btkXArrayBase<T, btkXArrayImpl, btkIterImpl>::btkXArrayBase;
};

// ---- sets ----

template <typename T, typename Impl, typename IterImpl>
class btkSetBase : public Impl {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks carry operator new's alignment");

 public:
  class Iter : public btkIterBase<T>, public IterImpl {
   public:
    explicit Iter(btkSetBase* set) : IterImpl(set) {}
    using btkIterBase<T>::Current;
  };

  explicit btkSetBase(btkComparator comparator) : Impl(sizeof(T)), comparator_(comparator) {}

  // Inserts the value in order unless an equal one is present; true when it was inserted.
  bool Add(const T& value) {
    unsigned position;
    if (this->BinarySearch(&value, comparator_, &position)) return false;
    return this->Insert(position, &value, 1);
  }
  bool Find(const T& value, unsigned* position = nullptr) const {
    return this->BinarySearch(&value, comparator_, position);
  }
  // True when the value was present.
  bool RemoveValue(const T& value) {
    unsigned position;
    return this->BinarySearch(&value, comparator_, &position) && this->Remove(position, 1);
  }

  // Read-only: an element changed in place could break the order.
  const T* Data() const { return static_cast<const T*>(Impl::Data()); }
  const T& operator[](unsigned i) const { return Data()[i]; }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + this->Count(); }
  btkComparator Comparator() const { return comparator_; }

 protected:
  btkComparator comparator_;
};

template <typename T>
inline constexpr bool btk_has_default_comparator = std::is_pointer_v<T> || std::is_same_v<T, uint32_t>;

template <typename T>
class btkSet : public btkSetBase<T, btkXArrayImpl, btkIterImpl> {
  static_assert(std::is_trivially_copyable_v<T>, "the plain engine moves elements as bytes");
  using Base = btkSetBase<T, btkXArrayImpl, btkIterImpl>;

 public:
  // Pointers in address order, 32-bit unsigned values in numeric order.
  btkSet()
    requires btk_has_default_comparator<T>
      : Base(std::is_pointer_v<T> ? btk_compare_pointers : btk_compare_unsigned) {}
  explicit btkSet(btkComparator comparator) : Base(comparator) {}
};

// ---- maps ----

template <typename K, typename V, typename Impl, typename IterImpl>
class btkMapBase : public Impl {
 public:
  struct Pair {
    K key;
    V value;
  };
  static_assert(std::is_standard_layout_v<Pair> && offsetof(Pair, key) == 0,
                "the comparator reads a pair through its key");
  static_assert(alignof(Pair) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks carry operator new's alignment");

  class Iter : public btkMapIterBase<K, V>, public IterImpl {
   public:
    explicit Iter(btkMapBase* map) : IterImpl(map, offsetof(Pair, value)) {}
    using btkMapIterBase<K, V>::Current;
    using btkMapIterBase<K, V>::Key;
  };

  explicit btkMapBase(btkComparator comparator) : Impl(sizeof(Pair)), comparator_(comparator) {}

  // Inserts the pair in key order, or replaces the pair whose key compares equal (key included).
  // False only when the map could not grow.
  bool Put(const K* key, const V* value) {
    Pair pair{*key, *value};
    unsigned position;
    if (this->BinarySearch(&pair, comparator_, &position)) return this->Set(position, &pair);
    return this->Insert(position, &pair, 1);
  }
  // The value stored under the key, or null.
  V* Find(const K* key) {
    unsigned position;
    return this->BinarySearch(key, comparator_, &position) ? &At(position).value : nullptr;
  }
  // True when the key was present.
  bool RemoveKey(const K* key) {
    unsigned position;
    return this->BinarySearch(key, comparator_, &position) && this->Remove(position, 1);
  }

  Pair& At(unsigned position) { return *static_cast<Pair*>(this->ElementAt(position)); }
  const Pair& At(unsigned position) const { return *static_cast<const Pair*>(this->ElementAt(position)); }
  K& KeyAt(unsigned position) { return At(position).key; }
  V& ValueAt(unsigned position) { return At(position).value; }
  btkComparator Comparator() const { return comparator_; }
  void SetComparator(btkComparator comparator) { comparator_ = comparator; }

 protected:
  btkComparator comparator_;
};

// A map over the class engine: pairs are copy-constructed into place and destroyed there. A
// class that overrides DestroyElement empties the map in its own destructor.
template <typename K, typename V>
class btkClassMap : public btkMapBase<K, V, btkClassXArrayImpl, btkMapIterImpl> {
  using Base = btkMapBase<K, V, btkClassXArrayImpl, btkMapIterImpl>;

 public:
  using Pair = typename Base::Pair;

  explicit btkClassMap(btkComparator comparator) : Base(comparator) {}
  ~btkClassMap() override { this->DestroyElements(); }

  void CopyElement(void* destination, const void* source) override {
    if (destination) ::new (destination) Pair(*static_cast<const Pair*>(source));
  }
  void DestroyElement(void* element) override { static_cast<Pair*>(element)->~Pair(); }
};

// Keys are C strings that the map points to and does not own: they must outlive their entries.
template <typename V>
class btkNonOwnerStringMap : public btkClassMap<const char*, V> {
 public:
  btkNonOwnerStringMap() : btkClassMap<const char*, V>(btk_compare_cstrings) {}
};
