// Opening, closing, truncating, deleting and renaming files of the standard file system and of
// shares. Names reach the system only through the wide-path wrappers, which tell the directory
// cache what changed; the handle of an open file comes from the memory manager.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "compat/crt/files.h"
#include "compat/win32/filenames.h"
#include "compat/win32/files.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs_internal.h"
#include "pfa/stdfs/streams/streams_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/streams/pfa_open.h"
#include "platform/diag/diag.h"

namespace {

// The operating-system path of p (pfafs_os_path); a record that composes none, valid or not,
// answers 4 here.
int compose_path(pfa* p, bool full_name, char* out, int elsewhere) {
  const int r = pfafs_os_path(p, full_name, out, elsewhere);
  return r == PFA_INVALID ? PFA_TOO_LONG : r;
}

int open_failure(const char* who) {
  if (errno != EMFILE) return PFA_FAILURE;
  dbg_err_crash(who, "try 'unlimit descriptors'; too many fds in use");
  return PFA_TOO_MANY_OPEN;
}

bool store_handle(void** slot, int fd, crt::FILE* fp) {
  // The handle comes from the memory manager and pfafs_close_file frees it with memmgr_freemem;
  // when allocation fails the slot is left untouched, and the caller must release the descriptor
  // or stream it meant to store.
  auto* h = static_cast<pfafs_handle*>(memmgr_getmem(sizeof(pfafs_handle)));
  if (h == nullptr) return false;
  h->fd = fd;
  h->fp = fp;
  *slot = h;
  return true;
}

int open_by_descriptor(pfa* p, pfa_stream* stream, void* path, int flags, int permission, bool full_name) {
  if (stream == nullptr) return PFA_BAD_ARGUMENT;
  char local[PFA_NAME_SIZE];
  // Without a caller buffer, the path is composed into a local array that lives only for this
  // call.
  char* out = path != nullptr ? static_cast<char*>(path) : local;
  // The path is composed before anything is opened, so a pfa whose path cannot be composed opens
  // nothing and returns PFA_TOO_LONG.
  const int composed = compose_path(p, full_name, out, PFA_FAILURE);
  if (composed != PFA_OK) return composed;
  return pfafs_open_low(out, flags, permission, &stream->handle);
}

int open_as_stream(pfa* p, pfa_stream* stream, void* path, void* mode, bool full_name) {
  if (stream == nullptr || mode == nullptr) return PFA_BAD_ARGUMENT;
  char local[PFA_NAME_SIZE];
  char* out = path != nullptr ? static_cast<char*>(path) : local;
  // Composing the path is left to pfafs_fopen_low, which writes it into `out` before opening.
  return pfafs_fopen_low(p, out, static_cast<const char*>(mode), full_name, &stream->handle);
}

int truncate_open_file(pfa* p, pfa_stream* stream, void* length, bool full_name) {
  const int* wanted = static_cast<const int*>(length);
  // A negative length is refused here, before the path is composed, so the file is not touched.
  if (stream == nullptr || wanted == nullptr || *wanted < 0) return PFA_BAD_ARGUMENT;
  char path[PFA_NAME_SIZE];
  // The path is needed because a stream handle is truncated by closing the stream and opening the
  // file again by name.
  const int composed = compose_path(p, full_name, path, PFA_CANNOT_OPEN);
  if (composed != PFA_OK) return composed;
  return pfafs_truncate_low(&stream->handle, path, wanted);
}

int delete_named_file(pfa* p, bool full_name) {
  char path[PFA_NAME_SIZE];
  const int composed = compose_path(p, full_name, path, PFA_FAILURE);
  if (composed != PFA_OK) return composed;
  // w32_delete_file answers 0 on success; any other answer becomes PFA_FAILURE.
  return w32_delete_file(path) == 0 ? PFA_OK : PFA_FAILURE;
}

}  // namespace

int pfafs_open_low(const char* path, int flags, int permission, void** slot) {
  if (path == nullptr || slot == nullptr) return PFA_BAD_ARGUMENT;
  // errno is cleared first, so the EMFILE check in open_failure sees only this open's error.
  errno = 0;
  const int fd = w32_open(path, flags, permission);
  if (fd < 0) return open_failure("pfafs_open_low");
  // If no memory is left for the handle, the new descriptor is closed, so no descriptor stays open
  // without a handle that owns it.
  if (!store_handle(slot, fd, nullptr)) {
    crt::_close(fd);
    return PFA_NO_MEMORY;
  }
  return PFA_OK;
}

int pfafs_fopen_low(pfa* p, char* path, const char* mode, int full_name, void** slot) {
  if (path == nullptr || mode == nullptr || slot == nullptr) return PFA_BAD_ARGUMENT;
  const int composed = compose_path(p, full_name != 0, path, PFA_FAILURE);
  if (composed != PFA_OK) return composed;
  errno = 0;
  // The mode is compared as text: PFA_MODE_REPLACE goes to the replacing opener, which takes no
  // mode, and any other mode reaches w32_wfopen unchanged.
  crt::FILE* fp = std::strcmp(mode, PFA_MODE_REPLACE) == 0 ? w32_replacing_fopen(path) : w32_wfopen(path, mode);
  if (fp == nullptr) return open_failure("pfafs_fopen_low");
  // The error and end indicators start clear, so a later ferror check in close or write reports
  // only failures on this stream.
  std::clearerr(fp);
  // An fd of -1 marks a runtime-stream handle; every other method branches on fd == -1.
  if (!store_handle(slot, -1, fp)) {
    crt::fclose(fp);
    return PFA_NO_MEMORY;
  }
  return PFA_OK;
}

