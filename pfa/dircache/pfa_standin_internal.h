// The stand-in stream record, shared by the stand-in units of the file layer
// (pfa_*_standin.cpp).
//
// TEMPORARY STAND-IN: until the stream layer exists, an open pfa carries this record on its
// stream pointer: a runtime stream, opened by name or standing for a standard stream. Its first
// word is the handle word of the real stream record (null: the stream is the pfa's own). The
// name of a stand-in pfa is kept whole in its name component.
#pragma once

#include "baselib/srcrtl/btkstreams.h"
#include "pfa/handle/pfa_internal.h"

// Which stream a stand-in stream record uses: a file it opened, or one of the standard
// streams, looked up at each use so that it follows the library's standard-stream setters.
enum class PfaBacking { File, StdIn, StdOut, StdErr };

struct pfa_standin_stream {
  void* handle;  // the first word of every stream record
  PfaBacking backing;
  crt::FILE* file;  // PfaBacking::File only
};

inline pfa_standin_stream* pfa_standin_stream_of(const pfa* p) {
  return reinterpret_cast<pfa_standin_stream*>(p->stream);
}

// The runtime stream behind a valid pfa; null when it is not open.
inline crt::FILE* pfa_standin_file(const pfa* p) {
  const pfa_standin_stream* s = pfa_standin_stream_of(p);
  if (s == nullptr) return nullptr;
  switch (s->backing) {
    case PfaBacking::File:
      return s->file;
    case PfaBacking::StdIn:
      return btk_stdin_impl();
    case PfaBacking::StdOut:
      return btk_stdout();
    case PfaBacking::StdErr:
      return btk_stderr();
  }
  return nullptr;
}
