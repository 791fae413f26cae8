// Knobs of the test-only fakes that stand in for the neighbours of opening, closing and the
// version scans until their own units are merged: the directory cache and the per-drive rows
// (pfa/tests/fakes/open_*.cpp).
#pragma once

#include <string>
#include <vector>

struct pfa;

namespace open_fakes {

// pfa_dir_cache_note_change: the paths it was told.
extern std::vector<std::string> noted_changes;
// The cache's debug switch.
extern int cache_debug;

// Back to the defaults.
void reset();

}  // namespace open_fakes
