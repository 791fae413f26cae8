// Deleting a file through its location type: as named, its highest version, or every version.
#include "baselib/xar/xar.h"
#include "pfa/dircache/dircache.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/versions/pfa_versions.h"

namespace {

// Deletes the given version of p and puts p's own version back.
int delete_version(pfa* p, int version) {
  // The location method takes the version to delete from the record, so the record's own version
  // is swapped in only for the call and restored even when the delete fails.
  const int16_t kept = p->version;
  p->version = static_cast<int16_t>(version);
  int r = pfaloc_call_F(p, PfaDeleteFile);
  p->version = kept;
  return r;
}

int delete_all_versions(pfa* p) {
  int* versions = nullptr;
  int n = pfa_get_versions(p, &versions);
  // A listing answer of -1 means the versions could not be listed; an empty listing deletes
  // nothing and returns 0.
  if (n == -1) return PFA_BUSY;
  int r = PFA_OK;
  // The loop stops at the first failure, and versions already deleted stay deleted.
  for (int i = 0; i < n && r == PFA_OK; ++i) r = delete_version(p, versions[i]);
  xar_free(&versions);
  return r;
}

}  // namespace

int pfa_delete_file(pfa* p, int mode) {
  if (!pfa_is_valid(p) || p->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  // Validity is already checked here, so pfa_is_local_host can only answer 1 or 0.
  if ((p->flags & PFA_F_OPEN) != 0 || pfa_is_local_host(p) == 0) return PFA_IS_OPEN;
  int r;
  switch (mode) {
    case PFA_DELETE_AS_NAMED:
      r = pfaloc_call_F(p, PfaDeleteFile);
      break;
    case PFA_DELETE_HIGHEST: {
      int version = 0;
      r = pfa_resolve_version(p, PFA_VERSION_HIGHEST, &version);
      if (r == PFA_OK) r = delete_version(p, version);
      break;
    }
    case PFA_DELETE_ALL_VERSIONS:
      r = delete_all_versions(p);
      break;
    default:
      return PFA_BAD_ARGUMENT;
  }
  // The cache is forgotten only after a successful delete.
  if (r == PFA_OK && p->loc_type != PfaStdFilesystem) pfa_dir_cache_invalidate(p);
  return r;
}
