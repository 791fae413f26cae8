// The directory cache: listings of directories kept between opens, and the notes that make
// it forget a directory whose contents changed.
//
// TEMPORARY STAND-IN: only the change note, which the wide-path wrappers call; the directory
// cache replaces this header and dircache_note_standin.cpp.
#pragma once

// Tells the cache that the file or directory `path` (internal encoding) changed, so that a
// cached listing of its directory is read again. 0.
int pfa_dir_cache_note_change(const char* path);
