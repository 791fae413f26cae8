// Test-only fake of the directory cache's invalidation by pfa, which the deletion calls: it
// records the full name of the pfa it was given.
#include "pfa/dircache/dircache.h"
#include "pfa/names/pfa_names.h"
#include "pfa/tests/fakes/services_fakes.h"

namespace services_fakes {
std::vector<std::string> invalidated;
}  // namespace services_fakes

int pfa_dir_cache_invalidate(pfa* p) {
  char name[PFA_NAME_SIZE];
  services_fakes::invalidated.push_back(pfa_get_full_name(p, name) == 0 ? name : "?");
  return 0;
}
