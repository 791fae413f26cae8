// The directory cache's rows: adding a listing, lending and taking it back, dropping a row,
// eviction, the index over the rows, the write-probe answers, the cache mutex and the debug
// switch.
//
// All state sits in one struct: the rows (an extensible array, growth step 20; rows are never
// moved out or shrunk, only freed and reused in place), the count of free rows, the index (a
// red-black tree of row numbers ordered by the rows' paths), the mutex, the two switches that
// admit a directory whatever its location type says (never set by the system) and the debug
// switch. A row's listing pfa is a plain memory-manager record, a copy of the pfa that built
// the listing with a stream record of its own whose handle is the same listing.
#include "pfa/dircache/dircache.h"

#include <cstring>
#include <ctime>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langfmt.h"
#include "platform/messages/msgout.h"

namespace {

constexpr int ROW_GROWTH = 20;
constexpr int LISTED_GROWTH = 4;
constexpr int LEDGER_DEBUG_ID = 9998;
constexpr const char* LOOKUP_WHO = "pfa_dir_from_cache";

struct CacheState {
  dir_cache_entry* rows;  // extensible array
  int free_rows;
  rbtree* index;
  thrMutex* mutex;
  int cache_everything;
  char** listed;  // extensible array of path copies
  int debug = -1;
  dir_cache_clock_fn clock;
};
CacheState cache;

int64_t now() { return cache.clock != nullptr ? cache.clock() : static_cast<int64_t>(std::time(nullptr)); }

int row_count() { return xar_count(&cache.rows); }

bool is_open(const pfa* p) { return pfa_is_valid(p) && (p->flags & PFA_F_OPEN) != 0; }
bool is_lent(const pfa* p) { return p != nullptr && (p->flags & PFA_F_LISTING_LENT) != 0; }

int sign(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

// Frees a listing copy that never reached a row, or whose listing was closed: its stream
// record (the listing itself is not touched) and the record with its attached data.
void free_copy(pfa** copy) {
  pfa_stream_free(&(*copy)->stream);
  (*copy)->flags &= ~(PFA_F_OPEN | PFA_F_LISTING_LENT);
  pfa_free_zem_file(copy);
}

// The cache's copy of `p`: the whole record, its attached data copied through the kinds'
// callbacks, and a zero-filled stream record sharing p's listing. It is lent to p, and never
// counted as remote: p's own close counts p out.
pfa* copy_of_builder(pfa* p) {
  auto* copy = static_cast<pfa*>(memmgr_getmem(sizeof(pfa)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, p, sizeof *copy);
  copy->attached = nullptr;
  copy->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  if (copy->stream == nullptr) {
    memmgr_freemem(copy);
    return nullptr;
  }
  copy->stream->handle = p->stream->handle;
  extdata_copy_list(&p->attached, &copy->attached, copy);
  copy->flags = (copy->flags & ~PFA_F_REMOTE_COUNTED) | PFA_F_LISTING_LENT;
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) {
    dbg_info_message("pfa_add_dir_to_cache", "Created new pfa at: %x\n", copy);
    pfa_mem_debug(copy, 1);
  }
  return copy;
}

// The row an addition takes: the first free row, else (with the cache full) the least recently
// used row that is neither lent nor used in the current second; -1 to append.
int choose_row() {
  const int count = row_count();
  if (cache.free_rows != 0) {
    for (int i = 0; i < count; ++i)
      if (cache.rows[i].state == DIR_CACHE_FREE) {
        --cache.free_rows;
        return i;
      }
  }
  if (count < DIR_CACHE_ROW_LIMIT) return -1;
  const int64_t current = now();
  int oldest = -1;
  for (int i = 0; i < count; ++i) {
    const dir_cache_entry& row = cache.rows[i];
    if (row.last_use >= current || is_lent(row.listing)) continue;
    if (oldest < 0 || row.last_use < cache.rows[oldest].last_use) oldest = i;
  }
  return oldest;
}

// Closes a row's listing pfa when it is open: 0, or the close's failure reported.
int close_listing(dir_cache_entry& row) {
  if (!is_open(row.listing)) return 0;
  const int status = pfa_close(row.listing);
  if (status != 0) dbg_err_crash(LOOKUP_WHO, "couldn't close cache dir %s", row.path);
  return status;
}

// Drops a row that was found through `node`: a lent listing only marks the row stale; otherwise
// the listing is closed and the row removed. 1 when the row stays (stale, or its listing could
// not be closed), 0 when it was removed.
int drop_row(dir_cache_node* node, int r) {
  dir_cache_entry& row = cache.rows[r];
  if (is_lent(row.listing)) {
    row.state = DIR_CACHE_STALE;
    return 1;
  }
  if (close_listing(row) != 0) return 1;
  pfa_dir_cache_remove_row(node, r);
  return 0;
}

// The index's order between two rows, and its key printer.
int compare_rows(int a, int b) { return pfa_dir_cache_compare_rows(a, b); }

}  // namespace

// ---- the mutex and the debug switch ---------------------------------------------------------------

void pfa_dir_cache_create_mutex() {
  thr_statics_lock();
  if (cache.mutex == nullptr) cache.mutex = thr_new_recursive_mutex();
  thr_statics_unlock();
}

pfaDirCacheLock::pfaDirCacheLock() : mutex_(nullptr) {
  if (!thr_is_multithreaded()) return;
  pfa_dir_cache_create_mutex();
  mutex_ = cache.mutex;
  if (mutex_ != nullptr) thr_lock(mutex_);
}

pfaDirCacheLock::~pfaDirCacheLock() {
  if (mutex_ != nullptr) thr_unlock(mutex_);
}

int pfa_dir_cache_debug() {
  if (cache.debug < 0) {
    const char* value = btk_getenv("___DIR_CACHE_DEBUG");
    cache.debug = value != nullptr && value[0] != 'f' && value[0] != 'F' ? 1 : 0;
  }
  return cache.debug;
}

// ---- rows and index -------------------------------------------------------------------------------

dir_cache_entry* pfa_dir_cache_row(int row) { return row >= 0 && row < row_count() ? &cache.rows[row] : nullptr; }

int pfa_dir_cache_row_count() { return row_count(); }

int pfa_dir_cache_is_listed(const char* path) {
  if (path == nullptr) return 0;
  for (int i = 0; i < xar_count(&cache.listed); ++i)
    if (std::strcmp(cache.listed[i], path) == 0) return 1;
  return 0;
}

int pfa_dir_cache_compare_rows(int a, int b) { return sign(std::strcmp(cache.rows[a].path, cache.rows[b].path)); }

void pfa_dir_cache_print_row(rbtree_output_fn output, int row) { output("%s", cache.rows[row].path); }

int pfa_dir_cache_lookup(const char* path, dir_cache_node** node) {
  if (path == nullptr || cache.index == nullptr) return 0;
  for (dir_cache_node* at = cache.index->root; at != nullptr;) {
    const int r = std::strcmp(path, cache.rows[at->key].path);
    if (r == 0) {
      if (node != nullptr) *node = at;
      return 1;
    }
    at = r < 0 ? at->left : at->right;
  }
  return 0;
}

void pfa_dir_cache_index_add(int row) {
  if (cache.index == nullptr) cache.index = rbtree_new();
  if (cache.index == nullptr) return;
  dir_cache_node* node = rbtree_take_node(cache.index);
  if (node == nullptr) return;
  node->key = row;
  rbtree_insert(&compare_rows, cache.index, node, RBTREE_CELL_SIZE);
  if (pfa_dir_cache_debug()) {
    rbtree_dump(cache.index->root, &pfa_dir_cache_print_row, 0, &msg_printf);
    msg_printf("\n\n");
  }
}

int pfa_dir_cache_remove_row(dir_cache_node* node, int r) {
  dir_cache_entry& row = cache.rows[r];
  if (is_open(row.listing)) {
    const int status = pfa_close(row.listing);
    if (status != 0) return status;
  }
  // Found by the path, the node must also be this row's: a free row's empty path is no key.
  if (node == nullptr && pfa_dir_cache_lookup(row.path, &node) && node->key != r) node = nullptr;
  if (node != nullptr) rbtree_delete(node, cache.index);
  if (row.listing != nullptr) {
    if (pfa_is_valid(row.listing)) free_copy(&row.listing);
    row.listing = nullptr;
  }
  if (row.attached != nullptr) extdata_free_list(&row.attached);
  ++cache.free_rows;
  row.last_use = 0;
  row.path[0] = '\0';
  row.state = DIR_CACHE_FREE;
  row.write_probe = -1;
  return 0;
}

// ---- adding and lending ---------------------------------------------------------------------------

void pfa_add_dir_to_cache(const char* path, pfa* p, int status) {
  if (!is_open(p) || p->stream == nullptr || path == nullptr) return;
  // The path is the key: an empty one, or one the row cannot hold, is not cached.
  const size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof(dir_cache_entry::path)) return;
  if (status == PFA_NOT_CACHEABLE) {
    const bool admitted = cache.cache_everything != 0 || pfa_dir_cache_is_listed(path) != 0;
    if (!admitted || pfaloc_call_F(p, PfaIsVirtualFolder) == 0) return;
  }
  pfaDirCacheLock hold;
  if (cache.rows == nullptr)
    cache.rows = static_cast<dir_cache_entry*>(xar_create(0, sizeof(dir_cache_entry), ROW_GROWTH));
  if (cache.rows == nullptr) return;
  // A directory that already has a row keeps it: two rows of one key would leave one of them
  // out of the index, and its listing with no way back.
  if (pfa_dir_cache_lookup(path, nullptr)) return;

