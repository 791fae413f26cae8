// TEMPORARY STAND-IN of the directory cache's change note (declared in dircache.h): until the
// cache itself is built no listing is cached, so there is nothing to forget.
#include "pfa/dircache/dircache.h"

int pfa_dir_cache_note_change(const char*) { return 0; }
