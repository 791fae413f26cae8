// btkObject: the library's reference-counted base class (the converter objects derive from
// it). The count starts at 0 and changes only through interlocked operations, so objects need
// no lock; the last Release deletes the object.
#pragma once

#include <cstdint>

class btkObject {
 public:
  btkObject() = default;
  btkObject(const btkObject&) = delete;
  btkObject& operator=(const btkObject&) = delete;

  // Virtual operations in slot order.
  // One more reference; returns the object.
  virtual btkObject* AddRef();
  // One reference less: at 0 or below the object deletes itself (and 0 is returned); otherwise
  // the new count.
  virtual int Release();
  // The count (read with an interlocked add of 0).
  virtual int RefCount();
  // A copy of the object: null in the base.
  virtual btkObject* Clone();
  // The object's kind: 32 in the base, whatever the argument.
  virtual int Kind(int argument);
  virtual ~btkObject();
  // Does nothing; no class overrides it.
  virtual void Reserved();

 private:
  int32_t count_ = 0;
  int32_t word_ = 0;  // kept for derived classes; not used here
};
