// The file layer's runtime open (see pfa/bridge/pfa_bridge.h): the runtime library's fopen with
// the directory cache told about every open that may write.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/dircache/dircache.h"

namespace {

// How deep pfa_rtl_fopen calls are nested. Telling the cache may print its debug output, and the
// console output redirected to "std.out" opens that file through here on its first message:
// that nested open does not tell the cache again, which would print again.
int open_depth;

}  // namespace

crt::FILE* pfa_rtl_fopen(const char* name, const char* mode) {
  crt::FILE* file = btk_fopen(name, mode);
  if (mode != nullptr && mode[0] != 'r' && mode[0] != 'R') {
    ++open_depth;
    if (open_depth <= 1 || name == nullptr || std::strcmp(name, "std.out") != 0) pfa_dir_cache_note_change(name);
    --open_depth;
  }
  return file;
}
