// The file-layer services that the diagnostics call (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: a pfa here is a runtime stream with the handle's magic. The real file
// layer adds the handle's name components and location types (stdio:// becomes the PfaStdio
// location type), the directory cache, the transcoding stream layer that pfa_printf writes
// through after formatting with lang_vsprintf, the services mutex around the shared
// standard-error pfa (reopened after it is closed), and the allocation ledger.
#include <cstdarg>
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkstreams.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/dircache/pfa_standin_internal.h"

pfa* pfa_open_name(const char* name, const char* mode, int /*version_mode*/) {
  if (name == nullptr || mode == nullptr) return nullptr;
  static const struct {
    const char* name;
    PfaBacking backing;
  } standard[] = {{"stdio://in", PfaBacking::StdIn}, {"stdio://out", PfaBacking::StdOut}, {"stdio://err", PfaBacking::StdErr}};
  PfaBacking backing = PfaBacking::File;
  for (const auto& s : standard)
    if (std::strcmp(name, s.name) == 0) backing = s.backing;
  crt::FILE* file = nullptr;
  if (backing == PfaBacking::File && (file = pfa_rtl_fopen(name, mode)) == nullptr) return nullptr;
  auto* p = static_cast<pfa*>(memmgr_getmem(sizeof(pfa)));
  if (p == nullptr) {
    if (file != nullptr) {
      btk_detach_file(file);
      crt::fclose(file);
    }
    return nullptr;
  }
  *p = pfa{PFA_MAGIC, backing, file, nullptr, 0};
  return p;
}

int pfa_dispose(pfa** p) {
  if (p == nullptr || *p == nullptr) return 0;
  if (!pfa_standin_valid(*p)) return PFA_INVALID;
  int status = 0;
  if ((*p)->backing == PfaBacking::File) {
    btk_detach_file((*p)->file);
    if (crt::fclose((*p)->file) != 0) status = 1;
  }
  pfa_standin_release(p);
  return status;
}

int pfa_printf(pfa* p, const char* format, ...) {
  if (!pfa_standin_valid(p)) return PFA_INVALID;
  crt::FILE* stream = pfa_standin_stream(p);
  if (stream == nullptr) return PFA_NOT_OPEN;
  va_list args;
  va_start(args, format);
  const int n = btk_vfprintf(stream, format, args);
  va_end(args);
  return n < 0 ? 1 : 0;
}

pfa* pfa_stderr() {
  static pfa* const shared = pfa_open_name("stdio://err", "w", 0);
  return shared;
}
