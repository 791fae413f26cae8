// The stand-in pfa handle, shared by the stand-in units of the file layer (pfa_*_standin.cpp).
//
// TEMPORARY STAND-IN: a pfa here is a runtime stream with the handle's magic; the real handle
// (name components, location type, stream record, attached data) replaces it.
#pragma once

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkstreams.h"
#include "pfa/bridge/pfa_bridge.h"

inline constexpr unsigned PFA_MAGIC = 0x886A;

// The status codes the stand-in services share: a pfa that is not open, and a null or invalid one.
inline constexpr int PFA_NOT_OPEN = 10;
inline constexpr int PFA_INVALID = 11;

// Which stream a stand-in pfa uses: none (a record that only names a file or directory), a
// file it opened, or one of the standard streams, looked up at each use so that it follows the
// library's standard-stream setters.
enum class PfaBacking { File, StdIn, StdOut, StdErr, None };

struct pfa {
  unsigned magic;
  PfaBacking backing;
  crt::FILE* file;    // PfaBacking::File only
  char* name;         // PfaBacking::None: the name given, from memmgr_getmem
  int obj_type;       // PfaBacking::None: -5 directory, -6 file
};

inline bool pfa_standin_valid(const pfa* p) { return p != nullptr && p->magic == PFA_MAGIC; }

// Releases a valid record whose stream, if any, is closed already: clears its magic and frees it
// with its name, and nulls *p.
inline void pfa_standin_release(pfa** p) {
  (*p)->magic = 0;
  memmgr_freemem((*p)->name);
  memmgr_freemem(*p);
  *p = nullptr;
}

// The stream behind a valid pfa; null when it has none.
inline crt::FILE* pfa_standin_stream(const pfa* p) {
  switch (p->backing) {
    case PfaBacking::File:
      return p->file;
    case PfaBacking::StdIn:
      return btk_stdin_impl();
    case PfaBacking::StdOut:
      return btk_stdout();
    case PfaBacking::StdErr:
      return btk_stderr();
    case PfaBacking::None:
      return nullptr;
  }
  return nullptr;
}
