// TEMPORARY STAND-IN of the directory cache's change note (see dircache.h): no listing is
// cached yet, so there is nothing to forget.
#include "pfa/dircache/dircache.h"

int pfa_dir_cache_note_change(const char*) { return 0; }