int pfafs_open(pfa* p, pfa_stream* stream, void* path, int flags, int permission, int) {
  return open_by_descriptor(p, stream, path, flags, permission, false);
}

int pfafs_unc_open(pfa* p, pfa_stream* stream, void* path, int flags, int permission, int) {
  return open_by_descriptor(p, stream, path, flags, permission, true);
}

int pfafs_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int, void*, int, int) {
  return open_as_stream(p, stream, path, mode, false);
}

int pfafs_unc_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int, void*, int, int) {
  return open_as_stream(p, stream, path, mode, true);
}

int pfafs_close_file(pfa*, pfa_stream* stream) {
  pfafs_handle* h = pfafs_handle_of(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  bool failed = false;
  // After a failed truncation a stream handle holds fd -1 and a null fp, so nothing is closed, but
  // the handle is still freed.
  if (h->fd != -1) {
    failed = crt::_close(h->fd) != 0;
  } else if (h->fp != nullptr) {
    // The runtime's close answers only its last flush; a stream that lost bytes to a failed
    // write before has lost them all the same.
    failed = std::ferror(h->fp) != 0;
    // The error indicator is read before fclose because the stream may not be used after it;
    // either failure gives PFA_FAILURE.
    failed = crt::fclose(h->fp) != 0 || failed;
  }
  memmgr_freemem(h);
  // The slot is emptied even when the close failed, so the freed handle cannot be reached again.
  stream->handle = nullptr;
  return failed ? PFA_FAILURE : PFA_OK;
}

void pfafs_abandon_write(pfa* p) {
  // Only pfas of these two types keep a pfafs_handle in their stream; for any other pfa nothing is
  // given up.
  if (!pfa_is_valid(p) || (p->loc_type != PfaStdFilesystem && p->loc_type != PfaUNC)) return;
  if (crt::FILE* fp = pfafs_stream_file(p->stream)) compat_stream_abandon(fp);
}

int pfafs_truncate_low(void** slot, const char* path, const int* length) {
  if (slot == nullptr || length == nullptr || *length < 0) return PFA_BAD_ARGUMENT;
  auto* h = static_cast<pfafs_handle*>(*slot);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  // A descriptor handle is resized in place with _chsize, and its position is left where it was.
  if (h->fd != -1) return crt::_chsize(h->fd, *length) == 0 ? PFA_OK : PFA_FAILURE;
  if (h->fp == nullptr || path == nullptr) return PFA_BAD_ARGUMENT;
  // The stream leaves the handle before it is closed, so a failed close never leads to a
  // second one.
  crt::FILE* old = h->fp;
  h->fp = nullptr;
  if (crt::fclose(old) != 0) return PFA_FAILURE;
  // The stream is already closed, so the cut goes through a system handle opened on the existing
  // file by name.
  HANDLE file = w32_open_existing(path, GENERIC_READ | GENERIC_WRITE, 0);
  if (file == INVALID_HANDLE_VALUE) return PFA_CANNOT_OPEN;
  // A null high part makes *length the whole offset; it was checked to be non-negative, so it fits
  // the low 32 bits.
  const bool positioned = SetFilePointer(file, *length, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  // SetEndOfFile is tried only after the seek succeeded, so the file is never cut at a stale
  // position.
  const bool cut = positioned && SetEndOfFile(file) != FALSE;
  // The system handle is closed whatever the cut did, before the file is reopened by name.
  const bool closed = CloseHandle(file) != FALSE;
  // Reopened whatever became of the cut, so that the handle stays usable.
  h->fp = w32_wfopen(path, "rb+");
  // If the reopen fails, the handle holds fd -1 and a null fp, and only PfaCloseFile may follow.
  if (h->fp == nullptr) return PFA_CANNOT_OPEN;
  // For example, when the seek succeeds, the cut fails and the reopen succeeds, the answer is
  // PFA_FAILURE but the stream is usable at position 0.
  return cut && closed ? PFA_OK : PFA_FAILURE;
}

int pfafs_truncate_file(pfa* p, pfa_stream* stream, void* length) {
  return truncate_open_file(p, stream, length, false);
}

int pfafs_unc_truncate_file(pfa* p, pfa_stream* stream, void* length) {
  return truncate_open_file(p, stream, length, true);
}

int pfafs_delete_file(pfa* p) { return delete_named_file(p, false); }
int pfafs_unc_delete_file(pfa* p) { return delete_named_file(p, true); }

int pfafs_rename_file(pfa*, void* old_path, void* new_path) {
  if (old_path == nullptr || new_path == nullptr) return PFA_BAD_ARGUMENT;
  // The pfa is ignored: both paths are operating-system paths, and w32_move_file answers 0 when
  // the file was moved.
  return w32_move_file(static_cast<const char*>(old_path), static_cast<const char*>(new_path),
                       MOVEFILE_REPLACE_EXISTING) == 0
             ? PFA_OK
             : PFA_FAILURE;
}
