// The file-layer services that the diagnostics call (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: an open pfa here carries a stand-in stream record holding a runtime
// stream, and its name whole in one component. The real file layer parses the name through
// the location types (stdio:// becomes the PfaStdio location type), the directory cache, the transcoding stream layer that pfa_printf writes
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
  pfa* p = nullptr;
  if (pfa_alloc_zem_file(&p) != 0) return nullptr;
  auto* stream = static_cast<pfa_standin_stream*>(memmgr_getmem(sizeof(pfa_standin_stream)));
  crt::FILE* file = nullptr;
  if (stream == nullptr || pfa_set_component_str(name, p, PFA_NAME) != 0 ||
      (backing == PfaBacking::File && (file = pfa_rtl_fopen(name, mode)) == nullptr)) {
    memmgr_freemem(stream);
    pfa_free_zem_file(&p);
    return nullptr;
  }
  *stream = pfa_standin_stream{nullptr, backing, file};
  p->stream = reinterpret_cast<pfa_stream*>(stream);
  p->flags |= PFA_F_OPEN;
  p->obj_type = PFA_OBJ_FILE;
  return p;
}

int pfa_printf(pfa* p, const char* format, ...) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  crt::FILE* stream = pfa_standin_file(p);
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
