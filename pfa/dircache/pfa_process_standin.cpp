// The access test that child processes call (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: the name of a stand-in pfa (kept whole in its name component) is tested
// through the runtime's wide functions. The real file layer asks the location type's access
// method (with the trial open and write probe for writability).
#include <cstring>
#include <initializer_list>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "pfa/dircache/pfa_names_standin_internal.h"

namespace {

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
  if (!pfa_is_valid(p) || p->name[0] == '\0') return 0;
  struct crt::_stat64 st;
  switch (mode) {
    case 0:
      return pfa_standin_access_of(p->name, 0);
    case 1:
      return pfa_standin_stat_of(p->name, st) && !(st.st_mode & crt::_S_IFDIR) && executable_type(p->name);
    case 2:
    case 4:
      return pfa_standin_access_of(p->name, mode);
    default:
      return 0;
  }
}
