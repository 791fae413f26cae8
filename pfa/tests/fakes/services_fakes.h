// Knobs of the test-only fakes that stand in for the neighbours of the services until their own
// units are merged (pfa/tests/fakes/services_*.cpp): the directory cache's invalidation by pfa.
#pragma once

#include <string>
#include <vector>

namespace services_fakes {

// pfa_dir_cache_invalidate: the full names of the pfas it was given.
extern std::vector<std::string> invalidated;

}  // namespace services_fakes
