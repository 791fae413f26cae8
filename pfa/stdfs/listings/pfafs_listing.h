// Directory listings and directory operations of the file-system location types
// (PfaStdFilesystem and PfaUNC): a directory opened as a listing, read entry by entry into an
// entry pfa, closed; the directory cache's two questions about a listing; making, removing and
// moving directories.
//
// A listing is read whole when it is opened and then served from memory. Three kinds:
// - the drive list ("pfafs:drives"): "X:\" for every drive the system reports that the
//   Explorer policy "NoDrives" does not hide;
// - network lists ("\\", "\\host", "\\host\"): the machines of the network neighbourhood, or
//   the disk shares of a machine, enumerated through the wide network calls so that names
//   outside ASCII arrive whole in the internal encoding;
// - file lists of every other path, through w32_find_files.
// Every entry is a directory in the first two kinds. Names of 260 bytes or more, and "." and
// "..", never appear.
//
// A listing belongs to the stream that opened it (the stream's `handle` holds its
// pfafs_dir_handle) until pfafs_dir_close; while the directory cache keeps it, the cache lends
// the stream to readers, and a second open on the same stream rewinds it.
#pragma once

#include <cstdint>

#include "compat/base/wintypes.h"
#include "compat/win32/files.h"  // the attribute bits
#include "pfa/handle/pfa_handle.h"

struct pfa_stream;

// A listing's arrays are extensible arrays (baselib/xar) with growth step 10; names is ended by
// a null entry and attributes by a 0 entry. times and sizes exist only when details were asked
// for (file lists only): the last-write time in seconds since 1970 and the size, -1 for a size
// beyond 2 GiB - 1 (see w32_paths.h).
struct pfafs_listing {
  char** names;         // copies owned by the listing, in the internal encoding
  int position;         // index of the next entry to read
  int32_t* attributes;  // Windows attributes; FILE_ATTRIBUTE_DIRECTORY for drives and shares
  int32_t* times;
  int32_t* sizes;
};

// The handle a directory stream holds.
struct pfafs_dir_handle {
  pfafs_listing* listing;
  int cacheable;       // the drive may cache listings and the directory was old enough
  FILETIME write_time;  // the directory's last-write time at the open, when cacheable
};

// The search pattern (and the text before "*") may not make the search text reach this many
// bytes; a longer one gives an empty listing.
inline constexpr int PFAFS_SEARCH_SIZE = 260;
// The bytes handed to one network enumeration call.
inline constexpr int PFAFS_NET_BUFFER_SIZE = 16384;

// Flags of pfafs_dir_read_next.
inline constexpr int PFAFS_READ_NO_CASE_CHECK = 0x40;  // entries parse without the case check
inline constexpr int PFAFS_READ_DIR_TO_FILTER = 0x100;  // the filter is told which are folders

// The filter of pfafs_dir_read_next: (listing pfa, entry name, directory flag, data, 0); a
// non-zero answer passes over the entry.
using pfafs_dir_filter = int (*)(pfa* listing, const char* name, int is_directory, void* data, int reserved);

// ---- the location-type methods -------------------------------------------------------------------

// PfaDirOpen. `pattern` (may be null) selects names beginning with it; a non-null `details`
// asks for times and sizes. 0 open and cacheable; 19 open but not cacheable (the drive does
// not cache listings, or the directory changed too recently to trust its write time); 3 no
// listing (another host); 4 the path cannot be composed; 9 no stream. A stream that already
// holds a listing is rewound and answers 0.
int pfafs_dir_open(pfa* p, pfa_stream* stream, void* unused, void* pattern, void* details, int unused_value);
// The same for PfaUNC, whose path is its full name.
int pfafs_unc_dir_open(pfa* p, pfa_stream* stream, void* unused, void* pattern, void* details, int unused_value);
// PfaDirReadNext: the next entry into `entry` (a valid pfa, reset and parsed: relative, its
// name taken whole for a folder; a drive of the drive list claimed as "X:\"). `filter` is a
// pfafs_dir_filter or null. Without an entry pfa only the filter sees the entries, and the read
// answers 0 at the first entry it does not pass over. 0 with the entry; 5 no more entries (and
// every later read); 9 no stream or handle; else the entry parse's status.
int pfafs_dir_read_next(pfa* p, pfa_stream* stream, void* entry, void* filter, void* data, int flags);
// PfaDirClose: frees the listing and the handle and clears the stream's handle. 0; 9 without
// a stream or handle.
int pfafs_dir_close(pfa* p, pfa_stream* stream);
// PfaDirCacheEligible: the cacheable flag of the drive of `path` (its first character); 0 for
// a null path, the drive list or a drive without information.
int pfafs_dir_cache_eligible(pfa* p, void* path);
// PfaDirCacheInvalid: 0 while the directory's write time is still the one recorded at the
// open; 1 when it changed, cannot be read, or the listing was not cacheable; 9 without a
// stream or handle.
int pfafs_dir_cache_invalid(pfa* p, pfa_stream* stream, void* path);

// PfaMakeDir: 0 made, 1 failed (also for a name on another host), 4 not composed.
int pfafs_make_dir(pfa* p);
// PfaRemoveDir: 0 removed or nothing to remove (an empty name), 1 failed (also for a name on
// another host), else the composer's status.
int pfafs_remove_dir(pfa* p);
// PfaMoveDir: moves the directory p names to the directory `target` names, never replacing an
// existing target. 0 moved, 1 failed.
int pfafs_move_dir(pfa* p, pfa* target);
int pfafs_unc_move_dir(pfa* p, pfa* target);

// ---- inner operations ------------------------------------------------------------------------------

// Which composition pfafs_dir_open_low uses for the directory path.
inline constexpr int PFAFS_COMPOSE_OS_NAME = 0;  // device, path, name, type, version; case rule
inline constexpr int PFAFS_COMPOSE_FULL = 1;     // the full name (PfaUNC)

int pfafs_dir_open_low(pfa* p, pfa_stream* stream, const char* pattern, int details, int compose);
// A new listing of `path` (internal encoding), or null for a null path or when memory runs out.
pfafs_listing* pfafs_dir_list_new(const char* path, const char* pattern, int details);
void pfafs_dir_list_free(pfafs_listing* listing);
// The fillers: the drive list, a network list, a file list. Each appends to the listing.
void pfafs_list_drives(pfafs_listing* listing);
void pfafs_net_list(pfafs_listing* listing, const char* path);
void pfafs_find_pattern(pfafs_listing* listing, const char* path, const char* pattern);
// Builds the search text of pfafs_find_pattern into `out` (PFAFS_SEARCH_SIZE bytes): 1, or 0
// when it does not fit.
int pfafs_search_text(const char* path, const char* pattern, char* out);
// 1 when `path` names a network list (see above).
int pfafs_is_net_path(const char* path);
