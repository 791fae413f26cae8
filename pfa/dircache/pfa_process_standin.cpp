// The access test that child processes call (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: the operating-system name of the pfa (device, path, name, type and
// version, composed as the standard file system composes it) is tested through the runtime's
// wide functions. The real file layer asks the location type's access method (with the trial
// open and write probe for writability).
#include <cstring>
#include <initializer_list>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/unicode/mbconv.h"
#include "compat/crt/files.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/names/pfa_names.h"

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

int pfa_access(pfa* p, int mode) {
  char name[PFA_NAME_SIZE];
  if (!pfa_is_valid(p) || pfa_get_file_name(p, PFA_PARTS_OS_NAME, name) != PFA_OK || name[0] == '\0') return 0;
  struct crt::_stat64 st;
  switch (mode) {
    case 0:
      return access_of(name, 0);
    case 1:
      return stat_of(name, st) && !(st.st_mode & crt::_S_IFDIR) && executable_type(name);
    case 2:
    case 4:
      return access_of(name, mode);
    default:
      return 0;
  }
}
