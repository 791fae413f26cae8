// Knobs of the test-only fakes that stand in for the neighbours of opening, closing and the
// version scans until their own units are merged: the transcoding layer's settling of an
// encoding, the services, the directory cache and the per-drive rows (pfa/tests/fakes/open_*.cpp).
#pragma once

#include <string>
#include <vector>

struct pfa;

namespace open_fakes {

// pfa_prepare_encoding: each call as "requested/sniff".
extern std::vector<std::string> prepare_calls;
// pfa_make_absolute: the number of calls.
extern int make_absolute_calls;
// pfa_cur_dir: the record it answers (null by default).
extern pfa* current_directory;
// pfa_close_alt_stream: when set, it ends every borrowed stream itself (closing and freeing the
// donor) and answers 1, as the services do for a donor with a write-back record.
extern bool alt_stream_takes_over;
// pfa_dir_cache_note_change: the paths it was told.
extern std::vector<std::string> noted_changes;
// The cache's debug switch.
extern int cache_debug;
// Drive types of the per-drive rows by letter ('A' to 'Z'); 0 means no row.
extern int drive_types[26];

// Back to the defaults (drive C fixed, no other drive).
void reset();

}  // namespace open_fakes
