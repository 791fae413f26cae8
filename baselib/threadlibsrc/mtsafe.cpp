// The set of MT-safe statics: names of statics that may be written only while the process is
// single-threaded, each with a count. Built and checked by the library's global initialisers
// and exit routines; at exit every name still in the set draws a warning.
#include "baselib/containers/btkcontainers.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/threadlibsrc/threadlib.h"

namespace {

btkNonOwnerStringMap<intStruct>* statics_set = nullptr;
// Called for each entry when the set is checked at exit; no user sets one.
void (*release_hook)(const char* const* key, intStruct* value) = nullptr;
thrMTSafeReporter reporter = nullptr;

}  // namespace

bool thr_mt_safe_static_find(const char* name) {
  if (statics_set == nullptr) return false;
  unsigned position;
  return statics_set->BinarySearch(&name, btk_compare_cstrings, &position);
}

void thr_mt_safe_static_add(const char* name) {
  if (statics_set == nullptr) return;
  unsigned position;
  intStruct count{1};
  if (statics_set->BinarySearch(&name, btk_compare_cstrings, &position))
    count.value = statics_set->ValueAt(position).value + 1;
  statics_set->Put(&name, &count);
}

void thr_set_mt_safe_reporter(thrMTSafeReporter r) { reporter = r; }

bool AbortIfInMTSafeSet(const char* name) {
  if (!thr_mt_safe_static_find(name)) return false;
  if (reporter) reporter("AbortIfInMTSafeSet", "The program uses static/global data (%s) in an unproper way", name);
  return true;
}

thrMTSafeStaticsSet::~thrMTSafeStaticsSet() {
  if (statics_set == nullptr) return;
  btkNonOwnerStringMap<intStruct>::Iter it(statics_set);
  for (it.Reset(); !it.IsDone(); it.Next()) {
    const char* const* key = static_cast<const char* const*>(it.Key());
    auto* value = static_cast<intStruct*>(it.Current());
    btk_printf("thrMTSafeStaticsSet::~thrMTSafeStaticsSet: WARNING:\n\tstatic variable %s is still in the lock set, count=%i\n",
               *key, value->value);
  }
  if (release_hook) {
    for (it.Reset(); !it.IsDone(); it.Next())
      release_hook(static_cast<const char* const*>(it.Key()), static_cast<intStruct*>(it.Current()));
  }
  statics_set->Clear();
}

void thr_mt_safe_statics_build() { statics_set = new btkNonOwnerStringMap<intStruct>; }

void thr_mt_safe_statics_destroy() {
  delete statics_set;
  statics_set = nullptr;
}
