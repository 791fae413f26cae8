// The stdio location type: claims, location strings, opening and closing over the runtime's
// standard streams, access, the one-name listing and the registration. No state of its own:
// the standard streams live for the process, a handle from its open to its close.
#include "pfa/stdio/pfa_stdio.h"

#include <cstdio>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "compat/crt/files.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_stream.h"

namespace {

constexpr char DEVICE[] = "stdio://";
constexpr int DEVICE_LENGTH = sizeof DEVICE - 1;

using stdio_filter = int (*)(pfa* p, const char* name, int directory, void* data, int unused);

// The standard streams by name, in the order of the runtime's stream table.
enum stdio_stream_kind { STDIO_IN, STDIO_OUT, STDIO_ERR, STDIO_NONE };
// The array is indexed by stdio_stream_kind, so STREAM_NAMES[STDIO_ERR] is "err".
constexpr const char* STREAM_NAMES[] = {"in", "out", "err"};

// Needs an exact match of length and bytes: ("out", 3) gives STDIO_OUT, while ("o", 1) or
// ("output", 6) gives STDIO_NONE.
stdio_stream_kind kind_of_name(const char* text, size_t length) {
  for (int k = STDIO_IN; k <= STDIO_ERR; ++k)
    if (std::strlen(STREAM_NAMES[k]) == length && std::memcmp(STREAM_NAMES[k], text, length) == 0)
      return static_cast<stdio_stream_kind>(k);
  return STDIO_NONE;
}

bool component_is(const pfa* p, int i, const char* text, size_t length) {
  const pfa_range r = p->components[i];
  // Compares the component's range of `name` against `text`, so the component needs no terminator.
  return static_cast<size_t>(r.end - r.start) == length && std::memcmp(p->name + r.start, text, length) == 0;
}

stdio_stream_kind kind_of(const pfa* p) {
  if (!pfa_is_valid(p) || p->loc_type != PfaStdio || !component_is(p, PFA_DEVICE, DEVICE, DEVICE_LENGTH) ||
      pfa_component_nonempty(p, PFA_TYPE))
    return STDIO_NONE;
  const pfa_range r = p->components[PFA_NAME];
  return kind_of_name(p->name + r.start, static_cast<size_t>(r.end - r.start));
}

crt::FILE* standard_stream(stdio_stream_kind kind) {
  switch (kind) {
    case STDIO_IN:
      return stdin;
    case STDIO_OUT:
      return stdout;
    case STDIO_ERR:
      return stderr;
    case STDIO_NONE:
      break;
  }
  return nullptr;
}

int open_handle(pfa_stream* stream, crt::FILE* fp) {
  // The handle has the same shape as the file layer's stream handle: descriptor -1 with `fp` set.
  auto* h = static_cast<pfafs_handle*>(memmgr_getmem(sizeof(pfafs_handle)));
  if (h == nullptr) return PFA_NO_MEMORY;
  // The stream's error indicator tells this handle of its own losses only: one set before was
  // told to the writer that lost those bytes.
  if (fp != stdin) std::clearerr(fp);
  h->fd = -1;
  h->fp = fp;
  stream->handle = h;
  return PFA_OK;
}

// The listed name, kept in the stream's slot as a block of its own.
void forget_listed_name(pfa_stream* stream) {
  // While listing, the handle slot holds a name block, not a pfafs_handle. Nulling the slot after
  // freeing lets this be called again without harm.
  if (stream != nullptr && stream->handle != nullptr) memmgr_freemem(stream->handle);
  if (stream != nullptr) stream->handle = nullptr;
}

// Answers 0 to the subset, remote-mount and versioning queries.
int answer_zero(pfa*) { return 0; }

}  // namespace

int pfa_stdio_stream(pfa* p, crt::FILE** out) {
  const stdio_stream_kind kind = kind_of(p);
  if (kind == STDIO_NONE) return PFA_INVALID;
  // `out` may be null, which only checks that `p` names a standard stream.
  if (out != nullptr) *out = standard_stream(kind);
  return PFA_OK;
}

