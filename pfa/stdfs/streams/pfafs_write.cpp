// Writing to an open file of the standard file system, and copying between two runtime streams
// up to a cookie. A runtime-stream handle goes through the runtime's stdio functions, a
// descriptor handle through its _write, or, for text, through the transcoding layer's write.
#include <cstdio>
#include <cstring>

#include "compat/crt/files.h"
#include "pfa/stdfs/streams/streams_internal.h"
#include "pfa/streams/pfa_transcode.h"

int pfafs_write_file(pfa*, pfa_stream* stream, void* data, int size, int) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr || data == nullptr || size < 0) return PFA_BAD_ARGUMENT;
  if (size == 0) return PFA_OK;
  // A runtime stream takes bytes into its buffer even after its descriptor refused some: once
  // its error indicator is set, what is written there is lost as well.
  if (h->fd == -1)
    return crt::fwrite(data, static_cast<size_t>(size), 1, h->fp) < 1 || std::ferror(h->fp) ? PFA_FAILURE : PFA_OK;
  // The runtime's _write may take part of the data; what it left is written again, and a call
  // that takes nothing is a failure.
  const char* bytes = static_cast<const char*>(data);
  for (int done = 0; done < size;) {
    const int n = crt::_write(h->fd, bytes + done, static_cast<unsigned>(size - done));
    if (n <= 0) return PFA_FAILURE;
    done += n;
  }
  return PFA_OK;
}

int pfafs_fputs(pfa* p, pfa_stream* stream, void* text) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr || text == nullptr) return PFA_BAD_ARGUMENT;
  const char* s = static_cast<const char*>(text);
  if (h->fd == -1) return crt::fputs(s, h->fp) == EOF || std::ferror(h->fp) ? PFA_WRITE_FAILED : PFA_OK;
  return pfa_write_file(p, static_cast<int>(std::strlen(s)), s);
}

int pfafs_flush_file(pfa*, pfa_stream* stream) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  // The runtime stream's buffer goes to its descriptor; a descriptor handle has none. Nothing is
  // synced: a flush only hands the bytes to the system, and what promises durability (a
  // replace, a move) syncs for itself.
  if (h->fd == -1 && crt::fflush(h->fp) != 0) return PFA_FAILURE;
  return PFA_OK;
}

int pfafs_lock_file(pfa*, pfa_stream* stream, int lock) {
  pfafs_handle* h = pfafs_usable_handle(stream);
  if (h == nullptr) return PFA_BAD_ARGUMENT;
  const int fd = h->fd != -1 ? h->fd : crt::_fileno(h->fp);
  return compat_lock_file(fd, lock) != 0 ? PFA_FAILURE : PFA_OK;
}

int pfafs_copy_thru_cookie(pfa*, pfa_stream* source, pfa*, pfa_stream* target, void* cookie, void* at_end) {
  int* end = static_cast<int*>(at_end);
  if (end != nullptr) *end = 0;
  crt::FILE* in = pfafs_stream_file(source);
  crt::FILE* out = pfafs_stream_file(target);
  const unsigned char* stop = static_cast<const unsigned char*>(cookie);
  if (in == nullptr || out == nullptr || stop == nullptr || end == nullptr) return PFA_BAD_ARGUMENT;
  // One byte is held back, so that the two bytes of the cookie are seen together.
  int held = crt::fgetc(in);
  int next = held;
  while (held != EOF) {
    next = crt::fgetc(in);
    if (next == EOF) break;
    if (next == '\0') {
      crt::fputc(held, out);
      break;
    }
    if (held == stop[0] && next == stop[1]) break;
    crt::fputc(held, out);
    held = next;
  }
  if (next != EOF) return std::ferror(out) ? PFA_FAILURE : PFA_OK;
  if (std::ferror(in)) return PFA_FAILURE;
  if (held != EOF) crt::fputc(held, out);
  *end = 1;
  return std::ferror(out) ? PFA_FAILURE : PFA_NOTHING;
}
