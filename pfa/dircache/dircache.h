// The directory cache: open listings of directories kept by the directory's location string and
// lent to the next reader of the same directory instead of building a new listing.
//
// One row per directory (an extensible array of dir_cache_entry, found through the red-black
// index of dircache_index.h ordered by path). A row's `listing` is the cache's own copy of the
// pfa that built the listing, sharing its stream's handle; the cache lends it to one reader at a
// time (the copy carries PFA_F_LISTING_LENT while out) and the reader's close gives it back.
// Before lending, the location type is asked whether the listing is still good
// (PfaDirCacheInvalid); every change this system makes to a directory drops its row at once, or
// marks it to be dropped at the next look-up while it is lent. From 256 rows on, a new row takes
// the place of the least recently used one that is neither lent nor used in the current second.
//
// All state is process-wide, made on first use and never freed. The cache mutex (recursive) is
// held for a whole addition, every look-up (so every lend and every give-back, with the clearing
// of the row pfa's lent flag), every drop of a path and the write-probe answers; the directory
// open holds it around its look-up and the taking over of the lent listing. Like every lock of
// the system it locks only while the process is multithreaded.
#pragma once

#include <cstdint>

#include "pfa/dircache/dircache_index.h"
#include "pfa/handle/pfa_handle.h"

struct extdata_pair;
class thrMutex;

// Row states.
inline constexpr int DIR_CACHE_IN_USE = 0;
inline constexpr int DIR_CACHE_FREE = 10;
inline constexpr int DIR_CACHE_STALE = 11;    // invalidated while lent: dropped at the next look-up
inline constexpr int DIR_CACHE_RECHECK = 12;  // looked at again once, ignoring cache-everything

// From this many rows on, an addition evicts the least recently used row.
inline constexpr int DIR_CACHE_ROW_LIMIT = 256;

// One row of the cache.
struct dir_cache_entry {
  char path[PFA_NAME_SIZE];  // the directory's location string (the key); empty in a free row
  int64_t last_use;          // seconds since 1970 when last lent or given back; 0 new or free
  pfa* listing;              // the cache's copy of the builder; its stream's handle is the listing
  extdata_pair* attached;    // released with the row
  int state;                 // DIR_CACHE_* (an admitted status 19 behaves as in use)
  int write_probe;           // the write-access probe's answer for the directory, -1 unknown
};

// ---- the entries of the stream layer --------------------------------------------------------------

// Looks `path` up. With give_back 0 (an open), lends the row's listing pfa into *lent when the
// location type calls it valid; with give_back 1 (a close), takes the listing back and hands the
// row's pfa out so that the caller clears its PFA_F_LISTING_LENT. 1 when the cache knows the
// directory (whether or not a listing was lent: a listing already lent to another reader is not
// lent twice), 0 when it does not or the row was dropped. *lent is null unless a listing was
// handed out; *row (when given) receives the row, -1 when the path has none. `requester` (may be
// null) is asked PfaDirCacheEligible before an open is served; `force` drops the row.
int pfa_dir_from_cache(const char* path, pfa** lent, int* row, int give_back, pfa* requester, int force);
// Hands the listing that `p` (valid and open) has just built for `path` to the cache, which keeps
// a copy of p sharing the listing; p gets PFA_F_LISTING_CACHED. Status 19 (not cacheable) is
// refused unless the directory is admitted and its location type calls it a virtual folder; a
// directory that already has a row, an empty path and one of 260 bytes or more are refused too.
// When the least recently used row cannot be emptied, p keeps its listing as its own.
void pfa_add_dir_to_cache(const char* path, pfa* p, int status);

// The cache mutex: recursive, made on first need, taken only while the process is
// multithreaded. The directory open holds it around its look-up.
class pfaDirCacheLock {
 public:
  pfaDirCacheLock();
  ~pfaDirCacheLock();
  pfaDirCacheLock(const pfaDirCacheLock&) = delete;
  pfaDirCacheLock& operator=(const pfaDirCacheLock&) = delete;

 private:
  thrMutex* mutex_;
};
// Makes the cache mutex now (the first allocation of a pfa does, with the layer's other locks).
void pfa_dir_cache_create_mutex();

// ---- invalidation ---------------------------------------------------------------------------------

// The file or directory at `path` (internal encoding) changed: the listing of its directory (of
// its parent, for a directory) is dropped. 0.
int pfa_dir_cache_note_change(const char* path);
// The same for a parsed pfa. 0.
int pfa_dir_cache_invalidate(pfa* p);
// Drops the row of a directory text; null, empty or ".\" is the current directory, a relative
// text is made absolute first. 0.
int pfa_dir_cache_invalidate_path(const char* text);
// Drops the row of exactly `path` (closed and freed, or marked stale while lent). 0.
int pfa_dir_cache_nuke(const char* path);

// ---- the write probe of the access test -----------------------------------------------------------

// Stores the probe's answer in the directory's row: 1, or 0 when the path has no row.
int pfa_dir_cache_set_write_probe(const char* path, int answer);
// The stored answer of the directory's row; -1 when unknown or the path has no row.
int pfa_dir_cache_get_write_probe(const char* path);

// ---- the rows and the index -----------------------------------------------------------------------

// The node of `path` in the index: 1 with *node set, 0 when the path has no row.
int pfa_dir_cache_lookup(const char* path, dir_cache_node** node);
// The row `row`, or null outside the rows made so far.
dir_cache_entry* pfa_dir_cache_row(int row);
// The number of rows made so far (free ones included).
int pfa_dir_cache_row_count();
// 1 when `path` is, byte for byte, one of the always-cacheable directories.
int pfa_dir_cache_is_listed(const char* path);
// Closes the row's listing (a failure is answered as is, with the row unchanged), unlinks the
// row from the index (through `node`, or found by its path when null), frees the listing's copy
// and the row's attached data and marks the row free. 0.
int pfa_dir_cache_remove_row(dir_cache_node* node, int row);
// Puts row `row` into the index (the tree made on first use).
void pfa_dir_cache_index_add(int row);
// The order of the index: the two rows' paths compared bytewise, as -1, 0 or 1.
int pfa_dir_cache_compare_rows(int a, int b);
// Prints row `row`'s path through `output` (the index dump's key printer).
void pfa_dir_cache_print_row(rbtree_output_fn output, int row);

// ---- debugging ------------------------------------------------------------------------------------

// The debug switch, read once from ___DIR_CACHE_DEBUG: on when the variable is set and its
// value does not begin with 'f' or 'F'. 1 or 0.
int pfa_dir_cache_debug();