int pfa_stdio_claim_location(pfa* p, void* name, void* colon, void* consumed) {
  const char* text = static_cast<const char*>(name);
  // The colon must lie at text + 5, the ':' of "stdio:".
  if (text == nullptr || colon != text + 5 || std::strncmp(text, "stdio://", DEVICE_LENGTH) != 0)
    return PFA_BAD_ARGUMENT;
  const char* rest = text + DEVICE_LENGTH;
  if (kind_of_name(rest, std::strlen(rest)) == STDIO_NONE) return PFA_BAD_ARGUMENT;
  if (pfa_set_component(PFA_DEVICE, p, DEVICE, DEVICE_LENGTH, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
  // Only the device's 8 bytes are reported consumed.
  if (consumed != nullptr) *static_cast<short*>(consumed) = DEVICE_LENGTH;
  return PFA_OK;
}

int pfa_stdio_get_location_string(pfa* p, void* buffer, void* length, int capacity) {
  if (length == nullptr) return PFA_INVALID;
  // Only the device component is written. The same method also answers the neutral location.
  return pfa_append_component(p, PFA_DEVICE, capacity, static_cast<char*>(buffer), static_cast<short*>(length));
}

int pfa_stdio_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int, void*, int, int) {
  // A standard stream has no file path, so the path buffer is left empty.
  if (path != nullptr) static_cast<char*>(path)[0] = '\0';
  const stdio_stream_kind kind = kind_of(p);
  if (kind == STDIO_NONE) return PFA_INVALID;
  const char* text = static_cast<const char*>(mode);
  if (stream == nullptr || text == nullptr) return PFA_BAD_ARGUMENT;
  const bool reading = text[0] == 'r' || text[0] == 'R';
  if (reading != (kind == STDIO_IN)) return PFA_CANNOT_OPEN;
  return open_handle(stream, standard_stream(kind));
}

int pfa_stdio_open(pfa* p, pfa_stream* stream, void*, int flags, int, int) {
  const stdio_stream_kind kind = kind_of(p);
  if (kind == STDIO_NONE) return PFA_INVALID;
  if (stream == nullptr) return PFA_BAD_ARGUMENT;
  // Only a write-only open of "in" is refused; other flags open any of the three streams.
  if ((flags & crt::_O_WRONLY) != 0 && kind == STDIO_IN) return PFA_CANNOT_OPEN;
  return open_handle(stream, standard_stream(kind));
}

int pfa_stdio_close_file(pfa*, pfa_stream* stream) {
  if (stream == nullptr || stream->handle == nullptr) return PFA_BAD_ARGUMENT;
  crt::FILE* fp = static_cast<pfafs_handle*>(stream->handle)->fp;
  // The handle is freed before the flush, so the stream record is empty whatever the outcome; the
  // standard stream itself is never closed.
  memmgr_freemem(stream->handle);
  stream->handle = nullptr;
  if (fp == nullptr || fp == stdin) return PFA_OK;
  // The stream stays open, but what was written through this handle must have reached its
  // descriptor: a failed flush, or an output stream that lost bytes since the open, is a failed
  // close. The loss is this handle's to tell, once: the indicator is cleared for the next.
  const bool failed = crt::fflush(fp) != 0 || std::ferror(fp) != 0;
  std::clearerr(fp);
  return failed ? PFA_FAILURE : PFA_OK;
}

int pfa_stdio_access(pfa* p, int mode, int) {
  const stdio_stream_kind kind = kind_of(p);
  if (kind == STDIO_NONE) return PFA_INVALID;
  // Access mode 2 (write) is granted to "out" and "err", mode 4 (read) only to "in", and any other
  // mode is answered 0.
  if (mode == 2) return kind != STDIO_IN ? 1 : 0;
  if (mode == 4) return kind == STDIO_IN ? 1 : 0;
  return 0;
}

int pfa_stdio_dir_open(pfa*, pfa_stream* stream, void*, void* name, void*, int) {
  if (stream == nullptr) return PFA_BAD_ARGUMENT;
  // A name kept from an earlier listing is freed first.
  forget_listed_name(stream);
  const char* text = static_cast<const char*>(name);
  // A null name gives an empty listing: the next read answers PFA_END_OF_LIST at once.
  if (text == nullptr) return PFA_OK;
  const size_t size = std::strlen(text) + 1;
  void* copy = memmgr_getmem(size);
  if (copy == nullptr) return PFA_NO_MEMORY;
  std::memcpy(copy, text, size);
  stream->handle = copy;
  return PFA_OK;
}

// A listing yields at most one entry: the name is forgotten after any outcome, so the following
// call answers PFA_END_OF_LIST.
int pfa_stdio_dir_read_next(pfa* p, pfa_stream* stream, void* entry, void* filter, void* data, int) {
  if (stream == nullptr || stream->handle == nullptr) return PFA_END_OF_LIST;
  const char* name = static_cast<const char*>(stream->handle);
  auto refuse = reinterpret_cast<stdio_filter>(filter);
  // A nonzero filter answer refuses the name and ends the listing without writing `entry`.
  if (refuse != nullptr && refuse(p, name, 0, data, 0) != 0) {
    forget_listed_name(stream);
    return PFA_END_OF_LIST;
  }
  pfa* out = static_cast<pfa*>(entry);
  int status = pfa_copy(p, out);
  // The entry is a copy of `p` with its name replaced by the listed name.
  if (status == PFA_OK) status = pfa_set_name(out, name);
  forget_listed_name(stream);
  return status;
}

int pfa_stdio_dir_close(pfa*, pfa_stream* stream) {
  forget_listed_name(stream);
  return PFA_OK;
}

void pfa_stdio_register() {
  // The registrations between this setup and the final setup(0, 0) go to PfaStdio.
  pfa_loc_register_setup(PfaStdio, 1);
  pfa_loc_register_method(PfaStdio, PfaClaimLocation, &pfa_stdio_claim_location);
  pfa_loc_register_method(PfaStdio, PfaGetLocationString, &pfa_stdio_get_location_string);
  pfa_loc_register_method(PfaStdio, PfaGetNeutralLocation, &pfa_stdio_get_location_string);
  pfa_loc_register_method(PfaStdio, PfaFopen, &pfa_stdio_fopen);
  pfa_loc_register_method(PfaStdio, PfaOpen, &pfa_stdio_open);
  pfa_loc_register_method(PfaStdio, PfaCloseFile, &pfa_stdio_close_file);
  pfa_loc_register_method(PfaStdio, PfaAccess, &pfa_stdio_access);
  pfa_loc_register_method(PfaStdio, PfaDirOpen, &pfa_stdio_dir_open);
  pfa_loc_register_method(PfaStdio, PfaDirReadNext, &pfa_stdio_dir_read_next);
  pfa_loc_register_method(PfaStdio, PfaDirClose, &pfa_stdio_dir_close);
  pfa_loc_register_method(PfaStdio, PfaDirCanOpenSubset, &answer_zero);
  pfa_loc_register_method(PfaStdio, PfaIsRemoteMounted, &answer_zero);
  pfa_loc_register_method(PfaStdio, PfaLocGetVersioning, &answer_zero);
  // Reading, writing and flushing come from PfaStdFilesystem; open_handle makes the pfafs_handle
  // records those methods are handed.
  for (int method : {PfaFgetc, PfaReadFile, PfaFgets, PfaWriteFile, PfaFputs, PfaCopyThruCookie, PfaFlushFile})
    pfa_loc_type_inherit_method(PfaStdio, PfaStdFilesystem, method);
  pfa_loc_register_setup(0, 0);
}
