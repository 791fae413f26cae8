// The name setters that child processes call (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: a name here is kept whole, as given, in the record's name component, and
// a directory is told by a trailing separator or by the runtime's status. The real setters
// parse the name into its components through the location types and decide the object type
// from the file-type table.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "pfa/dircache/pfa_names_standin_internal.h"

bool pfa_standin_stat_of(const char* name, struct crt::_stat64& st) {
  char16_t* wide = btk_mbs_to_new_wcs(name);
  bool ok = wide != nullptr && crt::_wstat64(wide, &st) == 0;
  memmgr_freemem(wide);
  return ok;
}

bool pfa_standin_access_of(const char* name, int mode) {
  char16_t* wide = btk_mbs_to_new_wcs(name);
  bool ok = wide != nullptr && crt::_waccess(wide, mode) == 0;
  memmgr_freemem(wide);
  return ok;
}

int pfa_set_name_string(pfa* p, const char* text) {
  if (!pfa_is_valid(p) || text == nullptr) return PFA_INVALID;
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i)
    if (i != PFA_NAME && pfa_set_component(i, p, "", 0, 1) != 0) return PFA_BAD_ARGUMENT;
  if (pfa_set_component(PFA_NAME, p, text, -1, 1) != 0) return PFA_BAD_ARGUMENT;
  const size_t n = std::strlen(text);
  struct crt::_stat64 st;
  const bool folder = n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/');
  p->obj_type = folder || (pfa_standin_stat_of(p->name, st) && (st.st_mode & crt::_S_IFDIR)) ? PFA_OBJ_DIRECTORY : PFA_OBJ_FILE;
  return 0;
}

int pfa_is_directory(pfa* p) { return pfa_is_valid(p) && p->obj_type == PFA_OBJ_DIRECTORY ? 1 : 0; }

int pfa_set_obj_type(pfa* p, int type) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  p->obj_type = type;
  return 0;
}
