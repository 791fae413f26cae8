// The file-layer services that the diagnostics call (see the block in pfa_rtl.h).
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
#include "baselib/xar/xar.h"
#include "pfa/dircache/pfa_rtl.h"

namespace {

constexpr unsigned PFA_MAGIC = 0x886A;

// Which stream a stand-in pfa writes to: a file it opened, or one of the standard streams,
// looked up at each use so that it follows the library's standard-stream setters.
enum class Backing { File, StdIn, StdOut, StdErr };

}  // namespace

struct pfa {
  unsigned magic;
  Backing backing;
  crt::FILE* file;  // Backing::File only
};

namespace {

crt::FILE* stream_of(const pfa* p) {
  switch (p->backing) {
    case Backing::File:
      return p->file;
    case Backing::StdIn:
      return btk_stdin_impl();
    case Backing::StdOut:
      return btk_stdout();
    case Backing::StdErr:
      return btk_stderr();
  }
  return nullptr;
}

bool valid(const pfa* p) { return p != nullptr && p->magic == PFA_MAGIC; }

}  // namespace

pfa* pfa_open_name(const char* name, const char* mode, int /*version_mode*/) {
  if (name == nullptr || mode == nullptr) return nullptr;
  static const struct {
    const char* name;
    Backing backing;
  } standard[] = {{"stdio://in", Backing::StdIn}, {"stdio://out", Backing::StdOut}, {"stdio://err", Backing::StdErr}};
  Backing backing = Backing::File;
  for (const auto& s : standard)
    if (std::strcmp(name, s.name) == 0) backing = s.backing;
  crt::FILE* file = nullptr;
  if (backing == Backing::File && (file = pfa_rtl_fopen(name, mode)) == nullptr) return nullptr;
  auto* p = static_cast<pfa*>(memmgr_getmem(sizeof(pfa)));
  if (p == nullptr) {
    if (file != nullptr) {
      btk_detach_file(file);
      crt::fclose(file);
    }
    return nullptr;
  }
  *p = pfa{PFA_MAGIC, backing, file};
  return p;
}

int pfa_dispose(pfa** p) {
  if (p == nullptr || *p == nullptr) return 0;
  if (!valid(*p)) return 11;
  int status = 0;
  if ((*p)->backing == Backing::File) {
    btk_detach_file((*p)->file);
    if (crt::fclose((*p)->file) != 0) status = 1;
  }
  (*p)->magic = 0;
  memmgr_freemem(*p);
  *p = nullptr;
  return status;
}

int pfa_printf(pfa* p, const char* format, ...) {
  if (!valid(p)) return 11;
  crt::FILE* stream = stream_of(p);
  if (stream == nullptr) return 10;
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

int pfa_xar_find_int(int value, int* array) {
  const int n = xar_count(&array);
  for (int i = 0; i < n; ++i)
    if (array[i] == value) return i;
  return -1;
}
