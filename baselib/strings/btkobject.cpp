// btkObject (see btkobject.h).
#include "baselib/strings/btkobject.h"

#include "compat/win32/sync.h"

btkObject* btkObject::AddRef() {
  InterlockedIncrement(&count_);
  return this;
}

// Deletion follows the value the decrement itself returned: an object never AddRef'd has count 0,
// goes to -1, and is deleted by its first Release, which returns 0.
int btkObject::Release() {
  int32_t count = InterlockedDecrement(&count_);
  if (count <= 0) {
    delete this;
    return 0;
  }
  return count;
}

int btkObject::RefCount() { return InterlockedExchangeAdd(&count_, 0); }

btkObject* btkObject::Clone() { return nullptr; }

int btkObject::Kind(int) { return 32; }

btkObject::~btkObject() = default;

void btkObject::Reserved() {}
