// Opening by name, and the shared standard-error pfa, which is made under the services mutex
// once and opened again whenever it was closed.
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_open.h"

pfa* pfa_new_from_name(const char* name, const char* mode, int* version_mode) {
  pfa* p = nullptr;
  if (pfa_alloc_zem_file(&p) != PFA_OK) return nullptr;
  // A failed parse releases the pooled record before null is returned.
  if (pfa_set_from_string(p, nullptr, name, -1) != PFA_OK) {
    pfa_free_zem_file(&p);
    return nullptr;
  }
  // Only a cell holding 4 is rewritten. For example, a name without a version and mode "a" gives
  // the highest version, while mode "w" gives the next one.
  if (version_mode != nullptr && *version_mode == PFA_VERSION_DECIDE) {
    if (p->version != 0) *version_mode = PFA_VERSION_NAMED;
    else *version_mode = mode != nullptr && mode[0] == 'w' ? PFA_VERSION_NEXT : PFA_VERSION_HIGHEST;
  }
  return p;
}

pfa* pfa_open_name(const char* name, const char* mode, int version_mode) {
  pfa* p = pfa_new_from_name(name, mode, &version_mode);
  if (p == nullptr) return nullptr;
  // An fopen that answers 0 but leaves the open flag clear still counts as a failure.
  if (pfa_fopen(p, version_mode, mode) != PFA_OK || (p->flags & PFA_F_OPEN) == 0) {
    pfa_close_and_free(&p);
    return nullptr;
  }
  return p;
}

pfa* pfa_stderr() {
  // The unlocked test skips the mutex once an attempt has been made, and the locked re-test lets
  // only one thread open the pfa. The tried flag is set even when the open fails, so that failure
  // is final.
  if (pfa_services.standard_error == nullptr && !pfa_services.standard_error_tried) {
    thrLazyMutexGuard hold(&pfa_services.mutex, true);
    if (pfa_services.standard_error == nullptr && !pfa_services.standard_error_tried) {
      pfa_services.standard_error = pfa_open_name("stdio://err", "w", PFA_VERSION_NAMED);
      pfa_services.standard_error_tried = true;
    }
  }
  pfa* shared = pfa_services.standard_error;
  if (shared == nullptr) return nullptr;
  // The reopen's result is ignored, and the shared pfa is returned even if it stays closed.
  if ((shared->flags & PFA_F_OPEN) == 0) pfa_fopen(shared, PFA_VERSION_NAMED, "w");
  return shared;
}