  dir_cache_entry fresh{};
  std::memcpy(fresh.path, path, length + 1);
  fresh.state = status;
  fresh.write_probe = -1;
  fresh.listing = copy_of_builder(p);
  if (fresh.listing == nullptr) return;
  p->flags |= PFA_F_LISTING_CACHED;

  int at = choose_row();
  if (at >= 0) {
    if (pfa_dir_cache_remove_row(nullptr, at) != 0) {
      // The evicted row's listing could not be closed: the builder keeps its listing as its own.
      free_copy(&fresh.listing);
      p->flags &= ~PFA_F_LISTING_CACHED;
      return;
    }
    cache.rows[at] = fresh;
    --cache.free_rows;
  } else {
    if (xar_append(&cache.rows, 1, &fresh) == nullptr) {
      free_copy(&fresh.listing);
      p->flags &= ~PFA_F_LISTING_CACHED;
      return;
    }
    at = row_count() - 1;
  }
  pfa_dir_cache_index_add(at);
}

int pfa_dir_from_cache(const char* path, pfa** lent, int* row_out, int give_back, pfa* requester, int force) {
  pfaDirCacheLock hold;
  const bool bypassed = memmgr_clumps_bypassed() != 0;
  if (lent != nullptr) *lent = nullptr;
  if (row_out != nullptr) *row_out = -1;
  if (cache.rows == nullptr || path == nullptr) return 0;
  bool everything = cache.cache_everything != 0;
  // A give-back is never refused: the listing it returns is already this cache's.
  if (!everything && !give_back && requester != nullptr && !pfa_dir_cache_is_listed(path) &&
      pfaloc_call_FP(requester, PfaDirCacheEligible, const_cast<char*>(path)) == 0)
    return 0;
  dir_cache_node* node = nullptr;
  if (!pfa_dir_cache_lookup(path, &node)) return 0;
  const int r = node->key;
  dir_cache_entry& row = cache.rows[r];
  if (row.state == DIR_CACHE_RECHECK) {
    row.state = DIR_CACHE_IN_USE;
    everything = false;
  }

  bool use;
  if (give_back)
    use = !force;
  else if (row.state == DIR_CACHE_STALE || row.listing == nullptr)
    use = false;
  else if (everything)
    use = !force;
  else if (force)
    use = false;
  else if (pfa_dir_cache_is_listed(path))
    use = true;
  else if (bypassed)
    use = false;
  else
    use = pfaloc_call_FLP(row.listing, PfaDirCacheInvalid, const_cast<char*>(path)) == 0;

  if (!use) return drop_row(node, r);
  if (lent != nullptr) {
    if (!give_back && is_lent(row.listing)) {
      dbg_info_message(LOOKUP_WHO, "two people reading the same dir, second one the hard way");
      return 1;
    }
    row.last_use = now();
    row.listing->flags |= PFA_F_LISTING_LENT;
    *lent = row.listing;
  }
  if (row_out != nullptr) *row_out = r;
  return 1;
}

