// The file-layer services that child processes call (see the block in pfa/bridge/pfa_bridge.h):
// records that name a file, and the access test.
//
// TEMPORARY STAND-IN: a name here is kept as it is given and tested through the runtime's wide
// functions. The real file layer parses names into components through the location types,
// keeps the allocation ledger, and asks each location type's access method (with the trial
// open and write probe for writability).
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/unicode/mbconv.h"
#include "compat/crt/files.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/dircache/pfa_standin_internal.h"

namespace {

// The runtime's status of `name`, or false when it does not exist or does not convert.
bool stat_of(const char* name, struct crt::_stat64& st) {
  char16_t* wide = btk_mbs_to_new_wcs(name);
  bool ok = wide != nullptr && crt::_wstat64(wide, &st) == 0;
  memmgr_freemem(wide);
  return ok;
}

bool access_of(const char* name, int mode) {
  char16_t* wide = btk_mbs_to_new_wcs(name);
  bool ok = wide != nullptr && crt::_waccess(wide, mode) == 0;
  memmgr_freemem(wide);
  return ok;
}

// The executable types: an extension of exactly three characters, BAT, COM, EXE or DLL in any case.
bool executable_type(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || std::strpbrk(dot, "\\/") != nullptr || std::strlen(dot + 1) != 3) return false;
  for (const char* type : {"bat", "com", "exe", "dll"})
    if (btk_stricmp(dot + 1, type) == 0) return true;
  return false;
}

}  // namespace

int pfa_alloc_zem_file(pfa** out) {
  if (out == nullptr) return PFA_INVALID;
  *out = static_cast<pfa*>(memmgr_getmem(sizeof(pfa)));
  if (*out == nullptr) return 6;
  **out = pfa{PFA_MAGIC, PfaBacking::None, nullptr, nullptr, 0};
  return 0;
}

int pfa_free_zem_file(pfa** p) {
  if (p == nullptr || *p == nullptr) return 0;
  if (!pfa_standin_valid(*p)) return PFA_INVALID;
  if ((*p)->backing != PfaBacking::None) return 8;
  pfa_standin_release(p);
  return 0;
}

int pfa_set_name_string(pfa* p, const char* text) {
  if (!pfa_standin_valid(p) || text == nullptr) return PFA_INVALID;
  size_t n = std::strlen(text);
  char* name = static_cast<char*>(memmgr_getmem(n + 1));
  if (name == nullptr) return 6;
  std::memcpy(name, text, n + 1);
  memmgr_freemem(p->name);
  p->name = name;
  struct crt::_stat64 st;
  bool folder = n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/');
  p->obj_type = folder || (stat_of(name, st) && (st.st_mode & crt::_S_IFDIR)) ? -5 : -6;
  return 0;
}

int pfa_is_directory(pfa* p) { return pfa_standin_valid(p) && p->obj_type == -5 ? 1 : 0; }

int pfa_set_obj_type(pfa* p, int type) {
  if (!pfa_standin_valid(p)) return PFA_INVALID;
  p->obj_type = type;
  return 0;
}

int pfa_access(pfa* p, int mode) {
  if (!pfa_standin_valid(p) || p->name == nullptr) return 0;
  struct crt::_stat64 st;
  switch (mode) {
    case 0:
      return access_of(p->name, 0);
    case 1:
      return stat_of(p->name, st) && !(st.st_mode & crt::_S_IFDIR) && executable_type(p->name);
    case 2:
    case 4:
      return access_of(p->name, mode);
    default:
      return 0;
  }
}
