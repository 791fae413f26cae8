// Times, size, the read-only and hidden attributes and the free space of a file of the
// file-system location types, and the registration of the access methods.
#include <cstdio>
#include <cstring>

#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/base/winerror.h"
#include "compat/crt/files.h"
#include "compat/win32/filenames.h"
#include "pfa/crypt/pfa_utilities.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/access/access_internal.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/diag/diag.h"

namespace {

// The name the runtime's stat is asked with: `path` without one trailing separator, unless it
// is root-like.
void stat_name(const char* path, char (&copy)[PFA_NAME_SIZE]) {
  std::snprintf(copy, sizeof copy, "%s", path);
  strip_dir_delim(copy, 1);
}

}  // namespace

int pfafs_stat(const char* path, struct crt::_stat32* status) {
  char copy[PFA_NAME_SIZE];
  stat_name(path, copy);
  return btk_stat32(copy, status);
}

namespace {

int get_file_time(int how, pfa* p, void* access, void* modification, void* creation) {
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(how, p, path, PFA_FAILURE);
  if (r != PFA_OK) return r;
  // The record with a wide size: a file of 2 GiB or more has its times as any other file.
  char copy[PFA_NAME_SIZE];
  stat_name(path, copy);
  struct crt::_stat64 status;
  if (btk_rtl_table.stat64(copy, &status) != 0) return PFA_FAILURE;
  pfa_time_to_date(status.st_atime, static_cast<pfa_date*>(access));
  pfa_time_to_date(status.st_mtime, static_cast<pfa_date*>(modification));
  pfa_time_to_date(status.st_ctime, static_cast<pfa_date*>(creation));
  return PFA_OK;
}

int get_file_size(int how, pfa* p, void* size) {
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(how, p, path, PFA_BUSY);
  if (r != PFA_OK) return r;
  struct crt::_stat32 status;
  if (pfafs_stat(path, &status) != 0) return PFA_BUSY;
  if (size != nullptr) *static_cast<int*>(size) = status.st_size;
  return PFA_OK;
}

int change_mode(int how, pfa* p, int mode) {
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(how, p, path, PFA_FAILURE);
  if (r != PFA_OK) return r;
  DWORD attributes = (mode & PFA_MODE_WRITE_ALL) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  return w32_set_file_attributes(path, attributes) ? PFA_OK : PFA_FAILURE;
}

// The root whose free space answers for p into out: a share's root "\\host\share\", else the
// drive of the name, or of the current directory for a name without one, as "X:\".
bool free_space_root(pfa* p, char* out, int size) {
  char host[PFA_WORD_SIZE];
  char device[PFA_WORD_SIZE];
  if (pfa_get_device_string(device, p) != PFA_OK) return false;
  if (p->loc_type == PfaUNC) {
    if (pfa_get_host_string(host, p) != PFA_OK || device[0] == '\0') return false;
    std::snprintf(out, size, "%s%s\\", host, device);
    path_set_separators(out, 4);
    return true;
  }
  if (device[0] == '\0') {
    pfa* current = pfa_cur_dir();
    if (current == nullptr || pfa_get_device_string(device, current) != PFA_OK || device[0] == '\0') return false;
  }
  std::snprintf(out, size, "%s:\\", device);
  return true;
}

}  // namespace

int pfafs_get_file_time(pfa* p, void* access, void* modification, void* creation) {
  return get_file_time(PFAFS_MIXED_CASE, p, access, modification, creation);
}
int pfafs_unc_get_file_time(pfa* p, void* access, void* modification, void* creation) {
  return get_file_time(PFAFS_FULL_NAME, p, access, modification, creation);
}
int pfafs_get_file_size(pfa* p, void* size) { return get_file_size(PFAFS_MIXED_CASE, p, size); }
int pfafs_unc_get_file_size(pfa* p, void* size) { return get_file_size(PFAFS_FULL_NAME, p, size); }
int pfafs_chmod(pfa* p, int mode) { return change_mode(PFAFS_MIXED_CASE, p, mode); }
int pfafs_unc_chmod(pfa* p, int mode) { return change_mode(PFAFS_FULL_NAME, p, mode); }

int pfafs_get_avail_blocks(pfa* p, void* free_clusters, void* cluster_bytes) {
  int local = pfa_is_local_host(p);
  if (local < 0) return PFA_INVALID;
  if (local == 0) return PFA_IS_OPEN;
  char root[2 * PFA_WORD_SIZE + 2];
  if (!free_space_root(p, root, sizeof root)) return PFA_FAILURE;
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_count = 0, total_count = 0;
  if (!btk_GetDiskFreeSpace(root, &sectors_per_cluster, &bytes_per_sector, &free_count, &total_count))
    return PFA_FAILURE;
  if (free_clusters != nullptr) *static_cast<int*>(free_clusters) = static_cast<int>(free_count);
  if (cluster_bytes != nullptr) *static_cast<int*>(cluster_bytes) = static_cast<int>(sectors_per_cluster * bytes_per_sector);
  return PFA_OK;
}

int pfa_make_file_hidden(const char* path) {
  DWORD attributes = w32_get_file_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    dbg_info_message("pfa_make_file_hidden", "Could not find attributes, %d", static_cast<int>(GetLastError()));
    return PFA_FAILURE;
  }
  if (attributes & FILE_ATTRIBUTE_HIDDEN) return PFA_OK;
  // FILE_ATTRIBUTE_NORMAL stands for "no attribute" and is valid only alone.
  attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN;
  return w32_set_file_attributes(path, attributes) ? PFA_OK : PFA_FAILURE;
}

int pfafs_make_hidden(pfa* p) {
  int local = pfa_is_local_host(p);
  if (local < 0) return PFA_INVALID;
  if (local == 0) return PFA_IS_OPEN;
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(p->loc_type == PfaUNC ? PFAFS_FULL_NAME : PFAFS_MIXED_CASE, p, path, PFA_IS_OPEN);
  if (r != PFA_OK) return r;
  return pfa_make_file_hidden(path);
}

namespace {

// Registers for `type` the standard method, or a share's own variant of it.
template <class Fn>
void register_variant(int type, int method, Fn standard, Fn share) {
  pfa_loc_register_method(type, method, type == PfaUNC ? share : standard);
}

}  // namespace

void pfafs_access_register(int type) {
  register_variant(type, PfaAccess, &pfafs_access, &pfafs_unc_access);
  register_variant(type, PfaGetFileTime, &pfafs_get_file_time, &pfafs_unc_get_file_time);
  register_variant(type, PfaGetMode, &pfafs_get_mode, &pfafs_unc_get_mode);
  register_variant(type, PfaGetFileSize, &pfafs_get_file_size, &pfafs_unc_get_file_size);
  register_variant(type, PfaGetOwners, &pfafs_get_owners, &pfafs_unc_get_owners);
  register_variant(type, PfaChmod, &pfafs_chmod, &pfafs_unc_chmod);
  register_variant(type, PfaChown, &pfafs_chown, &pfafs_unc_chown);
  if (type == PfaUNC) return;  // a share inherits the two that follow
  pfa_loc_register_method(type, PfaGetAvailBlocks, &pfafs_get_avail_blocks);
  pfa_loc_register_method(type, PfaMakeHidden, &pfafs_make_hidden);
}