// ---- dropping one path, and the write probe --------------------------------------------------------

int pfa_dir_cache_nuke(const char* path) {
  dir_cache_node* node = nullptr;
  pfaDirCacheLock hold;
  if (cache.rows != nullptr && pfa_dir_cache_lookup(path, &node)) {
    const int r = node->key;
    if (cache.rows[r].state == DIR_CACHE_RECHECK) cache.rows[r].state = DIR_CACHE_IN_USE;
    drop_row(node, r);
  }
  if (pfa_dir_cache_debug()) lang_printf("dir_cache> nuked %s\n", path != nullptr ? path : "");
  return 0;
}

int pfa_dir_cache_set_write_probe(const char* path, int answer) {
  pfaDirCacheLock hold;
  dir_cache_node* node = nullptr;
  if (!pfa_dir_cache_lookup(path, &node)) return 0;
  cache.rows[node->key].write_probe = answer;
  return 1;
}

int pfa_dir_cache_get_write_probe(const char* path) {
  pfaDirCacheLock hold;
  dir_cache_node* node = nullptr;
  return pfa_dir_cache_lookup(path, &node) ? cache.rows[node->key].write_probe : -1;
}

// ---- test seams -----------------------------------------------------------------------------------

void dir_cache_set_clock(dir_cache_clock_fn clock) { cache.clock = clock; }

