// The file-layer read that the locale set-up calls (see the block in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: reads the runtime stream of the pfa's stand-in stream record directly. The real read path
// goes through the location type's read methods and the transcoding layer (pivot, converters,
// byte-order mark sniffing, partial-character trimming for the multibyte languages).
#include <cstdio>

#include "compat/crt/streams.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/dircache/pfa_standin_internal.h"

namespace {

constexpr int PFA_READ_END = 5;
constexpr int PFA_READ_ERROR = 1;

}  // namespace

int pfa_read_file(int* count, pfa* p, int size, char* buffer, char mode) {
  int read = 0;
  if (count != nullptr) *count = 0;
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (size <= 0) return 0;
  crt::FILE* stream = pfa_standin_file(p);
  if (stream == nullptr) return PFA_NOT_OPEN;
  if (mode == '\n') {
    // Byte by byte, so that the count is the bytes read: a NUL in the line is one of its bytes,
    // never its end. A single byte of room holds only the terminator.
    for (int c; read < size - 1 && (c = crt::fgetc(stream)) != EOF;) {
      buffer[read++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    read = static_cast<int>(crt::fread(buffer, 1, static_cast<size_t>(size), stream));
  }
  if (mode == '\n' && read < size) buffer[read] = '\0';
  if (count != nullptr) *count = read;
  if (read > 0) return 0;
  return std::ferror(stream) ? PFA_READ_ERROR : PFA_READ_END;
}
