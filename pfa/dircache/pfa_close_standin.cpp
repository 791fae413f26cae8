// The close of an open pfa, as disposal needs it.
//
// TEMPORARY STAND-IN: closes the stand-in stream record (pfa_standin_internal.h) and the file it
// opened. The real close writes back borrowed streams, returns lent listings to the directory
// cache and runs the location type's close method.
#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkstreams.h"
#include "pfa/dircache/pfa_standin_internal.h"

int pfa_close(pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if ((p->flags & PFA_F_OPEN) == 0) return PFA_NOT_OPEN;
  pfa_standin_stream* stream = pfa_standin_stream_of(p);
  if (stream == nullptr) return PFA_STREAM_MISSING;
  int status = 0;
  if (stream->backing == PfaBacking::File) {
    btk_detach_file(stream->file);
    if (crt::fclose(stream->file) != 0) status = PFA_FAILURE;
  }
  memmgr_freemem(stream);
  p->stream = nullptr;
  p->flags &= ~PFA_F_OPEN;
  return status;
}