void dir_cache_set_cache_everything(int on) { cache.cache_everything = on; }

void dir_cache_add_listed(const char* path) {
  if (path == nullptr) {
    for (int i = 0; i < xar_count(&cache.listed); ++i) memmgr_freemem(cache.listed[i]);
    xar_free(&cache.listed);
    return;
  }
  if (cache.listed == nullptr) cache.listed = static_cast<char**>(xar_create(0, sizeof(char*), LISTED_GROWTH));
  char* copy = lang_strdup(path);
  if (copy != nullptr && xar_append(&cache.listed, 1, &copy) == nullptr) memmgr_freemem(copy);
}

void dir_cache_forget_debug() { cache.debug = -1; }

int dir_cache_free_row_count() { return cache.free_rows; }

rbtree* dir_cache_index() { return cache.index; }

void dir_cache_reset() {
  for (int i = 0; i < row_count(); ++i) {
    pfa*& listing = cache.rows[i].listing;
    if (listing != nullptr) {
      listing->flags &= ~PFA_F_LISTING_LENT;
      if (is_open(listing)) pfa_close(listing);
      if (pfa_is_valid(listing)) free_copy(&listing);
    }
    extdata_free_list(&cache.rows[i].attached);
  }
  xar_free(&cache.rows);
  rbtree_free(&cache.index);
  cache.free_rows = 0;
  cache.cache_everything = 0;
  dir_cache_add_listed(nullptr);
}
