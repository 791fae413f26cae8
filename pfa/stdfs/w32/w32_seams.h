// Test seam of the wide-path wrappers: where they report a changed path. Production code never
// sets it; only the wrappers' own sources and the tests include this header.
#pragma once

using w32_change_note_fn = int (*)(const char* path);

// Replaces the directory cache's pfa_dir_cache_note_change as the receiver of the wrappers'
// change notes; null restores it.
void w32_set_change_note(w32_change_note_fn note);
