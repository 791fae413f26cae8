// Absolute names, the parent of a pfa and its containing directory. The parent hook lives in the
// services' state, null unless a test installs one.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/stdfs/pfafs.h"

namespace {

bool component_empty(const pfa* p, int i) { return p->components[i].start == p->components[i].end; }

// A working copy of a record, cleared when it goes out of scope.
struct ScratchRecord {
  pfa record;
  ScratchRecord() { pfa_init_fresh(&record); }
  ~ScratchRecord() { pfa_clear(&record); }
  ScratchRecord(const ScratchRecord&) = delete;
  ScratchRecord& operator=(const ScratchRecord&) = delete;
};

// The text of a drive-relative name made absolute against its drive's working directory into
// out (PFA_NAME_SIZE bytes): 0, 1 (no such drive), 4 (too long).
int drive_relative_text(pfa* p, char* out) {
  char device[PFA_WORD_SIZE], path[PFA_NAME_SIZE];
  if (pfa_get_device_string(device, p) != PFA_OK || pfa_get_path_string(p, path) != PFA_OK) return PFA_FAILURE;
  int drive = pfafs_drive_number(device[0]);
  if (drive < 0 || device[1] != '\0') return PFA_FAILURE;
  // Room beyond the name's limit, so that a working directory that is too long is told apart
  // from a drive that has none.
  char directory[4 * PFA_NAME_SIZE];
  if (btk_getdcwd(drive, directory, sizeof directory) == nullptr) return PFA_FAILURE;
  size_t n = std::strlen(directory);
  if (n == 0 || (directory[n - 1] != '\\' && directory[n - 1] != '/')) directory[n++] = '\\';
  size_t k = std::strlen(path);
  if (n + k >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_TOO_LONG;
  std::memcpy(out, directory, n);
  std::memcpy(out + n, path, k + 1);
  return PFA_OK;
}

// 1 when the directory's path component is missing, empty or exactly "/".
bool path_is_root_or_empty(pfa* p) {
  int path = -1, host = -1, device = -1;
  pfa_get_location_indexes(p, &path, &host, &device);
  if (path < 0 || component_empty(p, path)) return true;
  return p->components[path].end - p->components[path].start == 1 && p->name[p->components[path].start] == '/';
}

// Removes the "elem/.." steps of component `path`: 0, or the setter's failure.
int collapse_path(pfa* p, int path) {
  char text[PFA_NAME_SIZE];
  if (pfa_get_component(p, path, text, sizeof text) != PFA_OK) return PFA_FAILURE;
  if (!pfa_collapse_dotdot(text)) return PFA_OK;
  return pfa_set_component(path, p, text, static_cast<int>(std::strlen(text)), 1);
}

}  // namespace

int pfa_services_become_directory(pfa* p) {
  const char* extension = filetype_extension(PFA_OBJ_DIRECTORY);
  int r = pfa_set_component(PFA_NAME, p, "", 0, 1);
  if (r == PFA_OK) r = pfa_set_component(PFA_PRIVATE, p, "", 0, 1);
  if (r == PFA_OK) r = pfa_set_component_str(extension != nullptr ? extension : "", p, PFA_TYPE);
  if (r != PFA_OK) return r;
  p->flags &= ~PFA_F_INSTANCE;
  p->obj_type = PFA_OBJ_DIRECTORY;
  p->version = 0;
  return PFA_OK;
}

int pfa_make_absolute(pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (pfafs_is_drive_relative(p)) {
    char text[PFA_NAME_SIZE];
    int r = drive_relative_text(p, text);
    if (r != PFA_OK) return r;
    // A record that cannot hold the location beside the name keeps its own (4).
    return pfa_reset_location(p, text, PfaStdFilesystem);
  }
  if (pfa_is_absolute(p)) return PFA_OK;
  return pfa_join_name(p, pfa_cur_dir());
}

int pfa_make_parent(pfa* source, pfa* parent) {
  if (!pfa_is_valid(source) || !pfa_is_valid(parent)) return PFA_INVALID;
  // A directory kept in the x.dir form holds its own name in the name component: its path is
  // its parent, as for a file.
  if (source->obj_type != PFA_OBJ_DIRECTORY || !component_empty(source, PFA_NAME)) {
    if (source != parent && pfa_copy(source, parent) != PFA_OK) return PFA_INVALID;
    pfa_make_absolute(parent);
    return pfa_services_become_directory(parent) == PFA_OK ? PFA_OK : PFA_INVALID;
  }
  pfa* from = source;
  // The current directory stands in for an empty location at most once, so that a current
  // directory that has no location itself cannot loop.
  for (int round = 0;; ++round) {
    if (pfa_services.parent_hook != nullptr) {
      int r = pfa_services.parent_hook(from, parent);
      if (r == PFA_OK || r == PFA_NO_PARENT) return r;
    }
    int type = 0;
    if (pfa_has_location(&type, from)) break;
    if (from->loc_type != PfaStdFilesystem || round > 0) return PFA_NO_PARENT;
    from = pfa_cur_dir();
    if (!pfa_is_valid(from)) return PFA_NO_PARENT;
  }
  // The directory is taken whole and absolute before its last element is looked at: "C:" is
  // the working directory of drive C, not its root, and "C:\dir\..\" is the root.
  ScratchRecord whole;
  if (pfa_copy(from, &whole.record) != PFA_OK) return PFA_INVALID;
  bool drive_relative = pfafs_is_drive_relative(&whole.record);
  int r = pfa_make_absolute(&whole.record);
  if (drive_relative && r != PFA_OK) return r;
  int path = -1, host = -1, device = -1;
  pfa_get_location_indexes(&whole.record, &path, &host, &device);
  if (path >= 0 && collapse_path(&whole.record, path) != PFA_OK) return PFA_INVALID;
  if (path_is_root_or_empty(&whole.record))
    return pfaloc_call_FF(&whole.record, PfaMakeParent, parent) == PFA_OK ? PFA_OK : PFA_NO_PARENT;
  if (pfa_copy(&whole.record, parent) != PFA_OK) return PFA_INVALID;
  const pfa_range range = parent->components[path];
  short start, end;
  if (!pfa_split_last_slash(range.end, range.start, &start, &end, parent->name)) return PFA_NOTHING;
  char kept[PFA_NAME_SIZE];
  int k = start - range.start;
  std::memcpy(kept, parent->name + range.start, static_cast<size_t>(k));
  kept[k] = '\0';
  r = pfa_set_component(path, parent, kept, k, 1);
  if (r == PFA_OK) r = pfa_services_become_directory(parent);
  return r == PFA_OK ? PFA_OK : PFA_INVALID;
}

pfa* pfa_dir_of(pfa* p) {
  pfa* directory = nullptr;
  if (pfa_alloc_zem_file(&directory) != PFA_OK) return nullptr;
  if (pfa_copy(p, directory) != PFA_OK) {
    pfa_free_zem_file(&directory);
    return nullptr;
  }
  if (directory->obj_type == PFA_OBJ_DIRECTORY) return directory;
  int r = pfa_set_name(directory, "");
  if (r == PFA_OK) r = pfa_set_component(PFA_TYPE, directory, "", 0, 1);
  if (r == PFA_OK) {
    directory->version = 0;
    r = pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, directory);
  }
  if (r != PFA_OK) pfa_free_zem_file(&directory);
  return directory;
}
