// Test-only fake of the directory cache, following its rules for the calls that opening and
// closing make: rows keyed by path holding a copy of the pfa that built the listing, lent to one
// reader at a time, asked PfaDirCacheInvalid before lending, given back at the close; no index,
// no eviction, no locking.
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "baselib/memory/memmgr.h"
#include "pfa/dircache/dircache.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/fakes/open_fakes.h"
#include "platform/diag/diag.h"

namespace {

// Rows are never erased, only marked DIR_CACHE_FREE and reused, so a row index handed out through
// *row or pfa_dir_cache_row keeps naming the same row; a deque's push_back also keeps references
// to existing rows valid.
std::deque<dir_cache_entry> rows;

// A linear scan for an exact path match among rows that are not free; the first match wins, and -1
// means none.
int find(const char* path) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].state != DIR_CACHE_FREE && std::strcmp(rows[i].path, path) == 0) return static_cast<int>(i);
  return -1;
}

// Closes and frees the row's listing copy, then frees the row in place so that no other index
// moves.
void remove_row(int i) {
  dir_cache_entry& row = rows[i];
  if (row.listing != nullptr) {
    pfa_close_next(row.listing);
    pfa_free_zem_file(&row.listing);
  }
  row.path[0] = '\0';
  row.state = DIR_CACHE_FREE;
  row.last_use = 0;
}

}  // namespace

pfaDirCacheLock::pfaDirCacheLock() : mutex_(nullptr) {}
pfaDirCacheLock::~pfaDirCacheLock() = default;

int pfa_dir_cache_debug() { return open_fakes::cache_debug; }

int pfa_dir_cache_note_change(const char* path) {
  open_fakes::noted_changes.emplace_back(path);
  return 0;
}

// Gives 1 when the cache answers for the path (the listing lent into *lent, or a lent row marked
// stale), and 0 when the caller must read the directory itself.
int pfa_dir_from_cache(const char* path, pfa** lent, int* row, int give_back, pfa* requester, int force) {
  if (lent != nullptr) *lent = nullptr;
  if (rows.empty()) return 0;
  if (requester != nullptr && pfaloc_call_FP(requester, PfaDirCacheEligible, const_cast<char*>(path)) == 0) return 0;
  const int i = find(path);
  if (row != nullptr) *row = i;
  if (i < 0) return 0;
  dir_cache_entry& entry = rows[i];
  bool use;
  // A give-back keeps the row unless forced. A lookup refuses a stale or forced row, and otherwise
  // asks the listing's location type, where 0 means the listing is still valid.
  if (give_back)
    use = !force;
  else if (entry.state == DIR_CACHE_STALE || force)
    use = false;
  else
    use = pfaloc_call_FLP(entry.listing, PfaDirCacheInvalid, const_cast<char*>(path)) == 0;
  if (!use) {
    // A lent listing cannot be freed under its reader, so the row is only marked stale.
    if ((entry.listing->flags & PFA_F_LISTING_LENT) != 0) {
      entry.state = DIR_CACHE_STALE;
      return 1;
    }
    remove_row(i);
    return 0;
  }
  if (lent != nullptr) {
    // A second reader while the listing is lent gets 1 with *lent left null.
    if (!give_back && (entry.listing->flags & PFA_F_LISTING_LENT) != 0) {
      dbg_info_message("pfa_dir_from_cache", "two people reading the same dir, second one the hard way");
      return 1;
    }
    entry.last_use = std::time(nullptr);
    entry.listing->flags |= PFA_F_LISTING_LENT;
    *lent = entry.listing;
  }
  return 1;
}

void pfa_add_dir_to_cache(const char* path, pfa* p, int status) {
  if (!pfa_is_valid(p) || (p->flags & PFA_F_OPEN) == 0 || status == PFA_NOT_CACHEABLE) return;
  // The copy keeps p's stream handle but gets its own zeroed stream record and no attached data;
  // it starts out lent.
  auto* copy = static_cast<pfa*>(memmgr_getmem(sizeof(pfa)));
  std::memcpy(copy, p, sizeof *copy);
  copy->attached = nullptr;
  copy->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  std::memset(copy->stream, 0, sizeof(pfa_stream));
  copy->stream->handle = p->stream->handle;
  p->flags |= PFA_F_LISTING_CACHED;
  copy->flags |= PFA_F_LISTING_LENT;
  dir_cache_entry entry{};
  std::strcpy(entry.path, path);
  entry.listing = copy;
  entry.state = status;
  entry.write_probe = -1;
  // The first free row is reused before the deque grows.
  for (dir_cache_entry& row : rows) {
    if (row.state == DIR_CACHE_FREE) {
      row = entry;
      return;
    }
  }
  rows.push_back(entry);
}

int pfa_dir_cache_nuke(const char* path) {
  const int i = find(path);
  if (i < 0) return 0;
  // This follows the same rule as a refused lookup: stale while lent, otherwise removed.
  if ((rows[i].listing->flags & PFA_F_LISTING_LENT) != 0)
    rows[i].state = DIR_CACHE_STALE;
  else
    remove_row(i);
  return 0;
}

dir_cache_entry* pfa_dir_cache_row(int row) {
  return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[row] : nullptr;
}

// The count includes free rows.
int pfa_dir_cache_row_count() { return static_cast<int>(rows.size()); }
