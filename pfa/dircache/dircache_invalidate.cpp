// The entries through which a change to the file system reaches the directory cache: from a
// path that changed, from a parsed pfa, and from the text of the directory whose listing is
// now stale.
//
// Each entry parses into a scratch record of its own, made on first use and kept for the
// process (an entry may run while another is on the stack, through the debug output's file).
// They take no lock.
#include <cstring>

#include "pfa/dircache/dircache.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "platform/diag/diag.h"

namespace {

constexpr int LEDGER_DEBUG_ID = 9998;

struct Scratch {
  pfa* changed;    // the path of pfa_dir_cache_note_change
  pfa* parent;     // the parent of a directory that changed
  pfa* directory;  // a relative directory text made absolute
};
Scratch scratch;

// The scratch record in `slot`, fresh; null when none can be had.
pfa* fresh_scratch(pfa** slot) { return pfa_recycle_zem_file(slot) == 0 ? *slot : nullptr; }

// Drops the row keyed by the cache name of `p`.
void nuke_cache_name(pfa* p) {
  char name[PFA_NAME_SIZE];
  if (pfa_cache_dir_name(p, name) == 0) pfa_dir_cache_nuke(name);
}

}  // namespace

int pfa_dir_cache_note_change(const char* path) {
  if (scratch.changed == nullptr && pfa_alloc_zem_file(&scratch.changed) != 0) return 0;
  // Parsed without asking the file system whether the path is a folder: a folder that changed
  // changes the listing of its parent, which is the folder its path text names as a file would.
  if (pfa_set_from_string(scratch.changed, nullptr, path, 0) == 0) pfa_dir_cache_invalidate(scratch.changed);
  pfa_recycle_zem_file(&scratch.changed);
  return 0;
}

int pfa_dir_cache_invalidate(pfa* p) {
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message("pfa_get_obj_type", "Getting the object type");
  if (!pfa_is_valid(p)) return 0;
  // A new or removed directory changes the listing of its parent.
  if (p->obj_type == PFA_OBJ_DIRECTORY) {
    pfa* parent = fresh_scratch(&scratch.parent);
    if (parent == nullptr || pfa_make_parent(p, parent) != 0) return 0;
    p = parent;
  }
  char name[PFA_NAME_SIZE];
  if (pfa_cache_dir_name(p, name) == 0) pfa_dir_cache_invalidate_path(name);
  return 0;
}

int pfa_dir_cache_invalidate_path(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::strcmp(text, ".\\") == 0) {
    if (pfa* current = pfa_cur_dir()) nuke_cache_name(current);
    return 0;
  }
  if (text[0] == '\\' || (text[1] == ':' && text[2] == '\\')) {
    pfa_dir_cache_nuke(text);
    return 0;
  }
  pfa* directory = fresh_scratch(&scratch.directory);
  if (directory == nullptr || pfa_set_from_string(directory, nullptr, text, 1) != 0) return 0;
  if (pfa_is_absolute(directory)) {
    pfa_dir_cache_nuke(text);
    return 0;
  }
  if (pfa_make_absolute(directory) == 0) nuke_cache_name(directory);
  return 0;
}
