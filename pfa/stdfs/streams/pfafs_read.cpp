// Reading and positioning an open file of the standard file system. A runtime-stream handle
// goes through the runtime's stdio functions, a descriptor handle through its _read and _lseek.
// Nothing here keeps state: the handle is the whole of it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/crt/files.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/stdfs/streams/streams_internal.h"
#include "platform/diag/diag.h"

namespace {

bool is_directory(const pfa* p) { return p != nullptr && p->obj_type == PFA_OBJ_DIRECTORY; }

// One line through the runtime's fgets. The buffer is filled with a non-zero byte first, so the
// terminator fgets writes is the last NUL in it and NUL bytes within the line are counted.
int stream_line(crt::FILE* fp, char* text, int size, int* count) {
  std::memset(text, 0x7F, static_cast<size_t>(size));
  if (crt::fgets(text, size, fp) == nullptr) {
    text[0] = '\0';
    return std::ferror(fp) ? PFA_FAILURE : PFA_END_OF_LIST;
  }
  int n = size - 1;
  while (n > 0 && text[n] != '\0') --n;
  *count = n;
  return PFA_OK;
}

// One line from a descriptor: one read of at most size - 1 bytes, cut after the first newline,
// and the descriptor moved back to just after it.
int descriptor_line(int fd, char* text, int size, int* count) {
  text[0] = '\0';
  if (size == 1) return PFA_OK;
  const int n = crt::_read(fd, text, static_cast<unsigned>(size - 1));
  if (n < 0) return PFA_FAILURE;
  if (n == 0) return PFA_END_OF_LIST;
  const void* newline = std::memchr(text, '\n', static_cast<size_t>(n));
  const int kept = newline == nullptr ? n : static_cast<int>(static_cast<const char*>(newline) - text) + 1;
  if (kept < n && crt::_lseek(fd, kept - n, SEEK_CUR) < 0) dbg_info_message("pfafs_fgets", "lseek failed");
  text[kept] = '\0';
  *count = kept;
  return PFA_OK;
}

}  // namespace

pfafs_seek_plan pfafs_plan_seek(int32_t here, int32_t target) {
  pfafs_seek_plan plan;
  if (target > PFAFS_NEAR_SEEK_THRESHOLD) {
    if (here == target) return plan;
    // here is -1 when unknown: never equal, never nearer.
    const int64_t distance = static_cast<int64_t>(target) - here;
    if (std::llabs(distance) < target) plan.seeks[plan.count++] = {static_cast<int32_t>(distance), SEEK_CUR};
  }
  plan.seeks[plan.count++] = {target, SEEK_SET};
  return plan;
}

int pfafs_setbuf(pfa*, pfa_stream* stream, void* buffer) {
  crt::FILE* fp = pfafs_stream_file(stream);
  if (fp == nullptr) return PFA_BAD_ARGUMENT;
  std::setbuf(fp, static_cast<char*>(buffer));
  return PFA_OK;
}

int pfafs_fgetc(pfa* p, pfa_stream* stream) {
  crt::FILE* fp = pfafs_stream_file(stream);
  if (is_directory(p) || fp == nullptr) return -1;
  return crt::fgetc(fp);
}

int pfafs_ungetc(pfa* p, pfa_stream* stream, int byte) {
  crt::FILE* fp = pfafs_stream_file(stream);
  if (is_directory(p) || fp == nullptr) return -1;
  return crt::ungetc(byte, fp);
}

int pfafs_read_file(pfa*, pfa_stream* stream, void* buffer, void* count, int size) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr || buffer == nullptr || count == nullptr || size < 0) return PFA_BAD_ARGUMENT;
  int* read = static_cast<int*>(count);
  *read = 0;
  if (h->fd == -1) {
    // A stream opened only for writing is not read at all, so that its error indicator keeps
    // telling of lost writes alone.
    if (!compat_stream_readable(h->fp)) return PFA_FAILURE;
    const size_t n = crt::fread(buffer, 1, static_cast<size_t>(size), h->fp);
    *read = static_cast<int>(n);
    if (n > 0) return PFA_OK;
    return std::ferror(h->fp) ? PFA_FAILURE : PFA_END_OF_LIST;
  }
  const int n = crt::_read(h->fd, buffer, static_cast<unsigned>(size));
  if (n < 0) return PFA_FAILURE;
  *read = n;
  return n == 0 ? PFA_END_OF_LIST : PFA_OK;
}

int pfafs_fgets(pfa*, pfa_stream* stream, void* buffer, void* count, int size) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr || buffer == nullptr || count == nullptr || size < 1) return PFA_BAD_ARGUMENT;
  int* read = static_cast<int*>(count);
  *read = 0;
  char* text = static_cast<char*>(buffer);
  return h->fd == -1 ? stream_line(h->fp, text, size, read) : descriptor_line(h->fd, text, size, read);
}

int pfafs_get_file_position(pfa*, pfa_stream* stream, void* position) {
  int* out = static_cast<int*>(position);
  if (out == nullptr) return PFA_BAD_ARGUMENT;
  *out = 0;
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  const int32_t at = h->fd == -1 ? crt::ftell(h->fp) : crt::_lseek(h->fd, 0, SEEK_CUR);
  // A pipe has no positions at all, as a type without the method.
  if (at < 0) return errno == ESPIPE ? PFA_NO_METHOD : PFA_FAILURE;
  *out = at;
  return PFA_OK;
}

int pfafs_set_file_position(pfa*, pfa_stream* stream, void* position) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  const int* in = static_cast<const int*>(position);
  if (h == nullptr || in == nullptr) return PFA_BAD_ARGUMENT;
  const int32_t target = *in;
  if (h->fd != -1) return crt::_lseek(h->fd, target, SEEK_SET) < 0 ? PFA_FAILURE : PFA_OK;
  const pfafs_seek_plan plan = pfafs_plan_seek(target > PFAFS_NEAR_SEEK_THRESHOLD ? crt::ftell(h->fp) : -1, target);
  for (int i = 0; i < plan.count; ++i)
    if (crt::fseek(h->fp, plan.seeks[i].offset, plan.seeks[i].origin) != 0) return PFA_FAILURE;
  return PFA_OK;
}

int pfafs_rewind_file(pfa*, pfa_stream* stream) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  if (h->fd != -1) return crt::_lseek(h->fd, 0, SEEK_SET) != 0 ? PFA_FAILURE : PFA_OK;
  crt::rewind(h->fp);
  return PFA_OK;
}

int pfafs_unwind_file(pfa*, pfa_stream* stream) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  if (h->fd != -1) return crt::_lseek(h->fd, 0, SEEK_END) < 0 ? PFA_FAILURE : PFA_OK;
  return crt::fseek(h->fp, 0, SEEK_END) != 0 ? PFA_FAILURE : PFA_OK;
}

int pfafs_fseek(pfa*, pfa_stream* stream, void* buffer, int, int offset, int size) {
  if (stream == nullptr) return PFA_BAD_ARGUMENT;
  crt::FILE* fp = pfafs_stream_file(stream);
  if (fp == nullptr) {
    dbg_err_crash("pfafs_fseek", "NULL fp");
    return PFA_FAILURE;
  }
  if (buffer == nullptr || size < 0) return PFA_BAD_ARGUMENT;
  if (crt::fseek(fp, offset, SEEK_SET) != 0) return PFA_FAILURE;
  const size_t n = crt::fread(buffer, 1, static_cast<size_t>(size), fp);
  if (n == static_cast<size_t>(size)) return PFA_OK;
  return n == 0 && std::feof(fp) && !std::ferror(fp) ? PFA_END_OF_LIST : PFA_FAILURE;
}
