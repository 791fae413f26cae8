// Helpers of the file-system location types' tests: the production registry whatever other
// tests left in it, the text of a component, and the location strings through the registry.
#pragma once

#include <string>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"

namespace stdfs_test {

// The types registered as the first allocation of a process registers them. That allocation is
// made first, so that it cannot register anything later into this registry.
inline void production_registry() {
  pfa* first = nullptr;
  pfa_alloc_zem_file(&first);
  pfa_free_zem_file(&first);
  pfaloc_reset_registry();
  pfafs_register();
  pfafs_unc_register();
}

inline std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, p->components[i].end - p->components[i].start);
}

// PfaGetLocationString or PfaGetNeutralLocation into an empty 260-byte buffer: the text, or
// "<status>" when the method refuses.
inline std::string location_text(pfa* p, int method) {
  char out[PFA_NAME_SIZE] = "";
  short length = 0;
  const int r = pfaloc_call_FPPS(p, method, out, &length);
  if (r != 0) return "<" + std::to_string(r) + ">";
  return std::string(out, static_cast<size_t>(length));
}
inline std::string location_string(pfa* p) { return location_text(p, PfaGetLocationString); }
inline std::string neutral_location(pfa* p) { return location_text(p, PfaGetNeutralLocation); }

}  // namespace stdfs_test
